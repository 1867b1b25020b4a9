// Smtp against a scripted SMTP server with TLS on 127.0.0.1.
#include "mail/mailmessage.h"
#include "mail/smtp.h"
#include "mailtestkit.h"
#include "scriptedsmtpserver.h"
#include "support/modal.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace
{

const QString User = QStringLiteral("shop@example.test");
const QString Password = QStringLiteral("p@ss-Пароль-42");
const QString From = QStringLiteral("shop@example.test");
const QString To = QStringLiteral("orders@example.test");
const QString Title = QStringLiteral("Qt Simple SMTP client");
const int Timeout = 5000;

const QByteArray Greeting("220 test.local ESMTP ready\r\n");
const QByteArray Ehlo("250-test.local\r\n250-AUTH LOGIN PLAIN\r\n250-8BITMIME\r\n250 HELP\r\n");
const QByteArray UserPrompt("334 VXNlcm5hbWU6\r\n");
const QByteArray PasswordPrompt("334 UGFzc3dvcmQ6\r\n");
const QByteArray AuthOk("235 2.7.0 Authentication successful\r\n");
const QByteArray Ok("250 2.1.0 OK\r\n");
const QByteArray GoAhead("354 End data with <CR><LF>.<CR><LF>\r\n");
const QByteArray Queued("250 2.0.0 queued as 42\r\n");
const QByteArray Bye("221 2.0.0 Bye\r\n");

QList<QByteArray> happyReplies()
{
    return {Greeting, Ehlo, Ehlo, UserPrompt, PasswordPrompt, AuthOk, Ok, Ok, GoAhead, Queued, Bye};
}

QList<QByteArray> happyCommands()
{
    return {"EHLO localhost",
            "EHLO localhost",
            "AUTH LOGIN",
            User.toUtf8().toBase64(),
            Password.toUtf8().toBase64(),
            "MAIL FROM:<" + From.toUtf8() + ">",
            "RCPT TO:<" + To.toUtf8() + ">",
            "DATA",
            "QUIT"};
}

} // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)

class TestSmtpProtocol : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void guiInstallsMessageBoxes();
    void happyPath_data();
    void happyPath();
    void unexpectedReply_data();
    void unexpectedReply();
    void eventLoopWhileReplyHandled_data();
    void eventLoopWhileReplyHandled();
    void lineBreakInHeaderRefused_data();
    void lineBreakInHeaderRefused();
    void unreadableAttachment();
    void untrustedCertificate();
    void connectionRefused();

private:
    QString writeFile(const QString &name, const QByteArray &content);

    QTemporaryDir m_dir;
    mailtest::Certificate m_trusted;
    mailtest::Certificate m_untrusted;
};

void TestSmtpProtocol::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_trusted = mailtest::makeCertificate(m_dir.path(), QStringLiteral("trusted"));
    QVERIFY2(m_trusted.isValid(), qPrintable(m_trusted.error));
    m_untrusted = mailtest::makeCertificate(m_dir.path(), QStringLiteral("untrusted"));
    QVERIFY2(m_untrusted.isValid(), qPrintable(m_untrusted.error));
    mailtest::trustCertificate(m_trusted.certificate);
}

QString TestSmtpProtocol::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Runs first, before any test installs a recorder: the GUI library's notifier is in place
// and shows a real warning box with the mail client's title and text.
void TestSmtpProtocol::guiInstallsMessageBoxes()
{
    QVERIFY(MailNotifier::isInstalled());
    ScriptedSmtpServer server(m_trusted.certificate, m_trusted.key);
    const quint16 port = server.start();
    QVERIFY(port);
    QPointer<Smtp> smtp = new Smtp(User, Password, QStringLiteral("127.0.0.1"), port, Timeout);
    QSignalSpy status(smtp.data(), &Smtp::status);

    modal::SeenBox seen;
    modal::answerNextBox(&seen);
    smtp->sendMessage(From, To, QStringLiteral("Subject\nBcc: someone@example.test"), QStringLiteral("body"), {});
    QVERIFY(seen.seen);
    QCOMPARE(seen.title, Title);
    QCOMPARE(seen.text, QStringLiteral("The sender, the recipient and the subject must not contain line breaks\n\n"));
    QCOMPARE(status.count(), 1);
    QTRY_VERIFY(smtp.isNull());
    QCOMPARE(server.connectionCount(), 0);
}

void TestSmtpProtocol::happyPath_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<bool>("attachments");

    QTest::newRow("multi-line EHLO reply at once, no attachments") << happyReplies() << false;
    QTest::newRow("multi-line EHLO reply at once, attachments") << happyReplies() << true;

    // Replies split inside a line and between lines must still count as one reply each.
    QList<QByteArray> split = happyReplies();
    split[0] = "22\x01"
               "0 test.local ready\r\n";
    split[1] = "250-test.lo\x01"
               "cal\r\n250-AUTH LOGIN\r\n\x01"
               "250 HELP\r\n";
    split[2] = "250-test.local\r\n\x01"
               "250 AUTH LOGIN\r\n";
    QTest::newRow("replies split in transit") << split << true;

    QList<QByteArray> multiGreeting = happyReplies();
    multiGreeting[0] = "220-test.local ESMTP\r\n220 no UCE\r\n";
    QTest::newRow("multi-line greeting") << multiGreeting << false;
}

void TestSmtpProtocol::happyPath()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, attachments);

    QStringList files;
    if (attachments) {
        QByteArray binary(3000, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = static_cast<char>((i * 131) % 256);
        files << writeFile(QStringLiteral("order.bin"), binary) << m_dir.filePath(QStringLiteral("not-there.txt"))
              << writeFile(QStringLiteral("note.txt"), "a note\n.\n");
    }
    const QString subject = QStringLiteral("Заказ 7");
    const QString body = QStringLiteral("Hello\r\n.\r\n.signature\nend");

    mailtest::RecordingNotifier notifier;
    ScriptedSmtpServer server(m_trusted.certificate, m_trusted.key);
    server.setReplies(replies);
    const quint16 port = server.start();
    QVERIFY(port);

    mailtest::DebugCapture debug;
    QPointer<Smtp> smtp = new Smtp(User, Password, QStringLiteral("127.0.0.1"), port, Timeout);
    QSignalSpy status(smtp.data(), &Smtp::status);
    smtp->sendMessage(From, To, subject, body, files);

    QTRY_VERIFY_WITH_TIMEOUT(smtp.isNull(), 15000);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Message sent"));
    QCOMPARE(notifier.warnings.size(), 0);
    QCOMPARE(server.commands(), happyCommands());
    QCOMPARE(server.earlyCommands(), 0);

    // The message as sent is the built message (with the test's locale, UTF-8) and the end mark.
    const mail::BuiltMessage built = mail::buildMessage(From, To, subject, body, files);
    QVERIFY(built.ok);
    QCOMPARE(QString::fromUtf8(server.message()), built.text + QStringLiteral("\r\n.\r\n"));
    QVERIFY(server.message().endsWith("\r\n--frontier--\r\n\r\n.\r\n"));
    QVERIFY(server.message().contains("\r\n\r\nHello\r\n..\r\n..signature\r\nend\r\n"));
    QCOMPARE(server.message().contains("filename=order.bin;\r\n"), attachments);
    QCOMPARE(server.message().contains("filename=note.txt;\r\n"), attachments);
    QVERIFY(!server.message().contains("not-there"));

    for (const char *line : {"Auth", "Username", "Pass", "Connected "})
        QVERIFY2(debug.lines().contains(QString::fromLatin1(line)), line);
    QVERIFY(debug.contains(QStringLiteral("Server response code: \"250\"")));
    // The password is never written to the debug output, neither as given nor as sent.
    QVERIFY(!debug.contains(Password));
    QVERIFY(!debug.contains(QString::fromLatin1(Password.toUtf8().toBase64())));
}

void TestSmtpProtocol::unexpectedReply_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<int>("commandsSent");
    QTest::addColumn<QString>("response");

    // Each refusal is followed 100 ms later by a further line from the server, which must
    // delete the object; no QUIT is sent after a failure.
    const QByteArray closing("\x01"
                             "421 4.3.2 closing\r\n");
    QTest::newRow("greeting refused") << QList<QByteArray>{"554 5.3.2 no service\r\n" + closing} << 0
                                      << QStringLiteral("554 5.3.2 no service\r\n");
    QTest::newRow("first EHLO refused") << QList<QByteArray>{Greeting,
                                                             "502-5.5.1 not\r\n502 5.5.1 implemented\r\n" + closing}
                                        << 1 << QStringLiteral("502-5.5.1 not\r\n502 5.5.1 implemented\r\n");
    QTest::newRow("235 while awaiting the user prompt")
        << QList<QByteArray>{Greeting, Ehlo, Ehlo, "235 2.7.0 Authentication successful\r\n" + closing} << 3
        << QStringLiteral("235 2.7.0 Authentication successful\r\n");
    QTest::newRow("credentials refused")
        << QList<QByteArray>{Greeting,   Ehlo,           Ehlo,
                             UserPrompt, PasswordPrompt, "535 5.7.8 Authentication credentials invalid\r\n" + closing}
        << 5 << QStringLiteral("535 5.7.8 Authentication credentials invalid\r\n");
    QTest::newRow("recipient refused")
        << QList<QByteArray>{Greeting,       Ehlo,   Ehlo, UserPrompt,
                             PasswordPrompt, AuthOk, Ok,   "550 5.1.1 no such user\r\n" + closing}
        << 7 << QStringLiteral("550 5.1.1 no such user\r\n");
    QTest::newRow("message refused")
        << QList<QByteArray>{Greeting, Ehlo, Ehlo, UserPrompt, PasswordPrompt,
                             AuthOk,   Ok,   Ok,   GoAhead,    "554 5.6.0 rejected\r\n" + closing}
        << 8 << QStringLiteral("554 5.6.0 rejected\r\n");
}

void TestSmtpProtocol::unexpectedReply()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(int, commandsSent);
    QFETCH(QString, response);

    mailtest::RecordingNotifier notifier;
    ScriptedSmtpServer server(m_trusted.certificate, m_trusted.key);
    server.setReplies(replies);
    const quint16 port = server.start();
    QVERIFY(port);

    QPointer<Smtp> smtp = new Smtp(User, Password, QStringLiteral("127.0.0.1"), port, Timeout);
    QSignalSpy status(smtp.data(), &Smtp::status);
    smtp->sendMessage(From, To, QStringLiteral("s"), QStringLiteral("body"), {});

    QTRY_VERIFY_WITH_TIMEOUT(smtp.isNull(), 15000);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Failed to send message"));
    QCOMPARE(notifier.warnings.size(), 1);
    QCOMPARE(notifier.warnings.at(0).first, Title);
    QCOMPARE(notifier.warnings.at(0).second, QStringLiteral("Unexpected reply from SMTP server:\n\n") + response);
    QCOMPARE(server.commands(), happyCommands().mid(0, commandsSent));
}

void TestSmtpProtocol::eventLoopWhileReplyHandled_data()
{
    QTest::addColumn<bool>("failure");
    QTest::newRow("receiver of \"Message sent\" runs an event loop") << false;
    QTest::newRow("unexpected-reply box open while the server goes on") << true;
}

// A receiver of status() or a modal box runs an event loop while the reply is handled;
// what the server sends meanwhile must neither delete the object under the handler's feet
// nor be handled as a second reply in the old state.
void TestSmtpProtocol::eventLoopWhileReplyHandled()
{
    QFETCH(bool, failure);

    mailtest::RecordingNotifier notifier(failure ? 400 : 0);
    ScriptedSmtpServer server(m_trusted.certificate, m_trusted.key);
    if (failure)
        server.setReplies({Greeting, "502 5.5.1 no\r\n\x01"
                                     "421 4.3.2 closing\r\n"});
    else
        server.setReplies(happyReplies());
    const quint16 port = server.start();
    QVERIFY(port);

    QPointer<Smtp> smtp = new Smtp(User, Password, QStringLiteral("127.0.0.1"), port, Timeout);
    QSignalSpy status(smtp.data(), &Smtp::status);
    int receiverRuns = 0;
    connect(smtp.data(), &Smtp::status, this, [&receiverRuns]() {
        ++receiverRuns;
        QEventLoop loop;
        QTimer::singleShot(400, &loop, &QEventLoop::quit);
        loop.exec();
    });
    smtp->sendMessage(From, To, QStringLiteral("s"), QStringLiteral("body"), {});

    QTRY_VERIFY_WITH_TIMEOUT(smtp.isNull(), 15000);
    QCOMPARE(receiverRuns, 1);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(),
             failure ? QStringLiteral("Failed to send message") : QStringLiteral("Message sent"));
    QCOMPARE(notifier.warnings.size(), failure ? 1 : 0);
    QCOMPARE(server.commands(), happyCommands().mid(0, failure ? 1 : 9));
}

void TestSmtpProtocol::lineBreakInHeaderRefused_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");
    QTest::newRow("CR in the sender") << QStringLiteral("a@example.test\r") << To << QStringLiteral("s");
    QTest::newRow("LF in the recipient") << From << QStringLiteral("b@example.test>\nRCPT TO:<c@example.test")
                                         << QStringLiteral("s");
    QTest::newRow("CRLF in the subject") << From << To << QStringLiteral("Hi\r\nBcc: c@example.test");
}

void TestSmtpProtocol::lineBreakInHeaderRefused()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, subject);

    mailtest::RecordingNotifier notifier;
    ScriptedSmtpServer server(m_trusted.certificate, m_trusted.key);
    server.setReplies(happyReplies());
    const quint16 port = server.start();
    QVERIFY(port);

    QPointer<Smtp> smtp = new Smtp(User, Password, QStringLiteral("127.0.0.1"), port, Timeout);
    QSignalSpy status(smtp.data(), &Smtp::status);
    smtp->sendMessage(from, to, subject, QStringLiteral("body"), {});
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Failed to send message"));
    QCOMPARE(notifier.warnings.size(), 1);
    QCOMPARE(notifier.warnings.at(0).first, Title);
    QTRY_VERIFY(smtp.isNull());
    QCOMPARE(server.connectionCount(), 0);
}

void TestSmtpProtocol::unreadableAttachment()
{
    mailtest::RecordingNotifier notifier;
    ScriptedSmtpServer server(m_trusted.certificate, m_trusted.key);
    server.setReplies(happyReplies());
    const quint16 port = server.start();
    QVERIFY(port);
    const QString folder = m_dir.filePath(QStringLiteral("a-folder"));
    QVERIFY(QDir().mkpath(folder));

    QPointer<Smtp> smtp = new Smtp(User, Password, QStringLiteral("127.0.0.1"), port, Timeout);
    QSignalSpy status(smtp.data(), &Smtp::status);
    smtp->sendMessage(From, To, QStringLiteral("s"), QStringLiteral("body"),
                      {writeFile(QStringLiteral("fine.txt"), "fine"), folder});
    QCOMPARE(notifier.warnings.size(), 1);
    QCOMPARE(notifier.warnings.at(0).first, Title);
    QCOMPARE(notifier.warnings.at(0).second, QStringLiteral("Couldn't open the file\n\n"));

    // No exchange: nothing connects, nothing is signalled, and the object stays with its creator.
    QTest::qWait(200);
    QCOMPARE(server.connectionCount(), 0);
    QCOMPARE(status.count(), 0);
    QVERIFY(!smtp.isNull());
    delete smtp.data();
}

// The server's certificate is checked as the toolkit does by default: a certificate this
// process does not trust ends the connection before any command, let alone the password.
void TestSmtpProtocol::untrustedCertificate()
{
    mailtest::RecordingNotifier notifier;
    ScriptedSmtpServer server(m_untrusted.certificate, m_untrusted.key);
    server.setReplies(happyReplies());
    const quint16 port = server.start();
    QVERIFY(port);

    mailtest::DebugCapture debug;
    QPointer<Smtp> smtp = new Smtp(User, Password, QStringLiteral("127.0.0.1"), port, Timeout);
    QSignalSpy status(smtp.data(), &Smtp::status);
    smtp->sendMessage(From, To, QStringLiteral("s"), QStringLiteral("body"), {});

    QTRY_VERIFY_WITH_TIMEOUT(server.connectionCount() == 1 && server.connectionEnded(), 10000);
    QVERIFY(!server.handshakeDone());
    QVERIFY(server.commands().isEmpty());
    QVERIFY(debug.contains(QStringLiteral("TLS error: \"The certificate is self-signed, and untrusted\"")));
    QCOMPARE(status.count(), 0);
    QCOMPARE(notifier.warnings.size(), 0);
    QVERIFY(!smtp.isNull());
    delete smtp.data();
}

// Nothing listens: the connection error is only a debug line, as for any socket error.
void TestSmtpProtocol::connectionRefused()
{
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    mailtest::RecordingNotifier notifier;
    mailtest::DebugCapture debug;
    QPointer<Smtp> smtp = new Smtp(User, Password, QStringLiteral("127.0.0.1"), port, Timeout);
    QSignalSpy status(smtp.data(), &Smtp::status);
    smtp->sendMessage(From, To, QStringLiteral("s"), QStringLiteral("body"), {});
    QVERIFY(debug.contains(QStringLiteral("Connection refused")));
    QTest::qWait(100);
    QCOMPARE(status.count(), 0);
    QCOMPARE(notifier.warnings.size(), 0);
    QVERIFY(!smtp.isNull());
    delete smtp.data();
}

QTEST_MAIN(TestSmtpProtocol)
#include "tst_smtpprotocol.moc"
