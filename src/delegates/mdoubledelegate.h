#pragma once

#include <QItemDelegate>

// Paints a number with two decimals, right-aligned, in columns 2, 8 (money (the orders list's total)).
// Cells of any other column stay blank. Editing is the base class's.
class MDoubleDelegate : public QItemDelegate
{
public:
    explicit MDoubleDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
