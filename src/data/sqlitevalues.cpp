#include "data/sqlitevalues.h"

#include <QSqlDriver>

#include <sqlite3.h>

namespace sqlitevalues
{

QVariant driverValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_NULL:
        return QVariant(QVariant::String);
    default: {
        const auto *utf16 = static_cast<const QChar *>(sqlite3_column_text16(statement, column));
        return QVariant(QString(utf16, sqlite3_column_bytes16(statement, column) / int(sizeof(QChar))));
    }
    }
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

} // namespace sqlitevalues
