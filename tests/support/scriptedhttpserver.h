#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// An HTTP/1.1 server on 127.0.0.1 whose answers a test scripts path by path:
// a status and body, or a fault (a stall after some bytes, a body cut short).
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
        qint64 faultBytes = 0;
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
    int requestCount(const QString &path) const { return m_requests.count(path); }
    void clearRequests() { m_requests.clear(); }

signals:
    void requested(const QString &path);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QString &path);

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QHash<QTcpSocket *, QByteArray> m_pending;
    QStringList m_requests;
};

Q_DECLARE_METATYPE(ScriptedHttpServer::Response)
