/*
 * Paints each item the way the application style normally does, but with a display alignment
 * chosen when the delegate is created and kept for every cell.
 */
#include "delegates/aligndelegate.h"

#include <QApplication>

aligndelegate::aligndelegate(Qt::Alignment alignment, QObject *parent)
    : QStyledItemDelegate(parent), alignment(alignment)
{
}

void aligndelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The alignment is set after initStyleOption, so it overrides any alignment the model gives
    // through TextAlignmentRole.
    opt.displayAlignment = alignment;
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, nullptr);
}
