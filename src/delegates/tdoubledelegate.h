#pragma once

#include <QItemDelegate>

// Paints a number with two decimals, right-aligned, in columns 3, 4 (the picker's price and stock).
// Cells of any other column stay blank. Editing is the base class's.
class TDoubleDelegate : public QItemDelegate
{
public:
    explicit TDoubleDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
