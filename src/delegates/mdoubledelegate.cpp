/*
 * Paints money cells as two-decimal numbers aligned to the right, in columns 2 and 8 only. Every
 * other column is left entirely unpainted.
 */
#include "delegates/mdoubledelegate.h"

#include "delegates/numberformat.h"

MDoubleDelegate::MDoubleDelegate(QObject *parent) : QItemDelegate(parent)
{
}

void MDoubleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int column = index.column();
    if (!(column == 2 || column == 8))
        return;
    // setOptions applies the model's font and colour. drawDisplay also fills the selection
    // highlight.
    QStyleOptionViewItem opt = setOptions(index, option);
    const QString text = delegates::formatNumber(index.data(Qt::DisplayRole));
    opt.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    drawDisplay(painter, opt, opt.rect, text);
}
