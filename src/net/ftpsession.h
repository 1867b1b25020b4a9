#pragma once

#include "net/transferfailure.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>

namespace net
{

// TLS on the control and data connections: "try" logs in over TLS when the server
// offers it (AUTH TLS), "require" refuses to log in in the clear, "off" never asks.
enum class FtpTls { Try, Require, Off };

// "try", "require", "off" (any case); Try for anything else.
FtpTls ftpTlsFromString(const QString &text);

struct FtpAccount {
    QUrl directory; // ftp://host[:port]/path/: the drop, relative to the login directory
    QString user;
    QString password; // a secret: never in a debug line or a message
    FtpTls tls = FtpTls::Try;
    QString caFile; // PEM authority trusted beside the system's; empty for none
};

struct FtpResult {
    bool ok = false;
    Failure failure = Failure::None;
    int curlCode = 0;
    long reply = 0;       // the server's last reply code, 0 when none came
    QString technical;    // the library's text, for debug lines; never holds the account
    bool allSent = false; // upload(): every byte of the file was handed to the server
};

// Blocking FTP commands on one drop directory over libcurl, on one control connection
// kept between calls. For a worker thread: an object is used by one thread at a time.
// Every call returns when its command has ended, failed, stalled or been aborted.
class FtpSession
{
public:
    explicit FtpSession(const FtpAccount &account);
    ~FtpSession();
    FtpSession(const FtpSession &) = delete;
    FtpSession &operator=(const FtpSession &) = delete;

    // Once *flag is true, the command running ends with Failure::Cancelled.
    void setAbortFlag(const std::atomic_bool *flag) { m_abort = flag; }
    // A transfer with no byte moving for this long fails; each reply gets as long, connecting at least 10 s.
    void setStallSeconds(int seconds) { m_stallSeconds = seconds > 0 ? seconds : 1; }
    // After the last byte of an upload, how long the server's confirmation may take.
    void setConfirmTimeoutMs(int ms) { m_confirmTimeoutMs = ms; }

    using Progress = std::function<void(qint64 sent, qint64 total)>;

    // The names in the directory (NLST).
    FtpResult list(QStringList *names);
    // The size of name in bytes (SIZE); -1 with ok set when the file does not exist.
    FtpResult size(const QString &name, qint64 *bytes);
    // Sends the local file as name (STOR), reporting the bytes handed to the server.
    FtpResult upload(const QString &localPath, const QString &name, const Progress &progress);
    // RNFR from, RNTO to.
    FtpResult rename(const QString &from, const QString &to);
    // DELE name.
    FtpResult remove(const QString &name);

    // Closes the control connection; the next call logs in again.
    void disconnect();

    // The address of name in the drop without the account, for debug lines.
    QString addressForLog(const QString &name = QString()) const;

private:
    struct Transfer;
    void prepare(const QString &name);
    FtpResult perform(Transfer &transfer);
    FtpResult commands(const QStringList &list);

    FtpAccount m_account;
    void *m_curl = nullptr;
    QByteArray m_caBundle;
    const std::atomic_bool *m_abort = nullptr;
    int m_stallSeconds = 30;
    int m_confirmTimeoutMs = 60000;
    char m_errorBuffer[256] = {};
};

// Initialises libcurl once per process; call from the main thread before any session.
void initCurl();

} // namespace net
