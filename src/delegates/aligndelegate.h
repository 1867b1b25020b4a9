#pragma once

#include <QStyledItemDelegate>

// The style's standard item painting with a display alignment fixed at creation.
class aligndelegate : public QStyledItemDelegate
{
public:
    explicit aligndelegate(Qt::Alignment alignment, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const Qt::Alignment alignment;
};
