#pragma once

#include "delegates/ddoubledelegate.h"

namespace orders
{
class StockLevels;
}

// The quantity column of the order editor: the number as DDoubleDelegate paints it,
// on a red ground with a warning sign when it exceeds the product's stock; the
// tool tip gives the stock. The product code is read from column 2 of the same row.
// Editing stays the base class's; saving is never blocked.
class StockDelegate : public DDoubleDelegate
{
    Q_OBJECT

public:
    StockDelegate(const orders::StockLevels *stock, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The tool tip of a line: its stock, and a warning when the quantity exceeds it;
    // empty when the stock is unknown.
    QString toolTip(const QModelIndex &index) const;
    bool exceeds(const QModelIndex &index) const;

    static QColor shortageColour();

private:
    const orders::StockLevels *m_stock;
};
