#pragma once

#include "catalogue/cataloguequeries.h"
#include "data/cataloguefilekey.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace catalogue
{

// Products found by the index: positions in the index, that is in the order of the
// product statements (by name, equal names in table order).
using Positions = std::vector<int>;
using SharedPositions = std::shared_ptr<const Positions>;

// The code's products first, then the words' products without them.
Positions codeFirst(const Positions &byCode, const Positions &byWords);

// The picker's in-memory index of one catalogue file: every product's search text
// (folded as the search compares it: ASCII letters lower-cased as LIKE does, Cyrillic
// look-alikes as their Latin twins, see searchWords) in one contiguous buffer in name
// order, every product's id as text, the products of each folder, the top-level
// products and the folder tree. Only positions and the table's rowids are kept; the
// rows themselves are read from the catalogue when shown (ProductListModel).
// Immutable once built, so one index may be shared between threads.
class ProductIndex
{
public:
    // Reads the catalogue at path through a read-only connection of its own; may run
    // in any thread. Returns null with the driver's text in error (for the log) when the
    // file cannot be read (no table items, a table without rowid) or when cancel became true.
    static std::shared_ptr<const ProductIndex> build(const QString &path, QString *error = nullptr,
                                                     const std::atomic<bool> *cancel = nullptr);

    const CatalogueFileKey &fileKey() const { return m_key; }
    int size() const { return int(m_rowids.size()); }
    qint64 rowid(int position) const { return m_rowids[size_t(position)]; }

    // Whether search() gives what searchProducts gives for text. False for a text
    // that SQLite itself would refuse or cut (a NUL character, a pattern over
    // SQLite's length limit): such a text goes to the statement.
    static bool canSearch(const QString &text);
    // What searchProducts lists for text, as positions: the products whose id is the
    // text first, then those whose search text holds every word, in name order.
    Positions search(const QString &text) const;
    // The products whose search text holds every one of words (as searchWords gives
    // them, in UTF-8), in name order; with no words every product with a search text.
    // Only positions in within are looked at when it is given.
    Positions matchWords(const QVector<QByteArray> &words, const Positions *within = nullptr) const;
    // The products whose id, as text, is id, in name order; none for an empty id.
    Positions withId(const QString &id) const;
    // The products whose parentid, as text, is folderId, in name order.
    Positions folderProducts(const QString &folderId) const;
    // The products with the empty text as parentid, in table order.
    const Positions &topLevelProducts() const { return m_topLevel; }
    // The folder tree below "0", as loadFolderTree reads it.
    const FolderTree &folderTree() const { return m_folders; }

    // The position of the product whose id, as text (CAST(id AS TEXT)), is code
    // exactly; the first in table order when several share it; -1 when none does.
    int findId(const QString &code) const;
    // The product's id as text.
    QString idAt(int position) const;

    // The words of a search text as the index compares them: searchWords in UTF-8.
    static QVector<QByteArray> wordsOf(const QString &text);

    // Bytes held by the index, for the benchmark's notes.
    qint64 memoryBytes() const;

private:
    ProductIndex() = default;
    bool matchesPattern(int position, const QByteArray &pattern) const;
    bool containsPlain(int position, const QByteArray &needle) const;
    void scanPlain(const QByteArray &needle, Positions &out) const;
    void buildIdSlots();
    size_t idSlot(const char *id, size_t length) const;

    CatalogueFileKey m_key;
    std::vector<qint64> m_rowids;                          // by position
    std::vector<quint32> m_textStart;                      // size() + 1 offsets into m_texts
    std::vector<bool> m_hasText;                           // false where searchd is NULL
    QByteArray m_texts;                                    // each product's search text followed by a NUL byte
    std::vector<int> m_byteCount;                          // how often each byte value occurs in m_texts
    QByteArray m_ids;                                      // each product's id as text (UTF-8), one after another
    std::vector<quint32> m_idStart;                        // size() + 1 offsets into m_ids
    std::vector<int> m_idSlots;                            // open addressing by id: position, or -1 for empty
    std::vector<std::pair<int, Positions>> m_sharedIds;    // an id several rows have: its slot's position, all
    std::vector<std::pair<QString, Positions>> m_byFolder; // sorted by folder id
    Positions m_topLevel;
    FolderTree m_folders;
};

} // namespace catalogue
