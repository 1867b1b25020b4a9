#pragma once

#include "catalogue/productindex.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVector>

#include <array>
#include <memory>

namespace catalogue
{

// The product table's model over the index: the columns of the product statements
// (0 id, 1 parentid, 2 descr, 3 price, 4 avail) for a list of index positions.
// Like a query model it offers the rows in batches as the view asks for more, and it
// reads a batch's rows from the catalogue by rowid only when they are shown, so a
// search that matches a million products costs one batch. Read-only.
class ProductListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int batchSize = 256;
    static constexpr int columns = 5;

    explicit ProductListModel(QObject *parent = nullptr);

    // Shows the products at positions (in that order), read through db.
    void setProducts(const QSqlDatabase &db, std::shared_ptr<const ProductIndex> index, SharedPositions positions);
    // Every product of the list, fetched or not.
    int totalCount() const { return m_positions ? int(m_positions->size()) : 0; }
    // The value in column of row, as the statement returns it; invalid outside the rows fetched.
    QVariant value(int row, int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

private:
    using Row = std::array<QVariant, columns>;
    const QVector<Row> &page(int number) const;

    QSqlDatabase m_db;
    std::shared_ptr<const ProductIndex> m_index;
    SharedPositions m_positions;
    int m_fetched = 0;
    static constexpr int rowCacheLimit = 20000;
    mutable QHash<int, QVector<Row>> m_pages; // batch number -> its rows, read when first shown
    mutable QHash<int, Row> m_rowCache;       // index position -> row, across lists of the same index
    mutable QSqlQuery m_read;                 // prepared for one batch of rowids
    mutable bool m_readPrepared = false;
    QHash<int, QHash<int, QVariant>> m_headers; // section -> role -> value
};

} // namespace catalogue
