#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/cataloguemessages.h"
#include "app/ordereditors.h"
#include "app/ordersending.h"
#include "app/orderslist.h"
#include "app/webfilename.h"
#include "app/windowlayout.h"
#include "data/appdatabases.h"
#include "data/appdir.h"
#include "data/ordersschema.h"
#include "delegates/buttonkeys.h"
#include "orders/orderdispatch.h"
#include "profile/authform.h"
#include "profile/partnerinfo.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QMessageBox>
#include <QSqlError>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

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
    : QMainWindow(parent), ui(new Ui::MainWindow), m_keeper(new catalogue::CatalogueKeeper(this))
{
    ui->setupUi(this);
    m_baseTitle = windowTitle();
    m_catalogueMessages = new CatalogueMessages(m_keeper, this, ui->progressBar, m_baseTitle);
    m_ordersList = new OrdersList(ui->tableView, this);
    connect(m_ordersList, &OrdersList::chosenOrderChanged, this, &MainWindow::followChosenOrder);
    m_editors = new OrderEditors(this);
    connect(m_editors, &OrderEditors::saved, this, [this](int saved) { m_nextCurrentId = saved; });
    m_sending = new OrderSending(this);
    connect(m_sending, &OrderSending::progress, this, &MainWindow::uploadProgress);
    connect(m_sending, &OrderSending::finished, this, &MainWindow::uploadFinished);
    connect(m_ordersList, &OrdersList::openRequested, this, &MainWindow::on_tableView_doubleClicked);
    // Nothing to edit or send until an order is current.
    setOrderButtonsEnabled(false);
    pressWithEnter(this);
    fitButtonsToTheirTexts(ui->widget, ui->progressBar);
    centreOnScreen(this);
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

// Returns false when the registration data cannot become complete: the program ends then
// (quitRequested()).
bool MainWindow::ensurePartnerComplete()
{
    const authform::Completion completion = authform::complete(this);
    if (completion == authform::Complete)
        return true;
    m_quitRequested = true;
    // From "Изменить данные пользователя" the program is running and is ended here.
    if (completion == authform::ConfigNotWritable || isVisible())
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return false;
}

void MainWindow::on_userLinkButton_clicked()
{
    if (authform::run(this) == 0)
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
    QSqlError ordersError;
    m_ordersDb = openOrdersDatabase(zakaz::appFilePath(QStringLiteral("dbuser.sqlite")), &ordersError);
    if (m_ordersDb.isOpen() && !ordersError.isValid())
        AppDatabases::instance().setOrdersDb(m_ordersDb);
    else
        m_ordersList->reportProblem(m_ordersDb, ordersError);
    m_catalogueMessages->showStartReport(report);
    if (m_keeper->isReady()) {
        updateOrders();
        showCatalogueDate(m_keeper->catalogueDate());
    }
    // Reading the whole file through would hold up the window: it is checked once the window is shown.
    if (m_keeper->integrityDue())
        QTimer::singleShot(0, this, [this] { checkIntegrityAfterShow(); });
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
    if (m_catalogueMessages->askToReplaceDamaged() && !m_keeper->isDownloading())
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
        m_catalogueMessages->showDownloadFailure(result);
        return;
    }
    if (!ordersModel && m_keeper->isReady())
        updateOrders(); // the first usable catalogue since the start-up
    if (m_keeper->isReady())
        showCatalogueDate(m_keeper->catalogueDate());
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
    const int keep = m_nextCurrentId >= 0 ? m_nextCurrentId : m_ordersList->currentOrderId();
    m_nextCurrentId = -1;
    QSqlError error;
    const bool listed = m_ordersList->refresh(m_ordersDb, &error);
    ordersModel = m_ordersList->model();
    QTimer::singleShot(1, ui->tableView, qOverload<>(&QWidget::setFocus));
    setOrderButtonsEnabled(false);
    updateRepeatButton();
    if (listed)
        m_ordersList->makeCurrent(keep);
    else
        m_ordersList->reportProblem(m_ordersDb, error);
}

// An order chosen with the keyboard gets its buttons as a clicked one does.
void MainWindow::followChosenOrder()
{
    const QModelIndex current = ui->tableView->currentIndex();
    if (m_ordersList->hasChosenOrder())
        on_tableView_clicked(current);
    updateRepeatButton();
}

void MainWindow::on_tableView_clicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    setOrderButtonsEnabled(m_ordersList->statusAt(index) != 1 && !m_sending->isSending(m_ordersList->orderIdAt(index)));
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
    runOrderEditor(m_ordersList->orderIdAt(ui->tableView->currentIndex()));
}

void MainWindow::runOrderEditor(int id)
{
    // The file on its way holds the order as it was: an edit now would never reach the supplier.
    if (m_sending->isSending(id)) {
        QMessageBox::information(this, tr("Заказ отправляется"),
                                 tr("Заказ №%1 сейчас отправляется поставщику, поэтому его нельзя открыть.\n\n"
                                    "Дождитесь конца отправки.")
                                     .arg(id));
        return;
    }
    if (m_editors->edit(m_ordersDb, id))
        updateOrders();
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
    ui->repeatLinkButton->setEnabled(m_ordersList->hasChosenOrder());
}

void MainWindow::on_repeatLinkButton_clicked()
{
    const int id = m_ordersList->orderIdAt(ui->tableView->currentIndex());
    if (id >= 0 && m_editors->repeat(m_ordersDb, m_keeper->database(), id))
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

void MainWindow::setUploadStallTimeout(int ms)
{
    m_sending->setStallTimeout(ms);
}

void MainWindow::setUploadConfirmTimeout(int ms)
{
    m_sending->setConfirmTimeout(ms);
}

// Nothing is printed or sent without a current order, and an order goes once: not when it
// is sent already, nor while its send runs.
void MainWindow::on_sendLinkButton_clicked()
{
    ui->progressBar->setValue(0);
    const QModelIndex current = ui->tableView->currentIndex();
    const int id = m_ordersList->orderIdAt(current);
    if (m_ordersList->statusAt(current) == 1 || !m_sending->send(m_ordersDb, id))
        return;
    setOrderButtonsEnabled(false);
    statusBar()->showMessage(tr("Отправка заказа №%1 поставщику...").arg(id));
}

// The bar follows the bytes; 100 only once the drop has the whole file under its name.
void MainWindow::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    ui->progressBar->setValue(qMin(percentOf(bytesSent, bytesTotal), 99));
}

void MainWindow::uploadFinished(int id, bool ok)
{
    if (!ok) {
        statusBar()->clearMessage();
        ui->progressBar->setValue(0);                        // the bytes sent before count for nothing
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
    if (!m_sending->confirmQuit(m_baseTitle)) {
        event->ignore();
        return;
    }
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
