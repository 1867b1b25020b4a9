#include "data/ordersschema.h"

#include "orders_schema_sql.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// Splits the schema file into statements; comments are dropped.
QStringList schemaStatements()
{
    QStringList lines;
    for (const QString &line : QString::fromUtf8(ordersSchemaSql).split(QLatin1Char('\n'))) {
        if (!line.trimmed().startsWith(QLatin1String("--")))
            lines << line;
    }
    QStringList statements;
    for (const QString &statement : lines.join(QLatin1Char('\n')).split(QLatin1Char(';'))) {
        if (!statement.trimmed().isEmpty())
            statements << statement.trimmed();
    }
    return statements;
}

} // namespace

bool ensureOrdersSchema(QSqlDatabase &db, QString *error)
{
    for (const QString &statement : schemaStatements()) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            if (error)
                *error = query.lastError().text();
            return false;
        }
    }
    return true;
}
