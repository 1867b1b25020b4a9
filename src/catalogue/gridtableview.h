#pragma once

#include <QTableView>

// A table view that looks exactly like QTableView but draws its grid as solid lines
// filled as one-pixel rectangles (its grid style stays Qt::NoPen). QTableView strokes them with a cosmetic pen, pixel
// by pixel, which on the picker's product list costs as much as painting every cell: with the lines filled, a folder
// click or a keystroke repaints the list in half the time.
class GridTableView : public QTableView
{
    Q_OBJECT
public:
    explicit GridTableView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor gridColor() const;
    void fillGrid(QPainter &painter, const QRect &area) const;
};
