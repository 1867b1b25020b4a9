#pragma once

#include "mail/mailnotifier.h"

#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

namespace mailtest
{

// A self-signed certificate for 127.0.0.1 and localhost, made with openssl at test time.
struct Certificate {
    QString certPath;
    QString keyPath;
    QSslCertificate certificate;
    QSslKey key;
    QString error; // empty when made
    bool isValid() const { return error.isEmpty(); }
};
Certificate makeCertificate(const QString &dir, const QString &name);

// Adds the certificate to the CA certificates of the default TLS configuration of this
// process, so that sockets created afterwards accept a server that presents it.
void trustCertificate(const QSslCertificate &certificate);

// Records the warnings the mail client shows instead of showing them. While it lives it is
// the process-wide notifier. With spinMs set, each warning runs an event loop that long, as
// a modal box does while the user reads it.
class RecordingNotifier : public MailNotifier
{
public:
    explicit RecordingNotifier(int spinMs = 0);
    ~RecordingNotifier() override;
    void warning(const QString &title, const QString &text) override;

    QList<QPair<QString, QString>> warnings; // title, text

private:
    int m_spinMs;
    MailNotifier *m_previous;
};

// Collects every debug, warning and info line while it lives (and passes them on).
class DebugCapture
{
public:
    DebugCapture();
    ~DebugCapture();
    QStringList lines() const;
    bool contains(const QString &text) const; // some line contains text
};

} // namespace mailtest
