#include "catalogue/productindex.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <limits>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace catalogue
{

namespace
{

// SQLite refuses LIKE patterns over 50,000 bytes; far below that the index still
// answers, above a short text the statement does (and fails as it always did).
constexpr int longestIndexedPattern = 1000;

// Products in the order of the product statements, with what the index keeps of them.
const char *const indexStatement =
    "SELECT rowid, parentid, CAST(searchd AS TEXT), CAST(id AS TEXT) FROM items WHERE isfolder=0 ORDER BY descr ASC";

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

} // namespace

CatalogueFileKey CatalogueFileKey::of(const QString &path)
{
    CatalogueFileKey key;
    const QFileInfo info(path);
    key.path = info.absoluteFilePath();
    if (!info.isFile())
        return key;
    key.size = info.size();
    key.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    key.changedMs = info.metadataChangeTime().toMSecsSinceEpoch();
#ifdef Q_OS_UNIX
    // A file put in place by a rename is another inode, even within the same millisecond.
    struct stat status;
    if (::stat(QFile::encodeName(key.path).constData(), &status) == 0)
        key.inode = quint64(status.st_ino);
#endif
    return key;
}

bool CatalogueFileKey::operator==(const CatalogueFileKey &other) const
{
    return path == other.path && size == other.size && modifiedMs == other.modifiedMs && changedMs == other.changedMs &&
           inode == other.inode;
}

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

    static QAtomicInt serial;
    const QString connection = QStringLiteral("zakaz-product-index-%1").arg(serial.fetchAndAddRelaxed(1));
    QString message;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(index->m_key.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            message = db.lastError().text();
        } else {
            // Read without a memory map: the whole file passes through once, and mapped it
            // would count in the program's resident memory while the index is built.
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!query.exec(QString::fromLatin1(indexStatement))) {
                message = query.lastError().text();
            } else {
                QHash<QString, Positions> byFolder;
                std::vector<std::pair<qint64, int>> topLevel; // rowid, position: table order is rowid order
                index->m_byteCount.assign(256, 0);
                while (query.next()) {
                    if ((index->m_rowids.size() & 0xFFF) == 0 && cancelled())
                        break;
                    const int position = int(index->m_rowids.size());
                    const qint64 rowid = query.value(0).toLongLong();
                    index->m_rowids.push_back(rowid);
                    if (!query.isNull(1)) {
                        const QString parent = query.value(1).toString();
                        if (parent.isEmpty())
                            topLevel.emplace_back(rowid, position);
                        byFolder[parent].push_back(position);
                    }
                    index->m_textStart.push_back(quint32(index->m_texts.size()));
                    const bool hasText = !query.isNull(2);
                    index->m_hasText.push_back(hasText);
                    if (hasText) {
                        QByteArray text = foldLookAlikes(query.value(2).toString()).toUtf8();
                        foldAscii(text);
                        index->m_texts.append(text);
                    }
                    index->m_texts.append('\0');
                    index->m_idStart.push_back(quint32(index->m_ids.size()));
                    if (!query.isNull(3))
                        index->m_ids.append(query.value(3).toString().toUtf8());
                    if (quint64(index->m_texts.size()) > quint64(std::numeric_limits<quint32>::max()) / 2 ||
                        quint64(index->m_ids.size()) > quint64(std::numeric_limits<quint32>::max()) / 2) {
                        message = QStringLiteral("the catalogue's search texts are too large to index");
                        break;
                    }
                }
                if (message.isEmpty() && query.lastError().isValid())
                    message = query.lastError().text();
                index->m_textStart.push_back(quint32(index->m_texts.size()));
                index->m_idStart.push_back(quint32(index->m_ids.size()));
                index->m_ids.squeeze();
                index->buildIdSlots();
                for (const char c : qAsConst(index->m_texts))
                    ++index->m_byteCount[static_cast<unsigned char>(c)];
                std::sort(topLevel.begin(), topLevel.end());
                for (const auto &entry : topLevel)
                    index->m_topLevel.push_back(entry.second);
                index->m_byFolder.reserve(size_t(byFolder.size()));
                for (auto it = byFolder.begin(); it != byFolder.end(); ++it)
                    index->m_byFolder.emplace_back(it.key(), std::move(it.value()));
                std::sort(index->m_byFolder.begin(), index->m_byFolder.end(),
                          [](const auto &a, const auto &b) { return a.first < b.first; });
                index->m_texts.squeeze();
                if (message.isEmpty() && !cancelled()) {
                    index->m_folders = loadFolderTree(db);
                    if (!index->m_folders.ok)
                        message = index->m_folders.errorText;
                }
            }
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
    for (size_t position = 0; position < m_rowids.size(); ++position) {
        const char *id = m_ids.constData() + m_idStart[position];
        const size_t length = m_idStart[position + 1] - m_idStart[position];
        const size_t slot = idSlot(id, length);
        int &held = m_idSlots[slot];
        // Rows sharing an id: the first in table order, as a scan of the table finds it.
        if (held < 0 || m_rowids[size_t(position)] < m_rowids[size_t(held)])
            held = int(position);
    }
    // The others of such rows, rare, for the search, which lists every one of them.
    for (size_t position = 0; position < m_rowids.size(); ++position) {
        const char *id = m_ids.constData() + m_idStart[position];
        const int held = m_idSlots[idSlot(id, m_idStart[position + 1] - m_idStart[position])];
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
    for (size_t slot = qHash(QByteArray::fromRawData(id, int(length))) & mask;; slot = (slot + 1) & mask) {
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
