/*
 * Draws an order's status as a centred image over the selection highlight and adds the status as
 * words in a tool tip. Both paint and helpEvent take the status from the DisplayRole value read as
 * an integer. statusText is the static mapping from status to words.
 */
#include "delegates/icondelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>

namespace
{

// Values from 0 to 3 get their own resource path. Any other value falls through to the last path.
QString statusImage(int status)
{
    switch (status) {
    case 0:
        return QStringLiteral(":/images/images/document-edit.svg");
    case 1:
        return QStringLiteral(":/images/images/mail-forward.png");
    case 2:
        return QStringLiteral(":/images/images/docdel_ico.svg");
    case 3:
        return QStringLiteral("://images/folder_del.png");
    default:
        return QStringLiteral("://images/edit.png");
    }
}

} // namespace

icondelegate::icondelegate(QObject *parent) : QItemDelegate(parent)
{
}

void icondelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int status = index.data(Qt::DisplayRole).toInt();
    const QPixmap pixmap(statusImage(status), nullptr, Qt::AutoColor);

    // The colour group follows the item's state: Disabled when the item is not enabled, otherwise
    // Active or Inactive depending on the window.
    QPalette::ColorGroup group = QPalette::Disabled;
    if (option.state & QStyle::State_Enabled)
        group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    // Only selected cells get a background. Unselected cells keep what the view painted beneath
    // them.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.color(group, QPalette::Highlight));

    const QRect &cell = option.rect;
    // For example, a cell 100 pixels wide at x 10 with a 16-pixel image gives left = 10 + 42 = 52.
    const int left = cell.x() + (cell.width() - pixmap.width()) / 2;
    const int top = cell.y() + (cell.height() - pixmap.height()) / 2;
    painter->drawPixmap(left, top, pixmap);

    // drawFocus draws only when the option has State_HasFocus. The rectangle is shrunk by one
    // pixel on the right and bottom.
    drawFocus(painter, option, cell.adjusted(0, 0, -1, -1));
}

// Status 3 and above, and negative values, give an empty text.
QString icondelegate::statusText(int status)
{
    switch (status) {
    case 0:
        return tr("Новый");
    case 1:
        return tr("Отправлен");
    case 2:
        return tr("Удалён");
    default:
        return QString();
    }
}

bool icondelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                             const QModelIndex &index)
{
    // Other events, invalid indexes and null values go to the base class, which shows any
    // ToolTipRole text.
    if (event->type() != QEvent::ToolTip || !index.isValid() || index.data(Qt::DisplayRole).isNull())
        return QItemDelegate::helpEvent(event, view, option, index);
    const QString text = statusText(index.data(Qt::DisplayRole).toInt());
    // An empty text hides a tip still shown for another cell, and consumes the event.
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // Passing the cell rectangle makes the tip close once the mouse leaves that cell.
    QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
    return true;
}
