// Sending an order from the main window (print form + upload to pyftpdlib) and
// printing from the order editor.
#include "app/mainwindow.h"
#include "data/appdatabases.h"
#include "ftpserver.h"
#include "orders/doc_zakaz.h"
#include "support/fixtures.h"
#include "support/modal.h"
#include "support/testappdir.h"
#include "support/widgets.h"
#include "xlsxreader.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include <memory>

using ftptest::FtpServer;
using ftptest::readFile;

using support::child;

namespace
{

// Receives what the program asks the desktop to open.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

class TestDispatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sentMeansReceived();
    void nothingSentWithoutLinesOrConsent();
    void failedUploadLeavesOrderNew_data();
    void failedUploadLeavesOrderNew();
    void stoppedServerThenStartedAgain();
    void whileSending();
    void nothingWithoutCurrentOrder();
    void unsavablePrintFormStopsDispatch();
    void twoOrdersInOneSecond();
    void editorPrintsAndOpens();
    void editorPrintFailureOpensNothing();
    void editorPrintWithoutViewerSaysWhere();
    void mailSentSlot();

private:
    // A main window on the test directory whose [Supplier] points at the FTP server.
    std::unique_ptr<MainWindow> openWindow(const SupplierSettings &supplier);
    // Makes the order in row the current one, as a click does.
    void select(MainWindow &window, int row);
    QVariant status(int id) const;
    QStringList tmpFiles() const;

    std::unique_ptr<TestAppDir> m_dir;
};

void TestDispatch::init()
{
    m_dir = std::make_unique<TestAppDir>();
    fixtures::writePartnerInfo(m_dir->path(), fixtures::completePartner());
    QVERIFY(fixtures::writeCatalogue(m_dir->filePath("db.sqlite"), fixtures::smallCatalogue()));
    QVERIFY(
        fixtures::writeOrders(m_dir->filePath("dbuser.sqlite"),
                              {{1, "2026-12-01", 1}, {2, "2026-12-02", 0}, {3, "2026-12-03", 0}, {4, "2026-12-04", 0}},
                              {{1, 1, "1001", "Болт М6", 2, 12.5, 25},
                               {2, 1, "2001", "Молоток", 1, 450, 450},
                               {3, 2, "1002", "Болт М8", 4, 15, 60},
                               {4, 2, "2002", "Ключ «С»", 1, 1234.5, 1234.5},
                               {5, 3, "1001", "Болт М6", 1, 12.5, 12.5}}));
}

void TestDispatch::cleanup()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_dir.reset();
}

std::unique_ptr<MainWindow> TestDispatch::openWindow(const SupplierSettings &supplier)
{
    fixtures::writeSupplier(m_dir->path(), {{"ftp_url", supplier.ftpUrl.toString()},
                                            {"ftp_user", supplier.ftpUser},
                                            {"ftp_password", supplier.ftpPassword}});
    auto window = std::make_unique<MainWindow>();
    window->setUploadStallTimeout(1000);
    window->setUploadConfirmTimeout(2000);
    window->show();
    return window;
}

void TestDispatch::select(MainWindow &window, int row)
{
    auto *view = child<QTableView>(&window, "tableView");
    const QModelIndex index = view->model()->index(row, 0);
    view->setCurrentIndex(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

QVariant TestDispatch::status(int id) const
{
    const QVariantList values = fixtures::queryColumn(
        m_dir->filePath("dbuser.sqlite"), QStringLiteral("SELECT status FROM orders_h WHERE id = %1").arg(id));
    return values.value(0);
}

QStringList TestDispatch::tmpFiles() const
{
    return QDir(m_dir->filePath("tmp")).entryList(QDir::Files, QDir::Name);
}

// One question names the order; the order turns sent only once the drop has the file whole, and
// the status bar says so. "tmp" is made on the way.
void TestDispatch::sentMeansReceived()
{
    FtpServer server;
    modal::BoxRecorder boxes;
    auto window = openWindow(server.supplier());
    auto *send = child<QToolButton>(window.get(), "sendLinkButton");
    auto *bar = child<QProgressBar>(window.get(), "progressBar");
    QVERIFY(!QFileInfo::exists(m_dir->filePath("tmp")));

    select(*window, 1); // order 2
    QVERIFY(send->isEnabled());
    bar->setValue(100); // what a send before left
    QTest::mouseClick(send, Qt::LeftButton);
    QCOMPARE(boxes.titles, QStringList{"Завершить и отправить"});
    QCOMPARE(boxes.texts.first(),
             QStringLiteral("Отправить поставщику заказ №2?\n\nСтрок в заказе: 2, на сумму %1 руб.")
                 .arg(QLocale().toString(1294.5, 'f', 2)));
    QCOMPARE(tmpFiles().size(), 1);
    const QString name = tmpFiles().first();
    QVERIFY2(QRegularExpression("^zakaz-\\d\\d_\\d\\d_\\d{4}_\\d\\d_\\d\\d_\\d\\d\\.xlsx$").match(name).hasMatch(),
             qPrintable(name));
    QCOMPARE(status(2), QVariant(0)); // not before the drop has it
    QVERIFY(bar->value() < 100);
    QVERIFY(!send->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(status(2), QVariant(1), 20000);
    QCOMPARE(server.finalNames(), QStringList{name});
    QCOMPARE(readFile(server.uploaded(name)), readFile(m_dir->filePath("tmp/" + name)));
    QCOMPARE(boxes.titles.size(), 1);
    QCOMPARE(bar->value(), 100);
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Заказ №2 отправлен поставщику"));
    // The list is rebuilt: the order shows sent, and its buttons stay off once it is clicked.
    QTRY_COMPARE(child<QTableView>(window.get(), "tableView")->model()->index(1, 3).data().toInt(), 1);
    QVERIFY(!send->isEnabled());
    select(*window, 1);
    QVERIFY(!send->isEnabled());
    QVERIFY(!child<QToolButton>(window.get(), "editLinkButton")->isEnabled());

    // What arrived is the dispatch form of order 2.
    const QJsonObject book = readWorkbook(server.uploaded(name));
    QCOMPARE(textOf(book, "A1"), QStringLiteral("Заказ клиента № 2 от 02.12.2026г."));
    QCOMPARE(textOf(book, "A14"), QStringLiteral("1002"));
    QCOMPARE(textOf(book, "C15"), QStringLiteral("Ключ «С»"));
    QCOMPARE(cellOf(book, "F17").value("value").toDouble(), 1294.5);
    QCOMPARE(textOf(book, "C3"), fixtures::completePartner().value("company"));
}

// An empty order is not sent, nor one whose question is answered No; the next order answered Yes goes alone.
void TestDispatch::nothingSentWithoutLinesOrConsent()
{
    FtpServer server;
    modal::BoxRecorder boxes({QMessageBox::No});
    auto window = openWindow(server.supplier());
    auto *send = child<QToolButton>(window.get(), "sendLinkButton");
    select(*window, 3); // order 4, no lines
    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_COMPARE(boxes.titles, QStringList{"Заказ не отправлен"});
    QVERIFY2(boxes.texts.first().startsWith("Заказ №4 пуст"), qPrintable(boxes.texts.first()));
    select(*window, 1);
    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_COMPARE(boxes.titles.size(), 2);
    QCOMPARE(boxes.titles.last(), QStringLiteral("Завершить и отправить"));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("tmp"))); // a send prints its form before anything else
    QVERIFY(send->isEnabled());

    // Order 3, answered Yes, reaches the drop: by then an upload of 2 or 4 begun on the way would have too.
    select(*window, 2);
    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(status(3), QVariant(1), 20000);
    QCOMPARE(boxes.titles.size(), 3);
    QCOMPARE(server.finalNames(), tmpFiles());
    QCOMPARE(tmpFiles().size(), 1);
    QCOMPARE(status(2), QVariant(0));
    QCOMPARE(status(4), QVariant(0));
}

void TestDispatch::failedUploadLeavesOrderNew_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reason");
    QTest::newRow("login refused") << "normal"
                                   << "wrong"
                                   << "Причина: сервер не принял имя пользователя или пароль.";
    QTest::newRow("drop full") << "full" << ftptest::Password << "Причина: на сервере нет свободного места.";
}

void TestDispatch::failedUploadLeavesOrderNew()
{
    QFETCH(QString, mode);
    QFETCH(QString, password);
    QFETCH(QString, reason);
    FtpServer server(mode, 0, {"--after", "1024"});
    modal::BoxRecorder boxes;
    auto window = openWindow(server.supplier(password));
    select(*window, 1);
    QTest::mouseClick(child<QToolButton>(window.get(), "sendLinkButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles.size(), 2, 20000);
    QCOMPARE(boxes.titles.last(), QStringLiteral("Заказ не отправлен"));
    QVERIFY2(boxes.texts.last().startsWith("Заказ №2 не отправлен поставщику.") && boxes.texts.last().contains(reason),
             qPrintable(boxes.texts.last()));
    QVERIFY(!boxes.texts.last().contains(ftptest::Password));
    QCOMPARE(status(2), QVariant(0));
    QCOMPARE(child<QProgressBar>(window.get(), "progressBar")->value(), 0);
    QCOMPARE(server.finalNames(), QStringList());
    QCOMPARE(server.otherNames(), QStringList());
    // It can be sent again at once: it is still the current order.
    QVERIFY(child<QToolButton>(window.get(), "sendLinkButton")->isEnabled());
}

// "With the server stopped, sending warns and the order stays new; started again, it sends."
void TestDispatch::stoppedServerThenStartedAgain()
{
    quint16 port = 0;
    SupplierSettings supplier;
    {
        FtpServer first;
        port = first.port();
        supplier = first.supplier();
    }
    modal::BoxRecorder boxes;
    auto window = openWindow(supplier);
    auto *send = child<QToolButton>(window.get(), "sendLinkButton");
    select(*window, 1);
    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.titles.size(), 2, 20000);
    QVERIFY2(boxes.texts.last().contains("Причина: нет связи с сервером."), qPrintable(boxes.texts.last()));
    QCOMPARE(status(2), QVariant(0));

    FtpServer again(QStringLiteral("normal"), port);
    QVERIFY(again.isRunning());
    select(*window, 1);
    QTest::mouseClick(send, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(status(2), QVariant(1), 20000);
    QCOMPARE(boxes.titles.size(), 3);
    QCOMPARE(tmpFiles().size(), 2); // each attempt printed its own file
    QCOMPARE(again.finalNames(), QStringList{tmpFiles().last()});
    QCOMPARE(readFile(again.uploaded(tmpFiles().last())), readFile(m_dir->filePath("tmp/" + tmpFiles().last())));
}

// While an order's send runs: no second send, no editor, and quitting asks first. Quitting
// ends the send: the order stays new, the drop holds nothing of it.
void TestDispatch::whileSending()
{
    FtpServer server(QStringLiteral("stall"), 0, {"--after", "1024"});
    modal::BoxRecorder boxes({QMessageBox::Yes, QMessageBox::No, QMessageBox::Yes});
    auto window = openWindow(server.supplier());
    window->setUploadConfirmTimeout(60000);
    select(*window, 1);
    QTest::mouseClick(child<QToolButton>(window.get(), "sendLinkButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!server.otherNames().isEmpty(), 20000); // the temporary file is on the drop
    // Clicking the row again does not bring the buttons back, and the slot itself refuses.
    select(*window, 1);
    QVERIFY(!child<QToolButton>(window.get(), "sendLinkButton")->isEnabled());
    QVERIFY(!child<QToolButton>(window.get(), "editLinkButton")->isEnabled());
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_sendLinkButton_clicked"));
    QCOMPARE(tmpFiles().size(), 1);
    QCOMPARE(boxes.titles.size(), 1);
    // The editor does not open on it (a double click, or Enter).
    auto *view = child<QTableView>(window.get(), "tableView");
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
    QTRY_COMPARE(boxes.titles.size(), 2);
    QVERIFY2(boxes.texts.last().startsWith("Заказ №2 сейчас отправляется поставщику"), qPrintable(boxes.texts.last()));
    QVERIFY(!window->findChild<doc_zakaz *>());

    // Quit: No keeps the window and the send.
    QVERIFY(!window->close());
    QCOMPARE(boxes.texts.last(), QStringLiteral("Идёт отправка заказа №2. Прервать отправку и выйти?"));
    QVERIFY(window->isVisible());
    QCOMPARE(server.finalNames(), QStringList());
    QVERIFY(!server.otherNames().isEmpty());
    // Yes ends the send and the window.
    QVERIFY(window->close());
    QCOMPARE(boxes.titles.size(), 4);
    QCOMPARE(status(2), QVariant(0));
    QCOMPARE(server.finalNames(), QStringList());
    QCOMPARE(server.otherNames(), QStringList());
}

void TestDispatch::nothingWithoutCurrentOrder()
{
    FtpServer server;
    modal::BoxRecorder boxes;
    auto window = openWindow(server.supplier());
    QVERIFY(!child<QTableView>(window.get(), "tableView")->currentIndex().isValid());
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_sendLinkButton_clicked"));
    // Nothing may follow later either (a box, a form, a file on the drop): bounded, as an absence has no event.
    QVERIFY(!QTest::qWaitFor(
        [&] {
            return !boxes.titles.isEmpty() || QFileInfo::exists(m_dir->filePath("tmp")) ||
                   !QDir(server.uploaded({})).entryList(QDir::Files).isEmpty();
        },
        300));
    // A sent order is not sent again either, even when the slot is called.
    select(*window, 0);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_sendLinkButton_clicked"));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("tmp")));
    QCOMPARE(boxes.titles, QStringList());
}

void TestDispatch::unsavablePrintFormStopsDispatch()
{
    FtpServer server;
    modal::BoxRecorder boxes;
    QFile blocker(m_dir->filePath("tmp")); // a file where the folder should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto window = openWindow(server.supplier());
    select(*window, 1);
    QTest::mouseClick(child<QToolButton>(window.get(), "sendLinkButton"), Qt::LeftButton);
    QTRY_COMPARE(boxes.titles.size(), 2);
    QCOMPARE(boxes.titles.last(), QStringLiteral("Заказ не отправлен"));
    QVERIFY2(boxes.texts.last().startsWith("Не удалось подготовить файл заказа №2."), qPrintable(boxes.texts.last()));
    // No upload may follow the warning: bounded, as an absence has no event to wait for.
    QVERIFY(!QTest::qWaitFor(
        [&] { return status(2) != QVariant(0) || !QDir(server.uploaded({})).entryList(QDir::Files).isEmpty(); }, 300));
}

// Two orders sent at once get two files, and both arrive.
void TestDispatch::twoOrdersInOneSecond()
{
    FtpServer server;
    modal::BoxRecorder boxes;
    auto window = openWindow(server.supplier());
    auto *send = child<QToolButton>(window.get(), "sendLinkButton");
    select(*window, 1);
    QTest::mouseClick(send, Qt::LeftButton);
    select(*window, 2);
    QTest::mouseClick(send, Qt::LeftButton);
    QCOMPARE(tmpFiles().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(status(2), QVariant(1), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(status(3), QVariant(1), 20000);
    QCOMPARE(server.finalNames(), tmpFiles());
    for (const QString &name : tmpFiles())
        QCOMPARE(readFile(server.uploaded(name)), readFile(m_dir->filePath("tmp/" + name)));
    QCOMPARE(boxes.titles, (QStringList{"Завершить и отправить", "Завершить и отправить"}));
}

// Variant E: the order as the editor shows it, unsaved lines included, then opened.
void TestDispatch::editorPrintsAndOpens()
{
    fixtures::ScopedConnection orders(m_dir->filePath("dbuser.sqlite"));
    AppDatabases::instance().setOrdersDb(orders.db());
    OpenedUrls opened;
    modal::BoxRecorder boxes;
    {
        QWidget host;
        auto *editor = new doc_zakaz(2, &host);
        editor->show();
        editor->recieveData("3001", "Шайба", 3, 20);
        QTest::mouseClick(child<QToolButton>(editor, "printButton"), Qt::LeftButton);
        const QString path = m_dir->filePath("tmp/zakaz.xlsx");
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
        const QJsonObject book = readWorkbook(path);
        QCOMPARE(textOf(book, "A1"),
                 QStringLiteral("Заказ клиента № %1 от 02.12.2026г.").arg(child<QSpinBox>(editor, "spinBox")->text()));
        QCOMPARE(textOf(book, "A16"), QStringLiteral("3001"));
        QCOMPARE(textOf(book, "B16"), QStringLiteral("Шайба"));
        QCOMPARE(cellOf(book, "B16").value("align").toObject().value("h").toString(), QStringLiteral("right"));
        QCOMPARE(textOf(book, "B20"), QStringLiteral("Всего наименований 3, на сумму 1354.50 руб."));
        QCOMPARE(boxes.titles, QStringList());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppDatabases::instance().setOrdersDb(QSqlDatabase());
}

void TestDispatch::editorPrintFailureOpensNothing()
{
    fixtures::ScopedConnection orders(m_dir->filePath("dbuser.sqlite"));
    AppDatabases::instance().setOrdersDb(orders.db());
    QFile blocker(m_dir->filePath("tmp"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    OpenedUrls opened;
    modal::BoxRecorder boxes;
    {
        QWidget host;
        auto *editor = new doc_zakaz(2, &host);
        editor->show();
        QTest::mouseClick(child<QToolButton>(editor, "printButton"), Qt::LeftButton);
        QTRY_COMPARE(boxes.titles.size(), 1);
        QCOMPARE(boxes.titles.first(), QStringLiteral("Печать"));
        QVERIFY2(boxes.texts.first().startsWith("Не удалось создать папку"), qPrintable(boxes.texts.first()));
        QCOMPARE(opened.urls, QList<QUrl>());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppDatabases::instance().setOrdersDb(QSqlDatabase());
}

// No program to open the form with (no launcher on the PATH): the customer learns where it was saved.
void TestDispatch::editorPrintWithoutViewerSaysWhere()
{
    fixtures::ScopedConnection orders(m_dir->filePath("dbuser.sqlite"));
    AppDatabases::instance().setOrdersDb(orders.db());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", m_dir->filePath("no-programs-here").toUtf8());
    modal::BoxRecorder boxes;
    {
        QWidget host;
        auto *editor = new doc_zakaz(2, &host);
        editor->show();
        QTest::mouseClick(child<QToolButton>(editor, "printButton"), Qt::LeftButton);
        QTRY_COMPARE(boxes.titles, QStringList{"Печать"});
        QVERIFY2(boxes.texts.first().contains(m_dir->filePath("tmp/zakaz.xlsx")), qPrintable(boxes.texts.first()));
        QVERIFY(QFile::exists(m_dir->filePath("tmp/zakaz.xlsx")));
    }
    qputenv("PATH", path);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppDatabases::instance().setOrdersDb(QSqlDatabase());
}

void TestDispatch::mailSentSlot()
{
    FtpServer server;
    auto window = openWindow(server.supplier());
    modal::BoxRecorder boxes;
    QVERIFY(QMetaObject::invokeMethod(window.get(), "mailSent", Q_ARG(QString, "message sent")));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "mailSent", Q_ARG(QString, "Failed to send message")));
    QCOMPARE(boxes.titles, QStringList());
    QVERIFY(QMetaObject::invokeMethod(window.get(), "mailSent", Q_ARG(QString, "Message sent")));
    QCOMPARE(boxes.titles, QStringList{"Qt Simple SMTP client"});
    QCOMPARE(boxes.texts, QStringList{"Message sent!\n\n"});
}

QTEST_MAIN(TestDispatch)
#include "tst_dispatch.moc"
