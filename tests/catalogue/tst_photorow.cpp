// The picker's photo row without the dialog: which photos it reports, a product clicked
// during a fetch, a close asked for during a fetch, the owner gone during a fetch.
#include "catalogue/photorow.h"
#include "support/fixtures.h"
#include "support/scriptedhttpserver.h"
#include "support/testappdir.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace
{

const QString photoBase = QStringLiteral("/images/");

ScriptedHttpServer::Response hanging()
{
    ScriptedHttpServer::Response response;
    response.body = fixtures::jpegBytes(100, 100);
    response.fault = ScriptedHttpServer::Fault::StallAfter;
    return response;
}

} // namespace

class tst_photorow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void reportsThePhotosThatAreThere();
    void productClickedDuringAFetch();
    void closeAskedDuringAFetch();
    void ownerGoneDuringAFetch();
    void openPhoto();

private:
    QStringList shown(const QSignalSpy &spy) const;
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<ScriptedHttpServer> m_server;
    SupplierSettings m_supplier;
};

void tst_photorow::init()
{
    m_server = std::make_unique<ScriptedHttpServer>();
    QVERIFY(m_server->start());
    m_app = std::make_unique<TestAppDir>();
    fixtures::writeSupplier(m_app->path(), {{"images_url", m_server->url(photoBase).toString()}});
    m_supplier = SupplierSettings::load();
}

// "number:key" of every photoShown.
QStringList tst_photorow::shown(const QSignalSpy &spy) const
{
    QStringList keys;
    for (const QList<QVariant> &arguments : spy)
        keys << QStringLiteral("%1:%2").arg(arguments.at(0).toInt()).arg(arguments.at(1).toString());
    return keys;
}

void tst_photorow::reportsThePhotosThatAreThere()
{
    m_server->setResponse(photoBase + "7_0.jpg", 200, fixtures::jpegBytes(80, 80), "image/jpeg");
    m_server->setResponse(photoBase + "7_2.jpg", 200, fixtures::jpegBytes(90, 90), "image/jpeg");
    m_server->setResponse(photoBase + "7_3.jpg", 200, "<html>tiny</html>", "text/html"); // too small for a photo
    QFile old(m_app->filePath("1_0.jpg"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();

    PhotoRow row(m_supplier, m_app->path());
    QSignalSpy cleared(&row, &PhotoRow::cleared);
    QSignalSpy photos(&row, &PhotoRow::photoShown);
    row.showProduct("7");
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(shown(photos), (QStringList{"0:7_0", "2:7_2"}));
    QCOMPARE(photos.at(1).at(2).toString(), m_app->filePath("7_2.jpg"));
    QVERIFY(!QFile::exists(m_app->filePath("1_0.jpg"))); // the previous product's photos are gone
    QVERIFY(!row.isFetching());

    // An id that would leave the directory gets no photos and no request.
    m_server->clearRequests();
    row.showProduct("../7");
    QCOMPARE(photos.count(), 2);
    QCOMPARE(m_server->requests(), QStringList());
}

void tst_photorow::productClickedDuringAFetch()
{
    m_server->setResponse(photoBase + "A_0.jpg", hanging());
    m_server->setResponse(photoBase + "B_1.jpg", 200, fixtures::jpegBytes(80, 80), "image/jpeg");
    PhotoRow row(m_supplier, m_app->path());
    row.setStallTimeout(20000);
    QSignalSpy photos(&row, &PhotoRow::photoShown);
    connect(m_server.get(), &ScriptedHttpServer::requested, this, [&](const QString &path) {
        if (path.endsWith("A_0.jpg"))
            QTimer::singleShot(0, &row, [&row] { row.showProduct("B"); });
    });

    row.showProduct("A"); // returns once B is shown, without waiting for A's hanging photo
    QCOMPARE(shown(photos), QStringList{"1:B_1"});
    QCOMPARE(m_server->requestCount(photoBase + "A_1.jpg"), 0);
    QCOMPARE(m_server->requestCount(photoBase + "B_3.jpg"), 1);
    QVERIFY(!QFile::exists(m_app->filePath("A_0.jpg")));
}

void tst_photorow::closeAskedDuringAFetch()
{
    m_server->setResponse(photoBase + "A_0.jpg", hanging());
    PhotoRow row(m_supplier, m_app->path());
    row.setStallTimeout(20000);
    QVERIFY(row.requestClose()); // nothing runs: at once
    QSignalSpy granted(&row, &PhotoRow::closeGranted);
    bool atOnce = true;
    connect(m_server.get(), &ScriptedHttpServer::requested, this,
            [&](const QString &) { QTimer::singleShot(0, &row, [&] { atOnce = row.requestClose(); }); });

    row.showProduct("A");
    QVERIFY(!atOnce);
    QCOMPARE(granted.count(), 1);
    QCOMPARE(m_server->requests(), QStringList{photoBase + "A_0.jpg"}); // no further photo after the close
}

void tst_photorow::ownerGoneDuringAFetch()
{
    m_server->setResponse(photoBase + "A_0.jpg", hanging());
    QPointer<PhotoRow> row = new PhotoRow(m_supplier, m_app->path());
    row->setStallTimeout(20000);
    connect(m_server.get(), &ScriptedHttpServer::requested, this,
            [&](const QString &) { QTimer::singleShot(0, this, [&] { delete row.data(); }); });
    row->showProduct("A"); // the object is deleted inside its own wait: it must not touch itself after
    QVERIFY(row.isNull());
    QCOMPARE(m_server->requestCount(photoBase + "A_1.jpg"), 0);
}

void tst_photorow::openPhoto()
{
    m_server->setResponse(photoBase + "5_2.jpg", 200, fixtures::jpegBytes(120, 90), "image/jpeg");
    PhotoRow row(m_supplier, m_app->path());
    QSignalSpy preview(&row, &PhotoRow::previewReady);
    row.openPhoto("5_2");
    QCOMPARE(preview.count(), 1);
    QCOMPARE(preview.at(0).at(0).toString(), m_app->filePath("5_2.jpg"));
    row.openPhoto("../5_2"); // never outside the directory
    QCOMPARE(preview.count(), 1);
}

QTEST_MAIN(tst_photorow)
#include "tst_photorow.moc"
