#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <QVector>

class QTcpSocket;

// An HTTP/1.1 server on 127.0.0.1 whose answers a test scripts path by path:
// a status and body, or a fault (a stall after some bytes, a body cut short).
// A body marked as a static file is served as a static web server serves a file:
// with its validators, "not modified" to a request that holds them, gzip to a client
// that accepts it (when offered) and the rest of it to a Range request.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT
public:
    enum class Fault {
        None,
        StallAfter,    // send headers and faultBytes of the body, then keep the connection silent
        TruncateAfter, // announce the full length, send faultBytes of the body, then close
        Unannounced    // no Content-Length: the whole body, then close
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        Fault fault = Fault::None;
        qint64 faultBytes = 0; // counted in the body as sent (compressed, a range's part)

        // Static file answers (status 200 only). The gzip form's entity tag is etag with
        // "-gzip" inside its quotes, as static servers name it.
        bool staticFile = false;
        QByteArray etag;         // "..." with quotes; empty: none sent
        QByteArray lastModified; // an HTTP date; empty: none sent
        bool offerGzip = false;
        bool ranges = true; // false: Range is ignored and the whole file sent, as some servers do
    };

    // One request as it came: its path and header fields (names lower-cased).
    struct Request {
        QString path;
        QHash<QByteArray, QByteArray> headers;
        int status = 0;        // the status answered
        qint64 bodyBytes = 0;  // body bytes sent (before a fault cut them)
        qint64 totalBytes = 0; // status line, header fields and body as sent
    };

    explicit ScriptedHttpServer(QObject *parent = nullptr);

    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool start();
    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QString &path) const;

    void setResponse(const QString &path, const Response &response);
    void setResponse(const QString &path, int status, const QByteArray &body,
                     const QByteArray &contentType = "application/octet-stream");
    void removeResponse(const QString &path);
    // Paths not scripted get 404.

    // Paths requested so far, in order.
    QStringList requests() const { return m_requests; }
    // The same requests with their header fields and what was answered.
    QVector<Request> requestDetails() const { return m_details; }
    int requestCount(const QString &path) const { return m_requests.count(path); }
    void clearRequests()
    {
        m_requests.clear();
        m_details.clear();
    }

    // The body gzip-compressed, as the server sends it when offered and accepted.
    static QByteArray gzip(const QByteArray &body);

signals:
    void requested(const QString &path);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, Request &request);

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QHash<QTcpSocket *, QByteArray> m_pending;
    QStringList m_requests;
    QVector<Request> m_details;
};

Q_DECLARE_METATYPE(ScriptedHttpServer::Response)
