/*
 * Runs one HTTP GET through a QNetworkAccessManager that lives only inside run(), spinning a
 * nested event loop until the reply finishes and copying each arriving chunk into the caller's
 * device. The headers handler is asked once, on whichever comes first: metaDataChanged, the first
 * readyRead, or the read of the remaining bytes after the loop. A refusal stops all writing. A
 * single-shot stall timer, restarted by every readyRead and progress signal, aborts a silent
 * reply. After the loop, the flags gathered by the lambdas go into Result, whose failure() turns
 * them into a net::Failure, while cancel() aborts through the guarded m_reply.
 */
#include "net/blockingfetch.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

BlockingFetch::BlockingFetch(QObject *parent) : QObject(parent)
{
}

// Scans in header order, so when a field name repeats the first occurrence wins; "content-length"
// matches "Content-Length".
QByteArray BlockingFetch::Result::header(const QByteArray &name) const
{
    for (const QNetworkReply::RawHeaderPair &field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return QByteArray();
}

// Checks run in priority order: cancel beats stall, stall beats the HTTP status, and only then is
// the network error mapped. For example, a 404 returns ServerError before the switch is reached.
net::Failure BlockingFetch::Result::failure() const
{
    using net::Failure;
    if (ok)
        return Failure::None;
    if (cancelled)
        return Failure::Cancelled;
    if (stalled)
        return Failure::StalledReceiving;
    if (httpStatus >= 400)
        return Failure::ServerError;
    // Reached only with ok false and a status below 400.
    switch (networkError) {
    case QNetworkReply::NoError: // the body ended before its announced length
        return Failure::IncompleteReceived;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return Failure::BadAddress;
    case QNetworkReply::HostNotFoundError:
        return Failure::HostNotFound;
    case QNetworkReply::RemoteHostClosedError:
        // Closed before any byte of the file came: as good as no connection.
        return bytes > 0 ? Failure::IncompleteReceived : Failure::NoConnection;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return Failure::NoConnection;
    case QNetworkReply::SslHandshakeFailedError:
        return Failure::TlsFailed;
    // Errors the switch does not name fall through to ServerError, including the
    // OperationCanceledError left by an abort after a refusal or a failed write.
    default:
        break;
    }
    return Failure::ServerError;
}

// The flag is set before the abort, so run() sees m_cancelled once the aborted reply's finished
// signal ends the loop. With no fetch running, only the flag changes, and the next run() clears
// it.
void BlockingFetch::cancel()
{
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
}

BlockingFetch::Result BlockingFetch::run(const QUrl &url, QIODevice *sink)
{
    // No extra header fields and no headers handler, so every answer is written to sink, an error
    // page's body too.
    return run(Request{url, {}}, sink);
}

BlockingFetch::Result BlockingFetch::run(const Request &fetchRequest, QIODevice *sink, const HeadersHandler &onHeaders)
{
    Result result;
    // Cleared per run, so a cancel() meant for an earlier fetch does not mark this one.
    m_cancelled = false;

    QNetworkAccessManager manager;
    QNetworkRequest request(fetchRequest.url);
    for (const auto &field : fetchRequest.headers)
        request.setRawHeader(field.first, field.second);
    QNetworkReply *reply = manager.get(request);
    // Held in a QPointer, so cancel() and isRunning() reach the reply only while run() is in
    // progress; it is reset to null before returning.
    m_reply = reply;

    QEventLoop loop;
    QTimer stallTimer;
    stallTimer.setSingleShot(true);
    stallTimer.setInterval(m_stallTimeoutMs);
    bool stalled = false;
    bool writeFailed = false;
    bool headersSeen = false;
    bool refused = false;

    // Asked before the first byte of the body is written, whichever signal comes first.
    auto headersAccepted = [&]() {
        // headersSeen latches the first call, so the handler runs once per run(); later calls only
        // report whether it refused.
        if (!headersSeen) {
            headersSeen = true;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A refusal with a status below 400 aborts at once. At 400 or above the reply is left
            // to finish, but refused still blocks every write.
            if (onHeaders && !onHeaders(status, *reply)) {
                refused = true;
                // An error page ends by itself (and aborting one while the toolkit reports its
                // error only makes it complain); a body that is not wanted is cut at once.
                if (status < 400)
                    reply->abort();
            }
        }
        return !refused;
    };

    // Sets stalled before aborting, so the result can tell a stall from a cancel.
    connect(&stallTimer, &QTimer::timeout, reply, [&] {
        stalled = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] { headersAccepted(); });
    // The stall timer restarts even for a refused answer, whose chunks are then left unread. A
    // short write marks writeFailed and aborts, and later chunks are not written.
    connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        stallTimer.start();
        if (!headersAccepted())
            return;
        const QByteArray chunk = reply->readAll();
        if (!writeFailed && sink->write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
        }
        result.bytes += chunk.size();
    });
    // m_progress is read at each signal, so a handler set with setProgressHandler() during a run
    // takes effect from the next signal.
    connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        stallTimer.start();
        if (m_progress)
            m_progress(received, total);
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    stallTimer.start();
    // Skipped when the reply has already finished, since its finished signal could then no longer
    // end the loop.
    if (!reply->isFinished())
        loop.exec();
    stallTimer.stop();

    // An aborted reply is closed; reading it would only produce a warning.
    const QByteArray rest = reply->isOpen() && !refused ? reply->readAll() : QByteArray();
    // Bytes buffered after the last readyRead. The handler is asked here too, so it still sees the
    // status when the whole body arrives only now.
    if (!rest.isEmpty() && headersAccepted()) {
        if (!writeFailed && sink->write(rest) != rest.size())
            writeFailed = true;
        result.bytes += rest.size();
    } else if (!refused && reply->error() == QNetworkReply::NoError) {
        headersAccepted(); // an answer without a body (304) is still shown to the handler
    }

    result.networkError = reply->error();
    result.stalled = stalled;
    result.writeFailed = writeFailed;
    result.refused = refused;
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.headers = reply->rawHeaderPairs();
    // An estimate of the header's size on the wire. "HTTP/1.1 000 " is 13 bytes, plus the reason
    // phrase and 4 for two line ends; each field adds name, value and 4 for ": " and its line end.
    // With reason "OK" and one field "A: bc": 13+2+4+1+2+4 = 26.
    result.headerBytes = QByteArray("HTTP/1.1 000 ").size() +
                         reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray().size() + 4;
    for (const QNetworkReply::RawHeaderPair &field : qAsConst(result.headers))
        result.headerBytes += field.first.size() + field.second.size() + 4;
    const QVariant declaredLength = reply->header(QNetworkRequest::ContentLengthHeader);
    // Only a reply that ended without error is compared with Content-Length. For example, 600
    // bytes written against a declared 1000 makes the run fail, and failure() gives
    // IncompleteReceived.
    const bool truncated = declaredLength.isValid() && reply->error() == QNetworkReply::NoError &&
                           declaredLength.toLongLong() != result.bytes;

    // The first condition that holds sets errorString, in this order: cancel, refusal, stall,
    // write failure, network error, truncation. ok is set only when none holds.
    if (m_cancelled) {
        result.cancelled = true;
        result.errorString = tr("Загрузка отменена");
    } else if (refused) {
        result.errorString = tr("Ответ сервера не принят (код %1)").arg(result.httpStatus);
    } else if (stalled) {
        result.errorString = tr("Сервер не передаёт данные дольше %1 с").arg(m_stallTimeoutMs / 1000);
    } else if (writeFailed) {
        result.errorString = tr("Не удалось записать файл: %1").arg(sink->errorString());
    } else if (reply->error() != QNetworkReply::NoError) {
        result.errorString = reply->errorString();
    } else if (truncated) {
        result.errorString =
            tr("Передача прервана: получено %1 из %2 байт").arg(result.bytes).arg(declaredLength.toLongLong());
    } else {
        result.ok = true;
    }

    // Cleared before returning, so a later cancel() no longer reaches this reply.
    m_reply = nullptr;
    reply->deleteLater();
    return result;
}
