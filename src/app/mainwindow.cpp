#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/webfilename.h"
#include "base/logcategories.h"
#include "data/appdatabases.h"
#include "data/appdir.h"
#include "data/databaseerror.h"
#include "data/ordersschema.h"
#include "delegates/aligndelegate.h"
#include "delegates/buttonkeys.h"
#include "delegates/icondelegate.h"
#include "delegates/jmdatedelegate.h"
#include "delegates/mdoubledelegate.h"
#include "orders/doc_zakaz.h"
#include "orders/ordersstore.h"
#include "orders/printform.h"
#include "orders/repeatorder.h"
#include "profile/authform.h"
#include "profile/partnerinfo.h"

#include <QApplication>
#include <QCloseEvent>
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
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace
{

// How often the catalogue's integrity check looks whether the window is on the screen yet.
constexpr int integrityRetryMs = 50;
// How long a note stays in the status bar.
constexpr int statusNoteMs = 15000;

// Percentage of a transfer for the progress bar; 0 while the total is unknown.
int percentOf(qint64 done, qint64 total)
{
    return total > 0 ? int(done * 100 / total) : 0;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), m_keeper(new catalogue::CatalogueKeeper(this))
{
    ui->setupUi(this);
    connect(m_keeper, &catalogue::CatalogueKeeper::downloadStarted, this, &MainWindow::downloadStarted);
    connect(m_keeper, &catalogue::CatalogueKeeper::downloadProgress, this, &MainWindow::downloadProgress);
    connect(m_keeper, &catalogue::CatalogueKeeper::downloadFinished, this, &MainWindow::downloadFinished);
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
    // No row numbers: the order's own number is the first column.
    ui->tableView->verticalHeader()->hide();
    // Nothing to edit or send until an order is current.
    setOrderButtonsEnabled(false);
    pressWithEnter(this);
    fitButtonsToTheirTexts();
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
    delete m_keeper; // closes the catalogue, then the orders are closed
    m_ordersDb.close();
}

// The command panel's buttons as wide as the longest text needs (it touched the
// edges of its button), one column of equal buttons, the panel growing with them.
void MainWindow::fitButtonsToTheirTexts()
{
    constexpr int padding = 24;
    const QList<QToolButton *> buttons = ui->widget->findChildren<QToolButton *>();
    int widest = ui->progressBar->minimumWidth();
    for (QToolButton *button : buttons)
        widest = qMax(widest, button->fontMetrics().horizontalAdvance(button->text()) + padding);
    for (QToolButton *button : buttons)
        button->setMinimumWidth(widest);
    ui->progressBar->setMinimumWidth(widest);
    ui->progressBar->setMaximumWidth(widest);
    // The layout's margins and the panel's 20-pixel border on the right.
    const QMargins margins = ui->widget->layout()->contentsMargins();
    const int panel = widest + margins.left() + margins.right() + 20;
    if (panel > ui->widget->maximumWidth()) {
        ui->widget->setMinimumWidth(panel);
        ui->widget->setMaximumWidth(panel);
    }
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
// registration dialog. Returns false when the data cannot become complete: the
// program ends then (quitRequested()).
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
            m_quitRequested = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return false;
        }
        // The form, closed without the data, asks whether to quit: the way out of the loop.
        if (runRegistrationDialog(true) == authform::QuitRequested) {
            m_quitRequested = true;
            if (isVisible()) // from "Изменить данные пользователя": the program is running
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return false;
        }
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

int MainWindow::runRegistrationDialog(bool quitOnIncompleteClose)
{
    auto *dialog = new authform(this);
    dialog->setQuitOnIncompleteClose(quitOnIncompleteClose);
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
    const catalogue::StartReport report = m_keeper->start();
    openOrdersDatabase();
    showStartReport(report);
    if (m_keeper->isReady()) {
        updateOrders();
        showCatalogueDate(m_keeper->catalogueDate());
    }
    // Reading the whole file through would hold up the window: it is checked once the window is shown.
    if (m_keeper->integrityDue())
        QTimer::singleShot(0, this, [this] { checkIntegrityAfterShow(); });
}

void MainWindow::openOrdersDatabase()
{
    m_ordersDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), AppDatabases::ordersConnection());
    m_ordersDb.setDatabaseName(zakaz::appFilePath(QStringLiteral("dbuser.sqlite")));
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

void MainWindow::showStartReport(const catalogue::StartReport &report)
{
    if (report.outcome == catalogue::StartReport::NoCatalogue) {
        // One message for the whole start without a catalogue, with the last download's reason.
        QMessageBox box(QMessageBox::Warning, tr("Не удалось обновить базу данных."),
                        tr("Возможно отсутствует подключение к интернету\nили удаленный сервер временно "
                           "недоступен.\nПроверьте подключение и попробуйте обновить снова.\n"),
                        QMessageBox::Ok, this);
        if (!report.failures.isEmpty())
            box.setInformativeText(failureDetails(report.failures.last()));
        box.exec();
        return;
    }
    if (report.outcome == catalogue::StartReport::Busy) {
        QMessageBox::warning(this, tr("База данных каталога занята"),
                             tr("Файл базы данных каталога\n%1\nзанят другой программой.\n\nФайл оставлен без "
                                "изменений, его проверка и обновление пропущены. Закройте другую программу и "
                                "запустите заказ снова.")
                                 .arg(QDir::toNativeSeparators(m_keeper->path())));
    }
    for (const catalogue::DownloadResult &failure : report.failures)
        showDownloadFailure(failure);
}

// The reason of a failed download and, when the supplier's address was never set, where to set it.
QString MainWindow::failureDetails(const catalogue::DownloadResult &result) const
{
    QString details = tr("Причина: %1.").arg(result.reason);
    if (!catalogue::CatalogueKeeper::hasSupplierAddress(result.url))
        details += tr("\n\nУкажите адрес каталога поставщика в файле настроек\n%1\n(группа [Supplier], ключ "
                      "catalogue_url) и нажмите «Обновить базу данных».")
                       .arg(QDir::toNativeSeparators(configFilePath()));
    return details;
}

void MainWindow::showDownloadFailure(const catalogue::DownloadResult &result)
{
    if (result.ok() || result.outcome == catalogue::DownloadResult::Cancelled)
        return; // a cancelled download keeps the old file, as the status bar says
    const QString text = result.outcome == catalogue::DownloadResult::NotReplaced
                             ? tr("Новая база данных загружена, но не заменила прежнюю.")
                             : tr("Ошибка загрузки базы данных\nВозможно отсутствует подключение к интернету,\nили "
                                  "удаленный сервер времмено не доступен.\nПроверьте подключение или повторите "
                                  "попытку позже.");
    QMessageBox box(QMessageBox::Warning, tr("Ошибка загрузки "), text, QMessageBox::Ok, this);
    box.setInformativeText(failureDetails(result));
    box.exec();
}

// A catalogue not verified before: SQLite's integrity check, with the window already there.
// A damaged file is offered for download; a busy one waits for the next start.
void MainWindow::checkIntegrityAfterShow()
{
    if (!m_keeper->integrityDue())
        return;
    // The event loop may come here before the window is on the screen: a large catalogue
    // would keep it blank while it is read through, so the check waits until it is painted.
    if (!windowHandle() || !windowHandle()->isExposed()) {
        QTimer::singleShot(integrityRetryMs, this, [this] { checkIntegrityAfterShow(); });
        return;
    }
    if (m_keeper->checkIntegrity().status != CatalogueCheck::Unusable)
        return;
    QMessageBox box(QMessageBox::Warning, tr("База данных каталога повреждена"),
                    tr("Файл базы данных каталога\n%1\nповреждён: товары могут показываться неверно.\n\nЗагрузить "
                       "базу данных заново?")
                        .arg(QDir::toNativeSeparators(m_keeper->path())),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() == QMessageBox::Yes && !m_keeper->isDownloading())
        showDownloadResult(m_keeper->repair());
}

void MainWindow::verifydb(QString path)
{
    if (const auto result = m_keeper->refreshIfStale(path))
        showDownloadResult(*result);
}

void MainWindow::on_downloadLinkButton_clicked()
{
    // The address is read at each download, so a changed supplier counts without a restart.
    if (!m_keeper->isDownloading())
        showDownloadResult(m_keeper->update());
}

void MainWindow::downloadDatabase(QString url, QString dir)
{
    if (!m_keeper->isDownloading())
        showDownloadResult(m_keeper->download(QUrl(url, QUrl::TolerantMode), dir));
}

// After a download: its failure in a box, or the catalogue it brought in the list and the title.
void MainWindow::showDownloadResult(const catalogue::DownloadResult &result)
{
    if (!result.ok()) {
        showDownloadFailure(result);
        return;
    }
    if (!ordersModel && m_keeper->isReady())
        updateOrders(); // the first usable catalogue since the start-up
    if (m_keeper->isReady())
        showCatalogueDate(m_keeper->catalogueDate());
}

void MainWindow::downloadStarted()
{
    ui->progressBar->setValue(0);
    ui->progressBar->setFormat(catalogue::CatalogueKeeper::progressText(0, -1));
    // Before the window is shown (start-up) the dialog is all the customer sees; afterwards
    // it leaves the window usable, as a download always has.
    auto *dialog = new QProgressDialog(catalogue::CatalogueKeeper::progressText(0, -1), tr("Отмена"), 0, 100, this);
    dialog->setWindowTitle(m_baseTitle);
    dialog->setWindowModality(isVisible() ? Qt::NonModal : Qt::ApplicationModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setValue(0);
    connect(dialog, &QProgressDialog::canceled, m_keeper, &catalogue::CatalogueKeeper::cancelDownload);
    m_downloadDialog = dialog;
}

void MainWindow::downloadProgress(qint64 received, qint64 total)
{
    const int percent = total > 0 ? int(received * 100 / total) : 0;
    const QString text = catalogue::CatalogueKeeper::progressText(received, total);
    ui->progressBar->setFormat(text);
    ui->progressBar->setValue(percent);
    if (m_downloadDialog) {
        m_downloadDialog->setLabelText(text);
        m_downloadDialog->setValue(percent);
    }
}

void MainWindow::downloadFinished(const catalogue::DownloadResult &result)
{
    delete m_downloadDialog.data();
    ui->progressBar->setValue(0); // idle
    ui->progressBar->resetFormat();
    if (result.ok())
        statusBar()->showMessage(tr("Каталог товаров обновлён."), statusNoteMs);
    else if (result.outcome == catalogue::DownloadResult::Cancelled)
        statusBar()->showMessage(tr("Загрузка каталога отменена, прежний каталог сохранён."), statusNoteMs);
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
    // The order just saved, or else the one current now, stays current in the new list.
    const int keep = m_nextCurrentId >= 0 ? m_nextCurrentId : currentOrderId();
    m_nextCurrentId = -1;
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
        makeCurrent(keep);

    if (listed)
        m_reportedOrdersProblem.clear();
    else
        reportOrdersProblem(error);
}

int MainWindow::currentOrderId() const
{
    const QModelIndex current = ui->tableView->currentIndex();
    if (!ordersModel || !current.isValid() ||
        !ui->tableView->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return -1;
    return ordersModel->index(current.row(), 0).data().toInt();
}

// Selects the order's row, and its buttons follow; nothing when it is not listed.
void MainWindow::makeCurrent(int id)
{
    if (id < 0 || !ordersModel)
        return;
    for (int row = 0; row < ordersModel->rowCount(); ++row) {
        if (ordersModel->index(row, 0).data().toInt() == id) {
            // Selected through the selection model: the view's selectRow() reads the keyboard's
            // modifiers, so a Ctrl still held from Ctrl+S would toggle the row off instead.
            ui->tableView->selectionModel()->setCurrentIndex(
                ordersModel->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            ui->tableView->scrollTo(ordersModel->index(row, 0));
            return;
        }
    }
}

void MainWindow::on_tableView_clicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    const int status = ordersModel->index(index.row(), 3).data().toInt();
    const int id = ordersModel->index(index.row(), 0).data().toInt();
    setOrderButtonsEnabled(status != 1 && !m_dispatches.contains(id));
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
    // The file on its way holds the order as it was: an edit now would never reach the supplier.
    if (m_dispatches.contains(id)) {
        QMessageBox::information(this, tr("Заказ отправляется"),
                                 tr("Заказ №%1 сейчас отправляется поставщику, поэтому его нельзя открыть.\n\n"
                                    "Дождитесь конца отправки.")
                                     .arg(id));
        return;
    }
    QPointer<doc_zakaz> editor = new doc_zakaz(id, this);
    if (!editorReady(editor))
        return;
    connect(editor, &doc_zakaz::saved, this, [this](int saved) { m_nextCurrentId = saved; });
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
    qCDebug(lcOrders) << "orders file:" << dberror::technical(error);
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
// "Повторить заказ": a new order in the editor with the lines of the current one,
// at today's catalogue names and prices; nothing is stored before "Сохранить".

// Any order will do, sent or not, once its row is current and highlighted: the focus
// alone makes the first row current without showing it as chosen.
void MainWindow::updateRepeatButton()
{
    const QModelIndex current = ui->tableView->currentIndex();
    ui->repeatLinkButton->setEnabled(ordersModel && current.isValid() &&
                                     ui->tableView->selectionModel()->isRowSelected(current.row(), QModelIndex()));
}

void MainWindow::on_repeatLinkButton_clicked()
{
    const QModelIndex current = ui->tableView->currentIndex();
    if (!current.isValid() || !ordersModel)
        return;
    const int id = ordersModel->index(current.row(), 0).data().toInt();
    const orders::RepeatedOrder repeated = orders::repeatOrder(m_ordersDb, m_keeper->database(), id);
    if (!repeated.ok) {
        QMessageBox::warning(this, tr("Повторить заказ"), repeated.errorText);
        return;
    }

    QPointer<doc_zakaz> editor = new doc_zakaz(-1, this);
    if (!editorReady(editor))
        return;
    connect(editor, &doc_zakaz::saved, this, [this](int saved) { m_nextCurrentId = saved; });
    editor->addLines(repeated.lines);
    editor->setModal(true);
    editor->show();
    if (!repeated.missing.isEmpty())
        QMessageBox::information(editor, tr("Повторить заказ"), orders::missingProductsText(repeated.missing));
    const int result = editor ? editor->exec() : 0;
    delete editor.data();
    if (result == 0)
        updateOrders();
}

// ---------------------------------------------------------------------------
// Dispatch of a finished order

bool MainWindow::printZakaz(int doc_num, QDate doc_data, QString filename, QString *error)
{
    QString reason;
    const bool saved = printDispatchForm(m_ordersDb, doc_num, doc_data,
                                         zakaz::appFilePath(QStringLiteral("tmp/") + filename), &reason);
    if (error)
        *error = reason;
    return saved;
}

void MainWindow::on_sendLinkButton_clicked()
{
    ui->progressBar->setValue(0);
    // Nothing is printed or sent without a current order, and an order goes once:
    // not when it is sent already, nor while its send runs.
    const QModelIndex current = ui->tableView->currentIndex();
    if (!current.isValid() || !ordersModel)
        return;
    const int id = ordersModel->index(current.row(), 0).data().toInt();
    if (id <= 0 || ordersModel->index(current.row(), 3).data().toInt() == 1 || m_dispatches.contains(id))
        return;

    const qint32 millis = qint32(QDateTime::currentMSecsSinceEpoch());
    qCDebug(lcDispatch) << "current time" << millis << QString::number(millis);

    int lines = 0;
    double total = 0;
    QString error;
    if (!orders::readTotals(m_ordersDb, id, &lines, &total, &error)) {
        QMessageBox::warning(this, tr("Заказ не отправлен"),
                             tr("Не удалось прочитать заказ №%1.\n\nПричина: %2").arg(id).arg(error));
        return;
    }
    if (lines == 0) {
        QMessageBox::warning(this, tr("Заказ не отправлен"),
                             tr("Заказ №%1 пуст: в нём нет ни одной строки.\n\nДобавьте товары в заказ и отправьте "
                                "его снова.")
                                 .arg(id));
        return;
    }
    const QString question = tr("Отправить поставщику заказ №%1?\n\nСтрок в заказе: %2, на сумму %3 руб.")
                                 .arg(id)
                                 .arg(lines)
                                 .arg(QLocale().toString(total, 'f', 2));
    if (QMessageBox::question(this, tr("Завершить и отправить"), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes) != QMessageBox::Yes)
        return;

    // Read at each send, so that a changed drop address counts without a restart.
    auto *dispatch = new OrderDispatch(m_ordersDb, SupplierSettings::load(), this);
    dispatch->setStallTimeout(m_uploadStallTimeoutMs);
    dispatch->setConfirmTimeout(m_uploadConfirmTimeoutMs);
    connect(dispatch, &OrderDispatch::progress, this, &MainWindow::uploadProgress);
    connect(dispatch, &OrderDispatch::finished, this,
            [this, dispatch](bool ok, const QString &reason) { uploadFinished(dispatch, ok, reason); });
    if (!dispatch->start(id)) {
        QMessageBox::warning(this, tr("Заказ не отправлен"), dispatch->errorString());
        delete dispatch;
        return;
    }
    m_dispatches.insert(id, dispatch);
    setOrderButtonsEnabled(false);
    statusBar()->showMessage(tr("Отправка заказа №%1 поставщику...").arg(id));
}

// The bar follows the bytes; 100 only once the drop has the whole file under its name.
void MainWindow::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    ui->progressBar->setValue(qMin(percentOf(bytesSent, bytesTotal), 99));
}

void MainWindow::uploadFinished(OrderDispatch *dispatch, bool ok, const QString &reason)
{
    const int id = dispatch->orderId();
    m_dispatches.remove(id);
    dispatch->deleteLater();
    if (!ok) {
        statusBar()->clearMessage();
        ui->progressBar->setValue(0); // the bytes sent before count for nothing
        QMessageBox::warning(this, tr("Заказ не отправлен"),
                             tr("Заказ №%1 не отправлен поставщику.\n\nПричина: %2.\n\nЗаказ остался новым, его можно "
                                "отправить ещё раз.")
                                 .arg(QString::number(id), reason));
        on_tableView_clicked(ui->tableView->currentIndex()); // its buttons come back when it is current
        return;
    }
    ui->progressBar->setValue(100);
    statusBar()->showMessage(tr("Заказ №%1 отправлен поставщику").arg(id));
    updateOrders();
}

// Quitting during a send asks first; a send cut short leaves the order new and nothing under a final name.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_dispatches.isEmpty())
        return QMainWindow::closeEvent(event);
    QList<int> ids = m_dispatches.keys();
    std::sort(ids.begin(), ids.end());
    QStringList numbers;
    for (const int id : qAsConst(ids))
        numbers << QStringLiteral("№") + QString::number(id);
    const QString text = ids.size() == 1
                             ? tr("Идёт отправка заказа %1. Прервать отправку и выйти?").arg(numbers.first())
                             : tr("Идёт отправка заказов %1. Прервать отправку и выйти?").arg(numbers.join(", "));
    if (QMessageBox::question(this, m_baseTitle, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes) {
        event->ignore();
        return;
    }
    for (OrderDispatch *dispatch : qAsConst(m_dispatches)) {
        dispatch->disconnect(this);
        dispatch->cancel();
        delete dispatch;
    }
    m_dispatches.clear();
    QMainWindow::closeEvent(event);
}

void MainWindow::mailSent(QString status)
{
    if (status != QLatin1String("Message sent"))
        return;
    QMessageBox box(QMessageBox::Warning, tr("Qt Simple SMTP client"), tr("Message sent!\n\n"), QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::NoButton);
    box.exec();
}
