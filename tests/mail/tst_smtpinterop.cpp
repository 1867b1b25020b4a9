// Smtp against a real SMTP server: aiosmtpd with TLS from the first byte and AUTH LOGIN,
// run by tests/mail/smtps_server.py. The server parses what it receives with Python's
// email package and reports it as JSON.
#include "mail/smtp.h"
#include "mailtestkit.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

const QString User = QStringLiteral("shop@example.test");
const QString Password = QStringLiteral("Пароль-for-the-test");
const QString From = QStringLiteral("shop@example.test");
const QString To = QStringLiteral("orders@example.test");
const int Timeout = 10000;

} // namespace

class TestSmtpInterop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs private slots in the order they are declared, so this slot runs before
    // messageArrivesWhole, which relies on that order to check that the refused exchange left no
    // report behind.
    void wrongPasswordRefused();
    void messageArrivesWhole();

private:
    QJsonObject nextReport();

    // Holds the generated certificate and key and the attachment files written by
    // messageArrivesWhole; it lives as long as the test object, so every path handed to the server
    // or the client stays valid until the end.
    QTemporaryDir m_dir;
    mailtest::Certificate m_certificate;
    QProcess m_server;
    quint16 m_port = 0;
};

void TestSmtpInterop::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_certificate = mailtest::makeCertificate(m_dir.path(), QStringLiteral("server"));
    QVERIFY2(m_certificate.isValid(), qPrintable(m_certificate.error));
    // The certificate is trusted before any Smtp object exists, so the client's TLS handshake with
    // the script's server can succeed when the first test connects.
    mailtest::trustCertificate(m_certificate.certificate);

    const QString python = qEnvironmentVariable("ZAKAZ_PYTHON", QStringLiteral("/usr/bin/python3"));
    const QString script = qEnvironmentVariable("ZAKAZ_SOURCE_DIR") + QStringLiteral("/tests/mail/smtps_server.py");
    QVERIFY2(QFileInfo(python).isExecutable(), qPrintable(python + QStringLiteral(" is missing")));
    QVERIFY2(QFileInfo::exists(script), qPrintable(script + QStringLiteral(" is missing")));

    // The script gets the certificate, the key and the one user and password pair it accepts;
    // wrongPasswordRefused sends the same user with another password.
    m_server.start(python, {script, m_certificate.certPath, m_certificate.keyPath, User, Password});
    QVERIFY2(m_server.waitForStarted(10000), qPrintable(m_server.errorString()));
    // Waits for a whole first line, not just any bytes. It fails if the process has exited, or if
    // 20 s pass with no new output, and then shows the script's stderr.
    while (!m_server.canReadLine()) {
        if (m_server.state() != QProcess::Running || !m_server.waitForReadyRead(20000))
            QFAIL(qPrintable(QStringLiteral("the SMTP server did not start (is python3-aiosmtpd installed?): ") +
                             QString::fromUtf8(m_server.readAllStandardError())));
    }
    // The script announces its listening port as its first line, for example "PORT 2525"; mid(5)
    // drops the five characters "PORT " and leaves "2525".
    const QByteArray line = m_server.readLine().trimmed();
    QVERIFY2(line.startsWith("PORT "), line.constData());
    m_port = static_cast<quint16>(line.mid(5).toUInt());
    // A line such as "PORT x" parses to 0, which this check rejects instead of letting the tests
    // connect to port 0.
    QVERIFY(m_port);
}

void TestSmtpInterop::cleanupTestCase()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        // The server is first asked to stop and only killed if it is still running 5 s later.
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

// Returns the next JSON line the script prints for a received message. On failure it returns an
// empty object, which the caller's isEmpty check turns into a test failure.
QJsonObject TestSmtpInterop::nextReport()
{
    // Polls in 500 ms steps up to 20 times, which is at most about 10 s, until a complete line is
    // buffered.
    for (int waited = 0; !m_server.canReadLine() && waited < 20; ++waited)
        m_server.waitForReadyRead(500);
    if (!m_server.canReadLine()) {
        qWarning().noquote() << "server stderr:" << QString::fromUtf8(m_server.readAllStandardError());
        return {};
    }
    // A line that is not a JSON object also yields an empty object.
    return QJsonDocument::fromJson(m_server.readLine()).object();
}

// Runs before the successful exchange, which then checks that this one delivered nothing.
void TestSmtpInterop::wrongPasswordRefused()
{
    mailtest::RecordingNotifier notifier;
    // A QPointer is used because Smtp may delete itself; here it does not, so the test deletes it
    // below.
    QPointer<Smtp> smtp = new Smtp(User, QStringLiteral("wrong"), QStringLiteral("127.0.0.1"), m_port, Timeout);
    QSignalSpy status(smtp.data(), &Smtp::status);
    smtp->sendMessage(From, To, QStringLiteral("must not arrive"), QStringLiteral("body"), {});

    // Exactly one status emission is expected; it comes after the 535 reply to the password.
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 20000);
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Failed to send message"));
    QCOMPARE(notifier.warnings.size(), 1);
    // The warning text must begin with the server's own 535 code, so a failure at any other step
    // of the exchange would not pass.
    QVERIFY2(notifier.warnings.at(0).second.startsWith(QStringLiteral("Unexpected reply from SMTP server:\n\n535")),
             qPrintable(notifier.warnings.at(0).second));
    // The server keeps the connection open and silent, so the object waits for a reply that
    // never comes; its creator may delete it.
    delete smtp.data();
}

void TestSmtpInterop::messageArrivesWhole()
{
    QByteArray binary(40000, '\0');
    // A fixed seed makes the 40000 bytes the same on every run. A mismatch is then reproducible,
    // and every byte value from 0 to 255 can occur.
    QRandomGenerator generator(7);
    for (char &byte : binary)
        byte = static_cast<char>(generator.bounded(256));
    // The text attachment holds bare LFs, lines that begin with a dot and one CRLF. Attachments
    // are compared byte for byte below, so none of these may be changed on the way.
    const QByteArray text("line one\n.\n.hidden\r\nlast");
    const QList<QPair<QString, QByteArray>> attachments = {{QStringLiteral("Заказ №7 от 07_12_2026.xlsx"), binary},
                                                           {QStringLiteral("note.txt"), text}};
    QStringList files;
    for (const auto &attachment : attachments) {
        QFile file(m_dir.filePath(attachment.first));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(attachment.second);
        files << file.fileName();
    }
    // A missing file between the two real ones is expected to be skipped: the report must list
    // exactly three parts, with the two attachments in their original order.
    files.insert(1, m_dir.filePath(QStringLiteral("missing.pdf")));
    const QString subject = QStringLiteral("Заказ №7 от 07.12.2026: болты, гайки и шайбы для склада в Екатеринбурге");
    const QString body = QStringLiteral("Добрый день!\n.\n.signature\r\nend");

    mailtest::RecordingNotifier notifier;
    QPointer<Smtp> smtp = new Smtp(User, Password, QStringLiteral("127.0.0.1"), m_port, Timeout);
    QSignalSpy status(smtp.data(), &Smtp::status);
    smtp->sendMessage(From, To, subject, body, files);

    // The object deletes itself once the QUIT reply arrives, so its disappearing marks the end of
    // a complete exchange.
    QTRY_VERIFY_WITH_TIMEOUT(smtp.isNull(), 20000); // deleted on the reply to QUIT
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Message sent"));
    QVERIFY2(notifier.warnings.isEmpty(), qPrintable(notifier.warnings.value(0).second));

    const QJsonObject report = nextReport();
    QVERIFY(!report.isEmpty());
    // Comparing the decoded subject also proves that this report belongs to this message and not
    // to the "must not arrive" message.
    QCOMPARE(report.value(QStringLiteral("subject_decoded")).toString(), subject); // not the refused one
    QCOMPARE(report.value(QStringLiteral("mail_from")).toString(), From);
    QCOMPARE(report.value(QStringLiteral("rcpt_tos")).toArray(), QJsonArray{To});
    QCOMPARE(report.value(QStringLiteral("login")).toString(), User);
    // The script reports whether the session was encrypted; the client must never have sent the
    // message without TLS.
    QVERIFY(report.value(QStringLiteral("tls")).toBool());
    QCOMPARE(report.value(QStringLiteral("to")).toString(), To);
    QCOMPARE(report.value(QStringLiteral("from")).toString(), From);
    QCOMPARE(report.value(QStringLiteral("content_type")).toString(), QStringLiteral("multipart/mixed"));
    QCOMPARE(report.value(QStringLiteral("boundary")).toString(), QStringLiteral("frontier"));
    QCOMPARE(report.value(QStringLiteral("defects")).toArray(), QJsonArray());

    const QJsonArray parts = report.value(QStringLiteral("parts")).toArray();
    QCOMPARE(parts.size(), 3);
    const QJsonObject textPart = parts.at(0).toObject();
    QCOMPARE(textPart.value(QStringLiteral("content_type")).toString(), QStringLiteral("text/plain"));
    QCOMPARE(textPart.value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
    // The script base64-encodes each part's decoded payload so that raw bytes survive the JSON.
    const QByteArray received = QByteArray::fromBase64(textPart.value(QStringLiteral("data")).toString().toLatin1());
    // The body "Добрый день!\n.\n.signature\r\nend" comes back with each bare LF turned into CRLF,
    // one CRLF added at the end, and the leading dots intact. The dots show that dot-stuffing was
    // undone by the server and never reached the content.
    QCOMPARE(QString::fromUtf8(received), QStringLiteral("Добрый день!\r\n.\r\n.signature\r\nend\r\n"));
    for (int i = 0; i < attachments.size(); ++i) {
        const QJsonObject part = parts.at(i + 1).toObject();
        QCOMPARE(part.value(QStringLiteral("content_type")).toString(), QStringLiteral("application/octet-stream"));
        QCOMPARE(part.value(QStringLiteral("filename")).toString(), attachments.at(i).first);
        QCOMPARE(QByteArray::fromBase64(part.value(QStringLiteral("data")).toString().toLatin1()),
                 attachments.at(i).second);
    }
    // No second report is waiting, so the refused exchange delivered no message at all.
    QVERIFY(!m_server.canReadLine()); // the refused exchange delivered nothing
}

QTEST_MAIN(TestSmtpInterop)
#include "tst_smtpinterop.moc"
