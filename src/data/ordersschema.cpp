#include "data/ordersschema.h"

#include "data/appdatabases.h"
#include "orders_schema_sql.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace
{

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

bool ensureOrdersSchema(QSqlDatabase &db, QString *error, QSqlError *sqlError)
{
    auto fail = [&](const QSqlError &failure) {
        if (error)
            *error = failure.text();
        if (sqlError)
            *sqlError = failure;
        db.rollback();
        return false;
    };
    // One transaction: a file whose tables lack what the program reads is left exactly as it was.
    if (!db.transaction())
        return fail(db.lastError());
    QStringList statements = schemaStatements();
    // The columns the orders list names; a file without them cannot be listed.
    statements << QStringLiteral("SELECT id, date, status FROM orders_h LIMIT 0")
               << QStringLiteral("SELECT parentid, summa FROM orders_t LIMIT 0");
    for (const QString &statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement))
            return fail(query.lastError());
    }
    if (!db.commit())
        return fail(db.lastError());
    return true;
}

QSqlDatabase openOrdersDatabase(const QString &path, QSqlError *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), AppDatabases::ordersConnection());
    db.setDatabaseName(path);
    QSqlError failure;
    if (!db.open())
        failure = db.lastError();
    else if (ensureOrdersSchema(db, nullptr, &failure))
        return db;
    if (error)
        *error = failure;
    return db;
}
