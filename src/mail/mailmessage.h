#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mail
{

struct BuiltMessage {
    bool ok = false;        // false: an attachment exists but could not be opened
    QString text;           // the message ready for DATA (CRLF, dot-stuffed), without the closing "."
    QString unreadableFile; // the attachment that could not be opened, when !ok
};

// Builds the multipart/mixed message that Smtp sends: the headers, the text part (UTF-8,
// sent as 8-bit text) and one Base64 part per attachment, with the fixed boundary "frontier". Paths where no file
// exists are left out; a file that exists but cannot be opened stops the build (ok false).
BuiltMessage buildMessage(const QString &from, const QString &to, const QString &subject, const QString &body,
                          const QStringList &files);

// A header value as it may travel: ASCII text unchanged, anything else as RFC 2047
// encoded words (UTF-8, Base64), folded onto continuation lines so no word passes 75 characters.
QString encodeHeaderValue(const QString &text);

// The Content-Disposition parameter naming an attachment: filename="name" (quotes and
// backslashes escaped) for an ASCII name, filename*=UTF-8''percent-encoded (RFC 2231) otherwise.
QString fileNameParameter(const QString &name);

// False when text holds a CR or LF, which would end a header line or an SMTP command early.
bool isSingleLine(const QString &text);

// Turns text into the form it travels in after DATA: every line end (CRLF, LF or a bare CR)
// becomes one CRLF, and every line starting with "." gets another "." in front (RFC 5321 4.5.2).
QString toSmtpData(const QString &text);

// Standard Base64 of data, broken into lines of 76 characters joined by "\n" (RFC 2045 6.8);
// no line end after the last line.
QString base64Lines(const QByteArray &data);

} // namespace mail
