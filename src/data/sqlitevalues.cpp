/*
 * Reads SQLite column values straight from a statement into QVariants, and finds the sqlite3
 * handle behind an open Qt connection. driverValue() picks the QVariant type from the column's
 * storage class. For text, it decodes the UTF-8 bytes directly when convertsPlainly() accepts
 * them, and otherwise asks SQLite for UTF-16.
 */
#include "data/sqlitevalues.h"

#include <QSqlDriver>

#include <sqlite3.h>

namespace sqlitevalues
{

bool convertsPlainly(const char *text, int length)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    // True when a following byte exists and has the 10xxxxxx form of a continuation byte.
    auto continuation = [s, length](int at) { return at < length && (s[at] & 0xC0) == 0x80; };
    for (int i = 0; i < length;) {
        const unsigned c = s[i];
        if (c < 0x80) {
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF && continuation(i + 1)) {
            // C2 to DF lead a two-byte sequence; C0 and C1 would only give overlong forms.
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEE && continuation(i + 1) && continuation(i + 2) &&
                   !(c == 0xE0 && s[i + 1] < 0xA0) && !(c == 0xED && s[i + 1] >= 0xA0)) {
            i += 3; // not overlong, not a surrogate; EF (byte order mark, non-characters) is not plain
        } else {
            // Four-byte sequences, stray continuation bytes and truncated sequences all end here.
            return false;
        }
    }
    return true;
}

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
        // A null comes back as a null string variant rather than an invalid one.
        return QVariant(QVariant::String);
    default: {
        // UTF-8 that SQLite's own conversion to UTF-16 keeps as it is is decoded here,
        // anything else (invalid bytes, non-characters) the way the driver takes it.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        const int length = sqlite3_column_bytes(statement, column);
        if (convertsPlainly(text, length))
            return QVariant(QString::fromUtf8(text, length));
        const auto *utf16 = static_cast<const QChar *>(sqlite3_column_text16(statement, column));
        // The byte count is taken after the UTF-16 text, so it measures that form, and dividing by
        // the size of a QChar gives the length.
        return QVariant(QString(utf16, sqlite3_column_bytes16(statement, column) / int(sizeof(QChar))));
    }
    }
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // Only a handle typed sqlite3* is unpacked; any other driver yields nullptr.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

} // namespace sqlitevalues
