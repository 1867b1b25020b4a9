#pragma once

#include "profile/suppliersettings.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QSqlDatabase>

namespace Ui {
class MainWindow;
}

class QSqlQueryModel;
class QSqlRelationalTableModel;
class QFile;

// The one window: client header, command panel and the orders list. Its
// constructor runs the whole start-up: registration data, databases, catalogue
// clean-up and refresh, orders list.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Fetches the catalogue at url into dir/db.sqlite; the old file stays on any failure.
    void downloadDatabase(QString url, QString dir);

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

private:
    void centreOnScreen();
    bool ensurePartnerComplete();
    int runRegistrationDialog();
    bool canWriteConfig() const;
    void showPartnerHeader();
    void openDatabases();
    void openOrdersDatabase();
    void removeEmptyFolders();
    void reopenCatalogue();
    void showCatalogueDate();
    void setOrderButtonsEnabled(bool enabled);
    void runOrderEditor(int id);

    Ui::MainWindow *ui;
    QSqlQueryModel *ordersModel = nullptr;
    QSqlRelationalTableModel *linesModel = nullptr;
    QFile *uploadFile = nullptr;
    QSqlDatabase m_catalogueDb;
    QSqlDatabase m_ordersDb;
    SupplierSettings m_supplier;
    QString m_baseTitle;
};
