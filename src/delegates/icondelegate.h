#pragma once

#include <QItemDelegate>

// Paints an order's status as an image, centred: 0 new, 1 sent, 2 deleted.
// Values 3 and above and negative ones name images the program does not carry,
// so those cells show only the selection and the focus frame.
class icondelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit icondelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The status in words as the cell's tool tip: "Новый", "Отправлен", "Удалён".
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    static QString statusText(int status);
};
