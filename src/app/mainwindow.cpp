#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/webfilename.h"
#include "base/logcategories.h"
#include "catalogue/productindexregistry.h"
#include "data/appdatabases.h"
#include "data/appdir.h"
#include "data/cataloguecheck.h"
#include "data/catalogueclean.h"
#include "data/cataloguedownload.h"
#include "data/databaseerror.h"
#include "data/mappedreads.h"
#include "data/ordersschema.h"
#include "delegates/aligndelegate.h"
#include "delegates/icondelegate.h"
#include "delegates/jmdatedelegate.h"
#include "delegates/mdoubledelegate.h"
#include "orders/doc_zakaz.h"
#include "orders/ordersstore.h"
#include "orders/printform.h"
#include "profile/authform.h"
#include "profile/partnerinfo.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QShortcut>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace
{

// How often the catalogue's integrity check looks whether the window is on the screen yet.
constexpr int integrityRetryMs = 50;

// Percentage of a transfer for the progress bar; 0 while the total is unknown.
int percentOf(qint64 done, qint64 total)
{
    return total > 0 ? int(done * 100 / total) : 0;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), m_supplier(SupplierSettings::load())
{
    ui->setupUi(this);
    m_baseTitle = windowTitle();
    // Tab leaves the orders list for the buttons; inside it the arrows move, and Enter
    // opens the current order as a double click does.
    ui->tableView->setTabKeyNavigation(false);
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *open = new QShortcut(QKeySequence(key), ui->tableView, nullptr, nullptr, Qt::WidgetShortcut);
        connect(open, &QShortcut::activated, this, [this] {
            if (ui->tableView->currentIndex().isValid())
                on_tableView_doubleClicked(ui->tableView->currentIndex());
        });
    }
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
        authform::showMissingFieldsMessage(this);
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
    ui->company_label->setText(info.company.trimmed().isEmpty() ? QString() : tr("Организация: ") + info.company);
    ui->user_label->setText(tr("Покупатель: ") + info.lastName + space + info.firstName + space + info.middleName);
    ui->address_label->setText(tr("Адрес: ") + info.zip + space + info.city + space + info.address);
    ui->phoneMail_label->setText(tr("Телефон: ") + info.phone + tr(" e-mail: ") + info.email);
}

// ---------------------------------------------------------------------------
// Databases

void MainWindow::openDatabases()
{
    m_catalogueDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), AppDatabases::catalogueConnection());
    m_ordersDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), AppDatabases::ordersConnection());
    const QString cataloguePath = zakaz::appFilePath(CatalogueDownload::fileName());
    m_catalogueDb.setDatabaseName(cataloguePath);
    m_ordersDb.setDatabaseName(zakaz::appFilePath(QStringLiteral("dbuser.sqlite")));

    const QString firstServer = m_supplier.catalogueUrl.toString();
    if (!QFileInfo(cataloguePath).isFile())
        fetchCatalogue(firstServer);
    // The size is read again after every download, so a download that worked is never reported as failed.
    qint64 size = QFileInfo(cataloguePath).size();
    if (size == 0) {
        fetchCatalogue(firstServer);
        size = QFileInfo(cataloguePath).size();
    }

    openCatalogue();
    openOrdersDatabase();

    if (!QFileInfo(cataloguePath).isFile()) {
        qCDebug(lcCatalogue) << "[!] Database File does not exist";
    } else if (size == 0) {
        // Both downloads failed and the driver made an empty file: nothing to clean or list.
        qCDebug(lcCatalogue) << "[+] Connected to Database File";
        QMessageBox::warning(this, tr("Не удалось обновить базу данных."),
                             tr("Возможно отсутствует подключение к интернету\nили удаленный сервер временно "
                                "недоступен.\nПроверьте подключение и попробуйте обновить снова.\n"));
    } else {
        startWithCatalogue();
    }
    m_startupDone = true;
    // Reading the whole file through would hold up the window: it is checked once the window is shown.
    if (m_integrityDue)
        QTimer::singleShot(0, this, [this] { checkIntegrityAfterShow(); });
}

// The part of the start-up that needs a catalogue: check it (a file that is no catalogue
// is fetched again, a busy one is left alone), refresh it when stale, clean it, list the
// orders and show its date. Runs again after a download that repaired a catalogue the
// start-up could not use.
void MainWindow::startWithCatalogue()
{
    const QString path = m_catalogueDb.databaseName();
    CatalogueCheck check = checkCatalogue(m_catalogueDb);
    if (check.status == CatalogueCheck::Unusable) {
        qCDebug(lcCatalogue) << "catalogue cannot be used:" << check.technical;
        m_catalogueDb.close();
        CatalogueValidators::forget(path); // the server must send the whole file, not "not modified"
        if (!fetchCatalogue(m_supplier.catalogueUrl.toString()))
            return;
        check = checkCatalogue(m_catalogueDb);
        if (check.status == CatalogueCheck::Unusable) {
            qCDebug(lcCatalogue) << "downloaded catalogue cannot be used:" << check.technical;
            return;
        }
    }
    qCDebug(lcCatalogue) << "[+] Connected to Database File";
    m_integrityDue = check.integrityDue;

    QDateTime date;
    if (check.status == CatalogueCheck::Busy) {
        qCDebug(lcCatalogue) << "catalogue busy:" << check.technical;
        date = QFileInfo(path).lastModified();
        QMessageBox::warning(this, tr("База данных каталога занята"),
                             tr("Файл базы данных каталога\n%1\nзанят другой программой.\n\nФайл оставлен без "
                                "изменений, его проверка и обновление пропущены. Закройте другую программу и "
                                "запустите заказ снова.")
                                 .arg(QDir::toNativeSeparators(path)));
    } else {
        // The stale check and the title both use the file's own date, taken before the clean-up writes it.
        verifydb(path);
        date = QFileInfo(path).lastModified();
        removeEmptyFolders();
    }
    m_catalogueReady = true;
    updateOrders();
    AppDatabases::instance().setCatalogueDb(m_catalogueDb);
    // The picker's product index is read in the background; the window does not wait for it.
    catalogue::ProductIndexRegistry::instance().prepare(m_catalogueDb.databaseName());
    showCatalogueDate(date);
}

void MainWindow::openOrdersDatabase()
{
    QSqlError error;
    if (!m_ordersDb.open()) {
        error = m_ordersDb.lastError();
    } else if (!ensureOrdersSchema(m_ordersDb, nullptr, &error)) {
        // reported below
    } else {
        AppDatabases::instance().setOrdersDb(m_ordersDb);
        return;
    }
    reportOrdersProblem(error);
}

// Tells the customer once what is wrong with the orders file; the same reason is not repeated
// on every refresh until the list has been read again.
void MainWindow::reportOrdersProblem(const QSqlError &error)
{
    qCDebug(lcOrders) << "orders file:" << dberror::technical(error);
    const QString text = tr("Не удалось прочитать список заказов из файла\n%1\n\nПричина: %2.\n\nФайл заказов "
                            "оставлен без изменений.")
                             .arg(QDir::toNativeSeparators(m_ordersDb.databaseName()), dberror::reason(error));
    if (text == m_reportedOrdersProblem)
        return;
    m_reportedOrdersProblem = text;
    QMessageBox::warning(this, tr("Ошибка базы заказов"), text);
}

void MainWindow::removeEmptyFolders()
{
    const QString path = m_catalogueDb.databaseName();
    if (isCleanedCatalogue(path))
        return;
    QString error;
    if (deleteEmptyFolders(m_catalogueDb, &error) < 0) {
        qCDebug(lcCatalogue) << "empty folder clean-up failed:" << error;
        return;
    }
    rememberCleanedCatalogue(path);
    // Our own clean-up keeps a verified file sound: no need to check it again next time.
    if (!m_integrityDue)
        rememberVerifiedCatalogue(path);
}

// A catalogue not verified before: SQLite's integrity check, with the window already there.
// A damaged file is offered for download; a busy one waits for the next start.
void MainWindow::checkIntegrityAfterShow()
{
    if (!m_integrityDue || !m_catalogueDb.isOpen())
        return;
    // The event loop may come here before the window is on the screen: a large catalogue
    // would keep it blank while it is read through, so the check waits until it is painted.
    if (!windowHandle() || !windowHandle()->isExposed()) {
        QTimer::singleShot(integrityRetryMs, this, [this] { checkIntegrityAfterShow(); });
        return;
    }
    m_integrityDue = false;
    const CatalogueCheck check = checkCatalogueIntegrity(m_catalogueDb);
    if (check.status == CatalogueCheck::Usable)
        return;
    qCDebug(lcCatalogue) << "catalogue integrity check:" << check.technical;
    if (check.status == CatalogueCheck::Busy)
        return;
    QMessageBox box(QMessageBox::Warning, tr("База данных каталога повреждена"),
                    tr("Файл базы данных каталога\n%1\nповреждён: товары могут показываться неверно.\n\nЗагрузить "
                       "базу данных заново?")
                        .arg(QDir::toNativeSeparators(m_catalogueDb.databaseName())),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() != QMessageBox::Yes)
        return;
    CatalogueValidators::forget(m_catalogueDb.databaseName()); // the whole file, not "not modified"
    downloadDatabase(m_supplier.catalogueUrl.toString(), zakaz::appDir());
}

void MainWindow::verifydb(QString path)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    qCDebug(lcCatalogue) << "Catalogue date:" << modified.date() << "today:" << QDate::currentDate();
    if (isCatalogueStale(path, QDate::currentDate()))
        fetchCatalogue(m_supplier.mirrorUrl.toString());
}

void MainWindow::on_downloadLinkButton_clicked()
{
    downloadDatabase(m_supplier.catalogueUrl.toString(), zakaz::appDir());
}

void MainWindow::downloadDatabase(QString url, QString dir)
{
    // After the start-up had no usable catalogue, a repaired one gets the rest of the start-up.
    if (fetchCatalogue(url, dir) && m_startupDone && !m_catalogueReady)
        startWithCatalogue();
}

bool MainWindow::fetchCatalogue(const QString &url, const QString &dir)
{
    CatalogueDownload download(QUrl(url, QUrl::TolerantMode), dir.isEmpty() ? zakaz::appDir() : dir);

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
        qCDebug(lcCatalogue) << "catalogue download failed:" << download.errorString();
        QMessageBox box(QMessageBox::Warning, tr("Ошибка загрузки "),
                        tr("Ошибка загрузки базы данных\nВозможно отсутствует подключение к интернету,\nили "
                           "удаленный сервер времмено не доступен.\nПроверьте подключение или повторите попытку "
                           "позже."),
                        QMessageBox::Ok, this);
        box.setInformativeText(tr("Причина: %1.").arg(download.reason()));
        box.exec();
        return false;
    }
    qCDebug(lcCatalogue) << "Успешно";
    if (download.notModified()) {
        // The server confirmed the file we have: it counts as today's, nothing is replaced.
        qCDebug(lcCatalogue) << "catalogue not modified on the server";
        ui->progressBar->setValue(100);
        return true;
    }

    // Close the catalogue around the replacement so that no connection keeps reading the old file.
    const bool wasOpen = m_catalogueDb.isOpen();
    m_catalogueDb.close();
    const bool replaced = download.replaceTarget();
    if (replaced) {
        catalogue::ProductIndexRegistry::instance().invalidate(download.targetPath());
        rememberVerifiedCatalogue(download.targetPath()); // the download ran the integrity check
        m_integrityDue = false;
    }
    if (wasOpen || replaced)
        reopenCatalogue();
    if (!replaced) {
        qCDebug(lcCatalogue) << "catalogue replacement failed:" << download.errorString();
        QMessageBox box(QMessageBox::Warning, tr("Ошибка загрузки "),
                        tr("Новая база данных загружена, но не заменила прежнюю."), QMessageBox::Ok, this);
        box.setInformativeText(tr("Причина: %1.").arg(download.reason()));
        box.exec();
        return false;
    }
    ui->progressBar->setValue(100);
    if (m_catalogueReady)
        showCatalogueDate(QFileInfo(download.targetPath()).lastModified());
    return true;
}

bool MainWindow::openCatalogue()
{
    if (!m_catalogueDb.open())
        return false;
    mapForReading(m_catalogueDb);
    return true;
}

void MainWindow::reopenCatalogue()
{
    if (openCatalogue() && m_catalogueReady) {
        AppDatabases::instance().setCatalogueDb(m_catalogueDb);
        catalogue::ProductIndexRegistry::instance().prepare(m_catalogueDb.databaseName());
    }
}

void MainWindow::showCatalogueDate(const QDateTime &modified)
{
    setWindowTitle(m_baseTitle + tr(" (База данных от ") +
                   QLocale::system().toString(modified.date(), QStringLiteral("dd MMMM yyyy")) + QLatin1Char(')'));
}

// ---------------------------------------------------------------------------
// Orders list

void MainWindow::updateOrders()
{
    QSqlQueryModel *previous = ordersModel;
    ordersModel = new QSqlQueryModel(ui->tableView);
    ordersModel->setQuery(orders::listStatement(), m_ordersDb);
    while (ordersModel->canFetchMore())
        ordersModel->fetchMore();
    // Any failure leaves a model without the four columns (or without its rows): the list shows
    // empty and the customer is told why, instead of the header being set up on columns that do not exist.
    QSqlError error = ordersModel->lastError();
    if (!error.isValid())
        error = ordersModel->query().lastError();
    const bool listed = !error.isValid() && ordersModel->columnCount() == 4;
    if (!listed && !error.isValid())
        error = m_ordersDb.isOpen()
                    ? QSqlError(QString(), QStringLiteral("the orders list has no columns"), QSqlError::StatementError)
                    : m_ordersDb.lastError();
    if (!listed)
        ordersModel->clear();

    const QStringList headers{tr("№"), tr("Дата"), tr("Сумма"), tr("Статус")};
    for (int column = 0; column < headers.size(); ++column)
        ordersModel->setHeaderData(column, Qt::Horizontal, headers[column], Qt::EditRole);
    ui->tableView->setModel(ordersModel);
    delete previous; // the view no longer refers to it
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::updateRepeatButton);
    // An order chosen with the keyboard gets its buttons as a clicked one does. The selection
    // changes before the current row does, so both signals count.
    const auto followCurrent = [this] {
        const QModelIndex current = ui->tableView->currentIndex();
        if (current.isValid() && ui->tableView->selectionModel()->isRowSelected(current.row(), QModelIndex()))
            on_tableView_clicked(current);
    };
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, followCurrent);
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this, followCurrent);
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &MainWindow::updateRepeatButton);

    if (listed) {
        QHeaderView *header = ui->tableView->horizontalHeader();
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Fixed);
        header->setSectionResizeMode(1, QHeaderView::Stretch);
        header->setSectionResizeMode(2, QHeaderView::Stretch);
        header->setSectionResizeMode(3, QHeaderView::Fixed);
    }

    // The delegates keep no state, so one set serves every refresh.
    if (!ui->tableView->itemDelegateForColumn(0)) {
        ui->tableView->setItemDelegateForColumn(0, new aligndelegate(Qt::AlignRight | Qt::AlignVCenter, ui->tableView));
        ui->tableView->setItemDelegateForColumn(1, new JMDateDelegate(ui->tableView));
        ui->tableView->setItemDelegateForColumn(2, new MDoubleDelegate(ui->tableView));
        ui->tableView->setItemDelegateForColumn(3, new icondelegate(ui->tableView));
    }
    ui->tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    if (listed) {
        ui->tableView->setColumnWidth(0, 30);
        ui->tableView->horizontalHeader()->resizeSection(0, 60);
    }
    QTimer::singleShot(1, ui->tableView, qOverload<>(&QWidget::setFocus));
    setOrderButtonsEnabled(false);
    updateRepeatButton();

    if (listed)
        m_reportedOrdersProblem.clear();
    else
        reportOrdersProblem(error);
}

void MainWindow::on_tableView_clicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    const int status = ordersModel->index(index.row(), 3).data().toInt();
    const int id = ordersModel->index(index.row(), 0).data().toInt();
    setOrderButtonsEnabled(status != 1 && !m_uploads.contains(id));
}

void MainWindow::on_tableView_doubleClicked(QModelIndex index)
{
    Q_UNUSED(index);
    on_editLinkButton_clicked();
}

void MainWindow::on_newLinkButton_clicked()
{
    runOrderEditor(-1);
}

void MainWindow::on_editLinkButton_clicked()
{
    const QModelIndex current = ui->tableView->currentIndex();
    const int id = current.isValid() && ordersModel ? ordersModel->index(current.row(), 0).data().toInt() : -1;
    runOrderEditor(id);
}

// The editor ends its modal run by deleting itself (0); Escape or the frame only hide it.
void MainWindow::runOrderEditor(int id)
{
    QPointer<doc_zakaz> editor = new doc_zakaz(id, this);
    if (!editorReady(editor))
        return;
    editor->setModal(true);
    editor->show();
    const int result = editor->exec();
    delete editor.data();
    if (result == 0)
        updateOrders();
}

// An editor that could not read the orders file is not opened: the customer is told
// why, and the same command works once the file can be read again. Deletes the editor
// when it is not ready.
bool MainWindow::editorReady(doc_zakaz *editor)
{
    if (editor->isReady())
        return true;
    const QSqlError error = editor->readError();
    delete editor;
    qDebug() << "orders file:" << dberror::technical(error);
    QMessageBox::warning(this, tr("Заказ не открыт"),
                         tr("Не удалось прочитать файл заказов\n%1\n\nПричина: %2.\n\nОкно заказа не открыто; "
                            "когда причина будет устранена, повторите команду.")
                             .arg(QDir::toNativeSeparators(m_ordersDb.databaseName()), dberror::reason(error)));
    return false;
}

void MainWindow::setOrderButtonsEnabled(bool enabled)
{
    ui->editLinkButton->setEnabled(enabled);
    ui->sendLinkButton->setEnabled(enabled);
}

// ---------------------------------------------------------------------------
// Dispatch of a finished order

bool MainWindow::printZakaz(int doc_num, QDate doc_data, QString filename, QString *error)
{
    QVector<orders::Line> lines;
    if (!orders::readLines(m_ordersDb, doc_num, &lines, error))
        return false;
    const PrintForm form(PrintForm::Dispatch, QString::number(doc_num), doc_data.toString(QStringLiteral("dd.MM.yyyy")),
                         lines, PartnerInfo::load());
    return form.save(zakaz::appFilePath(QStringLiteral("tmp/") + filename), error);
}

void MainWindow::on_sendLinkButton_clicked()
{
    ui->progressBar->setValue(0);
    // Nothing is printed or sent without a current order, and an order goes once:
    // not when it is sent already, nor while its upload runs.
    const QModelIndex current = ui->tableView->currentIndex();
    if (!current.isValid() || !ordersModel)
        return;
    const int id = ordersModel->index(current.row(), 0).data().toInt();
    const QDate date = ordersModel->index(current.row(), 1).data().toDate();
    if (id <= 0 || ordersModel->index(current.row(), 3).data().toInt() == 1 || m_uploads.contains(id))
        return;

    const qint32 millis = qint32(QDateTime::currentMSecsSinceEpoch());
    qCDebug(lcDispatch) << "current time" << millis << QString::number(millis);
    // The next free second's stamp when this one's file exists: no order replaces another.
    const QString fileName = dispatchFileName(QDateTime::currentDateTime(), zakaz::appFilePath(QStringLiteral("tmp")));
    qCDebug(lcDispatch) << QStringLiteral("Date:") + fileName.mid(6, 19);

    QString error;
    if (!printZakaz(id, date, fileName, &error)) {
        QMessageBox::warning(this, tr("Заказ не отправлен"),
                             tr("Не удалось подготовить файл заказа №%1.\n\n%2").arg(QString::number(id), error));
        return;
    }
    qCDebug(lcDispatch) << fileName;

    // Read at each send, so that a changed drop address counts without a restart.
    auto *upload = new OrderUpload(SupplierSettings::load(), this);
    upload->setOrderId(id);
    upload->setStallTimeout(m_uploadStallTimeoutMs);
    connect(upload, &OrderUpload::progress, this, &MainWindow::uploadProgress);
    connect(upload, &OrderUpload::finished, this,
            [this, upload](bool ok, const QString &reason) { uploadFinished(upload, ok, reason); });
    if (!upload->start(zakaz::appFilePath(QStringLiteral("tmp/") + fileName))) {
        QMessageBox::warning(this, tr("Заказ не отправлен"), upload->errorString());
        delete upload;
        return;
    }
    m_uploads.insert(id, upload);
    uploadFile = upload->file();
    setOrderButtonsEnabled(false);
}

void MainWindow::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    ui->progressBar->setValue(percentOf(bytesSent, bytesTotal));
}

// The order is sent only once the server has the whole file; otherwise it stays new.
void MainWindow::uploadFinished(OrderUpload *upload, bool ok, const QString &error)
{
    const int id = upload->orderId();
    m_uploads.remove(id);
    upload->deleteLater();
    if (!ok) {
        QMessageBox::warning(this, tr("Заказ не отправлен"),
                             tr("Заказ №%1 не отправлен поставщику.\n\n%2\n\nЗаказ остался новым, его можно "
                                "отправить ещё раз.")
                                 .arg(QString::number(id), error));
        on_tableView_clicked(ui->tableView->currentIndex()); // its buttons come back when it is current
        return;
    }
    QSqlQuery query(m_ordersDb);
    query.prepare(QStringLiteral("UPDATE orders_h SET status = 1 WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec())
        QMessageBox::warning(this, tr("Ошибка базы заказов"),
                             tr("Заказ №%1 отправлен поставщику, но отметить его отправленным не удалось:\n%2")
                                 .arg(QString::number(id), query.lastError().text()));
    updateOrders();
}

void MainWindow::mailSent(QString status)
{
    if (status != QLatin1String("Message sent"))
        return;
    QMessageBox box(QMessageBox::Warning, tr("Qt Simple SMTP client"), tr("Message sent!\n\n"), QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::NoButton);
    box.exec();
}
