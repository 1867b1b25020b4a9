/*
 * Declares the date delegate. paint, the editor and any other code that needs the same text all
 * use the one static format, so the shown text and the editor stay alike.
 */
#pragma once

#include <QItemDelegate>

// Shows a date as dd.MM.yyyy, centred, and edits it with a calendar pop-up.
class JMDateDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit JMDateDelegate(QObject *parent = nullptr);

    // Example: the ninth day of month 7 is shown as "09.07." followed by the four-digit year.
    static QString dateFormat() { return QStringLiteral("dd.MM.yyyy"); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};
