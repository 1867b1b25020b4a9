/*
 * Builds outgoing mail text for SMTP. The helpers encode headers and attachment names and wrap
 * Base64. buildMessage writes everything with "\n" line ends and passes the result through
 * toSmtpData once at the end, which turns those into CRLF and dot-stuffs the lines.
 */
#include "mail/mailmessage.h"

#include "base/logcategories.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace mail
{

namespace
{

constexpr int Base64LineLength = 76;
// UTF-8 bytes per encoded word: 45 bytes make 60 Base64 characters, 72 with "=?UTF-8?B?" and "?=".
constexpr int EncodedWordBytes = 45;

// Only printable ASCII and tab count. CR, LF, other control characters and 0x7f all force
// encoding, so "a\nb" comes out as an encoded word.
bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7e || (c.unicode() < 0x20 && c != QLatin1Char('\t')))
            return false;
    }
    return true;
}

} // namespace

QString encodeHeaderValue(const QString &text)
{
    if (isAscii(text))
        return text;
    QStringList words;
    QByteArray chunk;
    // Whole characters only: a word must not end inside a character's UTF-8 bytes.
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken as one character. A high surrogate at the very end is taken
        // alone.
        const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, length).toUtf8();
        i += length - 1;
        // The word is closed before it would pass 45 bytes. For example, 22 Cyrillic letters make
        // 44 bytes, and the 23rd would make 46, so the word ends at 44 bytes, which is 60 Base64
        // characters.
        if (chunk.size() + bytes.size() > EncodedWordBytes) {
            words << QLatin1String("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QLatin1String("?=");
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        words << QLatin1String("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QLatin1String("?=");
    // "\n " is folding whitespace, and the final toSmtpData turns the "\n" into CRLF. An empty
    // subject counts as ASCII and comes back empty.
    return words.join(QLatin1String("\n "));
}

QString fileNameParameter(const QString &name)
{
    if (isAscii(name)) {
        QString quoted = name;
        // Backslashes are doubled first, so the backslashes added before quotes are not doubled
        // again.
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
        return QLatin1String("filename=\"") + quoted + QLatin1Char('"');
    }
    // attr-char of RFC 2231 beyond the unreserved characters QUrl keeps anyway.
    const QByteArray encoded = QUrl::toPercentEncoding(name, QByteArrayLiteral("!#$&+^`|"));
    return QLatin1String("filename*=UTF-8''") + QString::fromLatin1(encoded);
}

bool isSingleLine(const QString &text)
{
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'));
}

QString base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QString lines;
    lines.reserve(encoded.size() + encoded.size() / Base64LineLength + 1);
    for (int at = 0; at < encoded.size(); at += Base64LineLength) {
        if (at > 0)
            lines += QLatin1Char('\n');
        // The last line may be shorter. For example, 100 bytes give 136 characters, split into
        // lines of 76 and 60.
        lines += QLatin1String(encoded.constData() + at, qMin(Base64LineLength, encoded.size() - at));
    }
    return lines;
}

QString toSmtpData(const QString &text)
{
    QString data;
    data.reserve(text.size() + text.size() / 32 + 2);
    bool lineStart = true;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF counts as one line end, while LF CR counts as two.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            data += QLatin1String("\r\n");
            lineStart = true;
            continue;
        }
        // Without the extra dot, a line holding only "." would end DATA early.
        if (lineStart && c == QLatin1Char('.'))
            data += QLatin1Char('.');
        data += c;
        lineStart = false;
    }
    return data;
}

BuiltMessage buildMessage(const QString &from, const QString &to, const QString &subject, const QString &body,
                          const QStringList &files)
{
    BuiltMessage built;
    // To and From go in raw; Smtp::sendMessage refuses line breaks in them before calling this.
    QString message = QLatin1String("To: ") + to + QLatin1Char('\n');
    message += QLatin1String("From: ") + from + QLatin1Char('\n');
    message += QLatin1String("Subject: ") + encodeHeaderValue(subject) + QLatin1Char('\n');
    message += QLatin1String("MIME-Version: 1.0\n");
    message += QLatin1String("Content-Type: multipart/mixed; boundary=frontier\n\n");
    message += QLatin1String("--frontier\n");
    message += QLatin1String("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n");
    message += body;
    message += QLatin1String("\n\n");

    if (!files.isEmpty()) {
        qCDebug(lcMail) << "Files to be sent: " << files.size();
        for (const QString &path : files) {
            QFile file(path);
            // A missing path is skipped without any notice, and the message is still built.
            if (!file.exists())
                continue;
            if (!file.open(QIODevice::ReadOnly)) {
                qCDebug(lcMail) << "Couldn't open the file";
                built.unreadableFile = path;
                // The text built so far is dropped, so text stays empty and ok stays false.
                return built;
            }
            const QByteArray bytes = file.readAll();
            message += QLatin1String("--frontier\n");
            message += QLatin1String("Content-Type: application/octet-stream\nContent-Disposition: attachment; ") +
                       fileNameParameter(QFileInfo(path).fileName()) +
                       QLatin1String(";\nContent-Transfer-Encoding: base64\n\n");
            message += base64Lines(bytes);
            message += QLatin1Char('\n');
        }
    } else {
        qCDebug(lcMail) << "No attachments found";
    }
    message += QLatin1String("--frontier--\n");

    // Every "\n" above, including those in the body and in folded headers, becomes CRLF here.
    built.text = toSmtpData(message);
    built.ok = true;
    return built;
}

} // namespace mail
