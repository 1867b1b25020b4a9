#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/cataloguemessages.h"
#include "app/ordersending.h"
#include "app/orderslist.h"
#include "app/webfilename.h"
#include "base/logcategories.h"
#include "data/appdatabases.h"
#include "data/appdir.h"
#include "data/databaseerror.h"
#include "data/ordersschema.h"
#include "delegates/buttonkeys.h"
#include "orders/doc_zakaz.h"
#include "orders/orderdispatch.h"
#include "orders/repeatorder.h"
#include "profile/authform.h"
#include "profile/partnerinfo.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QSqlError>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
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
    m_sending = new OrderSending(this);
    connect(m_sending, &OrderSending::progress, this, &MainWindow::uploadProgress);
    connect(m_sending, &OrderSending::finished, this, &MainWindow::uploadFinished);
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
        if (!zakaz::canWriteFile(configFilePath())) {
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
    QSqlError ordersError;
    m_ordersDb = openOrdersDatabase(zakaz::appFilePath(QStringLiteral("dbuser.sqlite")), &ordersError);
    if (m_ordersDb.isOpen() && !ordersError.isValid())
        AppDatabases::instance().setOrdersDb(m_ordersDb);
    else
        reportOrdersProblem(ordersError);
    m_catalogueMessages->showStartReport(report);
    if (m_keeper->isReady()) {
        updateOrders();
        showCatalogueDate(m_keeper->catalogueDate());
    }
    // Reading the whole file through would hold up the window: it is checked once the window is shown.
    if (m_keeper->integrityDue())
        QTimer::singleShot(0, this, [this] { checkIntegrityAfterShow(); });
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
    if (!listed) {
        reportOrdersProblem(error);
        return;
    }
    m_ordersList->makeCurrent(keep);
    m_reportedOrdersProblem.clear();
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

// The editor ends its modal run by deleting itself (0); Escape or the frame only hide it.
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
    ui->repeatLinkButton->setEnabled(m_ordersList->hasChosenOrder());
}

void MainWindow::on_repeatLinkButton_clicked()
{
    const int id = m_ordersList->orderIdAt(ui->tableView->currentIndex());
    if (id < 0)
        return;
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

void MainWindow::uploadFinished(int id, bool ok, const QString &reason)
{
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
