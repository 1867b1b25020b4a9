#include "catalogue/cataloguescan.h"

#include "catalogue/searchtext.h"
#include "data/sqlitevalues.h"

#include <QFile>
#include <QVariant>

#include <limits>
#include <new>

namespace catalogue
{

namespace
{

// A text as the Qt driver hands it over (read as UTF-16, then written as UTF-8): the
// bytes as they are when they are well-formed UTF-8 of the characters that round
// trip unchanged, the way through UTF-16 for anything else.
bool roundTrips(const unsigned char *s, int n)
{
    return sqlitevalues::convertsPlainly(reinterpret_cast<const char *>(s), n);
}

QString columnString(sqlite3_stmt *statement, int column)
{
    const auto *utf16 = static_cast<const QChar *>(sqlite3_column_text16(statement, column));
    return QString(utf16, sqlite3_column_bytes16(statement, column) / int(sizeof(QChar)));
}

// Appends a text column to out as the Qt driver's QString in UTF-8; false for NULL.
bool appendText(sqlite3_stmt *statement, int column, QByteArray &out)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return false;
    const unsigned char *text = sqlite3_column_text(statement, column);
    const int length = sqlite3_column_bytes(statement, column);
    if (roundTrips(text, length))
        out.append(reinterpret_cast<const char *>(text), length);
    else
        out.append(columnString(statement, column).toUtf8());
    return true;
}

// Appends a searchd text folded as the search compares it (foldLookAlikes, then
// foldAscii), folding the bytes themselves where they round trip.
void appendFolded(sqlite3_stmt *statement, int column, QByteArray &out)
{
    const unsigned char *text = sqlite3_column_text(statement, column);
    const int length = sqlite3_column_bytes(statement, column);
    // What foldLookAlikes makes of each letter of the range it folds, zero where it keeps it.
    constexpr char16_t lookAlikeFirst = 0x0430;
    constexpr char16_t lookAlikeLast = 0x0445;
    static const std::array<char, lookAlikeLast - lookAlikeFirst + 1> twins = [] {
        std::array<char, lookAlikeLast - lookAlikeFirst + 1> table{};
        for (char16_t u = lookAlikeFirst; u <= lookAlikeLast; ++u) {
            const QChar folded = foldLookAlikes(QString(QChar(u))).at(0);
            table[u - lookAlikeFirst] = folded.unicode() < 0x80 ? char(folded.unicode()) : 0;
        }
        return table;
    }();
    const int start = out.size();
    out.resize(start + length);
    char *to = out.data() + start;
    auto continuation = [text, length](int at) { return at < length && (text[at] & 0xC0) == 0x80; };
    bool plain = true; // the bytes round trip (see roundTrips), checked on the way
    for (int i = 0; i < length && plain; ++i) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            *to++ = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
        } else if (c >= 0xC2 && c <= 0xDF && continuation(i + 1)) {
            // The Cyrillic а to х (U+0430 to U+0445) are D0 B0 to D1 85.
            const char16_t u = char16_t(((c & 0x1F) << 6) | (text[i + 1] & 0x3F));
            const char latin = u >= lookAlikeFirst && u <= lookAlikeLast ? twins[u - lookAlikeFirst] : 0;
            if (latin) {
                *to++ = latin;
            } else {
                *to++ = char(c);
                *to++ = char(text[i + 1]);
            }
            ++i;
        } else if (c >= 0xE0 && c <= 0xEE && continuation(i + 1) && continuation(i + 2) &&
                   !(c == 0xE0 && text[i + 1] < 0xA0) && !(c == 0xED && text[i + 1] >= 0xA0)) {
            *to++ = char(c);
            *to++ = char(text[i + 1]);
            *to++ = char(text[i + 2]);
            i += 2;
        } else {
            plain = false;
        }
    }
    if (plain) {
        out.resize(int(to - out.constData()));
        return;
    }
    out.resize(start);
    QByteArray folded = foldLookAlikes(columnString(statement, column)).toUtf8();
    foldAscii(folded);
    out.append(folded);
}

// parentid as the Qt driver's value gives it as a string.
QByteArray parentText(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QByteArray::number(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column)).toString().toUtf8();
    case SQLITE_BLOB: {
        const QByteArray blob(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                              sqlite3_column_bytes(statement, column));
        return QVariant(blob).toString().toUtf8();
    }
    default: {
        QByteArray text;
        appendText(statement, column, text);
        return text;
    }
    }
}

constexpr auto tooLargeText = "the catalogue's search texts are too large to index";

bool fitsOffsets(qint64 bytes)
{
    return quint64(bytes) <= quint64(std::numeric_limits<quint32>::max()) / 2;
}

// The name of a product as a key that sorts as ORDER BY descr; its bytes past the
// eighth go to names.
NameKey nameKeyOf(sqlite3_stmt *statement, int column, QByteArray &names, bool *fits)
{
    NameKey key;
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        key.kind = 1;
        key.isInteger = 1;
        key.integer = sqlite3_column_int64(statement, column);
        break;
    case SQLITE_FLOAT:
        key.kind = 1;
        key.real = sqlite3_column_double(statement, column);
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const bool text = sqlite3_column_type(statement, column) == SQLITE_TEXT;
        key.kind = text ? 2 : 3;
        const char *bytes = text ? reinterpret_cast<const char *>(sqlite3_column_text(statement, column))
                                 : static_cast<const char *>(sqlite3_column_blob(statement, column));
        const int length = sqlite3_column_bytes(statement, column);
        if (quint32(length) > NameKey::longest) {
            *fits = false;
            break;
        }
        key.start = quint32(names.size());
        key.length = quint32(length);
        for (int i = 0; i < 8; ++i)
            key.prefix = (key.prefix << 8) | (i < length ? static_cast<unsigned char>(bytes[i]) : 0U);
        if (length > 8)
            names.append(bytes + 8, length - 8);
        break;
    }
    default:
        break;
    }
    return key;
}

// The columns of the statements the rows are read with.
enum Column { RowidColumn, ParentColumn, SearchColumn, IdColumn, NameColumn, IsProductColumn, RawIdColumn };

// Steps through statement into rows. With names, the statement gives the folder rows
// too (IsProductColumn 0), each read as the folder tree's statement reads it, and
// every product's name; without, the products alone, already in name order.
void scanRows(sqlite3 *db, sqlite3_stmt *statement, bool withNames, ScannedRows &rows,
              const std::function<bool()> &cancelled)
{
    int step = SQLITE_ROW;
    size_t read = 0;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        if ((++read & 0xFFF) == 0 && cancelled())
            return;
        if (withNames && sqlite3_column_int(statement, IsProductColumn) == 0) {
            rows.folders.append(FolderRow{sqlitevalues::driverValue(statement, RawIdColumn).toString(),
                                          sqlitevalues::driverValue(statement, ParentColumn).toString(),
                                          sqlitevalues::driverValue(statement, NameColumn).toString()});
            continue;
        }
        ScannedRows::Row row;
        row.rowid = sqlite3_column_int64(statement, RowidColumn);
        row.folder = -1;
        const int parentType = sqlite3_column_type(statement, ParentColumn);
        if (parentType != SQLITE_NULL) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, ParentColumn));
            const int length = sqlite3_column_bytes(statement, ParentColumn);
            // Most parents are texts that need no conversion: looked up as they are.
            if (parentType == SQLITE_TEXT && roundTrips(reinterpret_cast<const unsigned char *>(text), length)) {
                row.folder = rows.folderNumbers.numberOf(text, size_t(length), rows.folderIds);
            } else {
                const QByteArray parent = parentText(statement, ParentColumn);
                row.folder = rows.folderNumbers.numberOf(parent.constData(), size_t(parent.size()), rows.folderIds);
            }
        }
        row.textStart = quint32(rows.texts.size());
        row.hasText = sqlite3_column_type(statement, SearchColumn) != SQLITE_NULL;
        if (row.hasText)
            appendFolded(statement, SearchColumn, rows.texts);
        rows.texts.append('\0');
        row.idStart = quint32(rows.ids.size());
        appendText(statement, IdColumn, rows.ids);
        bool fits = true;
        if (withNames)
            rows.nameKeys.push_back(nameKeyOf(statement, NameColumn, rows.names, &fits));
        rows.table.push_back(row);
        if (!fits || !fitsOffsets(rows.texts.size()) || !fitsOffsets(rows.ids.size()) ||
            !fitsOffsets(rows.names.size())) {
            rows.error = QString::fromLatin1(tooLargeText);
            return;
        }
    }
    if (step != SQLITE_DONE)
        rows.error = QString::fromUtf8(sqlite3_errmsg(db));
    // Counted four ways at once: runs of one byte value do not wait on one counter.
    std::array<std::array<int, 256>, 4> counts{};
    const auto *bytes = reinterpret_cast<const unsigned char *>(rows.texts.constData());
    const size_t size = size_t(rows.texts.size());
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        ++counts[0][bytes[i]];
        ++counts[1][bytes[i + 1]];
        ++counts[2][bytes[i + 2]];
        ++counts[3][bytes[i + 3]];
    }
    for (; i < size; ++i)
        ++counts[0][bytes[i]];
    for (size_t value = 0; value < 256; ++value)
        rows.byteCount[value] = counts[0][value] + counts[1][value] + counts[2][value] + counts[3][value];
}

} // namespace

void joinRows(ScannedRows &rows, ScannedRows &later)
{
    if (!fitsOffsets(qint64(rows.texts.size()) + later.texts.size()) ||
        !fitsOffsets(qint64(rows.ids.size()) + later.ids.size())) {
        rows.error = QString::fromLatin1(tooLargeText);
        return;
    }
    std::vector<int> folderOf(later.folderIds.size());
    for (size_t i = 0; i < later.folderIds.size(); ++i) {
        const QByteArray &id = later.folderIds[i];
        folderOf[i] = rows.folderNumbers.numberOf(id.constData(), size_t(id.size()), rows.folderIds);
    }
    for (ScannedRows::Row &row : later.table) {
        if (row.folder >= 0)
            row.folder = folderOf[size_t(row.folder)];
    }
    std::vector<QByteArray>().swap(later.folderIds);
    for (size_t value = 0; value < 256; ++value)
        rows.byteCount[value] += later.byteCount[value];
    rows.folders += later.folders;
    later.folders.clear();
}

sqlite3 *openCatalogue(const QString &path, QString *error)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

bool integerOf(sqlite3 *db, const char *sql, qint64 *value)
{
    sqlite3_stmt *statement = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW &&
        sqlite3_column_type(statement, 0) != SQLITE_NULL) {
        *value = sqlite3_column_int64(statement, 0);
        found = true;
    }
    sqlite3_finalize(statement);
    return found;
}

void prepareAndScan(sqlite3 *db, const QByteArray &sql, qint64 bound, bool withNames, ScannedRows &rows,
                    const std::function<bool()> &cancelled)
{
    sqlite3_stmt *statement = nullptr;
    try {
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
            rows.error = QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            if (sqlite3_bind_parameter_count(statement) > 0)
                sqlite3_bind_int64(statement, 1, bound);
            scanRows(db, statement, withNames, rows, cancelled);
        }
    } catch (const std::bad_alloc &) {
        rows = ScannedRows();
        rows.error = QStringLiteral("out of memory");
    }
    sqlite3_finalize(statement);
}

} // namespace catalogue
