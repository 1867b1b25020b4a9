#include "catalogue/namesort.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

namespace catalogue
{

namespace
{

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

} // namespace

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

} // namespace catalogue
