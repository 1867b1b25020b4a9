#pragma once

#include <QtGlobal>

#include <sqlite3.h>

#include <limits>
#include <vector>

namespace catalogue
{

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

// The rows in the order of ORDER BY descr ASC with the BINARY collation, equal names
// in table order.
std::vector<int> nameOrder(const NameKeys &keys, const NameBytes &names);

// Whether ORDER BY descr orders by the bytes of UTF-8 texts, so that the products
// can be sorted here; the statement sorts them otherwise.
bool namesSortHere(sqlite3 *db);

} // namespace catalogue
