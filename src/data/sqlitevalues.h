#pragma once

#include <QSqlDatabase>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// Reading SQLite rows through its own interface, for the few places where the
// driver's per-row cost shows: values come out as the Qt driver gives them.
namespace sqlitevalues
{

// The column of the statement's current row as QSqlQuery::value gives it: an integer
// as qint64, a real as double, a blob as QByteArray, a text as QString, NULL as a null
// string.
QVariant driverValue(sqlite3_stmt *statement, int column);

// The SQLite connection behind an open connection of the Qt driver; null for another
// driver or a closed connection. It stays the driver's: used in the same thread.
sqlite3 *handleOf(const QSqlDatabase &db);

} // namespace sqlitevalues
