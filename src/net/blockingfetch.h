#pragma once

#include "net/transferfailure.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QIODevice;
class QNetworkAccessManager;

// One HTTP GET that waits in a nested event loop until it is done, streaming
// the body into a device. The window stays responsive meanwhile. A transfer
// that delivers no byte for stallTimeoutMs counts as failed.
class BlockingFetch : public QObject
{
    Q_OBJECT
public:
    // A GET with header fields of the caller's own (validators, a range). A request
    // that names Accept-Encoding itself gets the body as it travels, still encoded:
    // the toolkit unpacks only what it asked for itself.
    struct Request {
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    struct Result {
        bool ok = false; // finished without a network or HTTP error, body complete
        bool cancelled = false;
        int httpStatus = 0;
        qint64 bytes = 0;    // bytes written to the sink
        QString errorString; // empty when ok
        QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
        bool stalled = false;                        // no byte for the stall time-out
        bool writeFailed = false;                    // the sink refused bytes (see its error())
        bool refused = false;                        // the headers handler refused the answer; nothing was written
        QList<QNetworkReply::RawHeaderPair> headers; // the answer's header fields
        qint64 headerBytes = 0;                      // the status line and header fields as they travelled, about

        // The value of the header field name (case-insensitive); empty when absent.
        QByteArray header(const QByteArray &name) const;
        // Why the transfer failed, for net::failureReason together with serverCode(); None
        // when ok. A sink that refused bytes (writeFailed) is the caller's to tell: its
        // device knows why.
        net::Failure failure() const;
        // The HTTP status when it is an error (400 and above), else 0.
        int serverCode() const { return httpStatus >= 400 ? httpStatus : 0; }
    };

    using Progress = std::function<void(qint64 received, qint64 total)>;
    // Called once the answer's status and header fields are there, before any byte of
    // the body is written; false ends the transfer (refused) and writes nothing.
    using HeadersHandler = std::function<bool(int status, const QNetworkReply &reply)>;

    explicit BlockingFetch(QObject *parent = nullptr);

    static constexpr int DefaultStallTimeoutMs = 30000;
    void setStallTimeout(int ms) { m_stallTimeoutMs = ms; }
    void setProgressHandler(Progress progress) { m_progress = std::move(progress); }

    // Fetches url into sink (open for writing). Returns when the transfer has ended.
    Result run(const QUrl &url, QIODevice *sink);
    Result run(const Request &request, QIODevice *sink, const HeadersHandler &onHeaders = {});

    // Ends a running fetch; run() then returns with cancelled set.
    void cancel();
    bool isRunning() const { return !m_reply.isNull(); }

private:
    int m_stallTimeoutMs = DefaultStallTimeoutMs;
    Progress m_progress;
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
};
