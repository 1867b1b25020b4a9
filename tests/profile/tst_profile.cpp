// Registration data: the completeness rule, the registration dialog, supplier settings.
#include "orders/orderdispatch.h"
#include "profile/authform.h"
#include "profile/partnerinfo.h"
#include "profile/suppliersettings.h"
#include "support/fixtures.h"
#include "support/modal.h"
#include "support/testappdir.h"
#include "support/widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

using StringMap = QMap<QString, QString>;
// Registers the map type so QTest data columns can hold it.
Q_DECLARE_METATYPE(StringMap)

class TestProfile : public QObject
{
    Q_OBJECT

private slots:
    void validate_data();
    void validate();
    void saveIncompleteKeepsDialogOpen();
    void saveCompleteCloses();
    void enterSavesEscapeDiscards();
    void closeWritesNothing();
    void cyrillicRoundTrip();
    void saveKeepsOtherGroups();
    void configIsUtf8();
    void configFileMode();
    void supplierSettings();
    void cleanup();
};

namespace
{

// Finds the named child through support::child; the tests address form fields by object name.
QLineEdit *edit(QWidget *form, const char *name)
{
    return support::child<QLineEdit>(form, name);
}

QPushButton *button(QWidget *form, const char *name)
{
    return support::child<QPushButton>(form, name);
}

} // namespace

void TestProfile::cleanup()
{
    // Each test must end with either no top-level widgets or no active modal one.
    QVERIFY(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeModalWidget());
}

void TestProfile::validate_data()
{
    // values are written to config.ini (an empty map writes no file). set is the starting count
    // passed to validatePartner, which adds the number of missing required fields: twoMissing
    // gives 0+2=2 and 5+2=7.
    QTest::addColumn<StringMap>("values");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("result");

    const StringMap complete = fixtures::completePartner();
    StringMap twoMissing = complete;
    // A removed key and a key stored as an empty string both count as missing.
    twoMissing.remove("zip");
    twoMissing["email"] = QString();
    StringMap optionalEmpty = complete;
    optionalEmpty["company"] = QString();
    optionalEmpty["middle_name"] = QString();
    StringMap spaces = complete;
    // A value of spaces only counts as missing, so this gives 1.
    spaces["phone"] = "   ";

    QTest::newRow("complete") << complete << 0 << 0;
    QTest::newRow("two required missing") << twoMissing << 0 << 2;
    QTest::newRow("two required missing, starting at 5") << twoMissing << 5 << 7;
    QTest::newRow("optional fields empty") << optionalEmpty << 0 << 0;
    QTest::newRow("only spaces count as empty") << spaces << 0 << 1;
    // With no file, 7 is expected: seven required fields counted as missing.
    QTest::newRow("no file at all") << StringMap() << 0 << 7;
}

void TestProfile::validate()
{
    QFETCH(StringMap, values);
    QFETCH(int, set);
    QFETCH(int, result);
    TestAppDir dir;
    // An empty map writes nothing, so config.ini does not exist.
    if (!values.isEmpty())
        fixtures::writePartnerInfo(dir.path(), values);
    QCOMPARE(validatePartner(set), result);
}

void TestProfile::saveIncompleteKeepsDialogOpen()
{
    TestAppDir dir;
    authform form(nullptr);
    form.show();
    // Only the last name and a whitespace-only phone are filled in.
    edit(&form, "last_nameEdit")->setText("Петров");
    edit(&form, "phoneEdit")->setText("   ");

    modal::SeenBox box;
    // Arranges for the next message box to be answered, recording its title and text into box.
    modal::answerNextBox(&box);
    button(&form, "okButton")->click();

    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Ошибка создания"));
    QCOMPARE(box.text, QStringLiteral("Не заполены необходимые поля!"));
    QVERIFY(form.isVisible());
    // Focus moves to the first required field still empty, here first_nameEdit.
    QCOMPARE(form.focusWidget(), edit(&form, "first_nameEdit")); // the first field still missing
    // The partial data is saved as typed, spaces included.
    const PartnerInfo saved = PartnerInfo::load();
    QCOMPARE(saved.lastName, QStringLiteral("Петров"));
    QCOMPARE(saved.phone, QStringLiteral("   "));

    // Closing after that partial save keeps what was saved, as the check below shows.
    button(&form, "closeButton")->click();
    QVERIFY(!form.isVisible());
    QCOMPARE(PartnerInfo::load().lastName, QStringLiteral("Петров"));
}

void TestProfile::saveCompleteCloses()
{
    TestAppDir dir;
    StringMap values = fixtures::completePartner();
    // The optional company and middle name are emptied, so the data is still complete.
    values["company"] = QString();
    values["middle_name"] = QString();
    fixtures::writePartnerInfo(dir.path(), values);

    authform form(nullptr);
    form.show();
    // The form fills its fields from config.ini when it is constructed.
    QCOMPARE(edit(&form, "cityEdit")->text(), values["city"]);
    QSignalSpy finished(&form, &QDialog::finished);
    button(&form, "okButton")->click();
    QVERIFY(!form.isVisible());
    QCOMPARE(finished.count(), 1);
    // A successful save finishes the dialog with Rejected, not Accepted.
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected)); // closing, not accepting
    QVERIFY(!modal::visibleMessageBox());
}

void TestProfile::enterSavesEscapeDiscards()
{
    TestAppDir dir;
    fixtures::writePartnerInfo(dir.path(), fixtures::completePartner());
    {
        authform form(nullptr);
        form.show();
        // The form is made the active window so the key clicks reach the dialog.
        QApplication::setActiveWindow(&form);
        edit(&form, "cityEdit")->setText("Тверь");
        edit(&form, "cityEdit")->setFocus();
        QTest::keyClick(edit(&form, "cityEdit"), Qt::Key_Return);
        QVERIFY(!form.isVisible());
    }
    QCOMPARE(PartnerInfo::load().city, QStringLiteral("Тверь"));
    {
        authform form(nullptr);
        form.show();
        QApplication::setActiveWindow(&form);
        edit(&form, "cityEdit")->setText("Омск");
        // Escape closes without saving, so the city stays Тверь from the first save.
        QTest::keyClick(edit(&form, "cityEdit"), Qt::Key_Escape);
        QVERIFY(!form.isVisible());
    }
    QCOMPARE(PartnerInfo::load().city, QStringLiteral("Тверь"));
}

void TestProfile::closeWritesNothing()
{
    TestAppDir dir;
    authform form(nullptr);
    form.show();
    QVERIFY(edit(&form, "last_nameEdit")->text().isEmpty());
    edit(&form, "last_nameEdit")->setText("Сидоров");
    button(&form, "closeButton")->click();
    // Closing without OK must not even create config.ini.
    QVERIFY(!QFile::exists(dir.filePath("config.ini")));
}

void TestProfile::cyrillicRoundTrip()
{
    TestAppDir dir;
    const StringMap values = fixtures::completePartner();
    {
        authform form(nullptr);
        const QStringList keys = PartnerInfo::keys();
        for (const QString &key : keys)
            edit(&form, qPrintable(key + "Edit"))->setText(values[key]);
        button(&form, "okButton")->click();
    }
    const PartnerInfo saved = PartnerInfo::load();
    for (const QString &key : PartnerInfo::keys())
        QCOMPARE(saved.value(key), values[key]);
    // A fresh form must read the saved Cyrillic back into its fields.
    authform again(nullptr);
    QCOMPARE(edit(&again, "companyEdit")->text(), values["company"]);
}

void TestProfile::saveKeepsOtherGroups()
{
    TestAppDir dir;
    // config.ini already holds a [Supplier] group, which saving the partner data must keep.
    fixtures::writeSupplier(dir.path(), {{"ftp_user", "someone"}});
    PartnerInfo info;
    for (const QString &key : PartnerInfo::keys())
        info.setValue(key, fixtures::completePartner().value(key));
    // A single-space phone makes one required field missing; save still succeeds and stores the
    // space as typed.
    info.setValue("phone", " ");
    QCOMPARE(info.missingRequired(), 1);
    QVERIFY(info.save());
    QCOMPARE(PartnerInfo::load().value("city"), QStringLiteral("Екатеринбург"));
    QCOMPARE(PartnerInfo::load().phone, QStringLiteral(" ")); // stored as typed
    QCOMPARE(validatePartner(0), 1);
    QCOMPARE(QSettings(dir.filePath("config.ini"), QSettings::IniFormat).value("Supplier/ftp_user").toString(),
             QStringLiteral("someone"));

    // A config.ini that cannot be written is reported, not ignored.
    TestAppDir blocked;
    // A directory named config.ini makes the file impossible to write, so save must return false.
    QVERIFY(QDir(blocked.path()).mkdir("config.ini"));
    QVERIFY(!info.save());
}

void TestProfile::configFileMode()
{
    // Created by the program: its owner's alone. Made by the customer: as he made it.
    PartnerInfo info = PartnerInfo();
    info.city = QStringLiteral("Екатеринбург");
    // The User flags describe the running user, who owns the file, so they appear together with
    // the Owner flags.
    const auto ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    {
        TestAppDir dir;
        QVERIFY(info.save());
        QCOMPARE(QFile::permissions(dir.filePath("config.ini")), ownerOnly);
        // Saving over the existing file must keep its mode.
        QVERIFY(info.save());
        QCOMPARE(QFile::permissions(dir.filePath("config.ini")), ownerOnly);
    }
    {
        TestAppDir dir;
        fixtures::writeSupplier(dir.path(), {{"ftp_user", "someone"}});
        const auto shared = ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        // A mode widened by hand must survive the program's save unchanged.
        QVERIFY(QFile::setPermissions(dir.filePath("config.ini"), shared));
        QVERIFY(info.save());
        QCOMPARE(QFile::permissions(dir.filePath("config.ini")), shared);
        QCOMPARE(PartnerInfo::load().city, info.city);
    }
}

// A config.ini edited by hand in UTF-8 reads as written; one written before with \x
// escapes still reads; the program writes Cyrillic as it is.
void TestProfile::configIsUtf8()
{
    TestAppDir dir;
    {
        QFile file(dir.filePath("config.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Plain UTF-8 with no escapes, as a hand edit would leave it.
        file.write(
            QStringLiteral("[PartnerInfo]\ncity=Тверь\nlast_name=Сидоров\n\n[Supplier]\nftp_user=заказчик\n").toUtf8());
    }
    QCOMPARE(PartnerInfo::load().city, QStringLiteral("Тверь"));
    QCOMPARE(PartnerInfo::load().lastName, QStringLiteral("Сидоров"));
    QCOMPARE(SupplierSettings::load().ftpUser, QStringLiteral("заказчик"));

    TestAppDir escaped;
    // This writer escapes Cyrillic as \x sequences, which the check below confirms.
    fixtures::writePartnerInfo(escaped.path(), fixtures::completePartner()); // QSettings without a codec: \x
    QFile old(escaped.filePath("config.ini"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QVERIFY(old.readAll().contains("\\x"));
    PartnerInfo info = PartnerInfo::load();
    QCOMPARE(info.city, QStringLiteral("Екатеринбург"));

    // The save rewrites the whole file in UTF-8, including values read from the escaped form, such
    // as last_name=Иванов.
    info.setValue("city", QStringLiteral("Омск"));
    QVERIFY(info.save());
    QFile written(escaped.filePath("config.ini"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QVERIFY2(!bytes.contains("\\x"), bytes.constData());
    QVERIFY(bytes.contains(QStringLiteral("city=Омск").toUtf8()));
    QVERIFY(bytes.contains(QStringLiteral("last_name=Иванов").toUtf8()));
    QCOMPARE(PartnerInfo::load().lastName, QStringLiteral("Иванов"));
}

void TestProfile::supplierSettings()
{
    TestAppDir dir;
    // Without config.ini the built-in supplier values apply.
    const SupplierSettings builtIn = SupplierSettings::load();
    QCOMPARE(builtIn.ftpUser, QStringLiteral("verho"));
    QVERIFY(builtIn.catalogueUrl.path().endsWith("/uploads/opt/db.sqlite"));
    QCOMPARE(builtIn.ftpUrl.port(), 3121);

    // Only catalogue_url is set: the images and FTP addresses follow its host, FTP keeping port
    // 3121, while the mirror keeps its built-in value.
    fixtures::writeSupplier(dir.path(), {{"catalogue_url", "http://127.0.0.1:8080/uploads/opt/db.sqlite"}});
    const SupplierSettings s = SupplierSettings::load();
    QCOMPARE(s.imagesUrl.toString(), QStringLiteral("http://127.0.0.1:8080/images/virtuemart/product/"));
    QCOMPARE(s.ftpUrl.toString(), QStringLiteral("ftp://127.0.0.1:3121/uploads/"));
    QCOMPARE(s.mirrorUrl, builtIn.mirrorUrl);
    // A product id is data, not a path: it cannot climb out of the photo directory.
    QCOMPARE(s.photoUrl("../x?y_0").toString(QUrl::FullyEncoded),
             QStringLiteral("http://127.0.0.1:8080/images/virtuemart/product/..%2Fx%3Fy_0.jpg"));

    // TLS for the drop: tried by default; an authority of the supplier's own, a relative path taken from
    // the application directory; an unknown word counts as the default.
    QCOMPARE(OrderDispatch::accountFor(s).tls, net::FtpTls::Try);
    QCOMPARE(OrderDispatch::accountFor(s).caFile, QString());
    fixtures::writeSupplier(dir.path(), {{"ftp_tls", "Require"}, {"ftp_ca_file", "supplier-ca.pem"}});
    const net::FtpAccount account = OrderDispatch::accountFor(SupplierSettings::load());
    QCOMPARE(account.tls, net::FtpTls::Require);
    // The relative CA file name is resolved against the application directory.
    QCOMPARE(account.caFile, dir.filePath("supplier-ca.pem"));
    QCOMPARE(net::ftpTlsFromString("off"), net::FtpTls::Off);
    // Any unrecognised word falls back to Try, the default.
    QCOMPARE(net::ftpTlsFromString("always"), net::FtpTls::Try);
}

QTEST_MAIN(TestProfile)
#include "tst_profile.moc"
