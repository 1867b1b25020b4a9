// The order upload against a real FTP server (pyftpdlib, ftp_server.py beside this file),
// and the dispatch file name.
#include "ftpserver.h"
#include "orders/orderupload.h"
#include "support/testappdir.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace
{

using ftptest::FtpServer;
using ftptest::Password;
using ftptest::readFile;

// Filled by recordMessage during each test function; cleanup scans it for the password, and
// arrivesWhole looks for the logged address in it.
QStringList g_messages;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

// The fixed seed makes the content reproducible, while random bytes keep a truncated or reordered
// transfer from matching by chance.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(seed);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Returns an empty string when the directory or file cannot be written in full, so callers check
// isEmpty.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

class TestOrderUpload : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void arrivesWhole();
    void failureReported_data();
    void failureReported();
    void severalInFlight();
    void deletedWhileRunning();
    void unreadableFile();
    void dispatchFileNameSkipsTaken();
};

void TestOrderUpload::init()
{
    g_messages.clear();
    // Every line is recorded, the quiet debug lines too: none may carry the password.
    QLoggingCategory::setFilterRules(QStringLiteral("zakaz.*.debug=true"));
    qInstallMessageHandler(recordMessage);
}

void TestOrderUpload::cleanup()
{
    // Restores the default handler before checking, then looks for both the plain and the
    // percent-encoded password, since it could appear inside a URL.
    qInstallMessageHandler(nullptr);
    for (const QString &message : qAsConst(g_messages))
        QVERIFY2(!message.contains(Password) && !message.contains(QUrl::toPercentEncoding(Password)),
                 "a debug line carries the password");
}

void TestOrderUpload::arrivesWhole()
{
    FtpServer server;
    TestAppDir dir;
    const QByteArray bytes = randomBytes(300000, 1);
    // The file is saved under the dispatch name pattern, and the server must receive it under the
    // same base name.
    const QString path = writeFile(dir.filePath("tmp/zakaz-07_12_2026_14_05_09.xlsx"), bytes);
    QVERIFY(!path.isEmpty());

    OrderUpload upload(server.supplier());
    QSignalSpy finished(&upload, &OrderUpload::finished);
    QSignalSpy progress(&upload, &OrderUpload::progress);
    QVERIFY2(upload.start(path), qPrintable(upload.errorString()));
    QVERIFY(upload.isRunning());
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    // finished carries (ok, error text): index 0 is the success flag, index 1 is the message,
    // empty on success.
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!upload.isRunning());
    QCOMPARE(readFile(server.uploaded("zakaz-07_12_2026_14_05_09.xlsx")), bytes);
    QVERIFY(!progress.isEmpty());
    // The last progress report gives sent and total as the file size, 300000 both.
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(bytes.size()));
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(bytes.size()));
    // The address goes to the debug output, without the account.
    QVERIFY(g_messages.contains(
        QStringLiteral("ftp://127.0.0.1:%1/uploads/zakaz-07_12_2026_14_05_09.xlsx").arg(server.port())));
}

void TestOrderUpload::failureReported_data()
{
    // Each row gives the server mode, the password put into the supplier settings, whether the
    // server is stopped before the upload, and a fragment the error text must contain.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<QString>("reason");
    QTest::newRow("login refused") << "normal"
                                   << "wrong" << false << "не принял имя пользователя или пароль";
    // After stop() nothing listens on the port, so the connection is refused.
    QTest::newRow("server stopped") << "normal" << Password << true << "не принимает соединения";
    // The toolkit does not notice a cut connection; the stall time-out ends the wait.
    QTest::newRow("connection cut") << "cut" << Password << false << "прервана: нет ответа дольше 1 с";
    QTest::newRow("data connection cut") << "cut-data" << Password << false << "прервана: нет ответа дольше 1 с";
    QTest::newRow("no progress") << "stall" << Password << false << "прервана: нет ответа дольше 1 с";
}

void TestOrderUpload::failureReported()
{
    QFETCH(QString, mode);
    QFETCH(QString, password);
    QFETCH(bool, stopFirst);
    QFETCH(QString, reason);
    FtpServer server(mode);
    if (stopFirst)
        server.stop();
    TestAppDir dir;
    const QString path = writeFile(dir.filePath("tmp/zakaz-01_01_2027_10_00_00.xlsx"), randomBytes(2000000, 2));

    OrderUpload upload(server.supplier(password));
    // 1000 ms is what the expected reasons quote as "1 с"; the 30 s wait below leaves room for it.
    upload.setStallTimeout(1000);
    QSignalSpy finished(&upload, &OrderUpload::finished);
    QVERIFY(upload.start(path));
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    const QString error = finished.at(0).at(1).toString();
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(upload.errorString(), error);
    QVERIFY(!upload.isRunning());
    // A failed transfer may leave no file or a partial one on the server, but never a complete
    // copy.
    QVERIFY(!QFileInfo::exists(server.uploaded("zakaz-01_01_2027_10_00_00.xlsx")) ||
            readFile(server.uploaded("zakaz-01_01_2027_10_00_00.xlsx")) != readFile(path));
    // Nothing more arrives later.
    QTest::qWait(200);
    QCOMPARE(finished.count(), 1);
}

// Each upload reads its own file and reports its own result, the later one first if it is done first.
void TestOrderUpload::severalInFlight()
{
    FtpServer server;
    TestAppDir dir;
    const QByteArray big = randomBytes(3000000, 3), small = randomBytes(1000, 4);
    const QString bigPath = writeFile(dir.filePath("tmp/zakaz-big.xlsx"), big);
    const QString smallPath = writeFile(dir.filePath("tmp/zakaz-small.xlsx"), small);

    // These are created on the heap because each one's slot calls deleteLater on it after
    // recording the result.
    auto *first = new OrderUpload(server.supplier());
    auto *second = new OrderUpload(server.supplier("wrong"));
    auto *third = new OrderUpload(server.supplier());
    first->setOrderId(1);
    second->setOrderId(2);
    third->setOrderId(3);
    QList<QPair<int, bool>> results;
    for (OrderUpload *upload : {first, second, third})
        connect(upload, &OrderUpload::finished, this, [&results, upload](bool ok) {
            results.append({upload->orderId(), ok});
            upload->deleteLater();
        });
    // The QPointer turns null once first's deferred delete has run, which the last check waits
    // for.
    QPointer<OrderUpload> watch = first;
    QVERIFY(first->start(bigPath));
    QVERIFY(second->start(smallPath));
    // second and third read the same small file: second's wrong password must fail without
    // disturbing third, whose copy must arrive whole.
    QVERIFY(third->start(smallPath));
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 3, 30000);
    // Sorting by order id removes any dependence on which upload finishes first.
    std::sort(results.begin(), results.end());
    QCOMPARE(results, (QList<QPair<int, bool>>{{1, true}, {2, false}, {3, true}}));
    QCOMPARE(readFile(server.uploaded("zakaz-big.xlsx")), big);
    QCOMPARE(readFile(server.uploaded("zakaz-small.xlsx")), small);
    QTRY_VERIFY(watch.isNull());
}

// The owner may go while the transfer runs: the reply ends before the file closes, and nothing is reported.
void TestOrderUpload::deletedWhileRunning()
{
    // In stall mode the transfer stays open, so the upload is still running when it is deleted.
    FtpServer server(QStringLiteral("stall"));
    TestAppDir dir;
    const QString path = writeFile(dir.filePath("tmp/zakaz-x.xlsx"), randomBytes(5000, 5));
    auto *upload = new OrderUpload(server.supplier());
    QSignalSpy finished(upload, &OrderUpload::finished);
    QVERIFY(upload->start(path));
    QTest::qWait(300);
    QVERIFY(upload->isRunning());
    delete upload;
    QTest::qWait(200);
    // Neither the destructor nor the event loop afterwards may emit finished.
    QCOMPARE(finished.count(), 0);
}

void TestOrderUpload::unreadableFile()
{
    TestAppDir dir;
    // Defaults suffice here because start() fails at once on the missing file, setting errorString
    // and never emitting finished.
    OrderUpload upload(SupplierSettings::defaults());
    QSignalSpy finished(&upload, &OrderUpload::finished);
    QVERIFY(!upload.start(dir.filePath("tmp/missing.xlsx")));
    QVERIFY2(upload.errorString().startsWith("Не удалось открыть файл"), qPrintable(upload.errorString()));
    QVERIFY(!upload.isRunning());
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);
}

void TestOrderUpload::dispatchFileNameSkipsTaken()
{
    TestAppDir dir;
    // At 14:05:59 the first call takes that second. Once the 14:05:59 and 14:06:00 names exist,
    // the next free one, 14:06:01, crosses into the next minute.
    const QDateTime now(QDate(2026, 12, 7), QTime(14, 5, 59));
    QCOMPARE(dispatchFileName(now, dir.filePath("tmp")), QStringLiteral("zakaz-07_12_2026_14_05_59.xlsx"));
    QVERIFY(!writeFile(dir.filePath("tmp/zakaz-07_12_2026_14_05_59.xlsx"), "one").isEmpty());
    QVERIFY(!writeFile(dir.filePath("tmp/zakaz-07_12_2026_14_06_00.xlsx"), "two").isEmpty());
    QCOMPARE(dispatchFileName(now, dir.filePath("tmp")), QStringLiteral("zakaz-07_12_2026_14_06_01.xlsx"));
}

QTEST_GUILESS_MAIN(TestOrderUpload)
#include "tst_orderupload.moc"
