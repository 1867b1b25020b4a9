#pragma once

#include "catalogue/productindex.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVector>

#include <array>
#include <deque>
#include <memory>

namespace catalogue
{

// The product table's model over the index: the columns of the product statements
// (0 id, 1 parentid, 2 descr, 3 price, 4 avail) for a list of index positions.
// Like a query model it offers the rows in batches as the view asks for more, and it
// reads a batch's rows from the catalogue by rowid only when they are shown, keeping
// only the last few batches read, so a list of a million products scrolled to its end
// costs a few batches. It sorts itself: by name through the positions, which are in
// name order already; by another column through one statement that reads that column
// alone. Read-only.
class ProductListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int batchSize = 256;
    static constexpr int columns = 5;

    explicit ProductListModel(QObject *parent = nullptr);

    // Shows the products at positions (in that order), read through db. The first
    // leading of them (the product whose code was searched for) stay on top in every sort.
    void setProducts(const QSqlDatabase &db, std::shared_ptr<const ProductIndex> index, SharedPositions positions,
                     int leading = 0);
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
    // Sorts this list and every list set later, as a sorting proxy would (stable, equal
    // keys in the list's order).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Batches of rows kept read; older ones are read again when shown again.
    static constexpr int keptPages = 32;

private:
    using Row = std::array<QVariant, columns>;
    const QVector<Row> &page(int number) const;
    SharedPositions sorted(const SharedPositions &positions) const;
    SharedPositions sortedAll(const SharedPositions &positions) const;

    QSqlDatabase m_db;
    std::shared_ptr<const ProductIndex> m_index;
    SharedPositions m_given;     // as set
    int m_leading = 0;           // of m_given, kept first
    SharedPositions m_positions; // as shown: sorted
    int m_sortColumn = -1;       // none until a view asks: the list as set
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_fetched = 0;
    mutable std::deque<int> m_pageOrder; // batch numbers, oldest read first
    static constexpr int rowCacheLimit = 20000;
    mutable QHash<int, QVector<Row>> m_pages; // batch number -> its rows, read when first shown
    mutable QHash<int, Row> m_rowCache;       // index position -> row, across lists of the same index
    mutable QSqlQuery m_read;                 // prepared for one batch of rowids
    mutable bool m_readPrepared = false;
    QHash<int, QHash<int, QVariant>> m_headers; // section -> role -> value
};

} // namespace catalogue
