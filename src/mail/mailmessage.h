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

// Builds the multipart/mixed message that Smtp sends: the headers, the text part and one
// Base64 part per attachment, with the fixed boundary "frontier". Paths where no file
// exists are left out; a file that exists but cannot be opened stops the build (ok false).
BuiltMessage buildMessage(const QString &from, const QString &to, const QString &subject, const QString &body,
                          const QStringList &files);

// False when text holds a CR or LF, which would end a header line or an SMTP command early.
bool isSingleLine(const QString &text);

// Turns text into the form it travels in after DATA: every line end (CRLF, LF or a bare CR)
// becomes one CRLF, and every line starting with "." gets another "." in front (RFC 5321 4.5.2).
QString toSmtpData(const QString &text);

// Standard Base64 of data, broken into lines of 76 characters joined by "\n" (RFC 2045 6.8);
// no line end after the last line.
QString base64Lines(const QByteArray &data);

} // namespace mail
