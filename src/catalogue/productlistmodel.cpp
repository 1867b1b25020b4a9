/*
 * Shows a list of index positions as a five-column table whose rows are read from the items table
 * by rowid, one batch of batchSize at a time, with the row count growing batch by batch as the
 * view fetches more. setProducts resets the model to a new list. sorted then orders that list for
 * the current sort column, keeping the first leading positions in place. page reads a batch on
 * demand, reusing rows from a cache that survives new lists of the same index, and keeps at most
 * keptPages batches. sort reorders the list and drops the pages but keeps the row cache.
 */
#include "catalogue/productlistmodel.h"

#include <QSqlError>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace catalogue
{

ProductListModel::ProductListModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void ProductListModel::setProducts(const QSqlDatabase &db, std::shared_ptr<const ProductIndex> index,
                                   SharedPositions positions, int leading)
{
    beginResetModel();
    // The prepared read statement belongs to the old connection and file, so a change of either
    // means preparing it again on the new one.
    if (db.connectionName() != m_db.connectionName() || db.databaseName() != m_db.databaseName()) {
        m_read = QSqlQuery();
        m_readPrepared = false;
    }
    // m_rowCache is keyed by position, which means something only within one index.
    if (index != m_index)
        m_rowCache.clear(); // positions of another index
    m_db = db;
    m_index = std::move(index);
    m_given = std::move(positions);
    // With 3 positions, a leading of 5 becomes 3; with no list it becomes 0.
    m_leading = m_given ? std::clamp(leading, 0, int(m_given->size())) : 0;
    // m_leading must already be set here, because sorted reads it.
    m_positions = sorted(m_given);
    m_pages.clear();
    m_pageOrder.clear();
    // The first batch at once, as a query model fetches it.
    m_fetched = std::min(totalCount(), int(batchSize));
    endResetModel();
}

const QVector<ProductListModel::Row> &ProductListModel::page(int number) const
{
    auto it = m_pages.find(number);
    if (it != m_pages.end())
        return it.value();
    // Page n covers rows from n*batchSize on; the last page may be shorter, and a page past the
    // end has count 0.
    const int first = number * batchSize;
    const int count = std::max(0, std::min(int(batchSize), totalCount() - first));
    QVector<Row> rows(count);
    // Rows read for an earlier text are taken as they are: typing one more letter mostly
    // shows products that were on screen already.
    QHash<qint64, int> missing; // rowid -> row in this batch
    for (int i = 0; i < count; ++i) {
        const int position = (*m_positions)[size_t(first) + size_t(i)];
        const auto cached = m_rowCache.constFind(position);
        if (cached != m_rowCache.constEnd())
            rows[i] = cached.value();
        else
            missing.insert(m_index->rowid(position), i);
    }
    // The statement always has batchSize placeholders and is prepared once per connection; count
    // never exceeds batchSize, so every missing rowid fits.
    if (!missing.isEmpty() && !m_readPrepared) {
        QStringList marks;
        for (int i = 0; i < batchSize; ++i)
            marks << QStringLiteral("?");
        m_read = QSqlQuery(m_db);
        m_readPrepared = m_read.prepare(QStringLiteral("SELECT rowid, id, parentid, descr, price, avail FROM items "
                                                       "WHERE rowid IN (") +
                                        marks.join(QLatin1Char(',')) + QLatin1Char(')'));
    }
    if (!missing.isEmpty() && m_readPrepared) {
        int bound = 0;
        for (auto at = missing.cbegin(); at != missing.cend(); ++at)
            m_read.bindValue(bound++, at.key());
        // Unused placeholders are bound to NULL, and rowid IN (NULL) matches no row.
        while (bound < batchSize)
            m_read.bindValue(bound++, QVariant(QVariant::LongLong)); // NULL: in no list
        if (m_read.exec()) {
            // The cache is emptied whole once it passes the limit, before this batch is added to
            // it.
            if (m_rowCache.size() > rowCacheLimit)
                m_rowCache.clear();
            while (m_read.next()) {
                const auto at = missing.constFind(m_read.value(0).toLongLong());
                if (at == missing.constEnd())
                    continue;
                Row &row = rows[at.value()];
                for (int column = 0; column < columns; ++column)
                    row[size_t(column)] = m_read.value(column + 1);
                m_rowCache.insert((*m_positions)[size_t(first) + size_t(at.value())], row);
            }
        }
        // If exec fails, the rows stay empty (invalid values) and that page is still kept.
        m_read.finish();
    }
    // Pages are evicted oldest first: m_pageOrder is a queue of page numbers.
    if (int(m_pageOrder.size()) >= keptPages) {
        m_pages.remove(m_pageOrder.front());
        m_pageOrder.pop_front();
    }
    m_pageOrder.push_back(number);
    return m_pages.insert(number, rows).value();
}

namespace
{

const char *const columnNames[ProductListModel::columns] = {"id", "parentid", "descr", "price", "avail"};

// As a sorting proxy compares: numbers by value, everything else as text.
bool lessThan(const QVariant &left, const QVariant &right)
{
    auto isNumber = [](const QVariant &value) {
        const int type = value.userType();
        return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double ||
               type == QMetaType::UInt || type == QMetaType::ULongLong;
    };
    if (isNumber(left) && isNumber(right))
        return left.toDouble() < right.toDouble();
    return left.toString() < right.toString();
}

} // namespace

SharedPositions ProductListModel::sorted(const SharedPositions &positions) const
{
    // Sorting the rest only pays off with at least two positions after the leading ones.
    if (m_leading > 0 && positions && positions->size() > size_t(m_leading) + 1) {
        // The leading ones as they are, the rest sorted.
        const auto rest = std::make_shared<const Positions>(positions->begin() + m_leading, positions->end());
        const SharedPositions restSorted = sortedAll(rest);
        // sortedAll returns its own argument when nothing moves, so the given list can be reused.
        if (restSorted == rest)
            return positions;
        auto joined = std::make_shared<Positions>(positions->begin(), positions->begin() + m_leading);
        joined->insert(joined->end(), restSorted->begin(), restSorted->end());
        return joined;
    }
    // With leading positions but at most one after them, the list stays as given.
    return m_leading > 0 ? positions : sortedAll(positions);
}

SharedPositions ProductListModel::sortedAll(const SharedPositions &positions) const
{
    if (!positions || positions->size() < 2)
        return positions;
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    // Column 2 (descr) is name order, which is position order. An invalid column, or no index,
    // leaves the list as given.
    if (m_sortColumn == 2 || m_sortColumn < 0 || m_sortColumn >= columns || !m_index) {
        // Positions are in name order: sorting them by number sorts by name.
        const bool ascendingAlready = std::is_sorted(positions->begin(), positions->end());
        // A list that is already ascending needs no copy for an ascending sort; a descending sort
        // reverses it with greater.
        if (m_sortColumn != 2 || (!descending && ascendingAlready))
            return positions;
        auto copy = std::make_shared<Positions>(*positions);
        if (descending)
            std::stable_sort(copy->begin(), copy->end(), std::greater<int>());
        else
            std::sort(copy->begin(), copy->end());
        return copy;
    }

    // The column's values of the list, read in one pass of the table in rowid order.
    const size_t count = positions->size();
    // Sorting by rowid lets one forward scan of the table, ordered by rowid, be merged against the
    // list.
    std::vector<std::pair<qint64, size_t>> byRowid(count); // rowid, place in the list
    for (size_t i = 0; i < count; ++i)
        byRowid[i] = {m_index->rowid((*positions)[i]), i};
    std::sort(byRowid.begin(), byRowid.end());
    std::vector<QVariant> keys(count);
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // If the query fails, the list keeps its order.
    if (!query.exec(QStringLiteral("SELECT rowid, %1 FROM items WHERE isfolder=0 ORDER BY rowid")
                        .arg(QLatin1String(columnNames[m_sortColumn]))))
        return positions;
    size_t next = 0;
    while (next < count && query.next()) {
        const qint64 rowid = query.value(0).toLongLong();
        // List entries whose rowid the scan has passed get no key; their QVariant stays invalid
        // and compares as an empty string.
        while (next < count && byRowid[next].first < rowid)
            ++next;
        // Several list places with the same rowid all get the same key.
        while (next < count && byRowid[next].first == rowid)
            keys[byRowid[next++].second] = query.value(1);
    }
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    // Stable, so equal keys keep their list order, which is name order.
    std::stable_sort(order.begin(), order.end(), [&keys, descending](size_t a, size_t b) {
        return descending ? lessThan(keys[b], keys[a]) : lessThan(keys[a], keys[b]);
    });
    auto result = std::make_shared<Positions>(count);
    for (size_t i = 0; i < count; ++i)
        (*result)[i] = (*positions)[order[i]];
    return result;
}

void ProductListModel::sort(int column, Qt::SortOrder order)
{
    // Asking for the current sort again does nothing, which avoids a model reset.
    if (column == m_sortColumn && order == m_sortOrder)
        return;
    beginResetModel();
    m_sortColumn = column;
    m_sortOrder = order;
    m_positions = sorted(m_given);
    m_pages.clear();
    m_pageOrder.clear();
    endResetModel();
}

QVariant ProductListModel::value(int row, int column) const
{
    // Rows past m_fetched are not yet exposed to the view.
    if (row < 0 || row >= m_fetched || column < 0 || column >= columns)
        return {};
    // Row batchSize+3 is entry 3 of page 1.
    return page(row / batchSize).at(row % batchSize)[size_t(column)];
}

int ProductListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_fetched;
}

int ProductListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant ProductListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return value(index.row(), index.column());
}

QVariant ProductListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        // Header texts are kept per section and role; a display text falls back to the one set for
        // the edit role.
        const QHash<int, QVariant> roles = m_headers.value(section);
        QVariant text = roles.value(role);
        // A text set for the edit role is what the view shows, as with a query model.
        if (role == Qt::DisplayRole && !text.isValid())
            text = roles.value(Qt::EditRole);
        if (text.isValid())
            return text;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool ProductListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    // Only horizontal sections within the five columns are stored.
    if (orientation != Qt::Horizontal || section < 0 || section >= columns)
        return false;
    m_headers[section][role] = value;
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool ProductListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_fetched < totalCount();
}

void ProductListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // The last fetch may add fewer than batchSize rows, only up to totalCount.
    const int more = std::min(int(batchSize), totalCount() - m_fetched);
    beginInsertRows(QModelIndex(), m_fetched, m_fetched + more - 1);
    m_fetched += more;
    endInsertRows();
}

} // namespace catalogue
