/*
 * Paints and explains the order editor's quantity cells against the stock held in a StockLevels
 * that the delegate does not own. exceeds and toolTip read the row's product code from itemColumn
 * and ask the stock. paint uses exceeds to choose the red ground and the warning sign, and
 * helpEvent shows toolTip's text. A null stock turns every check off, so the delegate then paints
 * as its base class does.
 */
#include "orders/stockdelegate.h"

#include "delegates/numberformat.h"
#include "orders/productlookup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace
{

constexpr int itemColumn = 2;

} // namespace

StockDelegate::StockDelegate(const orders::StockLevels *stock, QObject *parent)
    : DDoubleDelegate(parent), m_stock(stock)
{
}

QColor StockDelegate::shortageColour()
{
    return QColor(0xff, 0xcc, 0xcc);
}

bool StockDelegate::exceeds(const QModelIndex &index) const
{
    // Asking the stock may look up a code not seen before; StockLevels keeps the answer, so
    // repainting does not repeat the lookup.
    if (!m_stock || !index.isValid())
        return false;
    const QString code = index.sibling(index.row(), itemColumn).data(Qt::EditRole).toString();
    return m_stock->exceeds(code, index.data(Qt::EditRole).toDouble());
}

QString StockDelegate::toolTip(const QModelIndex &index) const
{
    if (!m_stock || !index.isValid())
        return QString();
    const QString code = index.sibling(index.row(), itemColumn).data(Qt::EditRole).toString();
    const QVariant avail = m_stock->avail(code);
    if (avail.isNull())
        return QString();
    QString text = tr("Остаток на складе: %1").arg(delegates::formatNumber(avail));
    if (orders::exceedsStock(index.data(Qt::EditRole).toDouble(), avail))
        text += tr("\nЗаказано больше, чем есть на складе.");
    return text;
}

void StockDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool shortage = exceeds(index);
    // A selected cell keeps the selection colour, but the sign is still drawn over it.
    if (shortage && !(option.state & QStyle::State_Selected))
        painter->fillRect(option.rect, shortageColour());
    DDoubleDelegate::paint(painter, option, index);
    if (!shortage)
        return;
    // The sign at the left edge, away from the right-aligned number; a colour alone is missed by some.
    const int side = qMin(16, option.rect.height() - 2);
    // side is 16 px, or two less than the row height in a shorter row, and the square is centred
    // vertically 2 px from the left edge: a 24 px row gives side 16 and a top offset of 4.
    const QRect sign(option.rect.left() + 2, option.rect.top() + (option.rect.height() - side) / 2, side, side);
    QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).paint(painter, sign);
}

bool StockDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                              const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip) {
        const QString text = toolTip(index);
        // An empty tip means the stock is unknown, so the event falls through to the base class.
        if (!text.isEmpty()) {
            QToolTip::showText(event->globalPos(), text, view);
            return true;
        }
    }
    return DDoubleDelegate::helpEvent(event, view, option, index);
}
