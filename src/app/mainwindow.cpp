#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/webfilename.h"
#include "catalogue/productindexregistry.h"
#include "data/appdatabases.h"
#include "data/appdir.h"
#include "data/catalogueclean.h"
#include "data/cataloguedownload.h"
#include "data/ordersschema.h"
#include "delegates/aligndelegate.h"
#include "delegates/icondelegate.h"
#include "delegates/jmdatedelegate.h"
#include "delegates/mdoubledelegate.h"
#include "profile/authform.h"
#include "profile/partnerinfo.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTimer>

#include <memory>

namespace {

const char *const catalogueConnection = "db";
const char *const ordersConnection = "dbuser";

// Percentage of a transfer for the progress bar; 0 while the total is unknown.
int percentOf(qint64 done, qint64 total)
{
    return total > 0 ? int(done * 100 / total) : 0;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_supplier(SupplierSettings::load())
{
    ui->setupUi(this);
    m_baseTitle = windowTitle();
    centreOnScreen();
    ui->progressBar->setValue(0);
    // updateInfo, with the database start-up only when the registration data is complete;
    // otherwise the program is about to quit (see ensurePartnerComplete).
    if (ensurePartnerComplete()) {
        showPartnerHeader();
        openDatabases();
    }
}

MainWindow::~MainWindow()
{
    delete ui;
    m_catalogueDb.close();
    m_ordersDb.close();
}

void MainWindow::centreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint centre = screen->availableGeometry().center();
    move(centre.x() - width() / 2, centre.y() - height() / 2);
}

// ---------------------------------------------------------------------------
// Registration data

int MainWindow::validate_partner(int set)
{
    return validatePartner(set);
}

QString MainWindow::CreateValidWebFileName(QString str)
{
    return createValidWebFileName(str);
}

void MainWindow::updateInfo()
{
    if (!ensurePartnerComplete())
        return;
    showPartnerHeader();
}

// The registration loop: while a required key is empty, say so and reopen the
// registration dialog. Returns false when the data cannot become complete.
bool MainWindow::ensurePartnerComplete()
{
    while (validate_partner(0) > 0) {
        QMessageBox box(QMessageBox::Information, tr("Ошибка создания"), tr("Не заполены необходимые поля!"),
                        QMessageBox::Ok, this);
        box.setDefaultButton(QMessageBox::NoButton);
        box.exec();
        if (!canWriteConfig()) {
            // Without a writable config.ini the loop could never end: say why and leave.
            QMessageBox::critical(this, tr("Ошибка создания"),
                                  tr("Не удалось записать файл настроек:\n%1\nПроверьте права на запись в каталог "
                                     "программы и запустите её снова.")
                                      .arg(configFilePath()));
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return false;
        }
        if (runRegistrationDialog() != 0)
            return false;
    }
    return true;
}

bool MainWindow::canWriteConfig() const
{
    QFile file(configFilePath());
    if (QFileInfo(file).isDir())
        return false;
    const bool existed = file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    file.close();
    if (!existed)
        file.remove();
    return true;
}

int MainWindow::runRegistrationDialog()
{
    auto *dialog = new authform(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->show();
    return dialog->exec();
}

void MainWindow::on_userLinkButton_clicked()
{
    if (runRegistrationDialog() == 0)
        updateInfo();
}

void MainWindow::showPartnerHeader()
{
    const PartnerInfo info = PartnerInfo::load();
    const QString space = QStringLiteral(" ");
    ui->company_label->setText(info.company.trimmed().isEmpty() ? QString()
                                                                : tr("Организация: ") + info.company);
    ui->user_label->setText(tr("Покупатель: ") + info.lastName + space + info.firstName + space + info.middleName);
    ui->address_label->setText(tr("Адрес: ") + info.zip + space + info.city + space + info.address);
    ui->phoneMail_label->setText(tr("Телефон: ") + info.phone + tr(" e-mail: ") + info.email);
}

// ---------------------------------------------------------------------------
// Databases

void MainWindow::openDatabases()
{
    m_catalogueDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(catalogueConnection));
    m_ordersDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(ordersConnection));
    const QString cataloguePath = zakaz::appFilePath(CatalogueDownload::fileName());
    m_catalogueDb.setDatabaseName(cataloguePath);
    m_ordersDb.setDatabaseName(zakaz::appFilePath(QStringLiteral("dbuser.sqlite")));

    const QString firstServer = m_supplier.catalogueUrl.toString();
    if (!QFileInfo(cataloguePath).isFile())
        downloadDatabase(firstServer, zakaz::appDir());
    // The size is read again after every download, so a download that worked is never reported as failed.
    qint64 size = QFileInfo(cataloguePath).size();
    if (size == 0) {
        downloadDatabase(firstServer, zakaz::appDir());
        size = QFileInfo(cataloguePath).size();
    }

    m_catalogueDb.open();
    // SQLite opens any file lazily; a file that is not a catalogue is treated as one that cannot be opened.
    if (size != 0 && m_catalogueDb.isOpen() && !hasItemsTable(m_catalogueDb))
        m_catalogueDb.close();
    openOrdersDatabase();

    if (!QFileInfo(cataloguePath).isFile()) {
        qDebug() << "[!] Database File does not exist";
        return;
    }
    if (!m_catalogueDb.isOpen()) {
        downloadDatabase(firstServer, zakaz::appDir());
        return;
    }
    qDebug() << "[+] Connected to Database File";
    removeEmptyFolders();
    verifydb(cataloguePath);
    if (size != 0) {
        updateOrders();
        AppDatabases::instance().setCatalogueDb(m_catalogueDb);
        // The picker's product index is read in the background; the window does not wait for it.
        catalogue::ProductIndexRegistry::instance().prepare(m_catalogueDb.databaseName());
        showCatalogueDate();
    } else {
        QMessageBox::warning(this, tr("Не удалось обновить базу данных."),
                             tr("Возможно отсутствует подключение к интернету\nили удаленный сервер временно "
                                "недоступен.\nПроверьте подключение и попробуйте обновить снова.\n"));
    }
}

void MainWindow::openOrdersDatabase()
{
    QString error;
    if (!m_ordersDb.open()) {
        error = m_ordersDb.lastError().text();
    } else if (ensureOrdersSchema(m_ordersDb, &error)) {
        AppDatabases::instance().setOrdersDb(m_ordersDb);
        return;
    }
    QMessageBox::warning(this, tr("Ошибка базы заказов"),
                         tr("Не удалось открыть базу заказов\n%1\n\n%2\n\nПроверьте, что каталог программы доступен "
                            "для записи, а файл не повреждён.")
                             .arg(m_ordersDb.databaseName(), error));
}

void MainWindow::removeEmptyFolders()
{
    QString error;
    if (deleteEmptyFolders(m_catalogueDb, &error) < 0)
        qDebug() << "empty folder clean-up failed:" << error;
}

void MainWindow::verifydb(QString path)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    qDebug() << "Catalogue date:" << modified.date() << "today:" << QDate::currentDate();
    if (isCatalogueStale(modified, QDate::currentDate()))
        downloadDatabase(m_supplier.mirrorUrl.toString(), zakaz::appDir());
}

void MainWindow::on_downloadLinkButton_clicked()
{
    downloadDatabase(m_supplier.catalogueUrl.toString(), zakaz::appDir());
}

void MainWindow::downloadDatabase(QString url, QString dir)
{
    CatalogueDownload download(QUrl(url, QUrl::TolerantMode), dir);

    // Before the window is shown (start-up) a progress dialog tells the customer what he waits for.
    std::unique_ptr<QProgressDialog> progress;
    if (!isVisible()) {
        progress = std::make_unique<QProgressDialog>(tr("Загрузка базы данных..."), tr("Отмена"), 0, 100, this);
        progress->setWindowTitle(m_baseTitle);
        progress->setWindowModality(Qt::ApplicationModal);
        progress->setMinimumDuration(0);
        progress->setValue(0);
        connect(progress.get(), &QProgressDialog::canceled, progress.get(), [&download] { download.cancel(); });
    }
    ui->progressBar->setValue(0);
    download.setProgressHandler([this, &progress](qint64 received, qint64 total) {
        ui->progressBar->setValue(percentOf(received, total));
        if (progress)
            progress->setValue(percentOf(received, total));
    });

    const bool fetched = download.fetch();
    progress.reset();
    if (!fetched) {
        qDebug() << "catalogue download failed:" << download.errorString();
        QMessageBox box(QMessageBox::Warning, tr("Ошибка загрузки "),
                        tr("Ошибка загрузки базы данных\nВозможно отсутствует подключение к интернету,\nили "
                           "удаленный сервер времмено не доступен.\nПроверьте подключение или повторите попытку "
                           "позже."),
                        QMessageBox::Ok, this);
        box.setInformativeText(tr("Причина: %1").arg(download.errorString()));
        box.exec();
        return;
    }
    qDebug() << "Успешно";

    // Close the catalogue around the replacement so that no connection keeps reading the old file.
    const bool wasOpen = m_catalogueDb.isOpen();
    m_catalogueDb.close();
    const bool replaced = download.replaceTarget();
    if (replaced)
        catalogue::ProductIndexRegistry::instance().invalidate(download.targetPath());
    if (wasOpen)
        reopenCatalogue();
    if (!replaced) {
        QMessageBox::warning(this, tr("Ошибка загрузки "), download.errorString());
        return;
    }
    ui->progressBar->setValue(100);
    if (wasOpen)
        showCatalogueDate();
}

void MainWindow::reopenCatalogue()
{
    if (m_catalogueDb.open()) {
        AppDatabases::instance().setCatalogueDb(m_catalogueDb);
        catalogue::ProductIndexRegistry::instance().prepare(m_catalogueDb.databaseName());
    }
}

void MainWindow::showCatalogueDate()
{
    const QDateTime modified = QFileInfo(m_catalogueDb.databaseName()).lastModified();
    setWindowTitle(m_baseTitle + tr(" (База данных от ")
                   + QLocale::system().toString(modified.date(), QStringLiteral("dd MMMM yyyy")) + QLatin1Char(')'));
}

// ---------------------------------------------------------------------------
// Orders list

void MainWindow::updateOrders()
{
    QSqlQueryModel *previous = ordersModel;
    ordersModel = new QSqlQueryModel(ui->tableView);
    ordersModel->setQuery(QStringLiteral("SELECT head.id, head.date, (SELECT SUM(summa) FROM orders_t WHERE "
                                         "parentid=head.id), status FROM orders_h AS head"),
                          m_ordersDb);
    while (ordersModel->canFetchMore())
        ordersModel->fetchMore();
    const QStringList headers{tr("№"), tr("Дата"), tr("Сумма"), tr("Статус")};
    for (int column = 0; column < headers.size(); ++column)
        ordersModel->setHeaderData(column, Qt::Horizontal, headers[column], Qt::EditRole);
    ui->tableView->setModel(ordersModel);
    delete previous; // the view no longer refers to it

    QHeaderView *header = ui->tableView->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Fixed);

    // The delegates keep no state, so one set serves every refresh.
    if (!ui->tableView->itemDelegateForColumn(0)) {
        ui->tableView->setItemDelegateForColumn(0, new aligndelegate(Qt::AlignRight | Qt::AlignVCenter, ui->tableView));
        ui->tableView->setItemDelegateForColumn(1, new JMDateDelegate(ui->tableView));
        ui->tableView->setItemDelegateForColumn(2, new MDoubleDelegate(ui->tableView));
        ui->tableView->setItemDelegateForColumn(3, new icondelegate(ui->tableView));
    }
    ui->tableView->setColumnWidth(0, 30);
    ui->tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    header->resizeSection(0, 60);
    QTimer::singleShot(1, ui->tableView, qOverload<>(&QWidget::setFocus));
    setOrderButtonsEnabled(false);
}

void MainWindow::on_tableView_clicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    const int status = ordersModel->index(index.row(), 3).data().toInt();
    setOrderButtonsEnabled(status != 1);
}

void MainWindow::setOrderButtonsEnabled(bool enabled)
{
    ui->editLinkButton->setEnabled(enabled);
    ui->sendLinkButton->setEnabled(enabled);
}
