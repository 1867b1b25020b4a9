#include "catalogue/indexedsearch.h"

#include <algorithm>

namespace catalogue
{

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
