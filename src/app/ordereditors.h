#pragma once

#include <QObject>
#include <QSqlDatabase>

class doc_zakaz;
class QWidget;

// Runs the order editor modally for the main window: an order by its number, a new one, or a new
// one holding the lines of an order repeated. An editor that cannot read the orders file is not
// opened, and the customer is told why.
class OrderEditors : public QObject
{
    Q_OBJECT

public:
    explicit OrderEditors(QWidget *window);

    // Order id (-1 for a new one) in the editor. True when the editor ended by closing itself:
    // the orders list is to be read again then.
    bool edit(const QSqlDatabase &orders, int id);
    // A new order with the lines of order id at today's catalogue names and prices; nothing is
    // stored before "Сохранить". True as for edit().
    bool repeat(const QSqlDatabase &orders, const QSqlDatabase &catalogue, int id);

signals:
    // An editor saved the order under this number.
    void saved(int id);

private:
    doc_zakaz *openEditor(const QSqlDatabase &orders, int id);
    bool run(doc_zakaz *editor);

    QWidget *m_window;
};
