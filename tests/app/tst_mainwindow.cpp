// The main window: start-up sequence against a scripted supplier, registration
// loop, client header, catalogue download and the orders list.
#include "app/mainwindow.h"
#include "app/webfilename.h"
#include "catalogue/cataloguekeeper.h"
#include "data/appdatabases.h"
#include "support/fixtures.h"
#include "support/modal.h"
#include "support/scriptedhttpserver.h"
#include "support/testappdir.h"
#include "support/widgets.h"

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <memory>

using fixtures::folder;
using fixtures::product;

using support::child;

namespace
{

// The path the scripted server serves the catalogue under. init points catalogue_url at it, and
// the request lists and counts below are compared against it, so the server script and the config
// must agree on it.
const QString cataloguePath = QStringLiteral("/uploads/opt/db.sqlite");

} // namespace

// Each test builds a MainWindow on the stack, and its constructor runs the whole start-up before
// returning: registration, the catalogue check or download, and the orders list. Every box raised
// on the way must therefore be answered by a modal::BoxRecorder or a timer driver set up before
// the window is created.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStartDownloadsOnce();
    void firstStartWithoutNetwork_data();
    void firstStartWithoutNetwork();
    void updateShowsProgressAndCancels();
    void ordersFileWithoutTables();
    void brokenOrdersFile_data();
    void brokenOrdersFile();
    void lockedOrdersFile();
    void damagedCatalogueIsFetchedAgain();
    void registrationLoop();
    void registrationQuitWritesNothing();
    void unwritableConfigEndsTheLoop();
    void header_data();
    void header();
    void ordersList();
    void transliteration_data();
    void transliteration();
    void transliterationSlot();

private:
    // Writes a catalogue and an orders file into the app directory so the window's start-up finds
    // both and has nothing to download.
    void prepare(const QVector<fixtures::Item> &catalogue);
    // Recreated by init for every test, so no file written by one test is seen by the next.
    std::unique_ptr<TestAppDir> m_dir;
    // Also recreated per test, so each test starts with an empty request log and no scripted
    // responses.
    std::unique_ptr<ScriptedHttpServer> m_server;
};

// The server is started before config.ini is written because its address, with the port it got,
// goes into the supplier group.
void TestMainWindow::init()
{
    m_server = std::make_unique<ScriptedHttpServer>();
    QVERIFY(m_server->start());
    m_dir = std::make_unique<TestAppDir>();
    // A complete partner record keeps the registration form from appearing; the registration tests
    // remove config.ini to bring it back.
    fixtures::writePartnerInfo(m_dir->path(), fixtures::completePartner());
    // Both catalogue servers point at this one scripted server under different paths. Only the
    // first path is ever scripted, so a mirror request would answer with the server's 404.
    fixtures::writeSupplier(m_dir->path(), {{"catalogue_url", m_server->url("/uploads/opt/db.sqlite").toString()},
                                            {"mirror_url", m_server->url("/mirror/uploads/opt/db.sqlite").toString()}});
}

// Every box a test caused has been answered: nothing modal is left over for the next test.
void TestMainWindow::cleanup()
{
    // A box still open here would be left in the way of the next test's constructor and its modal
    // loops.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!modal::visibleMessageBox());
}

// A catalogue modified today and an orders file: a start-up that downloads nothing.
void TestMainWindow::prepare(const QVector<fixtures::Item> &catalogue)
{
    // Any item list the caller gives becomes db.sqlite. The file is written just now, which is
    // what makes the window treat it as current and skip the download.
    QVERIFY(fixtures::writeCatalogue(m_dir->filePath("db.sqlite"), catalogue));
    // Three orders. Order 1 has status 1 (sent) and two lines, 25 + 450 = 475. Order 2 is new with
    // one line of 60. Order 3 is new with no lines. The orders list and editor-button tests rely
    // on these numbers.
    QVERIFY(fixtures::writeOrders(m_dir->filePath("dbuser.sqlite"),
                                  {{1, "2026-12-01", 1}, {2, "2026-12-02", 0}, {3, "2026-12-03", 0}},
                                  {{1, 1, "1001", "Болт М6", 2, 12.5, 25},
                                   {2, 1, "2001", "Молоток", 1, 450, 450},
                                   {3, 2, "1002", "Болт М8", 4, 15, 60}}));
}

void TestMainWindow::firstStartDownloadsOnce()
{
    // Only the first server's path answers, with a whole catalogue built from the small fixture.
    m_server->setResponse(cataloguePath, 200, fixtures::catalogueBytes(fixtures::smallCatalogue()));
    modal::BoxRecorder boxes;
    MainWindow window;
    // Exactly one entry: the catalogue was fetched once, and the mirror was not tried after the
    // success.
    QCOMPARE(m_server->requests(), QStringList{cataloguePath});
    // No box at all, not even an informational one, on a successful first start.
    QCOMPARE(boxes.titles, QStringList());
    // The expected date is built the same way as the window's title, from the system locale's long
    // month name, so the comparison holds in any locale.
    const QString today = QLocale::system().toString(QDate::currentDate(), "dd MMMM yyyy");
    QCOMPARE(window.windowTitle(), QStringLiteral("Дорвейн Заказ (База данных от %1)").arg(today));
    QVERIFY(AppDatabases::instance().catalogueDb().isOpen());
    QVERIFY(AppDatabases::instance().ordersDb().isOpen());
    // There was no orders file, so the list starts empty, with zero rows.
    QCOMPARE(child<QTableView>(&window, "tableView")->model()->rowCount(), 0);
    // Idle again: the bar at 0 without the download's text, and a note in the status bar.
    auto *bar = child<QProgressBar>(&window, "progressBar");
    QCOMPARE(bar->value(), 0);
    QVERIFY(!bar->text().contains("Загрузка"));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Каталог товаров обновлён."));
    // Looked up as a child, the dialog must be gone entirely, not just hidden.
    QVERIFY(!window.findChild<QProgressDialog *>());
}

// The first start without a catalogue, whatever the reason, says so once, with the reason and what to do.
void TestMainWindow::firstStartWithoutNetwork_data()
{
    // supplier false rewrites the supplier group before the window starts.
    QTest::addColumn<bool>("supplier");
    // Requests counted for the catalogue path; it is 0 when the supplier address points elsewhere.
    QTest::addColumn<int>("requests");
    // The box's detailed text. A %1 in it is replaced by the native path of config.ini.
    QTest::addColumn<QString>("details");
    // Nothing is scripted for the path, so the server answers with 404.
    QTest::newRow("the server answers 404") << true << 2 << "Причина: сервер ответил ошибкой 404.";
    // This row's text tells the customer which group and key to set and which command to press
    // afterwards.
    QTest::newRow("no supplier in config.ini") << false << 0
                                               << "Причина: адрес каталога поставщика не задан.\n\nУкажите адрес "
                                                  "каталога поставщика в файле настроек\n%1\n(группа [Supplier], "
                                                  "ключ catalogue_url) и нажмите «Обновить базу данных».";
}

void TestMainWindow::firstStartWithoutNetwork()
{
    QFETCH(bool, supplier);
    QFETCH(int, requests);
    QFETCH(QString, details);
    // The catalogue address is replaced by one on the reserved .invalid domain, which never
    // resolves, so nothing reaches the scripted server.
    if (!supplier)
        fixtures::writeSupplier(m_dir->path(),
                                {{"catalogue_url", "http://catalogue.supplier.invalid/uploads/opt/db.sqlite"}});
    modal::BoxRecorder boxes;
    MainWindow window;
    // In the 404 row, two requests are counted for the catalogue path.
    QCOMPARE(m_server->requestCount(cataloguePath), requests);
    // One box, whatever the cause.
    QCOMPARE(boxes.titles, QStringList{"Не удалось обновить базу данных."});
    QCOMPARE(boxes.texts.last(), QStringLiteral("Возможно отсутствует подключение к интернету\nили удаленный сервер "
                                                "временно недоступен.\nПроверьте подключение и попробуйте обновить "
                                                "снова.\n"));
    // The first row's details hold no %1, so arg leaves them as they are. The second row gets the
    // config path in the platform's own separators.
    QCOMPARE(boxes.details.last(), details.arg(QDir::toNativeSeparators(m_dir->filePath("config.ini"))));
    // With no catalogue there is no date, so the title has no bracketed part.
    QCOMPARE(window.windowTitle(), QStringLiteral("Дорвейн Заказ"));
    // No order is current: nothing to edit or send.
    QVERIFY(!child<QToolButton>(&window, "editLinkButton")->isEnabled());
    QVERIFY(!child<QToolButton>(&window, "sendLinkButton")->isEnabled());
}

// "Обновить базу данных" on a shown window: the dialog and the bar tell how far it is, and
// "Отмена" keeps the old file; then a failed update shows its reason.
void TestMainWindow::updateShowsProgressAndCancels()
{
    // One product, "old", so the check after the cancel can tell the kept file from a new one.
    prepare({product("old", "", "Старый товар", 1, 1)});
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVector<fixtures::Item> items;
    // 3000 products with long names make the body far larger than the stall point, so the stall
    // falls inside the download.
    for (int i = 0; i < 3000; ++i)
        items << product(QString::number(i), "", QStringLiteral("Товар с длинным названием номер %1").arg(i), 1, 1);
    ScriptedHttpServer::Response stalling;
    stalling.body = fixtures::catalogueBytes(items);
    // StallAfter sends faultBytes and then holds the connection open, so the download can only end
    // by being cancelled.
    stalling.fault = ScriptedHttpServer::Fault::StallAfter;
    // The stall point is 64 × 1024 = 65536 bytes.
    stalling.faultBytes = 64 * 1024;
    m_server->setResponse(cataloguePath, stalling);

    QString dialogText;
    QString barText;
    // Progress reports below 65536 bytes are skipped. The texts are taken at the stall point,
    // which is exactly what the expected text is computed for.
    connect(window.catalogueKeeper(), &catalogue::CatalogueKeeper::downloadProgress, &window, [&](qint64 received) {
        auto *dialog = window.findChild<QProgressDialog *>();
        // Early reports can come before the dialog exists, so they are skipped as well.
        if (!dialog || received < stalling.faultBytes)
            return;
        dialogText = dialog->labelText();
        barText = child<QProgressBar>(&window, "progressBar")->text();
        const auto buttons = dialog->findChildren<QPushButton *>();
        // The progress dialog offers a single button, the cancel.
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("Отмена"));
        // Clicking from inside the progress signal cancels while the download is still open.
        buttons.first()->click();
    });
    modal::BoxRecorder boxes;
    // The checks straight after the click expect the download to have ended, by cancel, before the
    // click returns.
    child<QToolButton>(&window, "downloadLinkButton")->click();
    // The text itself is the keeper's (tst_cataloguekeeper); the window shows it in both places.
    const QString expected = catalogue::CatalogueKeeper::progressText(stalling.faultBytes, stalling.body.size());
    QCOMPARE(dialogText, expected);
    QCOMPARE(barText, expected);
    QCOMPARE(boxes.titles, QStringList());
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("Загрузка каталога отменена, прежний каталог сохранён."));
    // Read straight from the file: the cancelled download left db.sqlite holding only "old".
    QCOMPARE(fixtures::queryColumn(m_dir->filePath("db.sqlite"), "SELECT id FROM items"), QVariantList{"old"});
    QVERIFY(!window.findChild<QProgressDialog *>());

    // The script is replaced: the same path now answers 500 with an HTML body.
    m_server->setResponse(cataloguePath, 500, "oops", "text/html");
    child<QToolButton>(&window, "downloadLinkButton")->click();
    // The title ends in a space, exactly as the window sets it.
    QCOMPARE(boxes.titles, QStringList{"Ошибка загрузки "});
    QCOMPARE(boxes.details.first(), QStringLiteral("Причина: сервер ответил ошибкой 500."));
    // After the failure the bar goes back to 0.
    QCOMPARE(child<QProgressBar>(&window, "progressBar")->value(), 0);
}

void TestMainWindow::ordersFileWithoutTables()
{
    QVERIFY(fixtures::writeCatalogue(m_dir->filePath("db.sqlite"), fixtures::smallCatalogue()));
    // The QFile temporary is opened write-only and destroyed at once, which leaves a zero-length
    // file.
    QFile(m_dir->filePath("dbuser.sqlite")).open(QIODevice::WriteOnly); // an empty file: SQLite without tables
    modal::BoxRecorder boxes;
    MainWindow window;
    // An empty file is not treated as broken, so no box appears.
    QCOMPARE(boxes.titles, QStringList());
    QCOMPARE(child<QTableView>(&window, "tableView")->model()->rowCount(), 0);
    // The window created both orders tables in the empty file, so the count is 2.
    QCOMPARE(fixtures::queryColumn(m_dir->filePath("dbuser.sqlite"),
                                   "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('orders_h', 'orders_t')"),
             QVariantList{2});
}

void TestMainWindow::brokenOrdersFile_data()
{
    // Selects how brokenOrdersFile spoils dbuser.sqlite.
    QTest::addColumn<QString>("kind");
    // The reason the box must name, without its closing full stop.
    QTest::addColumn<QString>("reason");
    QTest::newRow("random bytes") << "random"
                                  << "файл не является базой данных";
    QTest::newRow("cut short") << "cut"
                               << "файл повреждён";
    // A directory in the file's place cannot be opened as a file at all.
    QTest::newRow("a directory") << "directory"
                                 << "файл не удаётся открыть (нет прав доступа, или на его месте папка)";
    // Each of these two rows has both tables but lacks one column the window needs.
    QTest::newRow("orders_t without parentid") << "no parentid"
                                               << "в файле нет нужных таблиц или столбцов";
    QTest::newRow("orders_h without status") << "no status"
                                             << "в файле нет нужных таблиц или столбцов";
}

// Whatever is wrong with the orders file, the window comes up with an empty list and one clear message,
// and the file is left as it was.
void TestMainWindow::brokenOrdersFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QVERIFY(fixtures::writeCatalogue(m_dir->filePath("db.sqlite"), fixtures::smallCatalogue()));
    const QString orders = m_dir->filePath("dbuser.sqlite");
    // 8192 bytes of a fixed arithmetic pattern. The first byte is 7, so the file cannot begin with
    // SQLite's header.
    if (kind == "random") {
        QFile file(orders);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes(8192, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 131 + 7) % 251);
        file.write(bytes);
    } else if (kind == "cut") {
        QVector<QVector<QVariant>> headers;
        QVector<fixtures::OrderLine> lines;
        // 400 orders with long line names make the file larger than 4096 bytes, so the resize cuts
        // off pages that hold data.
        for (int i = 1; i <= 400; ++i) {
            headers.append({i, "2026-12-01", 0});
            lines.append({i, i, "1001", QStringLiteral("Болт с длинным названием %1").arg(i), 1, 2, 2});
        }
        // writeOrders takes headers as id, date and status, and lines as id, parent order, item
        // code, name, quantity, price and sum.
        QVERIFY(fixtures::writeOrders(orders, headers, lines));
        QFile file(orders);
        QVERIFY(file.resize(4096)); // the schema page alone
    } else if (kind == "directory") {
        // mkdir puts a directory where the orders file would be.
        QVERIFY(QDir(m_dir->path()).mkdir("dbuser.sqlite"));
    } else {
        // The connection closes when the block ends, so the tables are on disk before the window
        // opens the file.
        fixtures::ScopedConnection connection(orders);
        QSqlQuery query(connection.db());
        QVERIFY(query.exec(kind == "no status" ? "CREATE TABLE orders_h (id INTEGER, date TEXT)"
                                               : "CREATE TABLE orders_h (id INTEGER, date TEXT, status INTEGER)"));
        QVERIFY(query.exec(kind == "no parentid" ? "CREATE TABLE orders_t (id, itemid, descr, quantity, price, summa)"
                                                 : "CREATE TABLE orders_t (id, parentid, itemid, descr, quantity, "
                                                   "price, summa, isnew)"));
        // The insert gives two values for the table without status and three otherwise, matching
        // the columns just created.
        QVERIFY(
            query.exec("INSERT INTO orders_h VALUES (1, '2026-12-01'" + QString(kind == "no status" ? ")" : ", 0)")));
    }
    QFile file(orders);
    // Snapshot for the final comparison. For the directory, open fails and the snapshot is empty,
    // which is why that row skips the comparison.
    const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();

    modal::BoxRecorder boxes;
    // The catalogue is fine, so only the orders error may appear.
    MainWindow window;
    QCOMPARE(boxes.titles, QStringList{"Ошибка базы заказов"});
    QVERIFY2(boxes.texts.first().contains("Причина: " + reason + "."), qPrintable(boxes.texts.first()));
    QVERIFY(boxes.texts.first().endsWith("Файл заказов оставлен без изменений."));
    auto *view = child<QTableView>(&window, "tableView");
    QCOMPARE(view->model()->rowCount(), 0);
    QVERIFY(!child<QToolButton>(&window, "editLinkButton")->isEnabled());
    QVERIFY(!child<QToolButton>(&window, "sendLinkButton")->isEnabled());
    QVERIFY(window.windowTitle().contains("База данных от")); // the catalogue is not affected

    // The list is rebuilt after the editor and after a send: it survives again, without repeating the message.
    QVERIFY(QMetaObject::invokeMethod(&window, "updateOrders"));
    // Still one title: the failure seen again is not reported a second time.
    QCOMPARE(boxes.titles.size(), 1);
    QCOMPARE(view->model()->rowCount(), 0);
    // A directory cannot be read back as bytes, so only real files are compared.
    if (kind != "directory") {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
}

void TestMainWindow::lockedOrdersFile()
{
    prepare(fixtures::smallCatalogue());
    // The lock is held for the test's whole scope, including the window's construction.
    fixtures::ExclusiveLock lock(m_dir->filePath("dbuser.sqlite"));
    QVERIFY(lock.isHeld());
    modal::BoxRecorder boxes;
    MainWindow window; // waits for the driver's busy time-out before it gives up
    QCOMPARE(boxes.titles, QStringList{"Ошибка базы заказов"});
    // Being locked has its own reason, distinct from a damaged file.
    QVERIFY2(boxes.texts.first().contains("Причина: файл занят другой программой."), qPrintable(boxes.texts.first()));
    QCOMPARE(child<QTableView>(&window, "tableView")->model()->rowCount(), 0);
}

void TestMainWindow::damagedCatalogueIsFetchedAgain()
{
    QVector<fixtures::Item> items;
    // 3000 products make the catalogue span enough pages for page 3 to hold product data.
    for (int i = 0; i < 3000; ++i)
        items << product(QString::number(i), "", QStringLiteral("Товар с длинным названием номер %1").arg(i), 1, 1);
    prepare(items);
    // Damages page 3 of the prepared file, which the integrity check must detect.
    QVERIFY(fixtures::damagePage(m_dir->filePath("db.sqlite"), 3));
    // The replacement served on Yes is the small catalogue.
    m_server->setResponse(cataloguePath, 200, fixtures::catalogueBytes(fixtures::smallCatalogue()));

    modal::BoxRecorder boxes; // answers the offer with its default, Yes
    MainWindow window;
    // The check does not hold up the window: it comes once the window is on the screen.
    QVERIFY(!QTest::qWaitFor([&window] { return !window.catalogueKeeper()->integrityDue(); }, 200));
    // No download yet, as the damage has not been found.
    QCOMPARE(m_server->requests(), QStringList());
    // The three orders from prepare are listed all the same.
    QCOMPARE(child<QTableView>(&window, "tableView")->model()->rowCount(), 3);
    window.show();
    // QTRY waits for the event loop to run the check that show brings.
    QTRY_COMPARE(m_server->requests(), QStringList{cataloguePath});
    QCOMPARE(boxes.titles, QStringList{"База данных каталога повреждена"});
    // Afterwards the file holds the small catalogue's count.
    QCOMPARE(fixtures::queryColumn(m_dir->filePath("db.sqlite"), "SELECT COUNT(*) FROM items"),
             QVariantList{fixtures::smallCatalogue().size()});
    QSqlQuery query(AppDatabases::instance().catalogueDb());
    // The query on the application's own connection gives the same count, so the window reopened
    // it on the new file rather than keeping the old one.
    QVERIFY(query.exec("SELECT COUNT(*) FROM items") && query.next());
    QCOMPARE(query.value(0).toInt(), fixtures::smallCatalogue().size());
}

void TestMainWindow::registrationLoop()
{
    prepare(fixtures::smallCatalogue());
    // Dropping config.ini removes the partner record, so registration is needed.
    QFile::remove(m_dir->filePath("config.ini"));
    // The rewritten config holds only the supplier address, so the loop starts with an empty form.
    fixtures::writeSupplier(m_dir->path(), {{"catalogue_url", m_server->url(cataloguePath).toString()}});

    // The message names what is missing; closing the form asks whether to quit, "Нет" keeps
    // it with what was typed; then the form is filled in and saved.
    QStringList boxes;
    // Counts the forms shown, telling the first one, which is closed, from the second, which is
    // filled.
    int dialogs = 0;
    // The constructor runs every modal loop itself. A timer firing inside those loops is the only
    // way to act on the boxes and forms.
    QTimer driver;
    driver.setInterval(10);
    connect(&driver, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        // Each box is recorded as its text, then "|", then its informative text.
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes << box->text() + QLatin1Char('|') + box->informativeText();
            // The quit question is told apart by "Выйти" and answered No. Any other box gets OK.
            box->button(box->text().contains("Выйти") ? QMessageBox::No : QMessageBox::Ok)->click();
        } else if (modal && modal->objectName() == "authform") {
            if (++dialogs == 1) {
                // The form opens with the cursor in the last-name field.
                QCOMPARE(modal->focusWidget(), child<QLineEdit>(modal, "last_nameEdit"));
                child<QLineEdit>(modal, "cityEdit")->setText("Тверь");
                // Queued: the question it brings runs its own loop, in which this timer must fire again.
                QMetaObject::invokeMethod(child<QPushButton>(modal, "closeButton"), "click", Qt::QueuedConnection);
            } else {
                // The form that comes back after No still has the city typed into the first one.
                QCOMPARE(child<QLineEdit>(modal, "cityEdit")->text(), QStringLiteral("Тверь"));
                const auto values = fixtures::completePartner();
                for (auto it = values.begin(); it != values.end(); ++it)
                    child<QLineEdit>(modal, qPrintable(it.key() + "Edit"))->setText(it.value());
                child<QPushButton>(modal, "okButton")->click();
            }
        }
    });
    driver.start();
    // Returns only after the form is saved and the rest of the start-up has run.
    MainWindow window;
    driver.stop();
    // Exactly two boxes: the missing fields, then the quit question. The second has no informative
    // text, hence the empty part after "|".
    QCOMPARE(boxes, (QStringList{"Не заполены необходимые поля!|Заполните: Фамилия, Имя, Индекс, Город, Адрес, "
                                 "Телефон, e-mail.",
                                 "Без регистрационных данных программа работать не может.\nВыйти из программы?|"}));
    // No was answered, so the window does not ask to quit.
    QVERIFY(!window.quitRequested());
    QCOMPARE(child<QLabel>(&window, "user_label")->text(), QStringLiteral("Покупатель: Иванов Пётр Сергеевич"));
    // The start-up went on to the catalogue after registration.
    QVERIFY(window.windowTitle().contains("База данных от"));
}

// "Да" to quitting at the first start: no window, no database, config.ini as it was.
void TestMainWindow::registrationQuitWritesNothing()
{
    // The rewritten config holds only the supplier address, so the form appears.
    QFile::remove(m_dir->filePath("config.ini"));
    fixtures::writeSupplier(m_dir->path(), {{"catalogue_url", m_server->url(cataloguePath).toString()}});
    QFile config(m_dir->filePath("config.ini"));
    QVERIFY(config.open(QIODevice::ReadOnly));
    // Snapshot, to prove that quitting writes nothing into config.ini.
    const QByteArray before = config.readAll();
    config.close();

    QStringList questions;
    QTimer driver;
    driver.setInterval(10);
    connect(&driver, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            // Only the quit question contains "Выйти". It is answered Yes; any other box gets OK.
            const bool question = box->text().contains("Выйти");
            if (question)
                questions << box->button(QMessageBox::Yes)->text();
            box->button(question ? QMessageBox::Yes : QMessageBox::Ok)->click();
        } else if (modal && modal->objectName() == "authform") {
            child<QLineEdit>(modal, "cityEdit")->setText("Тверь"); // typed, never saved
            // The Escape is queued with a zero timer so it arrives inside the form's own loop.
            QTimer::singleShot(0, modal, [modal] { QTest::keyClick(modal, Qt::Key_Escape); });
        }
    });
    driver.start();
    MainWindow window;
    driver.stop();
    // One quit question: Yes ends the loop at once.
    QCOMPARE(questions.size(), 1);
    QVERIFY(window.quitRequested());
    QVERIFY(!window.isVisible());
    // No catalogue request is made on the way out.
    QCOMPARE(m_server->requests(), QStringList());
    QVERIFY(config.open(QIODevice::ReadOnly));
    QCOMPARE(config.readAll(), before);
    // config.ini is the only file left: no catalogue or orders database was created.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"config.ini"});
}

void TestMainWindow::unwritableConfigEndsTheLoop()
{
    prepare(fixtures::smallCatalogue());
    QFile::remove(m_dir->filePath("config.ini"));
    // With config.ini being a directory, neither the partner record nor a new one can be kept.
    QVERIFY(QDir(m_dir->path()).mkdir("config.ini")); // neither readable nor writable as a settings file

    modal::BoxRecorder boxes;
    MainWindow window;
    // Two boxes share one title: the missing fields, then the failed write.
    QCOMPARE(boxes.titles, (QStringList{"Ошибка создания", "Ошибка создания"}));
    QCOMPARE(boxes.texts.first(), QStringLiteral("Не заполены необходимые поля!"));
    QVERIFY(boxes.texts.last().startsWith(QStringLiteral("Не удалось записать файл настроек")));
    QCOMPARE(m_server->requests(), QStringList()); // no database work on the way out
    // Let the scheduled quit run now, outside any event loop, so later tests are not ended by it.
    QCoreApplication::processEvents();
}

// company is written as the only partner key; companyLabel is the label text the window must show
// for it.
void TestMainWindow::header_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("companyLabel");
    // Empty and blank companies leave the label empty, with no "Организация:" prefix.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("only spaces") << "   " << QString();
    // Not trimmed: " ООО " gives "Организация:" followed by a space and then " ООО ", two spaces
    // in all.
    QTest::newRow("kept untrimmed") << " ООО " << QStringLiteral("Организация:  ООО ");
}

void TestMainWindow::header()
{
    QFETCH(QString, company);
    QFETCH(QString, companyLabel);
    prepare(fixtures::smallCatalogue());
    // Only company is written here. The address and phone labels below are still those of the
    // complete partner from init.
    fixtures::writePartnerInfo(m_dir->path(), {{"company", company}});
    MainWindow window;
    QCOMPARE(child<QLabel>(&window, "company_label")->text(), companyLabel);
    QCOMPARE(child<QLabel>(&window, "address_label")->text(),
             QStringLiteral("Адрес: 620000 Екатеринбург ул. Ленина, 1"));
    QCOMPARE(child<QLabel>(&window, "phoneMail_label")->text(),
             QStringLiteral("Телефон: +7 343 000-00-00 e-mail: ivanov@example.com"));
    // The bar starts at 0 when no download is made.
    QCOMPARE(child<QProgressBar>(&window, "progressBar")->value(), 0);
}

void TestMainWindow::ordersList()
{
    prepare(fixtures::smallCatalogue());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *view = child<QTableView>(&window, "tableView");
    auto *edit = child<QToolButton>(&window, "editLinkButton");
    auto *send = child<QToolButton>(&window, "sendLinkButton");
    QAbstractItemModel *model = view->model();

    // Column 2 is the sum. Row 0 is order 1: 25 + 450 = 475.
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Сумма"));
    // The total is compared as a double.
    QCOMPARE(model->index(0, 2).data().toDouble(), 475.0);
    QVERIFY(model->index(2, 2).data().isNull()); // an order without lines has no total
    // The number column is exactly 60 pixels wide.
    QCOMPARE(view->horizontalHeader()->sectionSize(0), 60);
    QVERIFY(view->verticalHeader()->isHidden()); // no row numbers beside the order numbers

    // The status icons say in words what they mean.
    for (const auto &[row, tip] : {std::pair<int, QString>{0, "Отправлен"}, {1, "Новый"}}) {
        const QPoint centre = view->visualRect(model->index(row, 3)).center();
        // A help event sent straight to the viewport, at the cell's centre, both in view and in
        // screen coordinates.
        QHelpEvent help(QEvent::ToolTip, centre, view->viewport()->mapToGlobal(centre));
        QApplication::sendEvent(view->viewport(), &help);
        // QTRY because the tooltip may appear after the event returns.
        QTRY_COMPARE(QToolTip::text(), tip);
    }

    // Every command's text fits its button with room to spare.
    for (QToolButton *button : window.findChildren<QToolButton *>())
        QVERIFY2(button->width() >= button->fontMetrics().horizontalAdvance(button->text()) + 16,
                 qPrintable(button->text()));

    // Clicks at the centre of column 1 of a row.
    auto clickRow = [view](int row) {
        const QRect rect = view->visualRect(view->model()->index(row, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    };
    // Row 1 is order 2, which is new, so it can be edited and sent.
    clickRow(1); // new order
    QVERIFY(edit->isEnabled() && send->isEnabled());
    // Row 0 is order 1, which was sent, so both buttons go off.
    clickRow(0); // sent order
    QVERIFY(!edit->isEnabled() && !send->isEnabled());
    clickRow(1);
    // Below the last row the index is invalid and the buttons keep their state.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(5, view->viewport()->height() - 3));
    QVERIFY(edit->isEnabled() && send->isEnabled());

    // The arrows choose an order as a click does, and Tab leaves the list for the buttons.
    auto *repeat = child<QToolButton>(&window, "repeatLinkButton");
    clickRow(0);
    QVERIFY(!edit->isEnabled() && !send->isEnabled());
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex().row(), 1);
    QVERIFY(edit->isEnabled() && send->isEnabled() && repeat->isEnabled());
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(view->currentIndex().row(), 0);
    QVERIFY(!edit->isEnabled() && !send->isEnabled() && repeat->isEnabled());
    // The window must be active for keyboard focus to be tested reliably.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    QVERIFY(view->hasFocus());
    // Tab leaves the view instead of moving to the next cell, and the current row stays 0.
    QTest::keyClick(view, Qt::Key_Tab);
    QVERIFY(!view->hasFocus());
    QCOMPARE(view->currentIndex().row(), 0);
}

void TestMainWindow::transliteration_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    // Capitals transliterate to capitals; for example "Ё" gives "JO".
    QTest::newRow("capitals") << "Щука Ёж"
                              << "Wuka JOzh";
    // The hard sign becomes "#" and the soft sign "'". The Ukrainian letters have mappings of
    // their own.
    QTest::newRow("signs and Ukrainian letters") << "Подъём Ьі ї є"
                                                 << "Pod#jom 'i i' je";
    // Slashes, colons, digits and dots pass through unchanged.
    QTest::newRow("punctuation passes") << "заказ/1:2.xlsx"
                                        << "zakaz/1:2.xlsx";
    // Empty input gives empty output.
    QTest::newRow("empty") << ""
                           << "";
}

void TestMainWindow::transliteration()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    // Calls the free function directly, without any window.
    QCOMPARE(createValidWebFileName(input), output);
}

// The window's slot hands its argument to the same function.
void TestMainWindow::transliterationSlot()
{
    prepare(fixtures::smallCatalogue());
    MainWindow window;
    QString result;
    // Invoked by name, with a return value, so the slot must keep this exact name and signature.
    QVERIFY(QMetaObject::invokeMethod(&window, "CreateValidWebFileName", Q_RETURN_ARG(QString, result),
                                      Q_ARG(QString, QStringLiteral("Щука Ёж"))));
    QCOMPARE(result, QStringLiteral("Wuka JOzh"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
