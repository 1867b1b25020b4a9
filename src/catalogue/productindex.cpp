#include "catalogue/productindex.h"

#include "data/databaseerror.h"

#include <QAtomicInt>
#include <QFile>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace catalogue
{

namespace
{

// SQLite refuses LIKE patterns over 50,000 bytes; far below that the index still
// answers, above a short text the statement does (and fails as it always did).
constexpr int longestIndexedPattern = 1000;

void foldAscii(QByteArray &bytes)
{
    for (char &c : bytes) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
}

// Bytes of the character starting at i, as SQLite's LIKE steps over it: a lead byte
// takes the continuation bytes after it.
inline size_t charLength(const char *s, size_t i, size_t n)
{
    size_t length = 1;
    if (static_cast<unsigned char>(s[i]) >= 0xC0) {
        while (i + length < n && (static_cast<unsigned char>(s[i + length]) & 0xC0) == 0x80)
            ++length;
    }
    return length;
}

// LIKE without ESCAPE on texts already folded: % any run, _ one character.
bool likeMatch(const char *s, size_t n, const char *p, size_t m)
{
    constexpr size_t none = size_t(-1);
    size_t si = 0;
    size_t pi = 0;
    size_t starP = none;
    size_t starS = 0;
    while (si < n) {
        if (starP == m)
            return true; // a trailing % takes the rest of the text
        if (pi < m && p[pi] == '%') {
            starP = ++pi;
            starS = si;
            continue;
        }
        if (pi < m && p[pi] == '_') {
            ++pi;
            si += charLength(s, si, n);
            continue;
        }
        if (pi < m) {
            const size_t length = charLength(p, pi, m);
            if (si + length <= n && std::memcmp(s + si, p + pi, length) == 0) {
                pi += length;
                si += length;
                continue;
            }
        }
        if (starP == none)
            return false;
        starS += charLength(s, starS, n);
        si = starS;
        pi = starP;
    }
    while (pi < m && p[pi] == '%')
        ++pi;
    return pi == m;
}

bool isPattern(const QByteArray &needle)
{
    return needle.contains('%') || needle.contains('_');
}

// The longest run of a pattern without % and _: every text the pattern matches
// contains it as it is, so a plain scan for it finds every candidate.
QByteArray longestLiteral(const QByteArray &pattern)
{
    QByteArray longest;
    int start = 0;
    for (int i = 0; i <= pattern.size(); ++i) {
        if (i == pattern.size() || pattern[i] == '%' || pattern[i] == '_') {
            if (i - start > longest.size())
                longest = pattern.mid(start, i - start);
            start = i + 1;
        }
    }
    return longest;
}

// A hash of an id whose low bits differ between ids that differ in any byte: the
// slots are picked by the low bits, and codes are mostly runs of digits that
// Qt's hash for byte arrays crowds into a few runs of slots.
inline quint64 idHash(const char *id, size_t length)
{
    quint64 hash = 14695981039346656037ULL; // FNV-1a
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(id[i])) * 1099511628211ULL;
    hash ^= hash >> 33; // and a final mix, as MurmurHash3 ends
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return hash;
}

struct IdHasher {
    size_t operator()(std::string_view id) const { return size_t(idHash(id.data(), id.size())); }
};

// A text as the Qt driver hands it over (read as UTF-16, then written as UTF-8): the
// bytes as they are when they are well-formed UTF-8 of the characters that round
// trip unchanged, the way through UTF-16 for anything else.
bool roundTrips(const unsigned char *s, int n)
{
    for (int i = 0; i < n;) {
        const unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        auto continuation = [&](int at) { return at < n && (s[at] & 0xC0) == 0x80; };
        if (c >= 0xC2 && c <= 0xDF && continuation(i + 1)) {
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEE && continuation(i + 1) && continuation(i + 2)) {
            // Not overlong, not a surrogate; EF (byte order mark, non-characters) goes the long way.
            if ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] >= 0xA0))
                return false;
            i += 3;
        } else {
            return false;
        }
    }
    return true;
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

// A name as ORDER BY descr compares it with the BINARY collation: NULL first, then
// numbers by value, then texts, then blobs, both byte by byte and shorter first.
struct NameKey {
    quint64 prefix = 0; // the first 8 bytes of a text or blob, big-endian, zero-padded
    union {
        qint64 integer;
        double real;
    };
    quint32 start = 0; // of the bytes in the names buffer
    quint32 length = 0;
    quint8 kind = 0; // 0 NULL, 1 number, 2 text, 3 blob
    bool isInteger = false;
};

int compareNumbers(const NameKey &a, const NameKey &b)
{
    if (a.isInteger && b.isInteger)
        return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    const long double x = a.isInteger ? static_cast<long double>(a.integer) : static_cast<long double>(a.real);
    const long double y = b.isInteger ? static_cast<long double>(b.integer) : static_cast<long double>(b.real);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Bytes [offset, offset + 8) of a text or blob name, big-endian, zero-padded; the
// names buffer holds each name from its ninth byte on.
quint64 chunkAt(const NameKey &key, const char *names, quint32 offset)
{
    if (offset == 0)
        return key.prefix;
    if (offset + 8 <= key.length)
        return qFromBigEndian<quint64>(names + key.start + offset - 8);
    quint64 chunk = 0;
    for (quint32 i = offset; i < offset + 8; ++i)
        chunk = (chunk << 8) | (i < key.length ? static_cast<unsigned char>(names[key.start + i - 8]) : 0U);
    return chunk;
}

// Sorts names of one kind, texts or blobs, byte by byte (shorter first, equal ones in
// table order), eight bytes at a time: a sort on the first eight, then on the next
// eight within each run of equal ones, and so on, each over a contiguous array.
void sortByBytes(std::vector<std::pair<quint64, int>> &items, const std::vector<NameKey> &keys, const char *names)
{
    struct Range {
        size_t begin;
        size_t end;
        quint32 offset;
    };
    std::vector<Range> ranges{{0, items.size(), 0}};
    while (!ranges.empty()) {
        const Range range = ranges.back();
        ranges.pop_back();
        const auto begin = items.begin() + std::ptrdiff_t(range.begin);
        const auto end = items.begin() + std::ptrdiff_t(range.end);
        std::sort(begin, end, [](const auto &a, const auto &b) { return a.first < b.first; });
        for (auto run = begin; run != end;) {
            auto runEnd = run + 1;
            while (runEnd != end && runEnd->first == run->first)
                ++runEnd;
            if (runEnd - run > 1) {
                // Names that end within these eight bytes come first: each is a start of the others.
                const quint32 next = range.offset + 8;
                const auto longer = std::partition(
                    run, runEnd, [&keys, next](const auto &item) { return keys[size_t(item.second)].length <= next; });
                std::sort(run, longer, [&keys](const auto &a, const auto &b) {
                    const quint32 x = keys[size_t(a.second)].length;
                    const quint32 y = keys[size_t(b.second)].length;
                    return x != y ? x < y : a.second < b.second;
                });
                if (runEnd - longer > 1) {
                    for (auto item = longer; item != runEnd; ++item)
                        item->first = chunkAt(keys[size_t(item->second)], names, next);
                    ranges.push_back({size_t(longer - items.begin()), size_t(runEnd - items.begin()), next});
                }
            }
            run = runEnd;
        }
    }
}

// The rows in the order of ORDER BY descr ASC with the BINARY collation, equal names
// in table order.
std::vector<int> nameOrder(const std::vector<NameKey> &keys, const char *names)
{
    std::vector<int> nulls;
    std::vector<int> numbers;
    std::vector<std::pair<quint64, int>> texts;
    std::vector<std::pair<quint64, int>> blobs;
    texts.reserve(keys.size());
    for (size_t row = 0; row < keys.size(); ++row) {
        const NameKey &key = keys[row];
        if (key.kind == 0)
            nulls.push_back(int(row));
        else if (key.kind == 1)
            numbers.push_back(int(row));
        else
            (key.kind == 2 ? texts : blobs).emplace_back(key.prefix, int(row));
    }
    std::sort(numbers.begin(), numbers.end(), [&keys](int a, int b) {
        const int c = compareNumbers(keys[size_t(a)], keys[size_t(b)]);
        return c != 0 ? c < 0 : a < b;
    });
    sortByBytes(texts, keys, names);
    sortByBytes(blobs, keys, names);
    std::vector<int> order = std::move(nulls);
    order.reserve(keys.size());
    order.insert(order.end(), numbers.begin(), numbers.end());
    for (const auto &item : texts)
        order.push_back(item.second);
    for (const auto &item : blobs)
        order.push_back(item.second);
    return order;
}

// Whether ORDER BY descr orders by the bytes of UTF-8 texts, so that the products
// can be sorted here; the statement sorts them otherwise.
bool namesSortHere(sqlite3 *db)
{
    const char *collation = nullptr;
    if (sqlite3_table_column_metadata(db, "main", "items", "descr", nullptr, &collation, nullptr, nullptr, nullptr) !=
            SQLITE_OK ||
        !collation || sqlite3_stricmp(collation, "BINARY") != 0)
        return false;
    sqlite3_stmt *statement = nullptr;
    bool utf8 = false;
    if (sqlite3_prepare_v2(db, "PRAGMA encoding", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const auto *encoding = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        utf8 = encoding && std::strcmp(encoding, "UTF-8") == 0;
    }
    sqlite3_finalize(statement);
    return utf8;
}

// The products in table order, as read before they are put in name order.
struct ScannedRows {
    std::vector<qint64> rowids;
    std::vector<int> folders; // into folderIds; -1 for a NULL parentid
    std::vector<QByteArray> folderIds;
    QByteArray texts;
    std::vector<quint32> textStart;
    std::vector<bool> hasText;
    QByteArray ids;
    std::vector<quint32> idStart;
    QByteArray names;
    std::vector<NameKey> nameKeys;
};

} // namespace

std::shared_ptr<const ProductIndex> ProductIndex::build(const QString &path, QString *error,
                                                        const std::atomic<bool> *cancel)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return std::shared_ptr<const ProductIndex>();
    };
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };

    std::shared_ptr<ProductIndex> index(new ProductIndex);
    index->m_key = CatalogueFileKey::of(path);
    if (index->m_key.size < 0)
        return fail(QStringLiteral("no catalogue file at %1").arg(path));

    // The rows are read through SQLite itself, texts as UTF-8, and put in name order
    // here: no sort on disk, no text through UTF-16. Read without a memory map: the
    // whole file passes through once, and mapped it would count in the program's
    // resident memory while the index is built.
    sqlite3 *db = nullptr;
    QString message;
    ScannedRows rows;
    bool sortHere = false;
    if (sqlite3_open_v2(QFile::encodeName(index->m_key.path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        message = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    } else {
        sqlite3_busy_timeout(db, 5000);
        sortHere = namesSortHere(db);
        const QByteArray sql =
            QByteArray("SELECT rowid, parentid, CAST(searchd AS TEXT), CAST(id AS TEXT)") +
            (sortHere ? ", descr FROM items WHERE isfolder=0" : " FROM items WHERE isfolder=0 ORDER BY descr ASC");
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
            message = QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            // Parent ids to folders, the keys pointing into folderIds (their bytes do not move).
            std::unordered_map<std::string_view, int, IdHasher> folderOf;
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
                if ((rows.rowids.size() & 0xFFF) == 0 && cancelled())
                    break;
                rows.rowids.push_back(sqlite3_column_int64(statement, 0));
                int folder = -1;
                const int parentType = sqlite3_column_type(statement, 1);
                if (parentType != SQLITE_NULL) {
                    QByteArray parent;
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 1));
                    const int length = sqlite3_column_bytes(statement, 1);
                    // Most parents are texts that need no conversion: looked up as they are.
                    if (parentType == SQLITE_TEXT && roundTrips(reinterpret_cast<const unsigned char *>(text), length))
                        parent = QByteArray::fromRawData(text, length);
                    else
                        parent = parentText(statement, 1);
                    const auto found = folderOf.find(std::string_view(parent.constData(), size_t(parent.size())));
                    if (found != folderOf.end()) {
                        folder = found->second;
                    } else {
                        folder = int(rows.folderIds.size());
                        rows.folderIds.emplace_back(parent.constData(), parent.size()); // a copy of its own
                        const QByteArray &held = rows.folderIds.back();
                        folderOf.emplace(std::string_view(held.constData(), size_t(held.size())), folder);
                    }
                }
                rows.folders.push_back(folder);
                rows.textStart.push_back(quint32(rows.texts.size()));
                const bool hasText = sqlite3_column_type(statement, 2) != SQLITE_NULL;
                rows.hasText.push_back(hasText);
                if (hasText)
                    appendFolded(statement, 2, rows.texts);
                rows.texts.append('\0');
                rows.idStart.push_back(quint32(rows.ids.size()));
                appendText(statement, 3, rows.ids);
                if (sortHere) {
                    NameKey key;
                    key.integer = 0;
                    switch (sqlite3_column_type(statement, 4)) {
                    case SQLITE_INTEGER:
                        key.kind = 1;
                        key.isInteger = true;
                        key.integer = sqlite3_column_int64(statement, 4);
                        break;
                    case SQLITE_FLOAT:
                        key.kind = 1;
                        key.real = sqlite3_column_double(statement, 4);
                        break;
                    case SQLITE_TEXT:
                    case SQLITE_BLOB: {
                        const bool text = sqlite3_column_type(statement, 4) == SQLITE_TEXT;
                        key.kind = text ? 2 : 3;
                        const char *bytes = text ? reinterpret_cast<const char *>(sqlite3_column_text(statement, 4))
                                                 : static_cast<const char *>(sqlite3_column_blob(statement, 4));
                        const int length = sqlite3_column_bytes(statement, 4);
                        key.start = quint32(rows.names.size());
                        key.length = quint32(length);
                        for (int i = 0; i < 8; ++i)
                            key.prefix = (key.prefix << 8) | (i < length ? static_cast<unsigned char>(bytes[i]) : 0U);
                        if (length > 8)
                            rows.names.append(bytes + 8, length - 8);
                        break;
                    }
                    default:
                        break;
                    }
                    rows.nameKeys.push_back(key);
                }
                if (quint64(rows.texts.size()) > quint64(std::numeric_limits<quint32>::max()) / 2 ||
                    quint64(rows.ids.size()) > quint64(std::numeric_limits<quint32>::max()) / 2 ||
                    quint64(rows.names.size()) > quint64(std::numeric_limits<quint32>::max()) / 2) {
                    message = QStringLiteral("the catalogue's search texts are too large to index");
                    break;
                }
            }
            if (message.isEmpty() && step != SQLITE_ROW && step != SQLITE_DONE)
                message = QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    if (cancelled())
        return fail(QStringLiteral("cancelled"));
    if (!message.isEmpty())
        return fail(message);

    // Name order: equal names in table order, as the statement's sort gives them.
    const size_t count = rows.rowids.size();
    std::vector<int> order;
    if (sortHere) {
        order = nameOrder(rows.nameKeys, rows.names.constData());
        // Given back before the texts are copied in name order: the peak stays that of the copy.
        rows.names = QByteArray();
        std::vector<NameKey>().swap(rows.nameKeys);
    } else {
        order.resize(count);
        for (size_t i = 0; i < count; ++i)
            order[i] = int(i);
    }
    if (cancelled())
        return fail(QStringLiteral("cancelled"));

    std::vector<Positions> byFolder(rows.folderIds.size());
    std::vector<std::pair<qint64, int>> topLevel; // rowid, position: table order is rowid order
    index->m_rowids.resize(count);
    index->m_hasText.resize(count);
    index->m_textStart.resize(count + 1);
    index->m_idStart.resize(count + 1);
    index->m_texts.reserve(rows.texts.size());
    index->m_ids.reserve(rows.ids.size());
    for (size_t position = 0; position < count; ++position) {
        const auto row = size_t(order[position]);
        index->m_rowids[position] = rows.rowids[row];
        const int folder = rows.folders[row];
        if (folder >= 0) {
            if (rows.folderIds[size_t(folder)].isEmpty())
                topLevel.emplace_back(rows.rowids[row], int(position));
            byFolder[size_t(folder)].push_back(int(position));
        }
        index->m_hasText[position] = rows.hasText[row];
        index->m_textStart[position] = quint32(index->m_texts.size());
        const quint32 textEnd = row + 1 < count ? rows.textStart[row + 1] : quint32(rows.texts.size());
        index->m_texts.append(rows.texts.constData() + rows.textStart[row], int(textEnd - rows.textStart[row]));
        index->m_idStart[position] = quint32(index->m_ids.size());
        const quint32 idEnd = row + 1 < count ? rows.idStart[row + 1] : quint32(rows.ids.size());
        index->m_ids.append(rows.ids.constData() + rows.idStart[row], int(idEnd - rows.idStart[row]));
    }
    index->m_textStart[count] = quint32(index->m_texts.size());
    index->m_idStart[count] = quint32(index->m_ids.size());
    const std::vector<QByteArray> folderIds = std::move(rows.folderIds);
    rows = ScannedRows();
    index->buildIdSlots();
    index->m_byteCount.assign(256, 0);
    for (const char c : qAsConst(index->m_texts))
        ++index->m_byteCount[static_cast<unsigned char>(c)];
    std::sort(topLevel.begin(), topLevel.end());
    for (const auto &entry : topLevel)
        index->m_topLevel.push_back(entry.second);
    index->m_byFolder.reserve(byFolder.size());
    for (size_t folder = 0; folder < byFolder.size(); ++folder)
        index->m_byFolder.emplace_back(QString::fromUtf8(folderIds[folder]), std::move(byFolder[folder]));
    std::sort(index->m_byFolder.begin(), index->m_byFolder.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    if (cancelled())
        return fail(QStringLiteral("cancelled"));

    // The folders, few, through the driver the tree is read with everywhere.
    static QAtomicInt serial;
    const QString connection = QStringLiteral("zakaz-product-index-%1").arg(serial.fetchAndAddRelaxed(1));
    {
        QSqlDatabase qdb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        qdb.setDatabaseName(index->m_key.path);
        qdb.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!qdb.open()) {
            message = dberror::technical(qdb.lastError());
        } else {
            index->m_folders = loadFolderTree(qdb);
            if (!index->m_folders.ok)
                message = index->m_folders.technical;
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (cancelled())
        return fail(QStringLiteral("cancelled"));
    if (!message.isEmpty())
        return fail(message);
    return index;
}

// An id table of at least twice as many slots as products, probed linearly.
void ProductIndex::buildIdSlots()
{
    size_t slotCount = 16;
    while (slotCount < m_rowids.size() * 2)
        slotCount *= 2;
    m_idSlots.assign(slotCount, -1);
    std::vector<quint32> slotOf(m_rowids.size()); // an id keeps its slot while the row holding it changes
    for (size_t position = 0; position < m_rowids.size(); ++position) {
        const char *id = m_ids.constData() + m_idStart[position];
        const size_t length = m_idStart[position + 1] - m_idStart[position];
        const size_t slot = idSlot(id, length);
        slotOf[position] = quint32(slot);
        int &held = m_idSlots[slot];
        // Rows sharing an id: the first in table order, as a scan of the table finds it.
        if (held < 0 || m_rowids[size_t(position)] < m_rowids[size_t(held)])
            held = int(position);
    }
    // The others of such rows, rare, for the search, which lists every one of them.
    for (size_t position = 0; position < m_rowids.size(); ++position) {
        const int held = m_idSlots[slotOf[position]];
        if (held == int(position))
            continue;
        auto shared = std::lower_bound(m_sharedIds.begin(), m_sharedIds.end(), held,
                                       [](const auto &entry, int first) { return entry.first < first; });
        if (shared == m_sharedIds.end() || shared->first != held)
            shared = m_sharedIds.insert(shared, {held, Positions{held}});
        shared->second.push_back(int(position));
    }
    for (auto &shared : m_sharedIds)
        std::sort(shared.second.begin(), shared.second.end());
}

// The slot that holds id, or the empty slot where it would go.
size_t ProductIndex::idSlot(const char *id, size_t length) const
{
    const size_t mask = m_idSlots.size() - 1;
    for (size_t slot = idHash(id, length) & mask;; slot = (slot + 1) & mask) {
        const int position = m_idSlots[slot];
        if (position < 0)
            return slot;
        const size_t start = m_idStart[size_t(position)];
        if (m_idStart[size_t(position) + 1] - start == length &&
            std::memcmp(m_ids.constData() + start, id, length) == 0)
            return slot;
    }
}

int ProductIndex::findId(const QString &code) const
{
    if (m_idSlots.empty())
        return -1;
    const QByteArray id = code.toUtf8();
    return m_idSlots[idSlot(id.constData(), size_t(id.size()))];
}

QString ProductIndex::idAt(int position) const
{
    const size_t start = m_idStart[size_t(position)];
    return QString::fromUtf8(m_ids.constData() + start, int(m_idStart[size_t(position) + 1] - start));
}

bool ProductIndex::canSearch(const QString &text)
{
    for (const QChar c : text) {
        // SQLite ends the pattern at a NUL; a lone surrogate is converted differently on each side.
        if (c.isNull() || c.isSurrogate())
            return false;
    }
    for (const QByteArray &word : wordsOf(text)) {
        if (word.size() + 2 > longestIndexedPattern)
            return false;
    }
    return true;
}

QVector<QByteArray> ProductIndex::wordsOf(const QString &text)
{
    QVector<QByteArray> words;
    for (const QString &word : searchWords(text)) {
        QByteArray bytes = word.toUtf8();
        foldAscii(bytes);
        words << bytes;
    }
    return words;
}

bool ProductIndex::containsPlain(int position, const QByteArray &needle) const
{
    const char *begin = m_texts.constData() + m_textStart[size_t(position)];
    const size_t length = m_textStart[size_t(position) + 1] - m_textStart[size_t(position)] - 1;
    return ::memmem(begin, length, needle.constData(), size_t(needle.size())) != nullptr;
}

bool ProductIndex::matchesPattern(int position, const QByteArray &pattern) const
{
    if (!m_hasText[size_t(position)])
        return false;
    const char *begin = m_texts.constData() + m_textStart[size_t(position)];
    const size_t length = m_textStart[size_t(position) + 1] - m_textStart[size_t(position)] - 1;
    return likeMatch(begin, length, pattern.constData(), size_t(pattern.size()));
}

// One pass over the whole buffer: memchr for the needle's rarest byte, a compare
// around each hit, and on a match a jump to the next product's text.
void ProductIndex::scanPlain(const QByteArray &needle, Positions &out) const
{
    const size_t length = size_t(needle.size());
    size_t rare = 0;
    for (size_t i = 1; i < length; ++i) {
        if (m_byteCount[static_cast<unsigned char>(needle[int(i)])] <
            m_byteCount[static_cast<unsigned char>(needle[int(rare)])])
            rare = i;
    }
    const char key = needle[int(rare)];
    const char *base = m_texts.constData();
    const size_t total = size_t(m_texts.size());
    const size_t rows = m_rowids.size();
    size_t from = 0;
    size_t row = 0;
    while (from + length <= total) {
        const void *hit = std::memchr(base + from + rare, key, total - from - rare);
        if (!hit)
            break;
        const size_t start = size_t(static_cast<const char *>(hit) - base) - rare;
        if (start + length > total || std::memcmp(base + start, needle.constData(), length) != 0) {
            from = start + 1;
            continue;
        }
        // The product holding start: usually this one or one shortly after, so gallop from it.
        size_t low = row;
        size_t step = 1;
        size_t high = row + 1;
        while (high < rows && m_textStart[high] <= start) {
            low = high;
            high = low + step;
            step *= 2;
        }
        high = std::min(high, rows);
        row = size_t(std::upper_bound(m_textStart.begin() + qptrdiff(low), m_textStart.begin() + qptrdiff(high) + 1,
                                      quint32(start)) -
                     m_textStart.begin()) -
              1;
        out.push_back(int(row));
        from = m_textStart[row + 1];
        ++row;
        if (row >= rows)
            break;
    }
}

Positions ProductIndex::matchWords(const QVector<QByteArray> &words, const Positions *within) const
{
    Positions found;
    if (words.isEmpty()) {
        auto take = [&](int position) {
            if (m_hasText[size_t(position)])
                found.push_back(position);
        };
        if (within) {
            for (int position : *within)
                take(position);
        } else {
            found.reserve(m_rowids.size());
            for (int position = 0; position < size(); ++position)
                take(position);
        }
        return found;
    }

    // One scan of the whole buffer for the longest run of plain text any word has;
    // then each candidate is tried with every word.
    QByteArray literal;
    for (const QByteArray &word : words) {
        const QByteArray longest = isPattern(word) ? longestLiteral(word) : word;
        if (longest.size() > literal.size())
            literal = longest;
    }
    Positions candidates;
    if (!within && !literal.isEmpty()) {
        scanPlain(literal, candidates);
        within = &candidates;
    }
    QVector<QByteArray> patterns;
    for (const QByteArray &word : words)
        patterns << (isPattern(word) ? '%' + word + '%' : QByteArray());
    auto matches = [&](int position) {
        if (!m_hasText[size_t(position)])
            return false;
        for (int i = 0; i < words.size(); ++i) {
            if (patterns[i].isEmpty() ? !containsPlain(position, words[i]) : !matchesPattern(position, patterns[i]))
                return false;
        }
        return true;
    };
    if (within) {
        for (int position : *within) {
            if (matches(position))
                found.push_back(position);
        }
    } else {
        for (int position = 0; position < size(); ++position) {
            if (matches(position))
                found.push_back(position);
        }
    }
    return found;
}

Positions ProductIndex::withId(const QString &id) const
{
    if (id.isEmpty())
        return {};
    const int position = findId(id);
    if (position < 0)
        return {};
    const auto shared = std::lower_bound(m_sharedIds.begin(), m_sharedIds.end(), position,
                                         [](const auto &entry, int first) { return entry.first < first; });
    if (shared != m_sharedIds.end() && shared->first == position)
        return shared->second; // in name order, as the statement lists them
    return {position};
}

// The code's products first, then the words' products without them.
static Positions codeFirst(const Positions &byCode, const Positions &byWords)
{
    if (byCode.empty())
        return byWords;
    Positions result = byCode;
    result.reserve(byCode.size() + byWords.size());
    for (int position : byWords) {
        if (std::find(byCode.begin(), byCode.end(), position) == byCode.end())
            result.push_back(position);
    }
    return result;
}

Positions ProductIndex::search(const QString &text) const
{
    return codeFirst(withId(searchCode(text)), matchWords(wordsOf(text)));
}

Positions ProductIndex::folderProducts(const QString &folderId) const
{
    const auto it = std::lower_bound(m_byFolder.begin(), m_byFolder.end(), folderId,
                                     [](const auto &entry, const QString &id) { return entry.first < id; });
    if (it == m_byFolder.end() || it->first != folderId)
        return {};
    return it->second;
}

qint64 ProductIndex::memoryBytes() const
{
    const size_t vectors = m_rowids.capacity() * sizeof(qint64) + m_textStart.capacity() * sizeof(quint32) +
                           m_hasText.capacity() / 8 + size_t(m_texts.capacity()) + m_topLevel.capacity() * sizeof(int) +
                           size_t(m_ids.capacity()) + m_idStart.capacity() * sizeof(quint32) +
                           m_idSlots.capacity() * sizeof(int);
    auto bytes = static_cast<qint64>(vectors);
    for (const auto &folder : m_byFolder)
        bytes += qint64(folder.second.capacity() * sizeof(int)) + folder.first.capacity() * 2 + 64;
    for (const FolderEntry &folder : m_folders.folders)
        bytes += (folder.id.capacity() + folder.name.capacity()) * 2 + 64;
    return bytes;
}

IndexedSearch::IndexedSearch(std::shared_ptr<const ProductIndex> index) : m_index(std::move(index))
{
}

// Every product holding each word of a text holds each word of a text whose every
// word is part of one of the first text's words.
static bool narrows(const QVector<QByteArray> &wider, const QVector<QByteArray> &narrower)
{
    for (const QByteArray &word : wider) {
        const bool held = std::any_of(narrower.begin(), narrower.end(),
                                      [&word](const QByteArray &other) { return other.contains(word); });
        if (!held)
            return false;
    }
    return true;
}

SharedPositions IndexedSearch::search(const QString &text)
{
    constexpr size_t remembered = 8;
    const QVector<QByteArray> words = ProductIndex::wordsOf(text);
    SharedPositions byWords;
    for (auto it = m_recent.begin(); it != m_recent.end(); ++it) {
        if (it->words == words) {
            Entry entry = std::move(*it);
            m_recent.erase(it);
            m_recent.push_back(std::move(entry));
            byWords = m_recent.back().positions;
            break;
        }
    }
    if (!byWords) {
        // Look only among the products of the smallest remembered wider text. When
        // that is most of the catalogue, one pass over the whole buffer is faster
        // than a look at each.
        const Entry *narrowest = nullptr;
        for (const Entry &entry : m_recent) {
            if (!entry.words.isEmpty() && narrows(entry.words, words) &&
                (!narrowest || entry.positions->size() < narrowest->positions->size()))
                narrowest = &entry;
        }
        if (narrowest && narrowest->positions->size() > size_t(m_index->size()) / 4)
            narrowest = nullptr;
        byWords = std::make_shared<const Positions>(
            m_index->matchWords(words, narrowest ? narrowest->positions.get() : nullptr));
        if (m_recent.size() >= remembered)
            m_recent.erase(m_recent.begin());
        m_recent.push_back(Entry{words, byWords});
    }
    const Positions byCode = m_index->withId(searchCode(text));
    if (byCode.empty())
        return byWords;
    return std::make_shared<const Positions>(codeFirst(byCode, *byWords));
}

} // namespace catalogue
