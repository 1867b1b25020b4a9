/*
 * Paints the cells of columns 4, 5 and 6 as two-decimal numbers aligned to the right. Every other
 * column draws nothing at all.
 */
#include "delegates/ddoubledelegate.h"

#include "delegates/numberformat.h"

DDoubleDelegate::DDoubleDelegate(QObject *parent) : QItemDelegate(parent)
{
}

void DDoubleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int column = index.column();
    if (!(column == 4 || column == 5 || column == 6))
        return;
    // setOptions merges the model's font and colour roles into the option. drawDisplay fills the
    // highlight when the cell is selected.
    QStyleOptionViewItem opt = setOptions(index, option);
    const QString text = delegates::formatNumber(index.data(Qt::DisplayRole));
    opt.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    drawDisplay(painter, opt, opt.rect, text);
}
