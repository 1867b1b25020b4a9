/*
 * Paints the picker's columns 3 and 4 as two-decimal numbers aligned to the right. Cells of other
 * columns draw nothing, not even their selection.
 */
#include "delegates/tdoubledelegate.h"

#include "delegates/numberformat.h"

TDoubleDelegate::TDoubleDelegate(QObject *parent) : QItemDelegate(parent)
{
}

void TDoubleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int column = index.column();
    if (!(column == 3 || column == 4))
        return;
    // The model's font and colour roles come in through setOptions, and drawDisplay paints the
    // highlight for selected cells.
    QStyleOptionViewItem opt = setOptions(index, option);
    const QString text = delegates::formatNumber(index.data(Qt::DisplayRole));
    opt.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    drawDisplay(painter, opt, opt.rect, text);
}
