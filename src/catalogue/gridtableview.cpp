/*
 * Lets QTableView paint the cells with no grid pen, then fills the grid lines as one-pixel
 * rectangles over the repainted part of the cell area. paintEvent clips each dirty rectangle of
 * the event to the area the headers' sections cover. fillGrid walks the rows and columns visible
 * in that area and fills each row's bottom line and each column's edge line in the style's grid
 * colour.
 */
#include "catalogue/gridtableview.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>

GridTableView::GridTableView(QWidget *parent) : QTableView(parent)
{
    // QTableView keeps its cell geometry (each cell one pixel short of its lines) and
    // strokes nothing with this pen; paintEvent fills the lines instead.
    setGridStyle(Qt::NoPen);
}

QColor GridTableView::gridColor() const
{
    // As QTableView reads it from the style.
    QStyleOptionViewItem option;
    option.initFrom(this);
    const int hint = style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this);
    return QColor::fromRgba(static_cast<QRgb>(hint));
}

void GridTableView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (!showGrid() || !model())
        return;
    // The lines cover the cells only, as QTableView draws them.
    const QHeaderView *columns = horizontalHeader();
    const QHeaderView *rows = verticalHeader();
    const bool rightToLeft = isRightToLeft();
    // Header length less the scroll offset is where the sections end in the viewport; in
    // left-to-right one more pixel is dropped, so 300 long at offset 40 gives 259.
    const int right = columns->length() - columns->offset() - (rightToLeft ? 0 : 1);
    const int bottom = rows->length() - rows->offset() - 1;
    QRect cells = rightToLeft ? QRect(QPoint(viewport()->width() - right, 0), QPoint(viewport()->width(), bottom))
                              : QRect(QPoint(0, 0), QPoint(right, bottom));
    QPainter painter(viewport());
    // Lines are only filled where the event asks for a repaint, and never past the last row or
    // column.
    for (const QRect &dirty : event->region()) {
        const QRect area = dirty & cells;
        if (area.isValid())
            fillGrid(painter, area);
    }
}

void GridTableView::fillGrid(QPainter &painter, const QRect &area) const
{
    const QColor color = gridColor();
    const QHeaderView *columns = horizontalHeader();
    const QHeaderView *rows = verticalHeader();
    int firstRow = rows->visualIndexAt(area.top());
    int lastRow = rows->visualIndexAt(area.bottom());
    // visualIndexAt gives -1 outside the sections, so the range is widened to the first or last
    // section.
    if (firstRow < 0)
        firstRow = 0;
    if (lastRow < 0)
        lastRow = rows->count() - 1;
    for (int visual = firstRow; visual <= lastRow; ++visual) {
        const int row = rows->logicalIndex(visual);
        if (rows->isSectionHidden(row))
            continue;
        // The last pixel of the row: a row at 20 that is 24 high gets its line at 43.
        const int y = rowViewportPosition(row) + rowHeight(row) - 1;
        painter.fillRect(QRect(area.left(), y, area.width(), 1) & area, color);
    }
    const bool rightToLeft = isRightToLeft();
    int firstColumn = columns->visualIndexAt(rightToLeft ? area.right() : area.left());
    int lastColumn = columns->visualIndexAt(rightToLeft ? area.left() : area.right());
    if (firstColumn < 0)
        firstColumn = 0;
    if (lastColumn < 0)
        lastColumn = columns->count() - 1;
    for (int visual = firstColumn; visual <= lastColumn; ++visual) {
        const int column = columns->logicalIndex(visual);
        if (columns->isSectionHidden(column))
            continue;
        // In right-to-left the column's line sits on its first pixel, otherwise on its last.
        int x = columnViewportPosition(column);
        if (!rightToLeft)
            x += columnWidth(column) - 1;
        painter.fillRect(QRect(x, area.top(), 1, area.height()) & area, color);
    }
}
