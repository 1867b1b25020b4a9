#include "catalogue/productindex.h"

#include "data/databaseerror.h"
#include "data/sqlitevalues.h"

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
#include <functional>
#include <limits>
#include <thread>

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

// A name as ORDER BY descr compares it with the BINARY collation: NULL first, then
// numbers by value, then texts, then blobs, both byte by byte and shorter first.
// Sixteen bytes a product: a million of them are held while the names are sorted.
struct NameKey {
    static constexpr quint32 longest = (1U << 29) - 1; // bytes of a text or blob name

    NameKey() : length(0), kind(0), isInteger(0) {}
    union {
        quint64 prefix = 0; // the first 8 bytes of a text or blob, big-endian, zero-padded
        qint64 integer;
        double real;
    };
    quint32 start = 0; // of the bytes in the names buffer
    quint32 length : 29;
    quint32 kind : 2; // 0 NULL, 1 number, 2 text, 3 blob
    quint32 isInteger : 1;
};
static_assert(sizeof(NameKey) == 16, "a name key takes sixteen bytes");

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

// The names' keys, in two parts: those of the first rows, then the others'.
struct NameKeys {
    const std::vector<NameKey> *first = nullptr;
    const std::vector<NameKey> *second = nullptr;
    size_t size() const { return first->size() + second->size(); }
    const NameKey &operator[](size_t row) const
    {
        return row < first->size() ? (*first)[row] : (*second)[row - first->size()];
    }
};

// The bytes of the names past their eighth, in two buffers: those of the rows before
// split, and those of the rows from split on.
struct NameBytes {
    const char *first = nullptr;
    const char *second = nullptr;
    int split = std::numeric_limits<int>::max();
    const char *of(int row) const { return row < split ? first : second; }
};

// Sorts names of one kind, texts or blobs, byte by byte (shorter first, equal ones in
// table order), eight bytes at a time: a sort on the first eight, then on the next
// eight within each run of equal ones, and so on, each over a contiguous array.
using SortItem = std::pair<quint64, int>; // bytes of a name, big-endian, and its row

void sortByBytes(SortItem *first, SortItem *last, const NameKeys &keys, const NameBytes &names)
{
    struct Range {
        size_t begin;
        size_t end;
        quint32 offset;
    };
    std::vector<Range> ranges{{0, size_t(last - first), 0}};
    while (!ranges.empty()) {
        const Range range = ranges.back();
        ranges.pop_back();
        SortItem *const begin = first + range.begin;
        SortItem *const end = first + range.end;
        // Names often share many bytes: a range already in order (all eight bytes equal, say) is not sorted again.
        auto byBytes = [](const SortItem &a, const SortItem &b) { return a.first < b.first; };
        if (!std::is_sorted(begin, end, byBytes))
            std::sort(begin, end, byBytes);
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
                        item->first = chunkAt(keys[size_t(item->second)], names.of(item->second), next);
                    ranges.push_back({size_t(longer - first), size_t(runEnd - first), next});
                }
            }
            run = runEnd;
        }
    }
}

// sortByBytes, on two threads for many names: those whose first eight bytes come
// before a pivot's are sorted on a thread of their own, the others here.
void sortOnTwoThreads(std::vector<SortItem> &items, const NameKeys &keys, const NameBytes &names)
{
    constexpr size_t fewest = 1 << 16; // fewer are sorted here alone
    constexpr size_t samples = 1024;
    SortItem *const first = items.data();
    SortItem *const last = items.data() + items.size();
    if (items.size() < fewest) {
        sortByBytes(first, last, keys, names);
        return;
    }
    std::vector<quint64> sample(samples);
    for (size_t i = 0; i < samples; ++i)
        sample[i] = items[i * items.size() / samples].first;
    std::nth_element(sample.begin(), sample.begin() + samples / 2, sample.end());
    const quint64 pivot = sample[samples / 2];
    // Equal first bytes stay on one side, and every name on the first side comes first.
    SortItem *const middle = std::partition(first, last, [pivot](const SortItem &item) { return item.first < pivot; });
    std::atomic<bool> sorted{false};
    std::thread lower([&] {
        try {
            sortByBytes(first, middle, keys, names);
            sorted = true;
        } catch (const std::bad_alloc &) {
            // sorted again below
        }
    });
    try {
        sortByBytes(middle, last, keys, names);
    } catch (...) {
        lower.join();
        throw;
    }
    lower.join();
    if (!sorted)
        sortByBytes(first, middle, keys, names);
}

// The rows in the order of ORDER BY descr ASC with the BINARY collation, equal names
// in table order.
std::vector<int> nameOrder(const NameKeys &keys, const NameBytes &names)
{
    std::vector<int> nulls;
    std::vector<int> numbers;
    std::vector<SortItem> texts;
    std::vector<SortItem> blobs;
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
    sortOnTwoThreads(texts, keys, names);
    sortByBytes(blobs.data(), blobs.data() + blobs.size(), keys, names);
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

// Numbers of the parent ids, in a table probed linearly that holds the first eight
// bytes of each id, so that a probe of a short id reads nothing else; a row's parent
// is first compared with the row before's, which catalogues listed by folder share.
class FolderNumbers
{
public:
    // The number of the parent id, ids[number]; a new one is added to ids.
    int numberOf(const char *parent, size_t length, std::vector<QByteArray> &ids)
    {
        const Slot wanted{headOf(parent, length), quint32(length), -1};
        auto holds = [&](const Slot &slot) {
            return slot.head == wanted.head && slot.length == wanted.length &&
                   (length <= 8 || std::memcmp(ids[size_t(slot.number)].constData() + 8, parent + 8, length - 8) == 0);
        };
        if (m_last.number >= 0 && holds(m_last))
            return m_last.number;
        if ((ids.size() + 1) * 2 > m_slots.size())
            grow(ids);
        const size_t mask = m_slots.size() - 1;
        size_t slot = size_t(idHash(parent, length)) & mask;
        for (; m_slots[slot].number >= 0; slot = (slot + 1) & mask) {
            if (holds(m_slots[slot])) {
                m_last = m_slots[slot];
                return m_last.number;
            }
        }
        m_last = wanted;
        m_last.number = int(ids.size());
        m_slots[slot] = m_last;
        ids.emplace_back(parent, int(length));
        return m_last.number;
    }

private:
    struct Slot {
        quint64 head; // the id's first eight bytes, zero-padded
        quint32 length;
        int number; // -1 for an empty slot
    };

    static quint64 headOf(const char *id, size_t length)
    {
        quint64 head = 0;
        std::memcpy(&head, id, std::min<size_t>(length, 8));
        return head;
    }

    void grow(const std::vector<QByteArray> &ids)
    {
        std::vector<Slot> table(std::max<size_t>(64, m_slots.size() * 2), Slot{0, 0, -1});
        const size_t mask = table.size() - 1;
        for (size_t number = 0; number < ids.size(); ++number) {
            const QByteArray &id = ids[number];
            size_t slot = size_t(idHash(id.constData(), size_t(id.size()))) & mask;
            while (table[slot].number >= 0)
                slot = (slot + 1) & mask;
            table[slot] = Slot{headOf(id.constData(), size_t(id.size())), quint32(id.size()), int(number)};
        }
        m_slots.swap(table);
    }

    std::vector<Slot> m_slots;
    Slot m_last{0, 0, -1};
};

// Rows in table order, as read before they are put in name order.
struct ScannedRows {
    struct Row {
        qint64 rowid;
        quint32 textStart; // into texts
        quint32 idStart;   // into ids
        int folder;        // into folderIds; -1 for a NULL parentid
        bool hasText;
    };
    std::vector<Row> table; // the products
    std::vector<QByteArray> folderIds;
    FolderNumbers folderNumbers;
    QByteArray texts; // each product's search text followed by a NUL byte
    QByteArray ids;
    QByteArray names;
    std::vector<NameKey> nameKeys;
    std::array<int, 256> byteCount{}; // of texts
    QVector<FolderRow> folders;       // the folder rows, when the scan reads them too
    QString error;
};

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

// Joins the rows of later, which follow those of rows in table order, to rows: their
// parents numbered as rows numbers them; the rows themselves stay in later.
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

// A read-only connection for one thread, without SQLite's own locking between threads.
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

// An integer a statement gives; false when it gives none (NULL, or an error).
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

// Prepares sql on db and scans it into rows, the message in rows.error on failure.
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

} // namespace

std::shared_ptr<const ProductIndex> ProductIndex::build(const QString &path, QString *error,
                                                        const std::atomic<bool> *cancel)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return std::shared_ptr<const ProductIndex>();
    };
    const std::function<bool()> cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };

    std::shared_ptr<ProductIndex> index(new ProductIndex);
    index->m_key = CatalogueFileKey::of(path);
    if (index->m_key.size < 0)
        return fail(QStringLiteral("no catalogue file at %1").arg(path));

    // The rows are read through SQLite itself, texts as UTF-8, and put in name order
    // here: no sort on disk, no text through UTF-16. Read without a memory map: the
    // whole file passes through once, and mapped it would count in the program's
    // resident memory while the index is built. When the names sort here the table
    // is read in two halves by rowid, each on a thread and a connection of its own,
    // the folders in the same pass.
    QString message;
    ScannedRows rows;
    ScannedRows later; // the second half's, when the table is read in two
    bool sortHere = false;
    sqlite3 *const db = openCatalogue(index->m_key.path, &message);
    if (db) {
        sortHere = namesSortHere(db);
        if (!sortHere) {
            prepareAndScan(db,
                           "SELECT rowid, parentid, CAST(searchd AS TEXT), CAST(id AS TEXT) FROM items "
                           "WHERE isfolder=0 ORDER BY descr ASC",
                           0, false, rows, cancelled);
        } else {
            const char *const select = "SELECT rowid, parentid, CAST(searchd AS TEXT), CAST(id AS TEXT), descr, "
                                       "isfolder=0, id FROM items WHERE (isfolder=0 OR isfolder=1)";
            qint64 lowest = 0;
            qint64 highest = 0;
            sqlite3 *second = nullptr;
            if (integerOf(db, "SELECT min(rowid) FROM items", &lowest) &&
                integerOf(db, "SELECT max(rowid) FROM items", &highest) && lowest < highest)
                second = openCatalogue(index->m_key.path, &message);
            if (!second) {
                message.clear();
                prepareAndScan(db, select, 0, true, rows, cancelled);
            } else {
                const qint64 middle = lowest + qint64((quint64(highest) - quint64(lowest)) / 2);
                std::thread upper([&] {
                    prepareAndScan(second, QByteArray(select) + " AND rowid > ?1", middle, true, later, cancelled);
                });
                prepareAndScan(db, QByteArray(select) + " AND rowid <= ?1", middle, true, rows, cancelled);
                upper.join();
                sqlite3_close(second);
                if (rows.error.isEmpty())
                    rows.error = later.error;
                if (rows.error.isEmpty() && !cancelled())
                    joinRows(rows, later);
            }
        }
        message = rows.error;
    }
    sqlite3_close(db);
    if (cancelled())
        return fail(QStringLiteral("cancelled"));
    if (!message.isEmpty())
        return fail(message);

    // Name order: equal names in table order, as the statement's sort gives them.
    const size_t split = rows.table.size(); // the first row of the second half
    const size_t count = split + later.table.size();
    std::vector<int> order;
    if (sortHere) {
        NameBytes names;
        names.first = rows.names.constData();
        names.second = later.names.constData();
        names.split = int(split);
        order = nameOrder(NameKeys{&rows.nameKeys, &later.nameKeys}, names);
        // Given back before the texts are copied in name order: the peak stays that of the copy.
        rows.names = QByteArray();
        later.names = QByteArray();
        std::vector<NameKey>().swap(rows.nameKeys);
        std::vector<NameKey>().swap(later.nameKeys);
    } else {
        order.resize(count);
        for (size_t i = 0; i < count; ++i)
            order[i] = int(i);
    }
    if (cancelled())
        return fail(QStringLiteral("cancelled"));

    // The rows in name order. Each position's row lies anywhere in the scanned rows:
    // the rows some positions ahead, and then their texts, are fetched into the cache
    // while this one is copied.
    std::vector<Positions> byFolder(rows.folderIds.size());
    std::vector<std::pair<qint64, int>> topLevel; // rowid, position: table order is rowid order
    index->m_rowids.resize(count);
    index->m_hasText.resize(count);
    index->m_textStart.resize(count + 1);
    index->m_idStart.resize(count + 1);
    index->m_texts.resize(rows.texts.size() + later.texts.size());
    index->m_ids.resize(rows.ids.size() + later.ids.size());
    char *const textsTo = index->m_texts.data();
    char *const idsTo = index->m_ids.data();
    // A row's record, text and id lie in the first half's buffers or the second's.
    auto halfOf = [&rows, &later, split](size_t row) -> const ScannedRows & { return row < split ? rows : later; };
    auto recordOf = [&rows, &later, split](size_t row) -> const ScannedRows::Row & {
        return row < split ? rows.table[row] : later.table[row - split];
    };
    constexpr size_t rowsAhead = 16;
    constexpr size_t textsAhead = 8;
    quint32 textAt = 0;
    quint32 idAt = 0;
    for (size_t position = 0; position < count; ++position) {
        if (position + rowsAhead < count)
            __builtin_prefetch(&recordOf(size_t(order[position + rowsAhead])));
        if (position + textsAhead < count) {
            const auto row = size_t(order[position + textsAhead]);
            const ScannedRows::Row &ahead = recordOf(row);
            __builtin_prefetch(halfOf(row).texts.constData() + ahead.textStart);
            __builtin_prefetch(halfOf(row).ids.constData() + ahead.idStart);
        }
        const auto row = size_t(order[position]);
        const ScannedRows &half = halfOf(row);
        const size_t local = row < split ? row : row - split;
        const ScannedRows::Row &scanned = half.table[local];
        const bool last = local + 1 == half.table.size();
        index->m_rowids[position] = scanned.rowid;
        if (scanned.folder >= 0) {
            if (rows.folderIds[size_t(scanned.folder)].isEmpty())
                topLevel.emplace_back(scanned.rowid, int(position));
            byFolder[size_t(scanned.folder)].push_back(int(position));
        }
        index->m_hasText[position] = scanned.hasText;
        index->m_textStart[position] = textAt;
        const quint32 textEnd = last ? quint32(half.texts.size()) : half.table[local + 1].textStart;
        std::memcpy(textsTo + textAt, half.texts.constData() + scanned.textStart, textEnd - scanned.textStart);
        textAt += textEnd - scanned.textStart;
        index->m_idStart[position] = idAt;
        const quint32 idEnd = last ? quint32(half.ids.size()) : half.table[local + 1].idStart;
        std::memcpy(idsTo + idAt, half.ids.constData() + scanned.idStart, idEnd - scanned.idStart);
        idAt += idEnd - scanned.idStart;
    }
    index->m_textStart[count] = textAt;
    index->m_idStart[count] = idAt;
    index->m_byteCount.assign(rows.byteCount.begin(), rows.byteCount.end());
    const std::vector<QByteArray> folderIds = std::move(rows.folderIds);
    const QVector<FolderRow> folderRows = std::move(rows.folders);
    rows = ScannedRows();
    later = ScannedRows();
    index->buildIdSlots();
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

    if (sortHere) {
        index->m_folders = arrangeFolderTree(folderRows);
        return index;
    }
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
