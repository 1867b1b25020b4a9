/*
 * Drives one libcurl easy handle to list, size, upload, rename and delete files in an account's
 * FTP directory. Each command calls prepare() to reset the options an earlier command may have
 * left and to set URL, login, TLS mode and time-outs. It then adds its own options and calls
 * perform(), which hooks a Transfer for progress, cancellation and the server's reply lines and
 * turns the curl code into an FtpResult with a net::Failure. list() and upload() replace the
 * handle before running; size() and the quote commands reuse the open connection. perform() drops
 * the connection after most failures, and the CA bundle built in the constructor serves every
 * prepare().
 */
#include "net/ftpsession.h"

#include <QElapsedTimer>
#include <QFile>

#include <curl/curl.h>

#include <mutex>

namespace net
{

namespace
{

// Casts the class's untyped handle back to CURL*.
CURL *handle(void *curl)
{
    return static_cast<CURL *>(curl);
}

// The FTP reply codes that say the server's disk (or the account's share of it) is full.
bool isDiskFull(long reply)
{
    // Any other reply code, including one that is not a server reply at all, counts as not disk
    // full.
    return reply == 452 || reply == 552;
}

// The system's authorities followed by the supplier's own, as one PEM bundle; for a libcurl
// that reads the system's authorities from one file only.
QByteArray caBundle(CURL *curl, const QString &caFile)
{
    // A missing or unreadable file adds nothing. With neither readable, the bundle stays empty and
    // prepare() falls back to passing the CA file path.
    QByteArray bundle;
    char *systemPath = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &systemPath) == CURLE_OK && systemPath) {
        QFile system(QFile::decodeName(systemPath));
        if (system.open(QIODevice::ReadOnly))
            bundle = system.readAll();
    }
    QFile own(caFile);
    if (own.open(QIODevice::ReadOnly))
        bundle += '\n' + own.readAll();
    return bundle;
}

// Whether libcurl also looks in a directory of the system's authorities, as Debian's does.
bool hasSystemCaPath(CURL *curl)
{
    char *path = nullptr;
    // True only when libcurl reports a path and it is not empty.
    return curl_easy_getinfo(curl, CURLINFO_CAPATH, &path) == CURLE_OK && path && *path;
}

// Returning the full count tells libcurl every byte was taken; anything less would end the
// transfer with an error.
size_t collectBody(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, int(size * count));
    return size * count;
}

// Installed by prepare() as the default, so a body no command asked for is dropped rather than
// written to libcurl's default output, stdout.
size_t discardBody(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// Gathers the control connection's reply lines, which perform() searches for TLS or SSL after a
// refused login.
size_t collectReply(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, int(size * count));
    return size * count;
}

// A read error returns CURL_READFUNC_ABORT, which ends the upload. A read of 0 at end of file
// tells libcurl the body is complete.
size_t readFile(char *buffer, size_t size, size_t count, void *source)
{
    const qint64 read =
        static_cast<QFile *>(source)->read(buffer, static_cast<qint64>(size) * static_cast<qint64>(count));
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

} // namespace

void initCurl()
{
    // curl_global_init must run before any easy handle is used. call_once runs it a single time,
    // however many sessions start and from whichever thread.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FtpTls ftpTlsFromString(const QString &text)
{
    // Trimmed and lower-cased, so " Require " matches. Any other text, empty included, gives Try.
    const QString value = text.trimmed().toLower();
    if (value == QLatin1String("require"))
        return FtpTls::Require;
    if (value == QLatin1String("off"))
        return FtpTls::Off;
    return FtpTls::Try;
}

// What one perform reads, sends and watches.
struct FtpSession::Transfer {
    // Points at the session's abort flag (set by perform()) and is read with load() at each
    // progress call.
    const std::atomic_bool *abort = nullptr;
    Progress progress;
    qint64 total = 0;
    qint64 sent = 0;
    int confirmTimeoutMs = 0;
    QElapsedTimer sinceLastByte; // started once every byte has been handed over
    bool cancelled = false;
    // Set when the confirmation wait ran out, so perform() reports NoConfirmation even when
    // libcurl's code is a time-out.
    bool confirmLate = false;
    QByteArray replies;

    // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which perform() splits
    // by cancelled into Cancelled or NoConfirmation.
    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
    {
        auto *transfer = static_cast<Transfer *>(self);
        if (transfer->abort && transfer->abort->load()) {
            transfer->cancelled = true;
            return 1;
        }
        // Only a change of the uploaded count reaches the progress handler, so repeated calls with
        // the same count are not reported.
        if (ulnow != transfer->sent) {
            transfer->sent = ulnow;
            if (transfer->progress)
                transfer->progress(ulnow, transfer->total);
        }
        // After the last byte, the first call starts the clock and later calls compare against it.
        // With confirmTimeoutMs at 60000, the transfer is aborted on the first call more than 60 s
        // after all bytes were handed over. With total 0 (listings and commands), this check is
        // never entered.
        if (transfer->total > 0 && transfer->sent >= transfer->total) {
            if (!transfer->sinceLastByte.isValid())
                transfer->sinceLastByte.start();
            else if (transfer->sinceLastByte.elapsed() > transfer->confirmTimeoutMs) {
                transfer->confirmLate = true;
                return 1;
            }
        }
        return 0;
    }
};

FtpSession::FtpSession(const FtpAccount &account) : m_account(account)
{
    initCurl();
    m_curl = curl_easy_init();
    // The supplier's authority beside the system's: a file of its own when libcurl keeps the system's
    // directory as well (quick: nothing parsed twice), else one bundle of both.
    if (!m_account.caFile.isEmpty() && !hasSystemCaPath(handle(m_curl)))
        m_caBundle = caBundle(handle(m_curl), m_account.caFile);
}

FtpSession::~FtpSession()
{
    if (m_curl)
        curl_easy_cleanup(handle(m_curl));
}

// A new handle drops the open connection together with every option, so prepare() must run again
// before the next perform().
void FtpSession::disconnect()
{
    if (m_curl)
        curl_easy_cleanup(handle(m_curl));
    m_curl = curl_easy_init();
}

QString FtpSession::addressForLog(const QString &name) const
{
    QString base = m_account.directory.toString(QUrl::RemoveUserInfo);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + name;
}

// Sets everything a command needs; name empty addresses the directory itself.
void FtpSession::prepare(const QString &name)
{
    CURL *curl = handle(m_curl);
    // What an earlier command set; curl_easy_reset() would also lose the connection's timers.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
    // Commands that want a body or send a file set these after prepare(). Resetting them here
    // means a buffer or QFile of an earlier, finished command is never reached again.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discardBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
    // The path is decoded, given one trailing slash and extended by name, so a name with spaces or
    // non-ASCII letters is percent-encoded once by toEncoded().
    QUrl url = m_account.directory.adjusted(QUrl::RemoveUserInfo);
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + name, QUrl::DecodedMode);
    curl_easy_setopt(curl, CURLOPT_URL, url.toEncoded().constData());
    // libcurl copies string options, so the temporary UTF-8 bytes may go once the call returns.
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_account.user.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_account.password.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    // Keeps libcurl from using signals for its time-outs, which matters when it runs outside the
    // main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
    // Connecting gets at least 10 s: a stall limit of 5 gives 10 s, one of 30 gives 30 s.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(qMax(m_stallSeconds, 10)));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(m_stallSeconds));
    // A transfer is cut only when no byte moves for the stall limit, however slow it is.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(m_stallSeconds));
    // Try asks for TLS and goes on in the clear if the server declines. Require fails without TLS,
    // and Off never asks for it.
    switch (m_account.tls) {
    case FtpTls::Try:
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
        break;
    case FtpTls::Require:
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        break;
    case FtpTls::Off:
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
        break;
    }
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    // Peer and host name are checked whenever TLS is in use.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Uses the CA file alone when libcurl also searches the system's directory, and the joined
    // bundle otherwise. CURL_BLOB_COPY makes libcurl keep its own copy, so the local blob may go
    // out of scope.
    if (!m_account.caFile.isEmpty() && m_caBundle.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, QFile::encodeName(m_account.caFile).constData());
    } else if (!m_caBundle.isEmpty()) {
        curl_blob blob{m_caBundle.data(), size_t(m_caBundle.size()), CURL_BLOB_COPY};
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
}

FtpResult FtpSession::perform(Transfer &transfer)
{
    CURL *curl = handle(m_curl);
    // Taken from the session at each call, so changes made between commands apply to the next one.
    transfer.abort = m_abort;
    transfer.confirmTimeoutMs = m_confirmTimeoutMs;
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collectReply);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer.replies);
    // Emptied so a message left by an earlier command is not taken for this one's.
    m_errorBuffer[0] = '\0';

    const CURLcode code = curl_easy_perform(curl);
    FtpResult result;
    result.curlCode = int(code);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.reply);
    curl_off_t uploaded = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    // Takes the larger of the callback's count and libcurl's, since the last progress call may
    // come before the final bytes are counted. For example, total 1000, sent 900 and uploaded 1000
    // give allSent.
    result.allSent = transfer.total > 0 && qMax<qint64>(transfer.sent, uploaded) >= transfer.total;
    // libcurl's detailed message when it wrote one, else the generic text for the code. Any
    // occurrence of the password is then replaced by ***.
    result.technical = QString::fromUtf8(m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(code));
    if (!m_account.password.isEmpty())
        result.technical.replace(m_account.password, QStringLiteral("***"));
    result.ok = code == CURLE_OK;
    if (result.ok)
        return result;

    Failure &failure = result.failure;
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        failure = transfer.cancelled ? Failure::Cancelled : Failure::NoConfirmation;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        // A time-out after every byte went is a missing confirmation; after some bytes, a stalled
        // upload; before any byte, a missing connection. For example, 400 of 1000 sent gives
        // StalledSending, and 0 gives NoConnection.
        if (result.allSent || transfer.confirmLate)
            failure = Failure::NoConfirmation;
        else if (transfer.sent > 0)
            failure = Failure::StalledSending;
        else
            failure = Failure::NoConnection;
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        failure = Failure::BadAddress;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        failure = Failure::HostNotFound;
        break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED:
        failure = Failure::NoConnection;
        break;
    case CURLE_LOGIN_DENIED:
    case CURLE_FTP_WEIRD_PASS_REPLY:
        // A server that takes no account in the clear says so in its reply.
        if (transfer.replies.contains("TLS") || transfer.replies.contains("SSL"))
            failure = Failure::TlsRequiredByServer;
        else
            failure = Failure::LoginRefused;
        break;
    case CURLE_REMOTE_ACCESS_DENIED:
        failure = Failure::WriteRefused;
        break;
    case CURLE_REMOTE_DISK_FULL:
        failure = Failure::DiskFull;
        break;
    case CURLE_UPLOAD_FAILED:
    case CURLE_QUOTE_ERROR:
        // Upload and quote failures are told apart by the reply code: 552 gives DiskFull, any
        // other refusal WriteRefused.
        failure = isDiskFull(result.reply) ? Failure::DiskFull : Failure::WriteRefused;
        break;
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
        failure = isDiskFull(result.reply) ? Failure::DiskFull : Failure::ConnectionLost;
        break;
    case CURLE_USE_SSL_FAILED:
        failure = Failure::TlsUnavailable;
        break;
    case CURLE_SSL_CONNECT_ERROR:
        failure = Failure::TlsFailed;
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        failure = Failure::CertificateRejected;
        break;
    default:
        failure = isDiskFull(result.reply) ? Failure::DiskFull : Failure::ServerError;
        break;
    }
    // A failed command may leave the connection closed or in doubt: the next one logs in afresh.
    if (code != CURLE_REMOTE_FILE_NOT_FOUND)
        disconnect();
    return result;
}

// libcurl (7.88) opens the data connection of a reused control connection late, or times it out at
// once: a command with a data connection logs in afresh. The commands without one keep the connection.
FtpResult FtpSession::list(QStringList *names)
{
    disconnect();
    prepare(QString());
    QByteArray body;
    CURL *curl = handle(m_curl);
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    Transfer transfer;
    FtpResult result = perform(transfer);
    // Cleared even on failure, so the caller never sees names from an earlier listing.
    names->clear();
    if (result.ok) {
        // Each line is trimmed (dropping the CR of CRLF endings), cut after its last slash and
        // kept only when not empty. For example, "in/a.xml\r" gives "a.xml".
        for (const QByteArray &line : body.split('\n')) {
            QString name = QString::fromUtf8(line.trimmed());
            name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1); // some servers answer with paths
            if (!name.isEmpty())
                names->append(name);
        }
    }
    return result;
}

FtpResult FtpSession::size(const QString &name, qint64 *bytes)
{
    prepare(name);
    CURL *curl = handle(m_curl);
    // Asks for the file's size without transferring its body.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    Transfer transfer;
    FtpResult result = perform(transfer);
    *bytes = -1;
    // A missing file counts as success with bytes at -1, so callers can tell "not there" from a
    // failure by ok.
    if (result.curlCode == CURLE_REMOTE_FILE_NOT_FOUND) {
        result.ok = true;
        result.failure = Failure::None;
        return result;
    }
    curl_off_t length = -1;
    if (result.ok && curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        *bytes = length;
    if (result.ok && *bytes < 0) {
        // The server names no size for a file that exists: nothing can be compared.
        result.ok = false;
        result.failure = Failure::ServerError;
        result.technical = QStringLiteral("no size for ") + name;
    }
    return result;
}

FtpResult FtpSession::upload(const QString &localPath, const QString &name, const Progress &progress)
{
    QFile file(localPath);
    // The file is opened before the handle is replaced, so a local error leaves the connection as
    // it was and reports ServerError with the file's error text.
    if (!file.open(QIODevice::ReadOnly)) {
        FtpResult result;
        result.failure = Failure::ServerError;
        result.technical = file.errorString();
        return result;
    }
    disconnect();
    prepare(name);
    CURL *curl = handle(m_curl);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readFile);
    curl_easy_setopt(curl, CURLOPT_READDATA, &file);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    // The reply after the last byte comes when the drop has stored the file: it may take longer than a command's.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     long(qMax(m_stallSeconds, (m_confirmTimeoutMs + 999) / 1000)));
    // The reply time-out set just above rounds the confirm wait up to whole seconds and is used
    // only when larger than the stall limit. For example, 45500 ms gives 46 s against a stall
    // limit of 30.
    Transfer transfer;
    // The count that onProgress and allSent compare against.
    transfer.total = file.size();
    transfer.progress = progress;
    // Reports 0 of total before any byte moves, so the caller can show the size at once.
    if (progress)
        progress(0, transfer.total);
    return perform(transfer);
}

FtpResult FtpSession::commands(const QStringList &list)
{
    // No disconnect here, so an open control connection from an earlier command is reused; NOBODY
    // fetches nothing from the directory URL.
    prepare(QString());
    CURL *curl = handle(m_curl);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_slist *quote = nullptr;
    // Each list item becomes one command line. curl_slist_append copies the text, so the temporary
    // UTF-8 bytes may go.
    for (const QString &command : list)
        quote = curl_slist_append(quote, command.toUtf8().constData());
    // Sent once the connection stands in the drop's directory, whatever an earlier command left.
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, quote);
    Transfer transfer;
    FtpResult result = perform(transfer);
    // The option is cleared before the list is freed, so the handle never keeps a pointer to freed
    // memory.
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
    curl_slist_free_all(quote);
    return result;
}

FtpResult FtpSession::rename(const QString &from, const QString &to)
{
    // RNFR and RNTO go in one list, so both run on the same connection in this order. A refusal of
    // either gives CURLE_QUOTE_ERROR, which perform() reads as WriteRefused, or DiskFull on a 452
    // or 552 reply.
    return commands({QStringLiteral("RNFR ") + from, QStringLiteral("RNTO ") + to});
}

FtpResult FtpSession::remove(const QString &name)
{
    // A single DELE through the same quote path, failing the same way as a rename.
    return commands({QStringLiteral("DELE ") + name});
}

} // namespace net
