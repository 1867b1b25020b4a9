#pragma once

#include "catalogue/productindex.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

namespace catalogue
{

// A search over one index that remembers its last results, so that a text typed
// one more letter is looked for only among the products of the shorter text, and
// going back a letter costs nothing. One per picker, used from one thread.
class IndexedSearch
{
public:
    explicit IndexedSearch(std::shared_ptr<const ProductIndex> index);
    const std::shared_ptr<const ProductIndex> &index() const { return m_index; }
    // As ProductIndex::search.
    SharedPositions search(const QString &text);

private:
    std::shared_ptr<const ProductIndex> m_index;
    struct Entry {
        QVector<QByteArray> words;
        SharedPositions positions; // the products holding every word
    };
    std::vector<Entry> m_recent; // most recent last
};

} // namespace catalogue
