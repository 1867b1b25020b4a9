#pragma once

#include "profile/suppliersettings.h"

#include <QDialog>
#include <QSqlDatabase>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

class PhotoRow;
class QSqlQuery;
class QAbstractItemModel;
class QSortFilterProxyModel;
class QSqlQueryModel;
class QStandardItem;
class QStandardItemModel;
class QToolButton;

namespace Ui
{
class sp_tovar;
}

namespace catalogue
{
class IndexedSearch;
class ProductIndex;
class ProductListModel;
} // namespace catalogue

// The catalogue picker: the folder tree, the products of a folder or of a search,
// the photo row of the last clicked product. A chosen product with its quantity
// goes to the parent through sendData, connected to the parent's recieveData.
class sp_tovar : public QDialog
{
    Q_OBJECT
public:
    // parent must offer recieveData(QString,QString,double,double).
    explicit sp_tovar(QWidget *parent);
    ~sp_tovar() override;

    // How long a photo transfer may go without a byte before it counts as no photo.
    void setPhotoStallTimeout(int ms);

signals:
    void sendData(QString tovar_id, QString tovar_name, double value, double price);

public slots:
    void updateModels();
    void createModelTree(const QString &parentId, QStandardItem *&parentItem);

    void on_treeView_clicked(const QModelIndex &index);
    void on_lineEdit_textChanged(const QString &text);
    void on_lineEdit_returnPressed();
    void on_tableView_clicked(const QModelIndex &index);
    void on_tableView_doubleClicked(const QModelIndex &index);
    void on_toolButton_clicked();

    // Stores the body fetched from url in aPathInClient under the last segment of
    // the address's path. False when the transfer did not come to its end.
    bool downloadImage(const QString &url, const QString &aPathInClient);
    void ImgButton_clicked(const QString &id);
    void on_imgButton0_clicked();
    void on_imgButton1_clicked();
    void on_imgButton2_clicked();
    void on_imgButton3_clicked();
    void on_imgButton4_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showFolder(const QModelIndex &index);
    void setProductHeaders();
    void configureProductColumns();
    // Takes the catalogue's product index when it is ready; until then the statements run.
    void useIndex();
    void showStatement(const QSqlQuery &query);
    void showProducts(std::shared_ptr<const std::vector<int>> positions, int leading = 0);
    // Column of the product in row of the table's source model (the one now shown).
    QVariant productValue(int sourceRow, int column) const;
    void showModel(QAbstractItemModel *model);
    int sourceRow(const QModelIndex &index) const;
    void photoButtonClicked();
    void hidePhotoButtons();
    void showPhotoButton(int number, const QString &key, const QString &path);
    void openPreview(const QString &path);

    std::unique_ptr<Ui::sp_tovar> ui;
    QSqlDatabase m_db;       // catalogue, connection "db": every query of the picker
    QSqlDatabase m_ordersDb; // orders, connection "dbuser": kept, not used
    SupplierSettings m_supplier;

    QSqlQueryModel *m_productModel = nullptr;            // the statements' rows, while there is no index
    catalogue::ProductListModel *m_indexModel = nullptr; // the index's rows
    std::shared_ptr<const catalogue::ProductIndex> m_index;
    std::unique_ptr<catalogue::IndexedSearch> m_indexedSearch;
    QSortFilterProxyModel *m_proxy = nullptr;
    QStandardItemModel *m_folderModel = nullptr;
    QVector<QToolButton *> m_photoButtons; // photo n on m_photoButtons[n]

    int m_configuredSections = -1; // product table columns the header was set up for
    PhotoRow *m_photos = nullptr;  // the photo row's fetches
    bool m_treeMouseDown = false;  // a button is down on the tree: its click shows the folder
};
