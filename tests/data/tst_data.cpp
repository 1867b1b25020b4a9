// The data layer: empty-folder clean-up, catalogue download and replacement,
// staleness, orders schema, application directory.
#include "data/appdir.h"
#include "data/cataloguecheck.h"
#include "data/catalogueclean.h"
#include "data/cataloguedownload.h"
#include "data/ordersschema.h"
#include "support/fixtures.h"
#include "support/scriptedhttpserver.h"
#include "support/testappdir.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>

#include <cstdio>

using fixtures::folder;
using fixtures::product;

namespace
{

// Returns an empty array when the file cannot be opened, so a missing target compares equal to an
// empty body instead of aborting the test. The tests use it to compare whole files byte for byte.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Only plain files that match the temporary-download patterns are listed. Every download test
// expects an empty list at its end, whether the attempt was accepted or refused.
QStringList leftovers(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.part"), QStringLiteral("*.partial*")}, QDir::Files);
}

// The catalogue as a static web server serves it: validators, gzip when asked, ranges.
ScriptedHttpServer::Response staticFile(const QByteArray &body, const QByteArray &etag, bool gzip = true)
{
    // The fixed Last-Modified text is the value the conditional and resumed tests later expect to
    // see sent back in If-Modified-Since and If-Range.
    ScriptedHttpServer::Response response;
    response.body = body;
    response.staticFile = true;
    response.etag = etag;
    response.lastModified = "Sat, 12 Dec 2026 06:00:00 GMT";
    response.offerGzip = gzip;
    return response;
}

// A catalogue large enough that half of it is a real cut, and compressible as the real one is.
QByteArray largeCatalogue(const QString &nameSuffix = QString())
{
    // The names repeat a lot, so the file compresses well; the gzip check in
    // unchangedCatalogueCostsOneSmallRequest needs fewer than a third of the bytes on the wire. A
    // non-empty suffix changes every name, so the result differs from the plain catalogue both in
    // its bytes and in its compressed form.
    QVector<fixtures::Item> items;
    for (int i = 0; i < 2000; ++i)
        items << product(QString::number(1000 + i), "",
                         QStringLiteral("Болт М%1 оцинкованный%2").arg(i).arg(nameSuffix), 10 + i, i % 7);
    return fixtures::catalogueBytes(items);
}

} // namespace

// Each private slot is one Qt Test case. A slot with a matching _data slot runs once per row that
// the _data slot adds.
class TestData : public QObject
{
    Q_OBJECT

private slots:
    void emptyFolders_data();
    void emptyFolders();
    void download_data();
    void download();
    void replacementRefused();
    void downloadIntoMissingDirectory();
    void downloadWithoutConnection();
    void unchangedCatalogueCostsOneSmallRequest();
    void resumedTransfer_data();
    void resumedTransfer();
    void cutTransferSurvivesAServerError();
    void catalogueCheck();
    void catalogueNotes();
    void stale_data();
    void stale();
    void ordersSchemaKeepsExistingTables();
    void appDirFollowsZakazHome();
};

// The second argument of folder and product is the parent id, as the expected results show.
// Expected ids are listed in id order because the check below sorts them with ORDER BY id.
void TestData::emptyFolders_data()
{
    QTest::addColumn<QVector<fixtures::Item>>("items");
    QTest::addColumn<QStringList>("remainingFolders");

    QTest::newRow("folder holding only a folder with products stays")
        << QVector<fixtures::Item>{folder("A", "0", "Верх"), folder("B", "A", "Низ"), product("p1", "B", "Болт", 1, 1)}
        << QStringList{"A", "B"};
    QTest::newRow("folders without products anywhere below go")
        << QVector<fixtures::Item>{folder("A", "0", "Пусто"), folder("B", "A", "Тоже пусто"),
                                   folder("C", "0", "Товары"), product("p1", "C", "Гайка", 1, 1)}
        << QStringList{"C"};
    // Folder 5 hangs below folder 4 but holds nothing, so it alone goes. Folders 1 to 4 stay
    // because the product under 4 keeps each of its ancestors.
    QTest::newRow("deep chain with a product at the bottom")
        << QVector<fixtures::Item>{folder("1", "0", "1"),
                                   folder("2", "1", "2"),
                                   folder("3", "2", "3"),
                                   folder("4", "3", "4"),
                                   product("p", "4", "Шуруп", 1, 1),
                                   folder("5", "4", "5")}
        << QStringList{"1", "2", "3", "4"};
    // X and Y are each other's parent, and Z is its own. The product in X keeps X and, through the
    // parent link, Y as well; Z holds nothing and goes. The row passes only if the clean-up ends
    // despite the cycles.
    QTest::newRow("duplicate ids forming a cycle end")
        << QVector<fixtures::Item>{folder("X", "Y", "Икс"), folder("Y", "X", "Игрек"), folder("Z", "Z", "Сам в себе"),
                                   product("p", "X", "Саморез", 1, 1)}
        << QStringList{"X", "Y"};
    // A product with an empty parent sits at the top level, so it keeps no folder, and the empty
    // folder A is removed.
    QTest::newRow("top-level products keep nothing")
        << QVector<fixtures::Item>{folder("A", "0", "Пусто"), product("p", "", "Каталог", 1, 1)} << QStringList{};
}

void TestData::emptyFolders()
{
    QFETCH(QVector<fixtures::Item>, items);
    QFETCH(QStringList, remainingFolders);
    TestAppDir dir;
    const QString path = dir.filePath("db.sqlite");
    QVERIFY(fixtures::writeCatalogue(path, items));

    {
        // The connection is opened inside its own block so that the QSqlDatabase handle is
        // destroyed before removeDatabase. Qt warns when a connection that is still referenced is
        // removed.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "clean");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QString error;
        // A negative return means failure, with the text in error. Any count of zero or more
        // passes here; the rows check what is left, not how much was removed.
        QVERIFY2(deleteEmptyFolders(db, &error) >= 0, qPrintable(error));
        db.close();
    }
    QSqlDatabase::removeDatabase("clean");

    // The folders are read back from the file by its path after the cleaning connection has
    // closed. The result is what was written to disk.
    QStringList folders;
    for (const QVariant &id : fixtures::queryColumn(path, "SELECT id FROM items WHERE isfolder = 1 ORDER BY id"))
        folders << id.toString();
    QCOMPARE(folders, remainingFolders);
    // Products are never touched.
    QCOMPARE(fixtures::queryColumn(path, "SELECT COUNT(*) FROM items WHERE isfolder = 0").value(0).toInt(),
             int(std::count_if(items.begin(), items.end(), [](const fixtures::Item &i) { return i.isfolder == 0; })));
}

void TestData::download_data()
{
    QTest::addColumn<ScriptedHttpServer::Response>("response");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("reason"); // told to the customer, in Russian

    const QByteArray good = fixtures::catalogueBytes(fixtures::smallCatalogue());
    // Builds a real SQLite file whose only table is goods. It passes as a database but has no
    // items table. The temporary directory is deleted when the lambda returns, which is after
    // readAll has copied the bytes.
    const QByteArray withoutItems = [] {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("other.sqlite");
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
        db.setDatabaseName(path);
        db.open();
        QSqlQuery(db).exec("CREATE TABLE goods (id)");
        db.close();
        // Dropping the last handle before removeDatabase avoids Qt's warning about removing a
        // connection that is still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("other");
        return readAll(path);
    }();

    // A plain answer with a status and a body. An optional fault cuts or stalls the transfer after
    // faultBytes bytes.
    auto response = [](int status, const QByteArray &body,
                       ScriptedHttpServer::Fault fault = ScriptedHttpServer::Fault::None, qint64 faultBytes = 0) {
        ScriptedHttpServer::Response r;
        r.status = status;
        r.body = body;
        r.fault = fault;
        r.faultBytes = faultBytes;
        return r;
    };

    QTest::newRow("a catalogue") << response(200, good) << true << QString();
    QTest::newRow("an HTML page with status 200") << response(200, "<html><body>Сайт на обслуживании</body></html>")
                                                  << false << "полученный файл не является базой данных каталога";
    // The expected reasons show that an empty body is refused as a database without a products
    // table, not as a file that is no database at all.
    QTest::newRow("an empty body") << response(200, QByteArray()) << false
                                   << "в полученной базе данных нет таблицы товаров";
    QTest::newRow("SQLite without table items")
        << response(200, withoutItems) << false << "в полученной базе данных нет таблицы товаров";
    QTest::newRow("not found") << response(404, "<html>404</html>") << false << "сервер ответил ошибкой 404";
    // The body is a valid catalogue, yet the 500 status alone makes the row fail, with the status
    // in the reason.
    QTest::newRow("server error") << response(500, good) << false << "сервер ответил ошибкой 500";
    // The connection closes after half the catalogue. The partial file must be refused and the old
    // target kept.
    QTest::newRow("truncated") << response(200, good, ScriptedHttpServer::Fault::TruncateAfter, good.size() / 2)
                               << false << "передача оборвалась, файл получен не полностью";
    // After 100 bytes the server sends nothing more. The stall timeout set in download() ends the
    // attempt with the stall reason.
    QTest::newRow("stalled") << response(200, good, ScriptedHttpServer::Fault::StallAfter, 100) << false
                             << "сервер перестал передавать данные";
}

void TestData::download()
{
    QFETCH(ScriptedHttpServer::Response, response);
    QFETCH(bool, accepted);
    QFETCH(QString, reason);

    TestAppDir dir;
    ScriptedHttpServer server;
    QVERIFY(server.start());
    server.setResponse("/uploads/opt/db.sqlite", response);

    const QString target = dir.filePath("db.sqlite");
    // A known old catalogue is put in place first, so a refused download can be detected: the
    // target's bytes stay unchanged.
    QVERIFY(fixtures::writeCatalogue(target, {product("old", "", "Старый товар", 1, 1)}));
    const QByteArray before = readAll(target);

    CatalogueDownload download(server.url("/uploads/opt/db.sqlite"), dir.path());
    // A short stall timeout keeps the stalled row from waiting long.
    download.setStallTimeout(500);
    // Because of &&, replaceTarget runs only after a successful fetch, and either step failing
    // gives false.
    const bool ok = download.fetch() && download.replaceTarget();
    QCOMPARE(ok, accepted);
    if (accepted) {
        // Accepted means the target now holds exactly the bytes the server sent, and no error text
        // is left.
        QCOMPARE(readAll(target), response.body);
        QVERIFY(download.errorString().isEmpty());
    } else {
        // Refused means the old file is untouched, some error text exists, and the customer-facing
        // reason matches the row.
        QCOMPARE(readAll(target), before);
        QVERIFY(!download.errorString().isEmpty());
        QCOMPARE(download.reason(), reason);
    }
    QCOMPARE(leftovers(dir.path()), QStringList());
}

// The new file cannot take the old one's place (here a directory holds it): the reason says so.
void TestData::replacementRefused()
{
    TestAppDir dir;
    ScriptedHttpServer server;
    QVERIFY(server.start());
    server.setResponse("/uploads/opt/db.sqlite", 200, fixtures::catalogueBytes(fixtures::smallCatalogue()));
    // A directory named db.sqlite, with a subdirectory inside it, stands where the downloaded file
    // must go. The fetch itself still succeeds.
    QVERIFY(QDir(dir.path()).mkpath("db.sqlite/kept"));
    CatalogueDownload download(server.url("/uploads/opt/db.sqlite"), dir.path());
    QVERIFY(download.fetch());
    QVERIFY(!download.replaceTarget());
    QCOMPARE(download.reason(), QStringLiteral("файл базы данных занят другой программой или защищён от записи"));
    // The directory and its content survive the refused replacement, and the downloaded file is
    // still cleaned up.
    QVERIFY(QFileInfo(dir.filePath("db.sqlite/kept")).isDir());
    QCOMPARE(leftovers(dir.path()), QStringList());
}

void TestData::downloadIntoMissingDirectory()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    server.setResponse("/uploads/opt/db.sqlite", 200, fixtures::catalogueBytes(fixtures::smallCatalogue()));
    QTemporaryDir dir;
    // The working directory does not exist, so no temporary file can be created. A request count
    // of zero shows the fetch stops before any request is sent.
    CatalogueDownload download(server.url("/uploads/opt/db.sqlite"), dir.filePath("missing"));
    QVERIFY(!download.fetch());
    QVERIFY(download.errorString().contains(QStringLiteral("временный файл")));
    QCOMPARE(server.requestCount("/uploads/opt/db.sqlite"), 0);
}

void TestData::downloadWithoutConnection()
{
    TestAppDir dir;
    quint16 closedPort = 0;
    {
        // The probe closes its port when it leaves the block. A connection attempt to that port is
        // then normally refused, which gives the no-connection reason without depending on the
        // network.
        QTcpServer probe; // a port that was free a moment ago and is closed now
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    CatalogueDownload refused(QUrl(QStringLiteral("http://127.0.0.1:%1/uploads/opt/db.sqlite").arg(closedPort)),
                              dir.path());
    QVERIFY(!refused.fetch());
    QCOMPARE(refused.reason(), QStringLiteral("нет связи с сервером"));
    QVERIFY(!refused.errorString().isEmpty()); // the toolkit's own text stays for the debug line

    CatalogueDownload unset(QUrl(), dir.path()); // an empty address in the settings
    QVERIFY(!unset.fetch());
    QCOMPARE(unset.reason(), QStringLiteral("адрес сервера в настройках неверен"));

    // A disk that is full refuses the bytes: /dev/full does so on every write.
    QFile full(QStringLiteral("/dev/full"));
    // Unbuffered makes write reach the device at once and return -1. With buffering, the write
    // would succeed into the buffer and the failure would only show later.
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QCOMPARE(full.write("catalogue"), qint64(-1));
    // fileWriteReason turns the file's error state into the customer's reason; the device-full
    // case gives the no-space text.
    QCOMPARE(fileWriteReason(full), QStringLiteral("на диске нет свободного места"));
}

// The server's validators go with the next request; "not modified" keeps the file, counts
// as today's and costs one small exchange; a changed file still downloads.
void TestData::unchangedCatalogueCostsOneSmallRequest()
{
    TestAppDir dir;
    ScriptedHttpServer server;
    QVERIFY(server.start());
    const QString path = "/uploads/opt/db.sqlite";
    const QByteArray first = largeCatalogue();
    // The first answer carries the tag v1, the fixed date and gzip.
    server.setResponse(path, staticFile(first, "\"v1\""));
    const QString target = dir.filePath("db.sqlite");

    QVector<QPair<qint64, qint64>> progress;
    CatalogueDownload download(server.url(path), dir.path());
    // Every (received, total) pair reported during the transfer is recorded, in order.
    download.setProgressHandler([&](qint64 received, qint64 total) { progress << qMakePair(received, total); });
    QVERIFY2(download.fetch() && download.replaceTarget(), qPrintable(download.errorString()));
    QCOMPARE(download.outcome(), CatalogueDownload::Outcome::Downloaded);
    QCOMPARE(readAll(target), first);
    // It travelled compressed, and the progress counts the compressed bytes to the end.
    const ScriptedHttpServer::Request whole = server.requestDetails().last();
    // If the transfer is less than a third of the file's size, the body must have travelled
    // compressed.
    QVERIFY(whole.bodyBytes * 3 < first.size());
    QVERIFY(!progress.isEmpty());
    // The last progress pair equals the compressed byte count on both sides. Progress is measured
    // in bytes on the wire, not in bytes of the file.
    QCOMPARE(progress.last(), qMakePair(whole.bodyBytes, whole.bodyBytes));
    // With no stored validators yet, the first request is not conditional.
    QVERIFY(!whole.headers.contains("if-none-match"));

    // The next day: one conditional request, answered "not modified".
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Moving the modification time back a day makes the file stale, so the next step works
        // like a daily check.
        QVERIFY(file.setFileTime(yesterday, QFileDevice::FileModificationTime));
    }
    QVERIFY(isCatalogueStale(target, QDate::currentDate()));
    // Clearing the log means the count of one below covers only the conditional check.
    server.clearRequests();
    CatalogueDownload check(server.url(path), dir.path());
    QVERIFY2(check.fetch() && check.replaceTarget(), qPrintable(check.errorString()));
    QCOMPARE(check.outcome(), CatalogueDownload::Outcome::NotModified);
    QCOMPARE(server.requestDetails().size(), 1);
    const ScriptedHttpServer::Request asked = server.requestDetails().first();
    // The tag sent back is the one the compressed answer carried, v1-gzip, not the v1 set on the
    // response. The date is sent back unchanged.
    QCOMPARE(asked.headers.value("if-none-match"), QByteArray("\"v1-gzip\""));
    QCOMPARE(asked.headers.value("if-modified-since"), QByteArray("Sat, 12 Dec 2026 06:00:00 GMT"));
    QCOMPARE(asked.status, 304);
    // Request and reply together stay under 1024 bytes, far below the catalogue's size.
    QVERIFY2(asked.totalBytes < 1024, qPrintable(QString::number(asked.totalBytes)));
    QCOMPARE(readAll(target), first);
    QCOMPARE(QFileInfo(target).lastModified().date(), yesterday.date()); // the file itself is left alone
    QVERIFY(!isCatalogueStale(target, QDate::currentDate()));            // but counts as today's
    // The not-modified answer counts for today only; by tomorrow's date the file is stale again.
    QVERIFY(isCatalogueStale(target, QDate::currentDate().addDays(1)));
    QCOMPARE(leftovers(dir.path()), QStringList());

    // Without validators (a broken working file) the server sends the whole file.
    server.clearRequests();
    CatalogueDownload unconditional(server.url(path), dir.path());
    // Turning off conditional requests makes the download ignore stored validators. The server
    // must then send the whole file with status 200.
    unconditional.setConditional(false);
    // Only fetch is called, so the target and its notes still belong to the first download when
    // the changed catalogue is tested next.
    QVERIFY(unconditional.fetch());
    QCOMPARE(unconditional.outcome(), CatalogueDownload::Outcome::Downloaded);
    QVERIFY(!server.requestDetails().first().headers.contains("if-none-match"));

    // The supplier publishes a new file: it downloads, and its own validators are kept.
    const QByteArray second = largeCatalogue(" новый");
    server.setResponse(path, staticFile(second, "\"v2\""));
    CatalogueDownload changed(server.url(path), dir.path());
    // The stored tag no longer matches v2, so this conditional request gets the whole new file.
    QVERIFY(changed.fetch() && changed.replaceTarget());
    QCOMPARE(changed.outcome(), CatalogueDownload::Outcome::Downloaded);
    QCOMPARE(readAll(target), second);
    // After replacement, the note beside the target holds the new answer's tag, again in its
    // compressed form.
    QCOMPARE(CatalogueValidators::read(CatalogueValidators::notePath(target)).etag, QByteArray("\"v2-gzip\""));
}

void TestData::resumedTransfer_data()
{
    QTest::addColumn<bool>("gzip");
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("etagThen"); // the file's tag at the second attempt
    QTest::addColumn<bool>("ranges");         // the server answers Range
    QTest::addColumn<bool>("keptAside");      // the cut part waits for the next attempt
    QTest::addColumn<QByteArray>("ifRange");  // sent with the second attempt; empty: no Range at all
    QTest::addColumn<bool>("continued");
    QTest::addColumn<bool>("shrunk"); // the file is shorter now than the part kept (same tag, 416)

    const QByteArray date = "Sat, 12 Dec 2026 06:00:00 GMT";
    const QByteArray a = "\"a\"";
    const QByteArray aGzip = "\"a-gzip\"";
    // Strong tag and the same file: the cut part is kept, the rest is requested with If-Range set
    // to the compressed tag, and the reply is 206.
    QTest::newRow("compressed, same file") << true << a << a << true << true << aGzip << true << false;
    // Without a tag, If-Range falls back to the Last-Modified date, and the transfer still
    // continues.
    QTest::newRow("plain, date only") << false << QByteArray() << QByteArray() << true << true << date << true << false;
    // The tag changed between attempts. Range is asked with the old tag, but the server sends the
    // new file whole with status 200.
    QTest::newRow("file changed meanwhile")
        << true << a << QByteArray("\"b\"") << true << true << aGzip << false << false;
    // The server ignores Range and answers 200 with the whole file, which replaces the kept part.
    QTest::newRow("server without ranges") << true << a << a << false << true << aGzip << false << false;
    // Same tag but a shorter file. The kept part reaches past the new end, and after the server's
    // 416 the last request takes the whole file.
    QTest::newRow("range past the end") << true << a << a << true << true << aGzip << false << true;
    // A weak tag promises no identical bytes, and there is no date: nothing to continue from.
    QTest::newRow("weak tag only") << true << QByteArray("W/\"a\"") << QByteArray("W/\"a\"") << true << false
                                   << QByteArray() << false << false;
}

// A cut transfer keeps what arrived; the next attempt asks for the rest, or takes the whole
// file when the server cannot give it; only a whole, checked file replaces db.sqlite.
void TestData::resumedTransfer()
{
    QFETCH(bool, gzip);
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, etagThen);
    QFETCH(bool, ranges);
    QFETCH(bool, keptAside);
    QFETCH(QByteArray, ifRange);
    QFETCH(bool, continued);
    QFETCH(bool, shrunk);

    TestAppDir dir;
    ScriptedHttpServer server;
    QVERIFY(server.start());
    const QString path = "/uploads/opt/db.sqlite";
    const QString target = dir.filePath("db.sqlite");
    QVERIFY(fixtures::writeCatalogue(target, {product("old", "", "Старый товар", 1, 1)}));
    const QByteArray before = readAll(target);
    const QByteArray body = largeCatalogue();

    ScriptedHttpServer::Response cut = staticFile(body, etag, gzip);
    // With a weak tag, the date is removed too, so nothing is left that can vouch for identical
    // bytes.
    if (etag.startsWith("W/"))
        cut.lastModified.clear();
    // The cut is measured in bytes on the wire: half the compressed size when gzip is offered,
    // half the file otherwise.
    const qint64 sentWhole = gzip ? ScriptedHttpServer::gzip(body).size() : body.size();
    cut.fault = ScriptedHttpServer::Fault::TruncateAfter;
    cut.faultBytes = sentWhole / 2;
    server.setResponse(path, cut);
    CatalogueDownload first(server.url(path), dir.path());
    QVERIFY(!first.fetch());
    QCOMPARE(first.reason(), QStringLiteral("передача оборвалась, файл получен не полностью"));
    QCOMPARE(readAll(target), before);
    // The first attempt must fail without touching the target. The partial file exists only in the
    // rows that keep the cut part.
    QCOMPARE(QFileInfo::exists(CatalogueValidators::partialPath(target)), keptAside);

    const QByteArray bodyThen = shrunk             ? fixtures::catalogueBytes(fixtures::smallCatalogue())
                                : etagThen == etag ? body
                                                   : largeCatalogue(" новый");
    ScriptedHttpServer::Response whole = staticFile(bodyThen, etagThen, gzip);
    whole.ranges = ranges;
    // The second answer keeps the first answer's date, which is empty in the weak-tag row, so a
    // date-based If-Range matches when it is used.
    whole.lastModified = cut.lastModified;
    server.setResponse(path, whole);
    server.clearRequests();
    QVector<QPair<qint64, qint64>> progress;
    CatalogueDownload second(server.url(path), dir.path());
    second.setProgressHandler([&](qint64 received, qint64 total) { progress << qMakePair(received, total); });
    QVERIFY2(second.fetch() && second.replaceTarget(), qPrintable(second.errorString()));
    QCOMPARE(readAll(target), bodyThen);
    // The toolkit may still be repeating the cut request on its own: the answer used is the last.
    const ScriptedHttpServer::Request asked = server.requestDetails().last();
    QByteArrayList rangesAsked;
    // Collects the If-Range value of every request that carried Range. Exactly one such request,
    // with the row's value, is expected, or none when the row's ifRange is empty.
    for (const ScriptedHttpServer::Request &request : server.requestDetails()) {
        if (request.headers.contains("range"))
            rangesAsked << request.headers.value("if-range");
    }
    QCOMPARE(rangesAsked, ifRange.isEmpty() ? QByteArrayList() : QByteArrayList{ifRange});
    QCOMPARE(asked.status, continued ? 206 : 200);
    // resumedFrom reports the bytes reused from the first attempt: exactly the cut point when
    // continued, and 0 otherwise, even after a 416.
    QCOMPARE(second.resumedFrom(), continued ? cut.faultBytes : 0);
    // The progress counts the whole file, the part from before included.
    const qint64 sentThen = gzip ? ScriptedHttpServer::gzip(bodyThen).size() : bodyThen.size();
    QCOMPARE(progress.last(), qMakePair(sentThen, sentThen));
    if (continued)
        QVERIFY(progress.first().first >= cut.faultBytes);
    QCOMPARE(leftovers(dir.path()), QStringList());
}

// A server error between two attempts is no reason to throw away what arrived before.
void TestData::cutTransferSurvivesAServerError()
{
    TestAppDir dir;
    ScriptedHttpServer server;
    QVERIFY(server.start());
    const QString path = "/uploads/opt/db.sqlite";
    const QByteArray body = largeCatalogue();
    ScriptedHttpServer::Response cut = staticFile(body, "\"a\"", false);
    cut.fault = ScriptedHttpServer::Fault::StallAfter;
    // The plain transfer stalls after a third of the file. With a strong tag, that part is kept
    // for a later attempt.
    cut.faultBytes = body.size() / 3;
    server.setResponse(path, cut);
    CatalogueDownload download(server.url(path), dir.path());
    download.setStallTimeout(300);
    QVERIFY(!download.fetch());
    QCOMPARE(download.reason(), QStringLiteral("сервер перестал передавать данные"));

    // The same download object fetches again and gets a 500. The kept part must come through this
    // failure unchanged.
    server.setResponse(path, 500, "<html>Ошибка</html>", "text/html");
    QVERIFY(!download.fetch());
    QCOMPARE(download.reason(), QStringLiteral("сервер ответил ошибкой 500"));
    // The part file is still exactly the stalled length: the error answer neither replaced it nor
    // appended to it.
    QCOMPARE(QFileInfo(CatalogueValidators::partialPath(dir.filePath("db.sqlite"))).size(), cut.faultBytes);

    server.setResponse(path, staticFile(body, "\"a\"", false));
    QVERIFY(download.fetch() && download.replaceTarget());
    // The third fetch on the same object continues from the bytes kept before the error.
    QCOMPARE(download.resumedFrom(), cut.faultBytes);
    QCOMPARE(readAll(dir.filePath("db.sqlite")), body);
}

void TestData::catalogueCheck()
{
    TestAppDir dir;
    const QString path = dir.filePath("db.sqlite");
    QVector<fixtures::Item> items;
    // Three thousand long names make the file span many pages, so damaging page 3 below can leave
    // the schema page readable.
    for (int i = 0; i < 3000; ++i)
        items << product(QString::number(i), "", QStringLiteral("Товар с длинным названием номер %1").arg(i), 1, 1);
    QVERIFY(fixtures::writeCatalogue(path, items));

    fixtures::ScopedConnection connection(path);
    CatalogueCheck check = checkCatalogue(connection.db());
    QCOMPARE(check.status, CatalogueCheck::Usable);
    QVERIFY(check.integrityDue); // never verified
    // A passing full check is recorded, so the quick check that follows no longer asks for one.
    QCOMPARE(checkCatalogueIntegrity(connection.db()).status, CatalogueCheck::Usable);
    // Unchanged since it passed: no integrity check due.
    QVERIFY(!checkCatalogue(connection.db()).integrityDue);
    QVERIFY(!QFile::exists(dir.filePath("config.ini"))); // the note is not the customer's settings
    // Changed since (here only its time): due again.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Only the modification time changes, five seconds back, yet the stored note no longer
    // matches, so a full check is due again.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime));
    file.close();
    QVERIFY(checkCatalogue(connection.db()).integrityDue);

    QVERIFY(fixtures::damagePage(path, 3));
    fixtures::ScopedConnection damaged(path); // a connection without the pages cached before
    QCOMPARE(checkCatalogue(damaged.db()).status, CatalogueCheck::Usable); // the schema page is fine
    check = checkCatalogueIntegrity(damaged.db());
    // Only the full integrity check finds the damaged page, and its reason names a damaged file.
    QCOMPARE(check.status, CatalogueCheck::Unusable);
    QCOMPARE(check.reason, QStringLiteral("файл повреждён"));

    QVERIFY(fixtures::writeCatalogue(path, fixtures::smallCatalogue()));
    fixtures::ScopedConnection fresh(path);
    {
        // While another holder keeps the file exclusively locked, the check reports Busy instead
        // of Unusable. Once the lock is released, the same connection finds the file usable.
        fixtures::ExclusiveLock lock(path);
        QVERIFY(lock.isHeld());
        check = checkCatalogue(fresh.db()); // waits the driver's busy time-out, then gives up
        QCOMPARE(check.status, CatalogueCheck::Busy);
        QCOMPARE(check.reason, QStringLiteral("файл занят другой программой"));
    }
    QCOMPARE(checkCatalogue(fresh.db()).status, CatalogueCheck::Usable);

    // Forgetting the verification removes the .verified note next to the file.
    forgetVerifiedCatalogue(path);
    QVERIFY(!QFile::exists(path + ".verified"));
}

// The notes beside the file vouch for one state of it: a file put in its place with the same
// bytes and modification time is checked and cleaned again, and so, once, is the file of a
// note in the older form (size and time only).
void TestData::catalogueNotes()
{
    TestAppDir dir;
    const QString path = dir.filePath("db.sqlite");
    QVERIFY(fixtures::writeCatalogue(path, fixtures::smallCatalogue()));
    const qint64 size = QFileInfo(path).size();
    const QDateTime modified = QFileInfo(path).lastModified();
    for (const char *suffix : {".verified", ".cleaned"}) {
        QFile note(path + suffix);
        QVERIFY(note.open(QIODevice::WriteOnly));
        // Writes each note in the older form: size, a slash, then the modification time in
        // milliseconds, matching the current file exactly.
        note.write(QByteArray::number(size) + '/' + QByteArray::number(modified.toMSecsSinceEpoch()) + '\n');
    }
    fixtures::ScopedConnection connection(path);
    // A note in the older form vouches for nothing, so a check is due and the file does not count
    // as cleaned until the notes are rewritten.
    QVERIFY(checkCatalogue(connection.db()).integrityDue);
    QVERIFY(!isCleanedCatalogue(path));
    rememberVerifiedCatalogue(path);
    rememberCleanedCatalogue(path);
    QVERIFY(!checkCatalogue(connection.db()).integrityDue);
    QVERIFY(isCleanedCatalogue(path));

    const QString copy = dir.filePath("copy.sqlite");
    QVERIFY(QFile::copy(path, copy));
    {
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // std::rename replaces the existing file in one step, which QFile::rename refuses to do. Size
    // and modification time stay identical, yet the rewritten notes must no longer vouch for the
    // file.
    QCOMPARE(std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()), 0);
    QCOMPARE(QFileInfo(path).size(), size);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    QVERIFY(checkCatalogue(connection.db()).integrityDue);
    QVERIFY(!isCleanedCatalogue(path));
}

void TestData::stale_data()
{
    QTest::addColumn<QDateTime>("modified");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<bool>("stale");

    const QDate today(2026, 12, 13);
    // One minute before midnight still belongs to the previous day, so the file is stale just
    // after midnight.
    QTest::newRow("yesterday 23:59, now just after midnight")
        << QDateTime(today.addDays(-1), QTime(23, 59)) << today << true;
    QTest::newRow("today 00:00") << QDateTime(today, QTime(0, 0)) << today << false;
    // An invalid time stands for a missing file and is always stale.
    QTest::newRow("missing file") << QDateTime() << today << true;
    // A modification time on a later day than today does not count as stale.
    QTest::newRow("clock set back") << QDateTime(today.addDays(1), QTime(1, 0)) << today << false;
}

void TestData::stale()
{
    QFETCH(QDateTime, modified);
    QFETCH(QDate, today);
    QFETCH(bool, stale);
    QCOMPARE(isCatalogueStale(modified, today), stale);
}

void TestData::ordersSchemaKeepsExistingTables()
{
    TestAppDir dir;
    const QString path = dir.filePath("dbuser.sqlite");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "orders");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        // An installed file whose column names differ from ours stays as it is.
        QVERIFY(QSqlQuery(db).exec("CREATE TABLE orders_h (id INTEGER, date TEXT, status INTEGER, note TEXT)"));
        QVERIFY(QSqlQuery(db).exec("INSERT INTO orders_h VALUES (7, '2026-01-02', 0, 'x')"));
        QString error;
        QVERIFY2(ensureOrdersSchema(db, &error), qPrintable(error));
        QVERIFY2(ensureOrdersSchema(db, &error), qPrintable(error)); // twice is harmless
        db.close();
    }
    QSqlDatabase::removeDatabase("orders");
    // The existing table keeps its own columns and its row. ensureOrdersSchema creates only what
    // is absent: an empty orders_t and its parentid index.
    QCOMPARE(fixtures::queryColumn(path, "SELECT note FROM orders_h WHERE id = 7"), QVariantList{"x"});
    QCOMPARE(fixtures::queryColumn(path, "SELECT COUNT(*) FROM orders_t"), QVariantList{0});
    QCOMPARE(
        fixtures::queryColumn(path, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'orders_t'"),
        QVariantList{"orders_t_parentid"});
}

void TestData::appDirFollowsZakazHome()
{
    {
        TestAppDir dir;
        // While the test directory exists, appDir returns its absolute path, and appFilePath joins
        // names onto it with a slash.
        QCOMPARE(zakaz::appDir(), QDir(dir.path()).absolutePath());
        QCOMPARE(zakaz::appFilePath("config.ini"), QDir(dir.path()).absolutePath() + "/config.ini");
    }
    // A ZAKAZ_HOME that names a missing directory is ignored, and appDir falls back to the
    // executable's directory.
    qputenv("ZAKAZ_HOME", "/nonexistent/zakaz");
    QCOMPARE(zakaz::appDir(), QCoreApplication::applicationDirPath());
    // The variable is removed so nothing later in the process sees it.
    qunsetenv("ZAKAZ_HOME");
}

// The test runs under QCoreApplication with no GUI, which is enough for the data layer.
QTEST_GUILESS_MAIN(TestData)
#include "tst_data.moc"
