#include "catalogue/productlistmodel.h"

#include <QSqlError>
#include <QStringList>

namespace catalogue
{

ProductListModel::ProductListModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void ProductListModel::setProducts(const QSqlDatabase &db, std::shared_ptr<const ProductIndex> index,
                                   SharedPositions positions)
{
    beginResetModel();
    if (db.connectionName() != m_db.connectionName() || db.databaseName() != m_db.databaseName()) {
        m_read = QSqlQuery();
        m_readPrepared = false;
    }
    if (index != m_index)
        m_rowCache.clear(); // positions of another index
    m_db = db;
    m_index = std::move(index);
    m_positions = std::move(positions);
    m_pages.clear();
    // The first batch at once, as a query model fetches it.
    m_fetched = std::min(totalCount(), int(batchSize));
    endResetModel();
}

const QVector<ProductListModel::Row> &ProductListModel::page(int number) const
{
    auto it = m_pages.find(number);
    if (it != m_pages.end())
        return it.value();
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
        while (bound < batchSize)
            m_read.bindValue(bound++, QVariant(QVariant::LongLong)); // NULL: in no list
        if (m_read.exec()) {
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
        m_read.finish();
    }
    return m_pages.insert(number, rows).value();
}

QVariant ProductListModel::value(int row, int column) const
{
    if (row < 0 || row >= m_fetched || column < 0 || column >= columns)
        return {};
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
    const int more = std::min(int(batchSize), totalCount() - m_fetched);
    beginInsertRows(QModelIndex(), m_fetched, m_fetched + more - 1);
    m_fetched += more;
    endInsertRows();
}

} // namespace catalogue
