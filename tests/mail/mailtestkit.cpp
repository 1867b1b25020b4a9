/*
 * Test helpers for the mail client. makeCertificate runs the openssl command to write a
 * self-signed EC certificate and key into a directory, then loads both. trustCertificate adds such
 * a certificate to the process's default CA list. RecordingNotifier installs itself as the
 * MailNotifier and records warnings, and DebugCapture installs a Qt message handler that stores
 * every logged line. Both classes are scoped: the constructor installs and the destructor puts
 * back what was there before. DebugCapture keeps its lines in file-level globals shared by every
 * instance, and each constructor clears them.
 */
#include "mailtestkit.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSslConfiguration>
#include <QTimer>

namespace mailtest
{

// Writes "<name>-cert.pem" and "<name>-key.pem" into dir, so name "smtp" in "/tmp/x" gives
// "/tmp/x/smtp-cert.pem". Every failure returns early with error set, so callers check isValid()
// before using the other fields.
Certificate makeCertificate(const QString &dir, const QString &name)
{
    Certificate made;
    made.certPath = QDir(dir).filePath(name + QStringLiteral("-cert.pem"));
    made.keyPath = QDir(dir).filePath(name + QStringLiteral("-key.pem"));
    QProcess openssl;
    // Merging stderr into stdout lets readAll() below put openssl's own complaint into the error
    // text.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-keyout"), made.keyPath,
                   QStringLiteral("-out"), made.certPath});
    // waitForFinished also returns false when the program never started, for example when openssl
    // is not on PATH; errorString() then says why. The wait is limited to 60 s.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        made.error = QStringLiteral("openssl failed: ") + openssl.errorString() + QLatin1Char(' ') +
                     QString::fromLocal8Bit(openssl.readAll());
        return made;
    }
    QFile cert(made.certPath);
    QFile key(made.keyPath);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        made.error = QStringLiteral("cannot read the files openssl wrote");
        return made;
    }
    made.certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
    // The key type QSsl::Ec has to match the "-newkey ec" request above, or the key loads as null.
    made.key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
    if (made.certificate.isNull() || made.key.isNull())
        made.error = QStringLiteral("the toolkit cannot load the certificate or the key");
    return made;
}

// Appends rather than replaces, so the system authorities stay trusted. Calling it twice adds the
// same certificate twice, and nothing here removes it again.
void trustCertificate(const QSslCertificate &certificate)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = configuration.caCertificates();
    authorities.append(certificate);
    configuration.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

// Keeps whatever install() returns so the destructor can reinstall it; nested notifiers therefore
// have to be destroyed in reverse order of creation.
RecordingNotifier::RecordingNotifier(int spinMs) : m_spinMs(spinMs), m_previous(MailNotifier::install(this))
{
}

RecordingNotifier::~RecordingNotifier()
{
    MailNotifier::install(m_previous);
}

void RecordingNotifier::warning(const QString &title, const QString &text)
{
    // The warning is recorded before the spin, so code running inside the nested loop already sees
    // it.
    warnings.append({title, text});
    if (m_spinMs > 0) {
        // The nested loop lets timers and sockets progress while warning() has not yet returned,
        // so warnings can arrive re-entrantly during the spin.
        QEventLoop loop;
        QTimer::singleShot(m_spinMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

namespace
{

QStringList g_lines;
QtMessageHandler g_previousHandler = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Every message type is stored, with no filtering by type or category.
    g_lines.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

DebugCapture::DebugCapture()
{
    g_lines.clear();
    // The mail client's debug lines are quiet by default; captured here, they are shown.
    QLoggingCategory::setFilterRules(QStringLiteral("zakaz.mail.debug=true"));
    // The previous handler is kept so that captured lines are still passed on, and so the
    // destructor can restore it.
    g_previousHandler = qInstallMessageHandler(captureHandler);
}

DebugCapture::~DebugCapture()
{
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    // An empty rule set drops the debug rule set in the constructor, along with any other rules
    // set meanwhile.
    QLoggingCategory::setFilterRules(QString());
}

QStringList DebugCapture::lines() const
{
    // Returns a copy, so later logging does not change a list already taken.
    return g_lines;
}

bool DebugCapture::contains(const QString &text) const
{
    // Substring match, unlike lines().contains(), which compares whole lines.
    for (const QString &line : g_lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

} // namespace mailtest
