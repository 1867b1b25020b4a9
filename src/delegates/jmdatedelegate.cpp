/*
 * Shows dates as centred text and edits them in a QDateEdit that opens a calendar. Display and
 * editor share dateFormat(). setEditorData fills the editor, and setModelData writes its date back
 * with EditRole.
 */
#include "delegates/jmdatedelegate.h"

#include <QDate>
#include <QDateEdit>

JMDateDelegate::JMDateDelegate(QObject *parent) : QItemDelegate(parent)
{
}

void JMDateDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // An invalid date formats as the empty text.
    const QString text = index.data(Qt::DisplayRole).toDate().toString(dateFormat());
    // Unlike the number delegates, this does not call setOptions, so the model's font and colour
    // roles are not applied.
    QStyleOptionViewItem opt = option;
    opt.displayAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
    drawDisplay(painter, opt, opt.rect, text);
    drawFocus(painter, opt, opt.rect);
}

QWidget *JMDateDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Parenting the editor to the given widget, the view's viewport, lets the view own and delete
    // it.
    auto *editor = new QDateEdit(parent);
    editor->setDisplayFormat(dateFormat());
    editor->setCalendarPopup(true);
    return editor;
}

void JMDateDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *dateEdit = qobject_cast<QDateEdit *>(editor);
    if (!dateEdit)
        return;
    const QDate stored = index.data(Qt::DisplayRole).toDate();
    // A null or unparsable value starts the editor at today. Confirming the edit without changes
    // therefore stores today's date.
    dateEdit->setDate(stored.isValid() ? stored : QDate::currentDate());
}

void JMDateDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *dateEdit = qobject_cast<QDateEdit *>(editor);
    if (!dateEdit)
        return;
    model->setData(index, dateEdit->date(), Qt::EditRole);
}
