// The message as Smtp builds it, without a socket.
#include "mail/mailmessage.h"
#include "mailtestkit.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using mail::buildMessage;

// Each slot tests one function of the mail message module; QtTest runs a slot once for each row
// its matching _data slot adds.
class TestMailMessage : public QObject
{
    Q_OBJECT
private slots:
    void withoutAttachments();
    void withTwoAttachments();
    void missingAndUnreadableAttachments();
    void bodyLineEndsAndDots();
    void headerValue_data();
    void headerValue();
    void fileNameParameter_data();
    void fileNameParameter();
    void toSmtpData_data();
    void toSmtpData();
    void base64Lines_data();
    void base64Lines();
    void isSingleLine_data();
    void isSingleLine();
};

// Even with no files, the message is multipart with boundary "frontier". The body is sent as 8bit
// and ends with CRLF, then a blank line, then the closing boundary.
void TestMailMessage::withoutAttachments()
{
    // The capture must exist before buildMessage runs, or its debug lines are not caught.
    mailtest::DebugCapture debug;
    const mail::BuiltMessage built =
        buildMessage(QStringLiteral("shop@example.test"), QStringLiteral("orders@example.test"),
                     QStringLiteral("Заказ 12"), QStringLiteral("Добрый день"), {});
    QVERIFY(built.ok);
    QCOMPARE(built.text, QStringLiteral("To: orders@example.test\r\n"
                                        "From: shop@example.test\r\n"
                                        "Subject: =?UTF-8?B?0JfQsNC60LDQtyAxMg==?=\r\n"
                                        "MIME-Version: 1.0\r\n"
                                        "Content-Type: multipart/mixed; boundary=frontier\r\n"
                                        "\r\n"
                                        "--frontier\r\n"
                                        "Content-Type: text/plain; charset=utf-8\r\n"
                                        "Content-Transfer-Encoding: 8bit\r\n"
                                        "\r\n"
                                        "Добрый день\r\n"
                                        "\r\n"
                                        "--frontier--\r\n"));
    // QStringList::contains compares whole lines, so the logged line must be exactly this text.
    QVERIFY(debug.lines().contains(QStringLiteral("No attachments found")));
}

void TestMailMessage::withTwoAttachments()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A fixed seed of 42 makes the 5000 pseudo-random bytes the same on every run.
    QByteArray binary(5000, '\0');
    QRandomGenerator generator(42);
    for (char &byte : binary)
        byte = static_cast<char>(generator.bounded(256));
    // A lone-dot line and a missing final line end would both be altered by text handling, so the
    // byte-exact comparison at the end proves the file was carried unchanged.
    const QByteArray text("first line\n.\nlast line without a line end");
    const QStringList files = {dir.filePath(QStringLiteral("order.bin")), dir.filePath(QStringLiteral("note.txt"))};
    const QList<QByteArray> contents = {binary, text};
    for (int i = 0; i < files.size(); ++i) {
        QFile file(files.at(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents.at(i));
    }

    mailtest::DebugCapture debug;
    const mail::BuiltMessage built = buildMessage(QStringLiteral("a@example.test"), QStringLiteral("b@example.test"),
                                                  QStringLiteral("s"), QStringLiteral("body"), files);
    QVERIFY(built.ok);
    // The expected line has two spaces before the count.
    QVERIFY(debug.lines().contains(QStringLiteral("Files to be sent:  2")));

    // Text part, then one part per file, then the closing boundary right after the last Base64 line.
    QVERIFY(built.text.endsWith(QStringLiteral("\r\n--frontier--\r\n")));
    // Splitting on the opening boundary gives 4 parts: headers, text, then one per file.
    // "--frontier--\r\n" does not match the separator, so it stays at the end of the last part.
    const QStringList parts = built.text.split(QStringLiteral("--frontier\r\n"));
    QCOMPARE(parts.size(), 4);
    QVERIFY(parts.at(1).startsWith(
        QStringLiteral("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\nbody\r\n")));
    const QStringList names = {QStringLiteral("order.bin"), QStringLiteral("note.txt")};
    for (int i = 0; i < 2; ++i) {
        const QString header = QStringLiteral("Content-Type: application/octet-stream\r\n"
                                              "Content-Disposition: attachment; filename=\"") +
                               names.at(i) + QStringLiteral("\";\r\nContent-Transfer-Encoding: base64\r\n\r\n");
        QString part = parts.at(i + 2);
        QVERIFY2(part.startsWith(header), qPrintable(part.left(200)));
        part.remove(0, header.size());
        // Only the last attachment part carries the closing boundary, which must be cut off before
        // its Base64 lines are checked.
        if (i == 1)
            part.chop(QStringLiteral("--frontier--\r\n").size());
        QVERIFY(part.endsWith(QStringLiteral("\r\n")));
        part.chop(2);
        const QStringList lines = part.split(QStringLiteral("\r\n"));
        QByteArray joined;
        for (const QString &line : lines) {
            // Each Base64 line is limited to 76 characters, and an empty line would mean a doubled
            // line end.
            QVERIFY2(line.size() <= 76, qPrintable(line));
            QVERIFY(!line.isEmpty());
            joined += line.toLatin1();
        }
        // With AbortOnBase64DecodingErrors, a stray character makes decoding fail instead of being
        // skipped, so the comparison catches it.
        QCOMPARE(QByteArray::fromBase64(joined, QByteArray::AbortOnBase64DecodingErrors), contents.at(i));
    }
    // 5000 bytes give 6668 Base64 characters, which is 88 lines of at most 76.
    QVERIFY(parts.at(2).count(QStringLiteral("\r\n")) > 60); // the 5000 bytes really are on many lines
}

// A missing file is skipped but still counted in the log, while a file that exists and cannot be
// read fails the whole build.
void TestMailMessage::missingAndUnreadableAttachments()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString present = dir.filePath(QStringLiteral("present.txt"));
    {
        QFile file(present);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));

    {
        mailtest::DebugCapture debug;
        const mail::BuiltMessage built = buildMessage(QStringLiteral("a@x"), QStringLiteral("b@x"), QStringLiteral("s"),
                                                      QStringLiteral("b"), {missing, present});
        QVERIFY(built.ok);
        // Nothing of the skipped file, not even its name, may appear in the message.
        QVERIFY(!built.text.contains(QStringLiteral("missing")));
        QCOMPARE(built.text.count(QStringLiteral("filename=")), 1);
        QVERIFY(built.text.contains(QStringLiteral("filename=\"present.txt\";\r\n")));
        QVERIFY(debug.lines().contains(QStringLiteral("Files to be sent:  2")));
    }

    // A directory exists but cannot be read as a file (tests may run as root, so no permission trick).
    const QString unreadable = dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    mailtest::DebugCapture debug;
    const mail::BuiltMessage built = buildMessage(QStringLiteral("a@x"), QStringLiteral("b@x"), QStringLiteral("s"),
                                                  QStringLiteral("b"), {present, unreadable, missing});
    // On failure the text is empty and unreadableFile names the first file that could not be
    // opened. Here that is the directory, since present is read first.
    QVERIFY(!built.ok);
    QVERIFY(built.text.isEmpty());
    QCOMPARE(built.unreadableFile, unreadable);
    QVERIFY(debug.lines().contains(QStringLiteral("Couldn't open the file")));
}

void TestMailMessage::bodyLineEndsAndDots()
{
    // The body mixes a leading dot, CRLF, a lone dot, bare LF, two dots and a bare CR.
    const QString body = QStringLiteral(".first\r\nsecond\r\n.\r\nthird\n..\nfourth\rfifth");
    const mail::BuiltMessage built =
        buildMessage(QStringLiteral("a@x"), QStringLiteral("b@x"), QStringLiteral("s"), body, {});
    QVERIFY(built.ok);
    // Tracing the body: ".first" becomes "..first", "." becomes "..", ".." becomes "...", and each
    // LF or bare CR becomes CRLF.
    QVERIFY(built.text.contains(QStringLiteral("\r\n\r\n..first\r\nsecond\r\n..\r\nthird\r\n...\r\nfourth\r\nfifth\r\n"
                                               "\r\n--frontier--\r\n")));
    QVERIFY(!built.text.contains(QStringLiteral("\r\r")));
    // No LF may appear without a CR before it anywhere in the message.
    QVERIFY(!built.text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
}

void TestMailMessage::headerValue_data()
{
    QTest::addColumn<QString>("text");
    // Rows with an empty expected value are checked only by decoding back to the text.
    QTest::addColumn<QString>("encoded"); // empty: check by decoding
    QTest::newRow("ASCII unchanged") << "Order 7 of 07.12.2026"
                                     << "Order 7 of 07.12.2026";
    QTest::newRow("Cyrillic") << "Заказ 12"
                              << "=?UTF-8?B?0JfQsNC60LDQtyAxMg==?=";
    QTest::newRow("long Cyrillic, several words")
        << QString("Заказ №12 от 07.12.2026: болты, гайки, шайбы и прочий крепёж для склада в Екатеринбурге")
        << QString();
    // The 40 two-byte characters push a word boundary near the four-byte characters, each a
    // surrogate pair in QString, to check that no character is split across words.
    QTest::newRow("characters outside the BMP stay whole")
        << QString("Заказ ") + QString(40, QChar(0x0416)) + QString::fromUcs4(U"\U0001F600\U0001F600") << QString();
}

// Every encoded word is at most 75 characters, whole characters only, and the words give back the text.
void TestMailMessage::headerValue()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    const QString value = mail::encodeHeaderValue(text);
    if (!encoded.isEmpty())
        QCOMPARE(value, encoded);
    QByteArray decoded;
    // Folded encoded words are separated by a newline followed by a space.
    const QStringList words = value.split(QStringLiteral("\n "));
    for (const QString &word : words) {
        // A plain word is allowed only as the whole value, which is how ASCII text passes through
        // unchanged.
        if (!word.startsWith(QStringLiteral("=?UTF-8?B?"))) {
            QCOMPARE(words.size(), 1);
            decoded = word.toUtf8();
            continue;
        }
        QVERIFY2(word.size() <= 75 && word.endsWith(QStringLiteral("?=")), qPrintable(word));
        // mid(10, size - 12) strips the 10-character "=?UTF-8?B?" prefix and the 2-character "?="
        // suffix.
        const QByteArray bytes = QByteArray::fromBase64(word.mid(10, word.size() - 12).toLatin1());
        // A replacement character means a word ended in the middle of a UTF-8 sequence.
        QVERIFY(!QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter));
        decoded += bytes;
    }
    QCOMPARE(QString::fromUtf8(decoded), text);
}

void TestMailMessage::fileNameParameter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parameter");
    QTest::newRow("plain") << "zakaz-07_12_2026.xlsx"
                           << "filename=\"zakaz-07_12_2026.xlsx\"";
    QTest::newRow("spaces and a semicolon") << "order 7; final.xlsx"
                                            << "filename=\"order 7; final.xlsx\"";
    // Inside the quotes, a quote becomes \" and a backslash becomes \\.
    QTest::newRow("quote and backslash escaped") << "a\"b\\c.txt"
                                                 << "filename=\"a\\\"b\\\\c.txt\"";
    // Non-ASCII names switch to the filename* form with percent-encoded UTF-8 bytes; the space
    // becomes %20.
    QTest::newRow("Cyrillic, RFC 2231") << "Заказ 7.xlsx"
                                        << "filename*=UTF-8''%D0%97%D0%B0%D0%BA%D0%B0%D0%B7%207.xlsx";
}

void TestMailMessage::fileNameParameter()
{
    QFETCH(QString, name);
    QFETCH(QString, parameter);
    QCOMPARE(mail::fileNameParameter(name), parameter);
}

void TestMailMessage::toSmtpData_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("data");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("LF") << QStringLiteral("a\nb\n") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("CRLF stays single") << QStringLiteral("a\r\nb\r\n") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("bare CR") << QStringLiteral("a\rb") << QStringLiteral("a\r\nb");
    // The CR before CRLF is a line end of its own, so it yields one extra empty line.
    QTest::newRow("CR before CRLF") << QStringLiteral("a\r\r\nb") << QStringLiteral("a\r\n\r\nb");
    QTest::newRow("empty lines") << QStringLiteral("a\n\n\r\n") << QStringLiteral("a\r\n\r\n\r\n");
    QTest::newRow("lone dot") << QStringLiteral("x\n.\ny") << QStringLiteral("x\r\n..\r\ny");
    QTest::newRow("lone dot with CRLF") << QStringLiteral("x\r\n.\r\n") << QStringLiteral("x\r\n..\r\n");
    QTest::newRow("dot and text") << QStringLiteral("x\n.hidden\n") << QStringLiteral("x\r\n..hidden\r\n");
    QTest::newRow("two dots") << QStringLiteral("x\n..\n") << QStringLiteral("x\r\n...\r\n");
    QTest::newRow("dot at the start") << QStringLiteral(".a") << QStringLiteral("..a");
    // A bare CR becomes a line end, so the dot after it starts a line and is doubled.
    QTest::newRow("dot after bare CR") << QStringLiteral("a\r.b") << QStringLiteral("a\r\n..b");
    QTest::newRow("dots inside a line") << QStringLiteral("a.b .c\n") << QStringLiteral("a.b .c\r\n");
    // Only a dot that starts a line is doubled; one after a space is left alone.
    QTest::newRow("dot after a space") << QStringLiteral(" .\n") << QStringLiteral(" .\r\n");
}

void TestMailMessage::toSmtpData()
{
    QFETCH(QString, text);
    QFETCH(QString, data);
    QCOMPARE(mail::toSmtpData(text), data);
}

void TestMailMessage::base64Lines_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("lines");
    // Each 76-character line holds 57 bytes, so 58 bytes need 2 lines, and 100000 bytes need 1755
    // lines, since 100000 / 57 is about 1754.4.
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("one byte") << 1 << 1;
    QTest::newRow("exactly one line") << 57 << 1;
    QTest::newRow("one byte over") << 58 << 2;
    QTest::newRow("exactly two lines") << 114 << 2;
    QTest::newRow("large") << 100000 << 1755;
}

void TestMailMessage::base64Lines()
{
    QFETCH(int, size);
    QFETCH(int, lines);
    QByteArray data(size, '\0');
    // A fixed arithmetic pattern gives varied byte values that are the same on every run.
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7919) % 256);
    const QString encoded = mail::base64Lines(data);
    // Splitting an empty string yields one empty element, so empty output is treated as zero
    // lines.
    const QStringList split = encoded.isEmpty() ? QStringList() : encoded.split(QLatin1Char('\n'));
    QCOMPARE(split.size(), lines);
    for (int i = 0; i < split.size(); ++i) {
        // Every line but the last must be full, and the last may be shorter but not empty.
        if (i + 1 < split.size())
            QCOMPARE(split.at(i).size(), 76);
        else
            QVERIFY(split.at(i).size() <= 76 && !split.at(i).isEmpty());
    }
    QCOMPARE(QByteArray::fromBase64(split.join(QString()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors), data);
}

void TestMailMessage::isSingleLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("single");
    // A value is single-line only if it contains no CR and no LF; otherwise it could start a new
    // header such as Bcc.
    QTest::newRow("address") << QStringLiteral("orders@example.test") << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("Cyrillic subject") << QStringLiteral("Заказ №5") << true;
    QTest::newRow("CR") << QStringLiteral("a@x\r") << false;
    QTest::newRow("LF") << QStringLiteral("a@x\nBcc: c@x") << false;
    QTest::newRow("CRLF") << QStringLiteral("s\r\nBcc: c@x") << false;
}

void TestMailMessage::isSingleLine()
{
    QFETCH(QString, text);
    QFETCH(bool, single);
    QCOMPARE(mail::isSingleLine(text), single);
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestMailMessage)
#include "tst_mailmessage.moc"
