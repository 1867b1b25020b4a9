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

#include <memory>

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
// UserPrompt and PasswordPrompt are sent verbatim as the 334 replies to the AUTH LOGIN steps.
const QByteArray UserPrompt("334 VXNlcm5hbWU6\r\n");
const QByteArray PasswordPrompt("334 UGFzc3dvcmQ6\r\n");
const QByteArray AuthOk("235 2.7.0 Authentication successful\r\n");
const QByteArray Ok("250 2.1.0 OK\r\n");
const QByteArray GoAhead("354 End data with <CR><LF>.<CR><LF>\r\n");
const QByteArray Queued("250 2.0.0 queued as 42\r\n");
const QByteArray Bye("221 2.0.0 Bye\r\n");

// The replies of a successful exchange in order: the unprompted greeting, then one reply to each
// command. Queued answers the message data rather than a command, so 11 replies go with the 9
// commands below.
QList<QByteArray> happyReplies()
{
    return {Greeting, Ehlo, Ehlo, UserPrompt, PasswordPrompt, AuthOk, Ok, Ok, GoAhead, Queued, Bye};
}

// The commands the client must send, with each credential sent as base64 of its UTF-8 bytes. The
// message text itself is collected separately by the server and is not listed here.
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

// One exchange against a scripted TLS server: the server with its replies, the client and a spy
// on its status, and (unless the GUI's own boxes are wanted) a notifier that records warnings.
struct Exchange {
    // Recording replaces the GUI notifier with one that stores warnings; Gui leaves recorder empty
    // so the real message boxes appear.
    enum Notifier { Recording, Gui };

    // The recorder is created before the client, so warnings from the very first call are
    // captured. notifierSpinMs is passed to the recorder unchanged; the tests give 400 when a box
    // should keep an event loop running.
    Exchange(const mailtest::Certificate &certificate, const QList<QByteArray> &replies = happyReplies(),
             Notifier notifierKind = Recording, int notifierSpinMs = 0)
        : server(certificate.certificate, certificate.key)
    {
        if (notifierKind == Recording)
            recorder = std::make_unique<mailtest::RecordingNotifier>(notifierSpinMs);
        server.setReplies(replies);
        // start() returns the listening port; callers check it is non-zero before sending.
        port = server.start();
        connectTo(port);
    }
    // Deleting through the QPointer does nothing if the client has already deleted itself, because
    // the pointer is then null.
    ~Exchange() { delete smtp.data(); } // a client still waiting belongs to its creator

    // Deletes the previous client and builds a new one for the given port. The spy is replaced
    // too, so status counts only the new client's emissions; connectionRefused uses this to aim at
    // a port where nothing listens.
    void connectTo(quint16 serverPort)
    {
        delete smtp.data();
        smtp = new Smtp(User, Password, QStringLiteral("127.0.0.1"), serverPort, Timeout);
        status = std::make_unique<QSignalSpy>(smtp.data(), &Smtp::status);
    }
    // The first argument of the i-th status emission, which is the status text.
    QString statusText(int i = 0) const { return status->at(i).at(0).toString(); }
    QList<QPair<QString, QString>> warnings() const { return recorder->warnings; }

    std::unique_ptr<mailtest::RecordingNotifier> recorder;
    ScriptedSmtpServer server;
    quint16 port = 0;
    QPointer<Smtp> smtp;
    std::unique_ptr<QSignalSpy> status;
};

} // namespace

// Lets QTest::addColumn and QFETCH use QList<QByteArray> as a column type.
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
    void silentServer_data();
    void silentServer();
    void endlessReply_data();
    void endlessReply();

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
    // Any failure to create or fully write the file aborts the whole test run, because a
    // half-written attachment would make every later comparison meaningless.
    QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Runs first, before any test installs a recorder: the GUI library's notifier is in place
// and shows a real warning box with the mail client's title and text.
void TestSmtpProtocol::guiInstallsMessageBoxes()
{
    // This slot is declared first so that it runs before any test installs a recorder; the
    // notifier it checks is the one the GUI library put in place.
    QVERIFY(MailNotifier::isInstalled());
    Exchange exchange(m_trusted, happyReplies(), Exchange::Gui);
    QVERIFY(exchange.port);

    modal::SeenBox seen;
    // The answer is arranged before sendMessage because the box opens, and is answered, inside
    // that call; seen.seen is checked straight afterwards without any waiting.
    modal::answerNextBox(&seen);
    exchange.smtp->sendMessage(From, To, QStringLiteral("Subject\nBcc: someone@example.test"), QStringLiteral("body"),
                               {});
    QVERIFY(seen.seen);
    QCOMPARE(seen.title, Title);
    QCOMPARE(seen.text, QStringLiteral("The sender, the recipient and the subject must not contain line breaks\n\n"));
    QCOMPARE(exchange.status->count(), 1);
    // The refused client deletes itself only later, so the deletion is waited for, and no
    // connection was ever opened.
    QTRY_VERIFY(exchange.smtp.isNull());
    QCOMPARE(exchange.server.connectionCount(), 0);
}

void TestSmtpProtocol::happyPath_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<bool>("attachments");

    QTest::newRow("multi-line EHLO reply at once, no attachments") << happyReplies() << false;
    QTest::newRow("multi-line EHLO reply at once, attachments") << happyReplies() << true;

    // Replies split inside a line and between lines must still count as one reply each.
    QList<QByteArray> split = happyReplies();
    // The \x01 bytes split a reply into pieces that the server sends separately. Here the greeting
    // is cut inside its code, and the EHLO replies are cut inside a line and between lines.
    split[0] = "22\x01"
               "0 test.local ready\r\n";
    split[1] = "250-test.lo\x01"
               "cal\r\n250-AUTH LOGIN\r\n\x01"
               "250 HELP\r\n";
    split[2] = "250-test.local\r\n\x01"
               "250 AUTH LOGIN\r\n";
    QTest::newRow("replies split in transit") << split << true;

    QList<QByteArray> multiGreeting = happyReplies();
    // A multi-line greeting must be read up to its final "220 " line before the first EHLO is
    // sent; earlyCommands must stay at 0.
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
        // A path that does not exist sits between two real files. It is expected to be left out
        // silently: there is no warning and no "not-there" in the message. This differs from an
        // existing but unreadable path in unreadableAttachment.
        files << writeFile(QStringLiteral("order.bin"), binary) << m_dir.filePath(QStringLiteral("not-there.txt"))
              << writeFile(QStringLiteral("note.txt"), "a note\n.\n");
    }
    const QString subject = QStringLiteral("Заказ 7");
    const QString body = QStringLiteral("Hello\r\n.\r\n.signature\nend");

    Exchange exchange(m_trusted, replies);
    QVERIFY(exchange.port);
    mailtest::DebugCapture debug;
    exchange.smtp->sendMessage(From, To, subject, body, files);

    QTRY_VERIFY_WITH_TIMEOUT(exchange.smtp.isNull(), 15000);
    QCOMPARE(exchange.status->count(), 1);
    QCOMPARE(exchange.statusText(), QStringLiteral("Message sent"));
    QCOMPARE(exchange.warnings().size(), 0);
    QCOMPARE(exchange.server.commands(), happyCommands());
    QCOMPARE(exchange.server.earlyCommands(), 0);

    // The message as sent is the built message in UTF-8 and the end mark.
    const QByteArray message = exchange.server.message();
    const mail::BuiltMessage built = mail::buildMessage(From, To, subject, body, files);
    QVERIFY(built.ok);
    // The bytes on the wire must equal buildMessage's text followed by the end mark, so the
    // transfer itself adds no dot-stuffing or line-ending changes of its own.
    QCOMPARE(message, (built.text + QStringLiteral("\r\n.\r\n")).toUtf8());
    QVERIFY(message.endsWith("\r\n--frontier--\r\n\r\n.\r\n"));
    // The body "Hello\r\n.\r\n.signature\nend" appears as "Hello\r\n..\r\n..signature\r\nend\r\n":
    // each line starting with a dot gets a second dot, and the bare LF becomes CRLF.
    QVERIFY(message.contains("\r\n\r\nHello\r\n..\r\n..signature\r\nend\r\n"));
    QCOMPARE(message.contains("filename=\"order.bin\";\r\n"), attachments);
    QCOMPARE(message.contains("filename=\"note.txt\";\r\n"), attachments);
    QVERIFY(!message.contains("not-there"));

    // These must be whole debug lines, not substrings; "Connected " keeps its trailing space.
    for (const char *line : {"Auth", "Username", "Pass", "Connected "})
        QVERIFY2(debug.lines().contains(QString::fromLatin1(line)), line);
    QVERIFY(debug.contains(QStringLiteral("Server response code: \"250\"")));
    // The password is never written to the debug output, neither as given nor as sent.
    QVERIFY(!debug.contains(Password));
    // The base64 form is checked as well because that is how the password is sent in AUTH LOGIN.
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
    // 235 is a success code, but it is refused here because the client is waiting for the 334 user
    // prompt at this step. Codes are judged by the step, not only by their first digit.
    QTest::newRow("235 while awaiting the user prompt")
        << QList<QByteArray>{Greeting, Ehlo, Ehlo, "235 2.7.0 Authentication successful\r\n" + closing} << 3
        << QStringLiteral("235 2.7.0 Authentication successful\r\n");
    QTest::newRow("credentials refused")
        << QList<QByteArray>{Greeting,   Ehlo,           Ehlo,
                             UserPrompt, PasswordPrompt, "535 5.7.8 Authentication credentials invalid\r\n" + closing}
        << 5 << QStringLiteral("535 5.7.8 Authentication credentials invalid\r\n");
    // commandsSent counts the commands up to and including the one refused. For example, the 550
    // is the eighth reply, index 7, which answers the seventh command, RCPT TO, so
    // happyCommands().mid(0, 7) is expected.
    QTest::newRow("recipient refused")
        << QList<QByteArray>{Greeting,       Ehlo,   Ehlo, UserPrompt,
                             PasswordPrompt, AuthOk, Ok,   "550 5.1.1 no such user\r\n" + closing}
        << 7 << QStringLiteral("550 5.1.1 no such user\r\n");
    // The refusal answers the message data, so all 8 commands through DATA were sent and QUIT was
    // not.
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

    Exchange exchange(m_trusted, replies);
    QVERIFY(exchange.port);
    exchange.smtp->sendMessage(From, To, QStringLiteral("s"), QStringLiteral("body"), {});

    QTRY_VERIFY_WITH_TIMEOUT(exchange.smtp.isNull(), 15000);
    QCOMPARE(exchange.status->count(), 1);
    QCOMPARE(exchange.statusText(), QStringLiteral("Failed to send message"));
    QCOMPARE(exchange.warnings().size(), 1);
    QCOMPARE(exchange.warnings().at(0).first, Title);
    // The warning carries the server's reply verbatim, with every line of a multi-line reply and
    // its CRLFs.
    QCOMPARE(exchange.warnings().at(0).second, QStringLiteral("Unexpected reply from SMTP server:\n\n") + response);
    QCOMPARE(exchange.server.commands(), happyCommands().mid(0, commandsSent));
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

    // In the failure case the 502 comes first and the 421 follows shortly after, while the box is
    // still open because the recorder spins for 400 ms.
    const QList<QByteArray> replies = failure ? QList<QByteArray>{Greeting, "502 5.5.1 no\r\n\x01"
                                                                            "421 4.3.2 closing\r\n"}
                                              : happyReplies();
    Exchange exchange(m_trusted, replies, Exchange::Recording, failure ? 400 : 0);
    QVERIFY(exchange.port);
    int receiverRuns = 0;
    // The receiver runs a 400 ms event loop inside the status emission, long enough for the
    // server's next data to arrive while the reply is still being handled.
    connect(exchange.smtp.data(), &Smtp::status, this, [&receiverRuns]() {
        ++receiverRuns;
        QEventLoop loop;
        QTimer::singleShot(400, &loop, &QEventLoop::quit);
        loop.exec();
    });
    exchange.smtp->sendMessage(From, To, QStringLiteral("s"), QStringLiteral("body"), {});

    QTRY_VERIFY_WITH_TIMEOUT(exchange.smtp.isNull(), 15000);
    // A single run shows that the data arriving during the nested loop did not cause a second
    // status emission.
    QCOMPARE(receiverRuns, 1);
    QCOMPARE(exchange.status->count(), 1);
    QCOMPARE(exchange.statusText(),
             failure ? QStringLiteral("Failed to send message") : QStringLiteral("Message sent"));
    QCOMPARE(exchange.warnings().size(), failure ? 1 : 0);
    // In the success case all 9 commands, QUIT included, were sent; in the failure case only the
    // first EHLO was.
    QCOMPARE(exchange.server.commands(), happyCommands().mid(0, failure ? 1 : 9));
}

void TestSmtpProtocol::lineBreakInHeaderRefused_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");
    QTest::newRow("CR in the sender") << QStringLiteral("a@example.test\r") << To << QStringLiteral("s");
    // The LF would otherwise let the recipient smuggle an extra RCPT TO command into the session.
    QTest::newRow("LF in the recipient") << From << QStringLiteral("b@example.test>\nRCPT TO:<c@example.test")
                                         << QStringLiteral("s");
    QTest::newRow("CRLF in the subject") << From << To << QStringLiteral("Hi\r\nBcc: c@example.test");
}

void TestSmtpProtocol::lineBreakInHeaderRefused()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, subject);

    Exchange exchange(m_trusted);
    QVERIFY(exchange.port);
    exchange.smtp->sendMessage(from, to, subject, QStringLiteral("body"), {});
    // The refusal is synchronous: status and warning are already there when sendMessage returns,
    // before any connection is made.
    QCOMPARE(exchange.status->count(), 1);
    QCOMPARE(exchange.statusText(), QStringLiteral("Failed to send message"));
    QCOMPARE(exchange.warnings().size(), 1);
    QCOMPARE(exchange.warnings().at(0).first, Title);
    QTRY_VERIFY(exchange.smtp.isNull());
    QCOMPARE(exchange.server.connectionCount(), 0);
}

void TestSmtpProtocol::unreadableAttachment()
{
    Exchange exchange(m_trusted);
    QVERIFY(exchange.port);
    const QString folder = m_dir.filePath(QStringLiteral("a-folder"));
    QVERIFY(QDir().mkpath(folder));

    // The folder exists but cannot be read as a file, so the whole send is abandoned, even though
    // fine.txt before it is readable.
    exchange.smtp->sendMessage(From, To, QStringLiteral("s"), QStringLiteral("body"),
                               {writeFile(QStringLiteral("fine.txt"), "fine"), folder});
    QCOMPARE(exchange.warnings().size(), 1);
    QCOMPARE(exchange.warnings().at(0).first, Title);
    QCOMPARE(exchange.warnings().at(0).second, QStringLiteral("Couldn't open the file\n\n"));

    // No exchange: nothing connects, nothing is signalled, and the object stays with its creator.
    // Bounded, as none of these has an event to wait for when it does not happen.
    QVERIFY(!QTest::qWaitFor(
        [&] { return exchange.server.connectionCount() > 0 || exchange.status->count() > 0 || exchange.smtp.isNull(); },
        200));
}

// The server's certificate is checked as the toolkit does by default: a certificate this
// process does not trust ends the connection before any command, let alone the password.
void TestSmtpProtocol::untrustedCertificate()
{
    Exchange exchange(m_untrusted);
    QVERIFY(exchange.port);
    mailtest::DebugCapture debug;
    exchange.smtp->sendMessage(From, To, QStringLiteral("s"), QStringLiteral("body"), {});

    // The failed handshake ends the exchange like any other failure.
    QTRY_VERIFY_WITH_TIMEOUT(exchange.smtp.isNull(), 10000);
    QCOMPARE(exchange.status->count(), 1);
    QCOMPARE(exchange.statusText(), QStringLiteral("Failed to send message"));
    // The handshake never completed and no command was received, so the credentials never left the
    // client.
    QVERIFY(!exchange.server.handshakeDone());
    QVERIFY(exchange.server.commands().isEmpty());
    QVERIFY(debug.contains(QStringLiteral("TLS error: \"The certificate is self-signed, and untrusted\"")));
    // A certificate failure is reported through status and debug output only, not through a
    // warning box.
    QCOMPARE(exchange.warnings().size(), 0);
}

// Nothing listens: the connection error is only a debug line, as for any socket error.
void TestSmtpProtocol::connectionRefused()
{
    quint16 closedPort = 0;
    {
        // Listening on port 0 makes the system choose a free port. The probe closes at the end of
        // the block, so the port is very likely to have no listener when the client connects.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    Exchange exchange(m_trusted);
    // Replaces the client that the constructor aimed at the scripted server.
    exchange.connectTo(closedPort);
    mailtest::DebugCapture debug;
    exchange.smtp->sendMessage(From, To, QStringLiteral("s"), QStringLiteral("body"), {});
    // Checked right after sendMessage, so the refusal is seen during that call or from events
    // processed before this check.
    QVERIFY(debug.contains(QStringLiteral("Connection refused")));
    QTRY_VERIFY(exchange.smtp.isNull());
    QCOMPARE(exchange.status->count(), 1);
    QCOMPARE(exchange.statusText(), QStringLiteral("Failed to send message"));
    QCOMPARE(exchange.warnings().size(), 0);
}

// A server that stops answering: after the reply time-out the exchange ends as failed.
void TestSmtpProtocol::silentServer_data()
{
    QTest::addColumn<int>("replies");
    QTest::newRow("no greeting") << 0;
    QTest::newRow("silent after the password") << 5;
}

void TestSmtpProtocol::silentServer()
{
    QFETCH(int, replies);
    // mid(0, replies) keeps the first N replies. For example, 5 keeps everything through
    // PasswordPrompt, so the server stops answering after the password.
    Exchange exchange(m_trusted, happyReplies().mid(0, replies));
    QVERIFY(exchange.port);
    // Shortened from the constructor's 5000 so the time-out ends the exchange well within the 10 s
    // wait.
    exchange.smtp->setReplyTimeout(500);
    exchange.smtp->sendMessage(From, To, QStringLiteral("s"), QStringLiteral("body"), {});
    QTRY_VERIFY_WITH_TIMEOUT(exchange.smtp.isNull(), 10000);
    QCOMPARE(exchange.status->count(), 1);
    QCOMPARE(exchange.statusText(), QStringLiteral("Failed to send message"));
    // Each reply prompts exactly one command, so N replies yield N commands. With 0 replies the
    // client never even sends EHLO.
    QCOMPARE(exchange.server.commands().size(), replies); // each reply answered, then nothing more comes
}

// A server that never ends its reply: the exchange fails once the reply is past the limit,
// or once the time-out from the command has passed, however steadily the pieces come.
void TestSmtpProtocol::endlessReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QByteArray lines;
    // The lines are added until their total is just over Smtp::MaxReplyBytes, so the final "250
    // HELP" line arrives only after the limit has been crossed.
    while (lines.size() <= Smtp::MaxReplyBytes)
        lines += "250-test.local says more\r\n";
    QTest::newRow("multi-line reply past the limit") << QByteArray(lines + "250 HELP\r\n");
    QTest::newRow("one line without an end") << QByteArray("250 " + QByteArray(Smtp::MaxReplyBytes + 10, 'x'));
    QByteArray dribble;
    for (int i = 0; i < 10; ++i)
        dribble += "250-piece\r\n\x01";
    QTest::newRow("pieces every 100 ms for a second") << QByteArray(dribble + "250 HELP\r\n");
}

void TestSmtpProtocol::endlessReply()
{
    QFETCH(QByteArray, reply);
    // The endless reply answers the first EHLO. The Ehlo and UserPrompt after it would let the
    // exchange continue if the client wrongly accepted that reply, and a second EHLO would then
    // show up in commands.
    Exchange exchange(m_trusted, {Greeting, reply, Ehlo, UserPrompt});
    QVERIFY(exchange.port);
    exchange.smtp->setReplyTimeout(600);
    exchange.smtp->sendMessage(From, To, QStringLiteral("s"), QStringLiteral("body"), {});
    QTRY_VERIFY_WITH_TIMEOUT(exchange.smtp.isNull(), 10000);
    QCOMPARE(exchange.status->count(), 1);
    QCOMPARE(exchange.statusText(), QStringLiteral("Failed to send message"));
    QCOMPARE(exchange.server.commands().size(), 1); // the first EHLO, never the second
}

QTEST_MAIN(TestSmtpProtocol)
#include "tst_smtpprotocol.moc"
