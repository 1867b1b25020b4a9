#pragma once

#include <QObject>
#include <QSqlDatabase>

class QModelIndex;
class QSqlError;
class QSqlQueryModel;
class QTableView;

// The orders list of the main window: a read-only query model on the orders file shown in the
// window's table (number, date, total, status), rebuilt on each refresh, and the order that the
// current row stands for. Every read of an order's number or status from the list's cells is here.
class OrdersList : public QObject
{
    Q_OBJECT

public:
    explicit OrdersList(QTableView *view, QObject *parent = nullptr);

    // Reads the list again from db into a new model and gives it to the view; the previous model
    // goes. False with the failure in error when the list could not be read: it shows empty then.
    bool refresh(const QSqlDatabase &db, QSqlError *error);

    QSqlQueryModel *model() const { return m_model; }

    // The order of the current row, when that row is also highlighted (the focus alone makes the
    // first row current without showing it as chosen); -1 otherwise.
    int currentOrderId() const;
    bool hasChosenOrder() const { return currentOrderId() >= 0; }
    // The number and status (0 new, 1 sent) of the order in index's row; -1 without a list or row.
    int orderIdAt(const QModelIndex &index) const;
    int statusAt(const QModelIndex &index) const;

    // Tells the customer once what is wrong with the orders file db; the same reason is not
    // repeated on every refresh until the list has been read again.
    void reportProblem(const QSqlDatabase &db, const QSqlError &error);

    // Selects the order's row and scrolls to it; nothing when it is not listed.
    void makeCurrent(int id);

signals:
    // The current row or the highlight changed, by a click, the keyboard or makeCurrent.
    void chosenOrderChanged();
    // Enter on the list: the current order is to be opened, as a double click does.
    void openRequested(const QModelIndex &current);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpColumns();

    QTableView *m_view;
    QSqlQueryModel *m_model = nullptr;
    QString m_reportedProblem; // the message last shown
};
