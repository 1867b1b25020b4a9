// The catalogue file's life without a window: start-up against a scripted supplier,
// downloads with their results, clean-up, integrity check and the picker's index.
#include "catalogue/cataloguekeeper.h"
#include "catalogue/productindexregistry.h"
#include "data/appdatabases.h"
#include "data/cataloguevalidators.h"
#include "support/fixtures.h"
#include "support/scriptedhttpserver.h"
#include "support/testappdir.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using catalogue::CatalogueKeeper;
using catalogue::DownloadResult;
using catalogue::StartReport;
using fixtures::folder;
using fixtures::product;

namespace
{

const QString cataloguePath = QStringLiteral("/uploads/opt/db.sqlite");
const QString mirrorPath = QStringLiteral("/mirror/uploads/opt/db.sqlite");

// Moves a file's modification time so that a start sees it as stale (yesterday) or restores it
// after a byte edit; a failing QVERIFY here returns only from this helper, so the calling test
// goes on and fails at a later comparison.
void setFileTime(const QString &path, const QDateTime &time)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Counts product rows through the connection AppDatabases publishes, not through the file, so it
// shows what the rest of the program would read; a failed query or an unset connection gives -1,
// which matches no expected count.
int publishedProducts()
{
    QSqlQuery query(AppDatabases::instance().catalogueDb());
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM items WHERE isfolder = 0")) && query.next()
               ? query.value(0).toInt()
               : -1;
}

// 3000 products with long names: a file large enough that the stall after 4096 bytes leaves the
// download unfinished, and that the integrity tests have pages to damage.
QVector<fixtures::Item> manyProducts()
{
    QVector<fixtures::Item> items;
    for (int i = 0; i < 3000; ++i)
        items << product(QString::number(i), "", QStringLiteral("Товар с длинным названием номер %1").arg(i), 1, 1);
    return items;
}

} // namespace

// Each slot is a test run against a fresh scripted server and a fresh app directory made in init;
// cleanup drops whatever the test published, so no test sees another's catalogue.
class TestCatalogueKeeper : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStartDownloadsOnce();
    void startWithoutCatalogue_data();
    void startWithoutCatalogue();
    void emptyCatalogueIsReplaced();
    void staleCatalogueComesFromTheMirror();
    void unchangedCatalogueIsAskedOnceADay();
    void badDownloadsKeepTheOldFile_data();
    void badDownloadsKeepTheOldFile();
    void updateReopensAndCleans();
    void updateReadsTheAddressEachTime();
    void cancelKeepsTheOldFile();
    void downloadRebuildsTheIndex();
    void localFileThatIsNoCatalogue();
    void emptyFoldersAreCleanedOnce();
    void staleCatalogueWithEmptyFolders_data();
    void staleCatalogueWithEmptyFolders();
    void updateRepairsAfterUnusableStart();
    void lockedCatalogueIsNotReplaced();
    void damagedCatalogueIsRepaired();
    void verifiedCatalogueIsNotCheckedAgain();
    void progressText_data();
    void progressText();

private:
    void prepare(const QVector<fixtures::Item> &catalogue);
    // The catalogue file inside the test's app directory; the tests read and write it directly to
    // arrange a start and to check what the keeper left behind.
    QString file() const { return m_dir->filePath(QStringLiteral("db.sqlite")); }
    // Replaced in init, so each test begins with no catalogue file and only the supplier settings
    // that init writes.
    std::unique_ptr<TestAppDir> m_dir;
    // Records every request path and answers only the paths a test has scripted; in these tests an
    // unscripted path answers 404.
    std::unique_ptr<ScriptedHttpServer> m_server;
};

void TestCatalogueKeeper::init()
{
    // The server starts before the directory is filled, because its URLs are written into the
    // supplier settings.
    m_server = std::make_unique<ScriptedHttpServer>();
    QVERIFY(m_server->start());
    m_dir = std::make_unique<TestAppDir>();
    // Both the primary and the mirror address point at this server, so a test chooses which source
    // can succeed by scripting one path or the other.
    fixtures::writeSupplier(m_dir->path(), {{"catalogue_url", m_server->url(cataloguePath).toString()},
                                            {"mirror_url", m_server->url(mirrorPath).toString()}});
}

void TestCatalogueKeeper::cleanup()
{
    // Index builds run in the background on a registry shared by all tests; waiting here keeps a
    // build started by this test from overlapping the next one.
    QVERIFY(catalogue::ProductIndexRegistry::instance().waitForIdle());
    // Publishes an invalid connection, so the next test starts with nothing published, as
    // startWithoutCatalogue checks with isValid().
    AppDatabases::instance().setCatalogueDb(QSqlDatabase());
}

// A catalogue modified today: a start-up that downloads nothing.
void TestCatalogueKeeper::prepare(const QVector<fixtures::Item> &catalogue)
{
    // The file is freshly written, so its modification time is now and counts as today's.
    QVERIFY(fixtures::writeCatalogue(file(), catalogue));
}

// No local file: the start must download exactly once, from the primary address, and publish the
// result.
void TestCatalogueKeeper::firstStartDownloadsOnce()
{
    m_server->setResponse(cataloguePath, 200, fixtures::catalogueBytes(fixtures::smallCatalogue()));
    CatalogueKeeper keeper;
    QSignalSpy started(&keeper, &CatalogueKeeper::downloadStarted);
    QSignalSpy finished(&keeper, &CatalogueKeeper::downloadFinished);
    const StartReport report = keeper.start();
    // An exact list: one request, no retry, and the mirror is not asked.
    QCOMPARE(m_server->requests(), QStringList{cataloguePath});
    QCOMPARE(report.outcome, StartReport::Ready);
    QVERIFY(report.failures.isEmpty());
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 1);
    QVERIFY(keeper.isReady());
    QCOMPARE(keeper.catalogueDate().date(), QDate::currentDate());
    // The published connection is expected to have the name "db".
    QCOMPARE(AppDatabases::instance().catalogueDb().connectionName(), QStringLiteral("db"));
    QCOMPARE(publishedProducts(), 4);
    QVERIFY(!keeper.integrityDue()); // the download checked it
}

void TestCatalogueKeeper::startWithoutCatalogue_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("reason");
    // "server" is a marker meaning the addresses from init are kept; with nothing scripted, the
    // primary answers 404 to both attempts.
    QTest::newRow("the server has no catalogue") << "server" << 2 << "сервер ответил ошибкой 404";
    // No request reaches the server in this row, yet the report still holds two failures, the last
    // one carrying this reason.
    QTest::newRow("no supplier set") << "http://catalogue.supplier.invalid/uploads/opt/db.sqlite" << 0
                                     << "адрес каталога поставщика не задан";
}

// Two attempts, then nothing is published; the report carries both reasons for one message.
void TestCatalogueKeeper::startWithoutCatalogue()
{
    QFETCH(QString, address);
    QFETCH(int, requests);
    QFETCH(QString, reason);
    if (address != QLatin1String("server"))
        fixtures::writeSupplier(m_dir->path(), {{"catalogue_url", address}});
    CatalogueKeeper keeper;
    const StartReport report = keeper.start();
    // Counts requests to the primary path only: 2 in the server row, 0 in the other.
    QCOMPARE(m_server->requestCount(cataloguePath), requests);
    QCOMPARE(report.outcome, StartReport::NoCatalogue);
    // Both rows record two attempts; only the last failure's outcome and reason are compared.
    QCOMPARE(report.failures.size(), 2);
    QCOMPARE(report.failures.last().outcome, DownloadResult::Failed);
    QCOMPARE(report.failures.last().reason, reason);
    QVERIFY(!keeper.isReady());
    QVERIFY(!AppDatabases::instance().catalogueDb().isValid());
}

void TestCatalogueKeeper::emptyCatalogueIsReplaced()
{
    // A zero-byte file exists where the catalogue belongs, so the start has a file that holds no
    // catalogue.
    QFile empty(file());
    QVERIFY(empty.open(QIODevice::WriteOnly | QIODevice::Truncate));
    empty.close();
    m_server->setResponse(cataloguePath, 200, fixtures::catalogueBytes(fixtures::smallCatalogue()));
    CatalogueKeeper keeper;
    // The size is read again after the download, so success is not reported as failure.
    QCOMPARE(keeper.start().outcome, StartReport::Ready);
    // One request to the primary: the empty file is fetched again from there, not from the mirror.
    QCOMPARE(m_server->requests(), QStringList{cataloguePath});
    QCOMPARE(publishedProducts(), 4);
}

void TestCatalogueKeeper::staleCatalogueComesFromTheMirror()
{
    prepare({product("old", "", "Старый товар", 1, 1)});
    // 23:59 yesterday is stale by calendar date, not by age: a test run at 00:01 sees a file two
    // minutes old that must still be refreshed.
    setFileTime(file(), QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59)));
    // Only the mirror is scripted; the exact request list below shows that a stale refresh asks
    // the mirror and never the primary.
    m_server->setResponse(mirrorPath, 200, fixtures::catalogueBytes(fixtures::smallCatalogue()));
    CatalogueKeeper keeper;
    const StartReport report = keeper.start();
    QCOMPARE(m_server->requests(), QStringList{mirrorPath});
    QCOMPARE(report.outcome, StartReport::Ready);
    QVERIFY(report.failures.isEmpty());
    QCOMPARE(publishedProducts(), 4);
    QCOMPARE(keeper.catalogueDate().date(), QDate::currentDate());
}

// The next day the supplier's file is the same: one conditional request, "not modified", the
// file kept as it is; another start that day asks nothing.
void TestCatalogueKeeper::unchangedCatalogueIsAskedOnceADay()
{
    prepare({product("old", "", "Старый товар", 1, 1)});
    // Copies the local file's bytes so that the supplier serves exactly the same catalogue.
    const QByteArray bytes = [this] {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    CatalogueValidators validators;
    // The saved ETag has a -gzip suffix while the server's is plain and it offers gzip; the test
    // still requires a 304 answer.
    validators.etag = "\"v1-gzip\"";
    validators.lastModified = "Sat, 12 Dec 2026 06:00:00 GMT";
    // The validators are saved in a note file whose path is derived from the catalogue's path.
    QVERIFY(validators.write(CatalogueValidators::notePath(file())));
    // Noon yesterday makes the file stale, which is what triggers the conditional request.
    const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(12, 0));
    setFileTime(file(), yesterday);
    ScriptedHttpServer::Response supplier;
    supplier.body = bytes;
    supplier.staticFile = true;
    supplier.etag = "\"v1\"";
    supplier.lastModified = validators.lastModified;
    supplier.offerGzip = true;
    m_server->setResponse(mirrorPath, supplier);
    {
        CatalogueKeeper keeper;
        const StartReport report = keeper.start();
        QCOMPARE(m_server->requests(), QStringList{mirrorPath});
        QCOMPARE(m_server->requestDetails().first().status, 304);
        QVERIFY(report.failures.isEmpty());
        // After a 304 the date stays yesterday's: the keeper does not mark the file as fresh by
        // touching its time.
        QCOMPARE(keeper.catalogueDate(), yesterday);
    }
    // The file time is still yesterday, so the "asked today" state of the second start cannot come
    // from the file time.
    QCOMPARE(QFileInfo(file()).lastModified(), yesterday);
    CatalogueKeeper again;
    again.start();
    // Still one request in total: the second start the same day sends nothing.
    QCOMPARE(m_server->requests().size(), 1);
}

void TestCatalogueKeeper::badDownloadsKeepTheOldFile_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    // All rows send text/html; only the first has status 200, so its failure must come from
    // checking the received content.
    QTest::newRow("HTML instead of the file") << 200 << QByteArray("<html><body>Технические работы</body></html>")
                                              << "полученный файл не является базой данных каталога";
    QTest::newRow("server error") << 500 << QByteArray("oops") << "сервер ответил ошибкой 500";
    QTest::newRow("not found") << 404 << QByteArray() << "сервер ответил ошибкой 404";
}

void TestCatalogueKeeper::badDownloadsKeepTheOldFile()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    prepare({product("old", "", "Старый товар", 1, 1)});
    const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(12, 0));
    setFileTime(file(), yesterday);
    // The file is stale, so the mirror is the source that gets asked.
    m_server->setResponse(mirrorPath, status, body, "text/html");

    CatalogueKeeper keeper;
    const StartReport report = keeper.start();
    // A single recorded failure, carrying the address that failed.
    QCOMPARE(report.failures.size(), 1);
    QCOMPARE(report.failures.first().outcome, DownloadResult::Failed);
    QCOMPARE(report.failures.first().reason, reason);
    QCOMPARE(report.failures.first().url, m_server->url(mirrorPath));
    // Read from the file itself: the failed download did not touch the old catalogue.
    QCOMPARE(fixtures::queryColumn(file(), "SELECT id FROM items"), QVariantList{"old"});
    // The time is kept as well, so the next start still sees the file as stale.
    QCOMPARE(QFileInfo(file()).lastModified(), yesterday);
    // The program goes on with the old catalogue.
    QCOMPARE(report.outcome, StartReport::Ready);
    QCOMPARE(keeper.catalogueDate(), yesterday);
    QCOMPARE(publishedProducts(), 1);
}

// A download after the start-up: the connection reads the new file, cleaned, with its date;
// a failure afterwards keeps the file and the open catalogue as they are.
void TestCatalogueKeeper::updateReopensAndCleans()
{
    // A fresh file: the start downloads nothing and the update below is the first download.
    prepare({product("old", "", "Старый товар", 1, 1)});
    CatalogueKeeper keeper;
    QCOMPARE(keeper.start().outcome, StartReport::Ready);
    QSignalSpy changed(&keeper, &CatalogueKeeper::catalogueChanged);
    m_server->setResponse(cataloguePath, 200,
                          fixtures::catalogueBytes(fixtures::smallCatalogue() << folder("E", "0", "Пусто")));
    const DownloadResult result = keeper.update();
    QCOMPARE(result.outcome, DownloadResult::Replaced);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(publishedProducts(), 4);
    // Counted in the file rather than through the connection, so this checks the cleaned file on
    // disk.
    QCOMPARE(fixtures::queryColumn(file(), "SELECT COUNT(*) FROM items WHERE id = 'E'"), QVariantList{0});
    QCOMPARE(keeper.catalogueDate().date(), QDate::currentDate());

    // A second update with HTML in place of a database, after a successful one.
    m_server->setResponse(cataloguePath, 200, "<html>not a database</html>", "text/html");
    const DownloadResult failed = keeper.update();
    QCOMPARE(failed.outcome, DownloadResult::Failed);
    QCOMPARE(failed.reason, QStringLiteral("полученный файл не является базой данных каталога"));
    // Besides the message for the user, the failure carries non-empty technical detail.
    QVERIFY(!failed.technical.isEmpty());
    // Still one: a failed update emits no catalogueChanged and the published catalogue still shows
    // 4 products.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(publishedProducts(), 4);
}

void TestCatalogueKeeper::updateReadsTheAddressEachTime()
{
    prepare(fixtures::smallCatalogue());
    CatalogueKeeper keeper;
    keeper.start();
    // The response is scripted before the settings move, so the keeper must read the new address
    // at update time, not at start-up.
    m_server->setResponse("/moved/db.sqlite", 200, fixtures::catalogueBytes({product("new", "", "Новый", 1, 1)}));
    fixtures::writeSupplier(m_dir->path(), {{"catalogue_url", m_server->url("/moved/db.sqlite").toString()}});
    QVERIFY(keeper.update().replaced());
    // Only the moved path is asked; the address read at start-up is not used.
    QCOMPARE(m_server->requests(), QStringList{"/moved/db.sqlite"});
    QCOMPARE(publishedProducts(), 1);
}

void TestCatalogueKeeper::cancelKeepsTheOldFile()
{
    prepare({product("old", "", "Старый товар", 1, 1)});
    CatalogueKeeper keeper;
    keeper.start();
    ScriptedHttpServer::Response stalling;
    // The server stops sending after 4096 bytes, so without a cancel the update would not finish.
    stalling.body = fixtures::catalogueBytes(manyProducts());
    stalling.fault = ScriptedHttpServer::Fault::StallAfter;
    stalling.faultBytes = 4096;
    m_server->setResponse(cataloguePath, stalling);
    // update() blocks until the download ends, yet progress signals arrive while it runs, so this
    // slot cancels from inside the download; keeper as context drops the connection with it.
    connect(&keeper, &CatalogueKeeper::downloadProgress, &keeper, [&keeper](qint64 received, qint64) {
        if (received >= 4096)
            keeper.cancelDownload();
    });
    const DownloadResult result = keeper.update();
    QCOMPARE(result.outcome, DownloadResult::Cancelled);
    QCOMPARE(result.reason, QStringLiteral("загрузка отменена"));
    // After the cancel nothing is left running.
    QVERIFY(!keeper.isDownloading());
    QCOMPARE(fixtures::queryColumn(file(), "SELECT id FROM items"), QVariantList{"old"});
    QCOMPARE(publishedProducts(), 1);

    // Cancelled at the first start, the download is not tried a second time.
    keeper.cancelDownload(); // nothing runs: no effect
    // A second directory with only the primary address set and no catalogue file, for a first
    // start that gets cancelled.
    TestAppDir fresh;
    fixtures::writeSupplier(fresh.path(), {{"catalogue_url", m_server->url(cataloguePath).toString()}});
    // Clears the earlier update's request, so the list below counts only this start.
    m_server->clearRequests();
    CatalogueKeeper first;
    connect(&first, &CatalogueKeeper::downloadProgress, &first, [&first](qint64 received, qint64) {
        if (received >= 4096)
            first.cancelDownload();
    });
    const StartReport report = first.start();
    // One request and one failure: a cancelled start is not retried, unlike the two attempts in
    // startWithoutCatalogue.
    QCOMPARE(m_server->requests(), QStringList{cataloguePath});
    QCOMPARE(report.outcome, StartReport::NoCatalogue);
    QCOMPARE(report.failures.size(), 1);
    QCOMPARE(report.failures.first().outcome, DownloadResult::Cancelled);
}

void TestCatalogueKeeper::downloadRebuildsTheIndex()
{
    prepare({product("old", "", "Старый болт", 1, 1)});
    // The registry is a singleton shared by every keeper, and indexes are looked up by file path.
    auto &indexes = catalogue::ProductIndexRegistry::instance();
    CatalogueKeeper keeper;
    keeper.start();
    // The picker's index of the catalogue is read in the background after start-up.
    QVERIFY(indexes.waitForIdle());
    // Kept to compare with the index built after the download.
    const auto before = indexes.indexFor(file());
    QVERIFY(before);

    m_server->setResponse(
        cataloguePath, 200,
        fixtures::catalogueBytes({product("nut", "", "Новая гайка", 1, 1), product("new", "", "Новый болт", 1, 1)}));
    QVERIFY(keeper.update().replaced());
    // Straight after the replace the old index for this path is gone, before the rebuild has run.
    QVERIFY(!indexes.indexFor(file()));
    QVERIFY(indexes.waitForIdle());
    const auto after = indexes.indexFor(file());
    QVERIFY(after);
    // A different index object, so the rebuild did not hand back the old one.
    QVERIFY(after != before);
}

void TestCatalogueKeeper::localFileThatIsNoCatalogue()
{
    QFile garbage(file());
    QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // HTML bytes in place of a database file.
    garbage.write("<html><body>не база данных</body></html>");
    garbage.close();
    m_server->setResponse(cataloguePath, 200,
                          fixtures::catalogueBytes(fixtures::smallCatalogue() << folder("99", "0", "Пусто")));
    CatalogueKeeper keeper;
    // Treated as a catalogue that cannot be opened: fetched again from the first server,
    // and the start-up goes on with the new file: clean-up, publishing.
    QCOMPARE(keeper.start().outcome, StartReport::Ready);
    QCOMPARE(m_server->requests(), QStringList{cataloguePath});
    QCOMPARE(fixtures::queryColumn(file(), "SELECT COUNT(*) FROM items"),
             QVariantList{fixtures::smallCatalogue().size()});
    QCOMPARE(publishedProducts(), 4);
}

void TestCatalogueKeeper::emptyFoldersAreCleanedOnce()
{
    // A holds B and B holds product p, so both stay; E holds nothing and must go.
    prepare({folder("A", "0", "Верх"), folder("B", "A", "Низ"), folder("E", "0", "Пусто"),
             product("p", "B", "Болт", 1, 1)});
    const QString folders = "SELECT id FROM items WHERE isfolder = 1 ORDER BY id";
    // A temporary keeper, started and destroyed in one statement; the file is then read directly.
    CatalogueKeeper().start();
    QCOMPARE(fixtures::queryColumn(file(), folders), (QVariantList{"A", "B"}));

    // A start on the file as the clean-up left it reads nothing through; a file changed
    // since then is cleaned again. The pause lets the file's modification time move on.
    QTest::qSleep(50);
    // queryColumn runs any statement; this inserts a folder F with no children under A.
    fixtures::queryColumn(file(), "INSERT INTO items (id, parentid, descr, isfolder) VALUES ('F', 'A', 'Новая', 1)");
    QCOMPARE(fixtures::queryColumn(file(), folders), (QVariantList{"A", "B", "F"}));
    CatalogueKeeper().start();
    QCOMPARE(fixtures::queryColumn(file(), folders), (QVariantList{"A", "B"}));
}

void TestCatalogueKeeper::staleCatalogueWithEmptyFolders_data()
{
    QTest::addColumn<int>("mirrorStatus");
    // A stale file with an empty folder; the mirror either replaces it or fails.
    QTest::newRow("the mirror has a fresh one") << 200;
    QTest::newRow("the mirror fails") << 404;
}

// The clean-up writes the file; the stale check and the date use its date from before.
void TestCatalogueKeeper::staleCatalogueWithEmptyFolders()
{
    QFETCH(int, mirrorStatus);
    prepare({folder("E", "0", "Пусто"), product("old", "", "Старый товар", 1, 1)});
    const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(12, 0));
    setFileTime(file(), yesterday);
    // The status is the row's value; on 404 the body is still sent but must not be used.
    m_server->setResponse(mirrorPath, mirrorStatus, fixtures::catalogueBytes(fixtures::smallCatalogue()));
    CatalogueKeeper keeper;
    keeper.start();
    // Only the mirror is asked, even when it fails.
    QCOMPARE(m_server->requests(), QStringList{mirrorPath});
    // With 404, the clean-up wrote the file today, yet the date is still yesterday's.
    QCOMPARE(keeper.catalogueDate().date(), mirrorStatus == 200 ? QDate::currentDate() : yesterday.date());
    // Whichever file is current has been cleaned.
    QCOMPARE(fixtures::queryColumn(file(), "SELECT COUNT(*) FROM items WHERE id = 'E'"), QVariantList{0});
}

void TestCatalogueKeeper::updateRepairsAfterUnusableStart()
{
    QFile garbage(file());
    QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 5000 bytes that are not a database; unlike localFileThatIsNoCatalogue, the download that
    // would replace them fails.
    garbage.write(QByteArray(5000, 'x'));
    garbage.close();
    CatalogueKeeper keeper; // the server answers 404 at start-up
    const StartReport report = keeper.start();
    // A local file that is not a catalogue plus a failed download gives Unusable, not NoCatalogue,
    // and nothing ready.
    QCOMPARE(report.outcome, StartReport::Unusable);
    QCOMPARE(report.failures.size(), 1);
    QVERIFY(!keeper.isReady());

    QSignalSpy changed(&keeper, &CatalogueKeeper::catalogueChanged);
    m_server->setResponse(cataloguePath, 200, fixtures::catalogueBytes(fixtures::smallCatalogue()));
    // An update after an unusable start publishes the catalogue, makes the keeper ready and emits
    // catalogueChanged once.
    QVERIFY(keeper.update().replaced());
    QVERIFY(keeper.isReady());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(publishedProducts(), 4);
}

void TestCatalogueKeeper::lockedCatalogueIsNotReplaced()
{
    prepare(fixtures::smallCatalogue());
    setFileTime(file(), QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0)));
    // Both addresses would succeed and the file is stale, so a request is kept from reaching the
    // server only by the lock.
    m_server->setResponse(cataloguePath, 200, fixtures::catalogueBytes({product("new", "", "Новый", 1, 1)}));
    m_server->setResponse(mirrorPath, 200, fixtures::catalogueBytes({product("new", "", "Новый", 1, 1)}));
    QFile bytes(file());
    QVERIFY(bytes.open(QIODevice::ReadOnly));
    // The bytes are read before the lock, to show afterwards that nothing wrote to the file.
    const QByteArray before = bytes.readAll();
    bytes.close();
    {
        // The lock is released at the end of this scope, before the bytes are read again.
        fixtures::ExclusiveLock lock(file());
        QVERIFY(lock.isHeld());
        CatalogueKeeper keeper; // waits for the driver's busy time-out
        const StartReport report = keeper.start();
        QCOMPARE(report.outcome, StartReport::Busy);
        QVERIFY(!report.technical.isEmpty());
        // No request at all: a busy file is not replaced.
        QCOMPARE(m_server->requests(), QStringList());
        QVERIFY(keeper.isReady()); // used as it is
    }
    QVERIFY(bytes.open(QIODevice::ReadOnly));
    QCOMPARE(bytes.readAll(), before);
}

void TestCatalogueKeeper::damagedCatalogueIsRepaired()
{
    prepare(manyProducts());
    // Corrupts page 3 of the file made from 3000 products.
    QVERIFY(fixtures::damagePage(file(), 3));
    m_server->setResponse(cataloguePath, 200, fixtures::catalogueBytes(fixtures::smallCatalogue()));
    CatalogueKeeper keeper;
    QCOMPARE(keeper.start().outcome, StartReport::Ready); // the schema reads: the check is deferred
    // The start leaves the full check pending instead of reading the whole file.
    QVERIFY(keeper.integrityDue());
    const CatalogueCheck check = keeper.checkIntegrity();
    QCOMPARE(check.status, CatalogueCheck::Unusable);
    // Running the check clears the pending flag, whatever it finds.
    QVERIFY(!keeper.integrityDue());
    // Repair downloads from the primary address, not the mirror.
    QVERIFY(keeper.repair().replaced());
    QCOMPARE(m_server->requests(), QStringList{cataloguePath});
    QCOMPARE(publishedProducts(), 4);
}

// A catalogue that passed once is not read through again at the next starts while it stays
// the same file; one written behind the program's back, size and time kept, is.
void TestCatalogueKeeper::verifiedCatalogueIsNotCheckedAgain()
{
    prepare(manyProducts());
    {
        CatalogueKeeper keeper;
        keeper.start();
        QVERIFY(keeper.integrityDue());
        // The first keeper runs the full check; it passes.
        QCOMPARE(keeper.checkIntegrity().status, CatalogueCheck::Usable);
    }
    {
        CatalogueKeeper again;
        again.start();
        // A new keeper on the same unchanged file has no check pending.
        QVERIFY(!again.integrityDue());
        // Held by another program now: a check that ran would find the file busy.
        fixtures::ExclusiveLock lock(file());
        QVERIFY(lock.isHeld());
        // With the file locked, Usable can only come from the earlier pass, not from reading the
        // file again.
        QCOMPARE(again.checkIntegrity().status, CatalogueCheck::Usable);
    }
    const QDateTime modified = QFileInfo(file()).lastModified();
    QVERIFY(fixtures::damagePage(file(), 3));
    // The time is restored after the damage; the existing comment notes that the size is kept too.
    setFileTime(file(), modified);
    CatalogueKeeper damaged;
    damaged.start();
    // A check is due again, so the keeper does not recognise a verified file by its size and time
    // alone.
    QVERIFY(damaged.integrityDue());
    QCOMPARE(damaged.checkIntegrity().status, CatalogueCheck::Unusable);
}

void TestCatalogueKeeper::progressText_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");
    // 1 MB is 1048576 bytes; 12.3 MB is 12897484 bytes after truncation, shown as 12,3.
    const qint64 mb = 1024 * 1024;
    QTest::newRow("known total") << qint64(12.3 * mb) << qint64(45.6 * mb) << "Загрузка каталога: 12,3 из 45,6 МБ";
    // 1572864 bytes is exactly 1,5 MB; a total of -1 means unknown, so only the received amount is
    // shown.
    QTest::newRow("unknown total") << qint64(3 * mb / 2) << qint64(-1) << "Загрузка каталога: 1,5 МБ";
    // Under a megabyte sizes are whole kilobytes, rounded: 9000/1024 ≈ 8.79 shows as 9, and
    // 45000/1024 ≈ 43.95 as 44.
    QTest::newRow("under a megabyte") << qint64(9000) << qint64(45000) << "Загрузка каталога: 9 из 44 КБ";
    QTest::newRow("nothing yet") << qint64(0) << qint64(-1) << "Загрузка каталога: 0 КБ";
}

void TestCatalogueKeeper::progressText()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    // An explicit Russian locale fixes the decimal comma and the unit names whatever the machine's
    // own locale is.
    QCOMPARE(CatalogueKeeper::progressText(received, total, QLocale(QLocale::Russian, QLocale::Russia)), text);
}

// QTEST_MAIN creates the application object that event loops, signal spies and the network need.
QTEST_MAIN(TestCatalogueKeeper)
#include "tst_cataloguekeeper.moc"
