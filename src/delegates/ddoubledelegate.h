#pragma once

#include <QItemDelegate>

// Paints a number with two decimals, right-aligned, in columns 4, 5, 6 (order lines (quantity, price, sum)).
// Cells of any other column stay blank. Editing is the base class's.
class DDoubleDelegate : public QItemDelegate
{
public:
    explicit DDoubleDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
