#pragma once

#include "catalogue/cataloguequeries.h"
#include "catalogue/namesort.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace catalogue
{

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

// A read-only connection for one thread, without SQLite's own locking between threads.
sqlite3 *openCatalogue(const QString &path, QString *error);

// An integer a statement gives; false when it gives none (NULL, or an error).
bool integerOf(sqlite3 *db, const char *sql, qint64 *value);

// Prepares sql on db and scans it into rows, the message in rows.error on failure.
void prepareAndScan(sqlite3 *db, const QByteArray &sql, qint64 bound, bool withNames, ScannedRows &rows,
                    const std::function<bool()> &cancelled);

// Joins the rows of later, which follow those of rows in table order, to rows: their
// parents numbered as rows numbers them; the rows themselves stay in later.
void joinRows(ScannedRows &rows, ScannedRows &later);

} // namespace catalogue
