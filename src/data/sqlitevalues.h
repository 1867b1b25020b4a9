#pragma once

#include <QSqlDatabase>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// Reading SQLite rows through its own interface, for the few places where the
// driver's per-row cost shows: values come out as the Qt driver gives them.
namespace sqlitevalues
{

// Whether UTF-8 text reads the same through SQLite's conversion to UTF-16 and through
// QString::fromUtf8: characters of one to three bytes, not overlong, no surrogate, no
// lead byte EF (where the byte order mark and the non-characters lie).
bool convertsPlainly(const char *text, int length);

// The column of the statement's current row as QSqlQuery::value gives it: an integer
// as qint64, a real as double, a blob as QByteArray, a text as QString, NULL as a null
// string.
QVariant driverValue(sqlite3_stmt *statement, int column);

// The SQLite connection behind an open connection of the Qt driver; null for another
// driver or a closed connection. It stays the driver's: used in the same thread.
sqlite3 *handleOf(const QSqlDatabase &db);

} // namespace sqlitevalues
