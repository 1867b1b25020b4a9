#pragma once

#include <QNetworkReply>
#include <QObject>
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
    struct Result {
        bool ok = false; // finished without a network or HTTP error, body complete
        bool cancelled = false;
        int httpStatus = 0;
        qint64 bytes = 0;    // bytes written to the sink
        QString errorString; // empty when ok
        QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
        bool stalled = false;     // no byte for the stall time-out
        bool writeFailed = false; // the sink refused bytes (see its error())
    };

    using Progress = std::function<void(qint64 received, qint64 total)>;

    explicit BlockingFetch(QObject *parent = nullptr);

    static constexpr int DefaultStallTimeoutMs = 30000;
    void setStallTimeout(int ms) { m_stallTimeoutMs = ms; }
    void setProgressHandler(Progress progress) { m_progress = std::move(progress); }

    // Fetches url into sink (open for writing). Returns when the transfer has ended.
    Result run(const QUrl &url, QIODevice *sink);

    // Ends a running fetch; run() then returns with cancelled set.
    void cancel();
    bool isRunning() const { return !m_reply.isNull(); }

private:
    int m_stallTimeoutMs = DefaultStallTimeoutMs;
    Progress m_progress;
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
};
