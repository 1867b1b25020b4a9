#include "catalogue/productindex.h"

#include "catalogue/cataloguescan.h"
#include "catalogue/namesort.h"
#include "catalogue/searchtext.h"
#include "data/databaseerror.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

namespace catalogue
{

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

Positions codeFirst(const Positions &byCode, const Positions &byWords)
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

} // namespace catalogue
