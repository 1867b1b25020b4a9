#pragma once

#include "orders/ordersstore.h"
#include "orders/repeatorder.h"

#include <QDialog>
#include <QModelIndex>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QVector>

#include <memory>
#include <optional>

class OrderLineEntry;
class QDataWidgetMapper;
class QSqlRelationalTableModel;

namespace Ui
{
class doc_zakaz;
}

// The order editor: the header (number, date, sent flag) through a mapper on
// orders_h, the lines of orders_t in a table, products added from the catalogue
// picker. Nothing reaches the file before "Сохранить", which writes the whole
// order in one transaction and closes only when that worked.
class doc_zakaz : public QDialog
{
    Q_OBJECT

public:
    // id -1 starts a new order; any other id opens the orders_h row with that id.
    doc_zakaz(int id, QWidget *parent);
    ~doc_zakaz() override;

    // The order as it stands in the editor: the header from the form, the lines
    // from the table (deleted ones left out), the stored lines deleted so far.
    orders::OrderDraft draft() const;

    // False when the orders file could not be read on opening (busy, damaged...): the
    // editor then holds nothing and is not to be shown; readError() says why.
    bool isReady() const { return !m_readError.isValid(); }
    QSqlError readError() const { return m_readError; }

    // Appends lines at the names and prices they carry (a repeated order, a code entered, a loaded file).
    void addLines(const QVector<orders::ProductQuantity> &lines);

    // Whether the order differs from what the editor opened with (or was given since).
    bool hasUnsavedChanges();

signals:
    // The order was saved under number id; the editor is about to close.
    void saved(int id);

public slots:
    void reject() override;
    void update_stModel();
    void addNew();
    void on_okButton_clicked();
    void recieveData(QString tovar_id, QString tovar_name, double value, double price);
    void on_selectButton_clicked();
    void on_closeButton_clicked();
    void on_printButton_clicked();
    QString money(double n);
    void calculateSALE(QModelIndex a);
    void on_delButton_clicked();
    void on_sendStatusBox_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setUpLinesView();
    QString linesFilter() const;
    void appendLine(const orders::Line &line);
    void removeLine(int row);
    void focusQuantity(int row);
    void commitOpenEditor();
    void disableEditing();
    void setUpStockMarks();
    void scheduleTotal();
    void showTotal();
    bool confirmClose();
    void updateTitle();
    void followNumberInTitle();

    Ui::doc_zakaz *ui;
    int orderId;
    int maxHeaderId = 0;
    QSqlDatabase database;
    QSqlRelationalTableModel *headerModel = nullptr;
    QSqlRelationalTableModel *linesModel = nullptr;
    QDataWidgetMapper *mapper = nullptr;

    QSet<int> m_storedLineIds;                          // lines read from the file
    int m_lastAddedId = 0;                              // added lines carry placeholder ids below every stored one
    std::optional<QVector<orders::Line>> m_linesAtOpen; // the stored lines as read on opening
    QSqlError m_readError;                              // why the order could not be read
    QVector<int> m_removedLineIds; // stored lines deleted in this editor, removed from the file on saving
    bool m_saved = false;
    orders::OrderDraft m_atOpen;                  // the order as opened: closing asks when it differs
    bool m_totalDue = false;                      // showTotal() is queued
    std::unique_ptr<orders::StockLevels> m_stock; // of the lines' products, for the quantity marks
    OrderLineEntry *m_entry = nullptr;            // the code row and "Загрузить…"
};
