#include "catalogue/sp_tovar.h"

#include "base/logcategories.h"
#include "ui_sp_tovar.h"

#include "catalogue/cataloguequeries.h"
#include "catalogue/imgpreview.h"
#include "catalogue/indexedsearch.h"
#include "catalogue/photoimage.h"
#include "catalogue/photorow.h"
#include "catalogue/productindexregistry.h"
#include "catalogue/productlistmodel.h"
#include "data/appdatabases.h"
#include "data/appdir.h"
#include "delegates/buttonkeys.h"
#include "delegates/decimalkeys.h"
#include "delegates/tdoubledelegate.h"

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTimer>

namespace
{

// The statements' rows sorted as the table asks, with the product whose code was
// searched for always on top (the index's model keeps it there itself).
class CodeFirstProxy final : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setLeadingId(const QString &id)
    {
        if (id == m_leadingId)
            return;
        m_leadingId = id;
        invalidate();
    }

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        const bool leftLeads = leads(left.row());
        const bool rightLeads = leads(right.row());
        if (leftLeads != rightLeads) // a descending sort asks the other way round
            return sortOrder() == Qt::AscendingOrder ? leftLeads : rightLeads;
        return QSortFilterProxyModel::lessThan(left, right);
    }

private:
    bool leads(int sourceRow) const
    {
        return !m_leadingId.isEmpty() && sourceModel()->index(sourceRow, 0).data().toString() == m_leadingId;
    }

    QString m_leadingId;
};

} // namespace

sp_tovar::sp_tovar(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::sp_tovar>())
{
    ui->setupUi(this);
    m_db = AppDatabases::instance().catalogueDb();
    m_ordersDb = AppDatabases::instance().ordersDb();
    m_supplier = SupplierSettings::load();
    m_photoButtons = {ui->imgButton0, ui->imgButton1, ui->imgButton2, ui->imgButton3};
    m_photos = new PhotoRow(m_supplier, zakaz::appDir(), this);
    connect(m_photos, &PhotoRow::cleared, this, &sp_tovar::hidePhotoButtons);
    connect(m_photos, &PhotoRow::photoShown, this, &sp_tovar::showPhotoButton);
    connect(m_photos, &PhotoRow::previewReady, this, &sp_tovar::openPreview);
    connect(m_photos, &PhotoRow::closeGranted, this, &QObject::deleteLater);

    // The index of this catalogue file when it is built; otherwise its build starts
    // now and the picker switches to it when it is ready.
    auto &indexes = catalogue::ProductIndexRegistry::instance();
    connect(&indexes, &catalogue::ProductIndexRegistry::indexReady, this, &sp_tovar::useIndex);
    useIndex();

    updateModels();
    // The keys move in the tree as the mouse does; a click shows the folder by itself.
    ui->treeView->viewport()->installEventFilter(this);
    connect(ui->treeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (!m_treeMouseDown)
                    showFolder(current);
            });
    ui->notFoundLabel->hide();
    ui->lineEdit->setFocus();
    pressWithEnter(this);

    connect(this, SIGNAL(sendData(QString, QString, double, double)), parent,
            SLOT(recieveData(QString, QString, double, double)));

    hidePhotoButtons();
}

sp_tovar::~sp_tovar()
{
    m_photos->cancel();
}

void sp_tovar::setPhotoStallTimeout(int ms)
{
    m_photos->setStallTimeout(ms);
}

void sp_tovar::useIndex()
{
    if (m_index)
        return;
    m_index = catalogue::ProductIndexRegistry::instance().indexFor(m_db.databaseName());
    if (m_index)
        m_indexedSearch = std::make_unique<catalogue::IndexedSearch>(m_index);
    // What the table shows stays until the next folder click or search.
}

void sp_tovar::updateModels()
{
    m_productModel = new QSqlQueryModel(ui->tableView);
    m_indexModel = new catalogue::ProductListModel(ui->tableView);
    m_proxy = new CodeFirstProxy(this);
    m_proxy->setDynamicSortFilter(true);
    m_proxy->setSourceModel(m_productModel);
    setProductHeaders();
    if (m_index) {
        m_indexModel->setProducts(m_db, m_index,
                                  std::make_shared<const catalogue::Positions>(m_index->topLevelProducts()));
        ui->tableView->setModel(m_indexModel);
    } else {
        m_productModel->setQuery(catalogue::topLevelProducts(m_db));
        ui->tableView->setModel(m_proxy);
    }
    ui->tableView->setSortingEnabled(true);

    // A failed statement leaves the model without columns, and the next good one
    // brings them back as new sections: their set-up is applied whenever they come.
    configureProductColumns();
    connect(ui->tableView->horizontalHeader(), &QHeaderView::sectionCountChanged, this, [this](int, int now) {
        if (now != m_configuredSections)
            configureProductColumns();
    });

    auto *numbers = new TDoubleDelegate(ui->tableView);
    ui->tableView->setItemDelegateForColumn(3, numbers);
    ui->tableView->setItemDelegateForColumn(4, numbers);

    // No row numbers: a row is a product, found by its name.
    ui->tableView->verticalHeader()->hide();
    ui->tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableView->setWordWrap(true);
    ui->tableView->setTextElideMode(Qt::ElideNone);
    ui->tableView->sortByColumn(2, Qt::AscendingOrder);

    m_folderModel = new QStandardItemModel(this);
    QStandardItem *root = m_folderModel->invisibleRootItem();
    createModelTree(QStringLiteral("0"), root);
    ui->treeView->setModel(m_folderModel);
    ui->treeView->hideColumn(1);
    // The catalogue is only read: a double click on a folder must not open a name editor.
    ui->treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void sp_tovar::setProductHeaders()
{
    // The query model keeps a text only for a column it has.
    for (QAbstractItemModel *model :
         {static_cast<QAbstractItemModel *>(m_productModel), static_cast<QAbstractItemModel *>(m_indexModel)}) {
        model->setHeaderData(0, Qt::Horizontal, tr("Код"), Qt::EditRole);
        model->setHeaderData(1, Qt::Horizontal, tr("Родитель"), Qt::EditRole);
        model->setHeaderData(2, Qt::Horizontal, tr("Наименование"), Qt::EditRole);
        model->setHeaderData(3, Qt::Horizontal, tr("Цена"), Qt::EditRole);
        model->setHeaderData(4, Qt::Horizontal, tr("Остаток"), Qt::EditRole);
    }
}

void sp_tovar::configureProductColumns()
{
    QHeaderView *header = ui->tableView->horizontalHeader();
    const int sections = header->count();
    // Hiding a section reports a change of the count as well: configure once per count.
    m_configuredSections = sections;
    if (sections > 0)
        setProductHeaders();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    const QVector<QPair<int, QHeaderView::ResizeMode>> modes{
        {1, QHeaderView::Stretch}, {2, QHeaderView::Stretch}, {3, QHeaderView::Fixed}, {4, QHeaderView::Fixed}};
    for (const auto &[section, mode] : modes) {
        if (section < sections)
            header->setSectionResizeMode(section, mode);
    }
    for (int hidden : {0, 1}) {
        if (hidden < sections)
            ui->tableView->hideColumn(hidden);
    }
}

void sp_tovar::createModelTree(const QString &parentId, QStandardItem *&parentItem)
{
    // One statement for the whole tree, arranged in memory; the index read it already.
    const catalogue::FolderTree tree =
        m_index && parentId == QLatin1String("0") ? m_index->folderTree() : catalogue::loadFolderTree(m_db, parentId);
    if (!tree.ok) {
        qCDebug(lcCatalogue) << "folder tree:" << tree.technical;
        // The reason opens the text, so it starts with a capital.
        const QString reason = tree.errorText.left(1).toUpper() + tree.errorText.mid(1);
        QMessageBox::warning(this, tr("Database error"), reason + QStringLiteral("\n SQL: ") + tree.statement,
                             QMessageBox::Ok);
    }
    QVector<QStandardItem *> nameItems(tree.folders.size());
    for (int i = 0; i < tree.folders.size(); ++i) {
        const catalogue::FolderEntry &folder = tree.folders.at(i);
        auto *name = new QStandardItem(folder.name);
        auto *id = new QStandardItem(folder.id);
        QStandardItem *under = folder.parent < 0 ? parentItem : nameItems.at(folder.parent);
        under->appendRow({name, id});
        nameItems[i] = name;
    }
}

void sp_tovar::on_treeView_clicked(const QModelIndex &index)
{
    showFolder(index);
    if (!index.isValid())
        return;
    ui->tableView->selectRow(0);
    ui->tableView->setFocus();
}

// The folder's products, the focus left where it is (the tree, when the keys move in it).
void sp_tovar::showFolder(const QModelIndex &index)
{
    ui->lineEdit->clear();
    if (!index.isValid())
        return;
    const QString folderId = index.sibling(index.row(), 1).data().toString();
    static_cast<CodeFirstProxy *>(m_proxy)->setLeadingId(QString());
    if (m_index)
        showProducts(std::make_shared<const catalogue::Positions>(m_index->folderProducts(folderId)));
    else
        showStatement(catalogue::folderProducts(m_db, folderId));
}

void sp_tovar::on_lineEdit_textChanged(const QString &text)
{
    static_cast<CodeFirstProxy *>(m_proxy)->setLeadingId(catalogue::searchCode(text));
    // A text the index cannot answer as SQLite would (a NUL, a very long pattern) goes to the statement.
    if (m_index && catalogue::ProductIndex::canSearch(text))
        showProducts(m_indexedSearch->search(text), int(m_index->withId(catalogue::searchCode(text)).size()));
    else
        showStatement(catalogue::searchProducts(m_db, text));
    ui->notFoundLabel->setVisible(ui->tableView->model()->rowCount() == 0 && !text.trimmed().isEmpty());
    qCDebug(lcCatalogue).noquote() << catalogue::searchStatement(catalogue::searchWords(text).size())
                                   << QStringLiteral("with words") << catalogue::searchWords(text)
                                   << QStringLiteral("code") << catalogue::searchCode(text);
}

void sp_tovar::showStatement(const QSqlQuery &query)
{
    m_productModel->setQuery(query);
    showModel(m_proxy);
}

void sp_tovar::showProducts(std::shared_ptr<const std::vector<int>> positions, int leading)
{
    m_indexModel->setProducts(m_db, m_index, std::move(positions), leading);
    showModel(m_indexModel);
}

// The index's rows go to the view as they are: the model sorts itself, and a proxy would
// keep a mapping per row and read every row to sort them.
void sp_tovar::showModel(QAbstractItemModel *model)
{
    if (ui->tableView->model() == model)
        return;
    QHeaderView *header = ui->tableView->horizontalHeader();
    const int column = header->sortIndicatorSection();
    const Qt::SortOrder order = header->sortIndicatorOrder();
    ui->tableView->setModel(model);
    configureProductColumns(); // a new model brings its sections back shown and sized anew
    ui->tableView->sortByColumn(column, order);
}

int sp_tovar::sourceRow(const QModelIndex &index) const
{
    return ui->tableView->model() == m_proxy ? m_proxy->mapToSource(index).row() : index.row();
}

QVariant sp_tovar::productValue(int sourceRow, int column) const
{
    if (ui->tableView->model() == m_indexModel)
        return m_indexModel->value(sourceRow, column);
    return m_productModel->record(sourceRow).value(column);
}

void sp_tovar::on_lineEdit_returnPressed()
{
}

void sp_tovar::on_tableView_doubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const int row = sourceRow(index);
    const QString id = productValue(row, 0).toString();
    const QString descr = productValue(row, 2).toString();
    const double price = productValue(row, 3).toDouble();

    QPointer<sp_tovar> self(this);
    // QInputDialog::getDouble's dialog, built here so that its number box takes "." as well as ",".
    QInputDialog dialog;
    dialog.setWindowTitle(tr("Количество"));
    dialog.setLabelText(tr("Введите количество"));
    dialog.setDoubleDecimals(1);
    dialog.setDoubleRange(0, 1000);
    dialog.setDoubleValue(0);
    if (auto *box = dialog.findChild<QDoubleSpinBox *>())
        acceptEitherDecimalSeparator(box);
    const bool ok = dialog.exec() == QDialog::Accepted;
    const double value = dialog.doubleValue();
    if (!ok || !self)
        return;
    emit sendData(id, descr, value, price);

    QMessageBox box(QMessageBox::Information, QString(), tr("Товар %1 был добавлен в заказ").arg(descr),
                    QMessageBox::Ok);
    QTimer::singleShot(3000, Qt::PreciseTimer, &box, &QMessageBox::close);
    box.exec();
}

void sp_tovar::keyPressEvent(QKeyEvent *event)
{
    const bool tableFocused = ui->tableView->hasFocus();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (tableFocused) {
            const QModelIndex current = ui->tableView->currentIndex();
            if (current.isValid())
                on_tableView_doubleClicked(current);
            return;
        }
        if (ui->treeView->hasFocus()) { // into the folder's products, as a click goes
            on_treeView_clicked(ui->treeView->currentIndex());
            return;
        }
        break;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        if (ui->lineEdit->hasFocus() && ui->tableView->model()->rowCount() > 0) { // into what the search found
            if (!ui->tableView->currentIndex().isValid())
                ui->tableView->selectRow(0);
            ui->tableView->setFocus();
            return;
        }
        break;
    case Qt::Key_F3:
        if (tableFocused) {
            qCDebug(lcCatalogue) << "Press F3";
            return;
        }
        break;
    case Qt::Key_F7:
        if (tableFocused) {
            qCDebug(lcCatalogue) << "Press F7";
            return;
        }
        break;
    case Qt::Key_Escape:
        on_toolButton_clicked();
        return;
    default:
        break;
    }
    // Past the dialog's own handling: Return never presses a default button,
    // Escape never rejects.
    QWidget::keyPressEvent(event); // NOLINT(bugprone-parent-virtual-call): QDialog's handling is what is skipped
}

bool sp_tovar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->treeView->viewport()) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            m_treeMouseDown = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            m_treeMouseDown = false;
    }
    return QDialog::eventFilter(watched, event);
}

void sp_tovar::on_toolButton_clicked()
{
    // During a photo fetch the close comes once the fetch has ended (closeGranted).
    if (m_photos->requestClose())
        deleteLater();
}

void sp_tovar::closeEvent(QCloseEvent *event)
{
    if (m_photos->isFetching()) {
        event->ignore();
        on_toolButton_clicked();
        return;
    }
    QDialog::closeEvent(event);
}

// ---- photos ----

void sp_tovar::hidePhotoButtons()
{
    for (QToolButton *button : {ui->imgButton0, ui->imgButton1, ui->imgButton2, ui->imgButton3, ui->imgButton4})
        button->hide();
}

bool sp_tovar::downloadImage(const QString &url, const QString &aPathInClient)
{
    return m_photos->download(url, aPathInClient);
}

void sp_tovar::on_tableView_clicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    m_photos->showProduct(productValue(sourceRow(index), 0).toString());
}

void sp_tovar::showPhotoButton(int number, const QString &key, const QString &path)
{
    QToolButton *button = m_photoButtons.at(number);
    button->setText(key);
    // The icon keeps the picture at the size the button draws it, never the whole photo.
    button->setIcon(QIcon(QPixmap::fromImage(photos::readScaled(path, button->iconSize()))));
    button->show();
}

void sp_tovar::ImgButton_clicked(const QString &id)
{
    m_photos->openPhoto(id);
}

void sp_tovar::openPreview(const QString &path)
{
    auto *preview = new ImgPreview(path, this);
    preview->setModal(true);
    preview->show();
}

void sp_tovar::photoButtonClicked()
{
    if (auto *button = qobject_cast<QToolButton *>(sender()))
        ImgButton_clicked(button->text());
}

void sp_tovar::on_imgButton0_clicked()
{
    photoButtonClicked();
}

void sp_tovar::on_imgButton1_clicked()
{
    photoButtonClicked();
}

void sp_tovar::on_imgButton2_clicked()
{
    photoButtonClicked();
}

void sp_tovar::on_imgButton3_clicked()
{
    photoButtonClicked();
}

void sp_tovar::on_imgButton4_clicked()
{
    photoButtonClicked();
}
