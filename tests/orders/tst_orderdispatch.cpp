// The order dispatch job against a real FTP drop (pyftpdlib, ftp_server.py beside this file),
// well-behaved and faulty, without a window.
#include "ftpserver.h"
#include "orders/orderdispatch.h"
#include "orders/ordersstore.h"
#include "support/fixtures.h"
#include "support/testappdir.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace
{

using ftptest::FtpServer;
using ftptest::Password;
using ftptest::readFile;

QStringList g_messages;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

// Order 1 is sent, 2 has 1,000 lines (a file of several dozen kilobytes), 3 to 9 have a few
// lines each (their files differ), 10 has none.
bool writeOrderFile(const QString &path)
{
    QVector<QVector<QVariant>> headers{{1, "2026-12-01", 1}};
    QVector<fixtures::OrderLine> lines{{1, 1, "1001", "Болт М6", 2, 12.5, 25}};
    int lineId = 1;
    for (int order = 2; order <= 10; ++order)
        headers.append({order, QStringLiteral("2026-12-%1").arg(order, 2, 10, QLatin1Char('0')), 0});
    for (int n = 0; n < 1000; ++n)
        lines.append({++lineId, 2, QString::number(100000 + n * 7919 % 900000),
                      QStringLiteral("Товар %1 «%2»").arg(n).arg(n * 104729 % 1000003), double(n % 17 + 1),
                      double(n % 251) + 0.25, double(n % 17 + 1) * (double(n % 251) + 0.25)});
    for (int order = 3; order <= 9; ++order)
        for (int n = 0; n < order; ++n)
            lines.append({++lineId, order, QString::number(2000 + n), QStringLiteral("Шайба %1").arg(n), 1, 10, 10});
    return fixtures::writeOrders(path, headers, lines);
}

} // namespace

class TestOrderDispatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void drop_data();
    void drop();
    void lostConfirmationSentOnce();
    void cancelLeavesOrderNew();
    void deletedWhileRunning();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void freeNames();

private:
    int status(int id) const;
    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<fixtures::ScopedConnection> m_orders;
};

void TestOrderDispatch::init()
{
    g_messages.clear();
    qInstallMessageHandler(recordMessage);
    m_dir = std::make_unique<TestAppDir>();
    fixtures::writePartnerInfo(m_dir->path(), fixtures::completePartner());
    QVERIFY(writeOrderFile(m_dir->filePath("dbuser.sqlite")));
    m_orders = std::make_unique<fixtures::ScopedConnection>(m_dir->filePath("dbuser.sqlite"));
}

void TestOrderDispatch::cleanup()
{
    qInstallMessageHandler(nullptr);
    for (const QString &message : qAsConst(g_messages))
        QVERIFY2(!message.contains(Password) && !message.contains(QUrl::toPercentEncoding(Password)),
                 "a debug line carries the password");
    m_orders.reset();
    m_dir.reset();
}

int TestOrderDispatch::status(int id) const
{
    return fixtures::queryColumn(m_dir->filePath("dbuser.sqlite"),
                                 QStringLiteral("SELECT status FROM orders_h WHERE id = %1").arg(id))
        .value(0)
        .toInt();
}

// Each mode of the drop, and what the supplier ends up with: every order the job calls sent lies
// on the drop whole under a final name of its own; nothing else does; an order not sent stays new.
void TestOrderDispatch::drop_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("options"); // for ftp_server.py
    QTest::addColumn<QString>("tls");         // [Supplier] ftp_tls
    QTest::addColumn<bool>("trustServer");    // ftp_ca_file names the server's authority
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("senders"); // orders sent at once, in the same second, each from its own folder
    QTest::addColumn<int>("confirmMs");
    QTest::addColumn<QString>("reason"); // empty: sent
    const QStringList none;
    const QStringList early{"--after", "8192"};
    QTest::newRow("normal") << "normal" << none << "try" << false << Password << 1 << 5000 << "";
    // Slower than the stall limit from start to end, yet bytes keep moving: not cut.
    QTest::newRow("slow") << "slow" << QStringList{"--rate", "16384"} << "try" << false << Password << 1 << 30000 << "";
    QTest::newRow("gone mid-transfer") << "gone" << early << "try" << false << Password << 1 << 5000
                                       << "связь с сервером прервалась";
    QTest::newRow("stall") << "stall" << early << "try" << false << Password << 1 << 1500
                           << "сервер получил файл не полностью";
    QTest::newRow("full disk") << "full" << early << "try" << false << Password << 1 << 5000
                               << "на сервере нет свободного места";
    QTest::newRow("closing early") << "early" << early << "try" << false << Password << 1 << 5000
                                   << "сервер получил файл не полностью";
    // The confirmation comes after the job stopped waiting: the drop's SIZE shows the file whole.
    QTest::newRow("holding the final reply")
        << "hold" << QStringList{"--hold", "4"} << "try" << false << Password << 1 << 1000 << "";
    QTest::newRow("login refused") << "normal" << none << "try" << false << "wrong" << 1 << 5000
                                   << "не принял имя пользователя или пароль";
    QTest::newRow("TLS offered") << "tls" << none << "try" << true << Password << 1 << 5000 << "";
    QTest::newRow("TLS offered, authority unknown")
        << "tls" << none << "try" << false << Password << 1 << 5000 << "сертификат сервера не прошёл проверку";
    QTest::newRow("TLS required") << "tls-required" << none << "require" << true << Password << 1 << 5000 << "";
    QTest::newRow("TLS required, off here") << "tls-required" << none << "off" << true << Password << 1 << 5000
                                            << "сервер принимает только защищённое соединение";
    QTest::newRow("TLS required here, not offered") << "normal" << none << "require" << false << Password << 1 << 5000
                                                    << "сервер не поддерживает защищённое соединение";
    QTest::newRow("two senders in one second") << "normal" << none << "try" << false << Password << 2 << 5000 << "";
    QTest::newRow("seven senders in one second") << "normal" << none << "try" << false << Password << 7 << 5000 << "";
}

void TestOrderDispatch::drop()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, options);
    QFETCH(QString, tls);
    QFETCH(bool, trustServer);
    QFETCH(QString, password);
    QFETCH(int, senders);
    QFETCH(int, confirmMs);
    QFETCH(QString, reason);
    FtpServer server(mode, 0, options);
    QVERIFY(server.isRunning());
    SupplierSettings supplier = server.supplier(password);
    supplier.ftpTls = tls;
    if (trustServer)
        supplier.ftpCaFile = server.caFile();

    // Order 2 (the large one) alone, or orders 3, 4, ... at once.
    const int first = senders == 1 ? 2 : 3;
    const QDateTime stamp = QDateTime::currentDateTime();
    std::vector<std::unique_ptr<OrderDispatch>> jobs;
    QList<QPair<bool, QString>> results;
    for (int n = 0; n < senders; ++n) {
        auto job = std::make_unique<OrderDispatch>(m_orders->db(), supplier);
        job->setStallTimeout(1000);
        job->setConfirmTimeout(confirmMs);
        job->setStamp(stamp);
        job->setWorkDirectory(m_dir->filePath(QStringLiteral("customer%1/tmp").arg(n)));
        connect(job.get(), &OrderDispatch::finished, this, [&results](bool ok, const QString &why) {
            results.append({ok, why});
        });
        QVERIFY2(job->start(first + n), qPrintable(job->errorString()));
        QVERIFY(job->isRunning());
        jobs.push_back(std::move(job));
    }
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), senders, 60000);

    QStringList expected;
    for (int n = 0; n < senders; ++n) {
        const OrderDispatch &job = *jobs[size_t(n)];
        QVERIFY(!job.isRunning());
        const bool sent = reason.isEmpty();
        QVERIFY2(results[n].first == sent && results[n].second.contains(reason),
                 qPrintable(results[n].second + '\n' + g_messages.join('\n')));
        QCOMPARE(status(job.orderId()), sent ? 1 : 0);
        if (sent) {
            expected << job.remoteName();
            QCOMPARE(readFile(server.uploaded(job.remoteName())), readFile(job.localPath()));
            QCOMPARE(QFileInfo(job.localPath()).fileName(), job.remoteName());
        }
    }
    expected.sort();
    QCOMPARE(server.finalNames(), expected);
    if (mode != "gone") { // a server that answers has its temporary files deleted
        QCOMPARE(server.otherNames(), QStringList());
    } else { // one it could not delete is named for the next send to delete
        QCOMPARE(server.otherNames().size(), 1);
        QCOMPARE(orders::dispatchRecord(m_orders->db(), 2).partName, server.otherNames().first());
        QCOMPARE(orders::dispatchRecord(m_orders->db(), 2).fileName, QString());
    }
    if (mode.startsWith("tls") && reason.isEmpty()) {
        QVERIFY2(server.output().contains("AUTH TLS"), qPrintable(server.output().join('\n')));
        QVERIFY2(server.output().filter(QRegularExpression(" tls$")).size() == 1,
                 qPrintable(server.output().join('\n')));
    }
    // Exactly one report per send, none later: bounded, as a report that never comes has no event.
    QVERIFY(!QTest::qWaitFor([&] { return results.size() > senders; }, 100));
}

// A send whose file reached its final name while the confirmation was lost: the next send finds it on
// the drop with the recorded size and marks the order sent without a second upload. With another size
// there, the name belongs to someone else and the order goes again.
void TestOrderDispatch::lostConfirmationSentOnce()
{
    FtpServer server;
    QDir().mkpath(server.uploaded({}));
    QFile arrived(server.uploaded("zakaz-01_12_2026_10_00_00.xlsx"));
    QVERIFY(arrived.open(QIODevice::WriteOnly));
    arrived.write(QByteArray(5000, 'x'));
    arrived.close();
    QDir().mkpath(m_dir->filePath("tmp"));
    QString error;
    QSqlDatabase db = m_orders->db();
    QVERIFY(orders::recordDispatch(
        db, 3, {"zakaz-01_12_2026_10_00_00.xlsx", "zakaz-01_12_2026_10_00_00.xlsx.1.part", 5000, false}, &error));
    QVERIFY(orders::recordDispatch(
        db, 4, {"zakaz-01_12_2026_10_00_00.xlsx", "zakaz-01_12_2026_10_00_00.xlsx.2.part", 4999, false}, &error));

    OrderDispatch found(db, server.supplier());
    QSignalSpy foundDone(&found, &OrderDispatch::finished);
    QVERIFY(found.start(3));
    QVERIFY(foundDone.wait(20000));
    QCOMPARE(foundDone.first().at(0).toBool(), true);
    QCOMPARE(status(3), 1);
    QCOMPARE(found.remoteName(), QStringLiteral("zakaz-01_12_2026_10_00_00.xlsx"));
    QCOMPARE(server.finalNames(), QStringList{"zakaz-01_12_2026_10_00_00.xlsx"});
    QVERIFY(orders::dispatchRecord(db, 3).sent);

    OrderDispatch other(db, server.supplier());
    QSignalSpy otherDone(&other, &OrderDispatch::finished);
    QVERIFY(other.start(4));
    QVERIFY(otherDone.wait(20000));
    QCOMPARE(otherDone.first().at(0).toBool(), true);
    QCOMPARE(status(4), 1);
    QCOMPARE(server.finalNames().size(), 2);
    QCOMPARE(readFile(server.uploaded(other.remoteName())), readFile(other.localPath()));
    QCOMPARE(server.output().filter("RECEIVED").size(), 1);

    // A temporary file left by a send the drop went down in: deleted by the next send of the order.
    QFile left(server.uploaded("zakaz-01_12_2026_11_00_00.xlsx.3.part"));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write(QByteArray(100, 'y'));
    left.close();
    QVERIFY(orders::recordDispatch(db, 5, {QString(), "zakaz-01_12_2026_11_00_00.xlsx.3.part", 6000, false}, &error));
    OrderDispatch again(db, server.supplier());
    QSignalSpy againDone(&again, &OrderDispatch::finished);
    QVERIFY(again.start(5));
    QVERIFY(againDone.wait(20000));
    QCOMPARE(againDone.first().at(0).toBool(), true);
    QCOMPARE(server.finalNames().size(), 3);
    QCOMPARE(server.otherNames(), QStringList());

    // An order whose send was confirmed, marked new again by hand, goes again.
    QSqlQuery reopen(db);
    QVERIFY(reopen.exec("UPDATE orders_h SET status = 0 WHERE id = 3"));
    OrderDispatch resend(db, server.supplier());
    QSignalSpy resendDone(&resend, &OrderDispatch::finished);
    QVERIFY(resend.start(3));
    QVERIFY(resendDone.wait(20000));
    QCOMPARE(resendDone.first().at(0).toBool(), true);
    QCOMPARE(server.finalNames().size(), 4);
    QCOMPARE(server.output().filter("RECEIVED").size(), 3);
}

// Cancelled in the middle of the upload (the customer quits): nothing under a final name, the
// temporary file deleted, the order new, and finished() before cancel() returns.
// Deleted in the middle of a send, as when the window closes: the object stops its transfer
// and its thread with itself, and nothing is reported afterwards; the order stays new. The count is kept
// by an observer that outlives the job, so an object that went on running is seen.
void TestOrderDispatch::deletedWhileRunning()
{
    FtpServer server(QStringLiteral("slow"), 0, {"--rate", "4096"});
    auto *job = new OrderDispatch(m_orders->db(), server.supplier());
    int finished = 0;
    QObject observer;
    connect(job, &OrderDispatch::finished, &observer, [&finished] { ++finished; });
    QVERIFY(job->start(2));
    QTRY_VERIFY_WITH_TIMEOUT(!server.otherNames().isEmpty(), 20000); // the transfer runs
    delete job;
    QCOMPARE(finished, 0);
    QCOMPARE(status(2), 0);
    QCOMPARE(server.finalNames(), QStringList());
}

void TestOrderDispatch::cancelLeavesOrderNew()
{
    FtpServer server(QStringLiteral("slow"), 0, {"--rate", "4096"});
    OrderDispatch job(m_orders->db(), server.supplier());
    QSignalSpy progress(&job, &OrderDispatch::progress);
    QSignalSpy finished(&job, &OrderDispatch::finished);
    QVERIFY(job.start(2));
    QTRY_VERIFY_WITH_TIMEOUT(!server.otherNames().isEmpty(), 20000); // the temporary file is there
    QTRY_VERIFY(!progress.isEmpty());
    QCOMPARE(progress.first().at(0).toLongLong(), 0);
    QCOMPARE(progress.first().at(1).toLongLong(), QFileInfo(job.localPath()).size());
    job.cancel();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY(!job.isRunning());
    QCOMPARE(status(2), 0);
    QCOMPARE(server.finalNames(), QStringList());
    QTRY_COMPARE(server.otherNames(), QStringList());
    QVERIFY(!orders::dispatchRecord(m_orders->db(), 2).isValid());
}

void TestOrderDispatch::refusedBeforeSending_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("blockTmp");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no lines") << 10 << false << "Заказ №10 пуст";
    QTest::newRow("sent already") << 1 << false << "Заказ №1 уже отправлен поставщику.";
    QTest::newRow("no such order") << 77 << false << "Заказа №77 нет в базе заказов.";
    QTest::newRow("form not saved") << 3 << true << "Не удалось подготовить файл заказа №3.";
}

void TestOrderDispatch::refusedBeforeSending()
{
    QFETCH(int, order);
    QFETCH(bool, blockTmp);
    QFETCH(QString, reason);
    if (blockTmp) { // a file where the folder should be
        QFile blocker(m_dir->filePath("tmp"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    OrderDispatch job(m_orders->db(), SupplierSettings::defaults());
    QSignalSpy finished(&job, &OrderDispatch::finished);
    QVERIFY(!job.start(order));
    QVERIFY2(job.errorString().startsWith(reason), qPrintable(job.errorString()));
    QVERIFY(!job.isRunning());
    QVERIFY(!finished.wait(50)); // bounded: a report must not follow later either
}

void TestOrderDispatch::freeNames()
{
    TestAppDir dir;
    const QDateTime now(QDate(2026, 12, 7), QTime(14, 5, 59));
    QCOMPARE(dispatchFileName(now, dir.filePath("tmp")), QStringLiteral("zakaz-07_12_2026_14_05_59.xlsx"));
    QDir().mkpath(dir.filePath("tmp"));
    for (const char *name : {"tmp/zakaz-07_12_2026_14_05_59.xlsx", "tmp/zakaz-07_12_2026_14_06_00.xlsx"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(dispatchFileName(now, dir.filePath("tmp")), QStringLiteral("zakaz-07_12_2026_14_06_01.xlsx"));

    // On the drop a name is taken by a file and by another sender's temporary file claiming it.
    const QStringList drop{"zakaz-07_12_2026_14_05_59.xlsx", "zakaz-07_12_2026_14_06_00.xlsx.0a1b2c3d.part",
                           "zakaz-07_12_2026_14_06_02.xlsx.part.txt"};
    QCOMPARE(freeDropName("zakaz-07_12_2026_14_05_59.xlsx", drop), QStringLiteral("zakaz-07_12_2026_14_06_01.xlsx"));
    QCOMPARE(freeDropName("zakaz-07_12_2026_14_06_02.xlsx", drop), QStringLiteral("zakaz-07_12_2026_14_06_02.xlsx"));
    QCOMPARE(freeDropName("zakaz-31_12_2026_23_59_59.xlsx", {"zakaz-31_12_2026_23_59_59.xlsx"}),
             QStringLiteral("zakaz-01_01_2027_00_00_00.xlsx"));
}

QTEST_GUILESS_MAIN(TestOrderDispatch)
#include "tst_orderdispatch.moc"
