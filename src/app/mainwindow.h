#pragma once

#include "catalogue/cataloguekeeper.h"

#include <QDate>
#include <QMainWindow>
#include <QModelIndex>
#include <QSqlDatabase>

namespace Ui
{
class MainWindow;
}

class CatalogueMessages;
class OrderEditors;
class OrderSending;
class OrdersList;
class QDateTime;
class QSqlError;
class QSqlQueryModel;

// The one window: client header, command panel and the orders list. Its
// constructor runs the whole start-up: registration data, databases, catalogue
// clean-up and refresh, orders list.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Fetches the catalogue at url into dir/db.sqlite; the old file stays on any failure,
    // which is shown to the customer.
    void downloadDatabase(QString url, QString dir);
    catalogue::CatalogueKeeper *catalogueKeeper() const { return m_keeper; }

    // The customer chose to quit at the registration (or config.ini cannot be written):
    // the window is not to be shown, the program ends having written nothing.
    bool quitRequested() const { return m_quitRequested; }

    // How long an order upload may go without a byte moving before it counts as failed, and how
    // long the drop may take to confirm it (tests shorten both).
    void setUploadStallTimeout(int ms);
    void setUploadConfirmTimeout(int ms);

public slots:
    // Writes the print form of order doc_num, its lines as stored in entry order, to tmp/filename of
    // the application directory. False with a Russian reason in error when the lines cannot be read
    // or the file could not be saved.
    bool printZakaz(int doc_num, QDate doc_data, QString filename, QString *error = nullptr);

private slots:
    int validate_partner(int set);
    QString CreateValidWebFileName(QString str);
    void verifydb(QString);
    void updateInfo();
    void updateOrders();
    void on_userLinkButton_clicked();
    void on_tableView_clicked(QModelIndex index);
    void on_tableView_doubleClicked(QModelIndex index);
    void on_newLinkButton_clicked();
    void on_editLinkButton_clicked();
    void on_downloadLinkButton_clicked();
    void on_sendLinkButton_clicked();
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void uploadFinished(int id, bool ok);
    void mailSent(QString status);
    void on_repeatLinkButton_clicked();
    void updateRepeatButton();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void followChosenOrder();
    bool ensurePartnerComplete();
    void showPartnerHeader();
    void openDatabases();
    void showDownloadResult(const catalogue::DownloadResult &result);
    void checkIntegrityAfterShow();
    void showCatalogueDate(const QDateTime &modified);
    void setOrderButtonsEnabled(bool enabled);
    void runOrderEditor(int id);

    Ui::MainWindow *ui;
    QSqlQueryModel *ordersModel = nullptr;          // the list's model since its last refresh (owned by m_ordersList)
    catalogue::CatalogueKeeper *m_keeper = nullptr; // the catalogue file and its connection "db"
    CatalogueMessages *m_catalogueMessages = nullptr;
    QSqlDatabase m_ordersDb;
    OrdersList *m_ordersList = nullptr;
    OrderEditors *m_editors = nullptr;
    OrderSending *m_sending = nullptr;
    QString m_baseTitle;
    bool m_quitRequested = false;
    int m_nextCurrentId = -1; // the order the next list is to show as current
};
