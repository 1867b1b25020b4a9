#include "support/scriptedhttpserver.h"

#include <QPointer>
#include <QTcpSocket>

ScriptedHttpServer::ScriptedHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
}

bool ScriptedHttpServer::start()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl ScriptedHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void ScriptedHttpServer::setResponse(const QString &path, const Response &response)
{
    m_responses.insert(path, response);
}

void ScriptedHttpServer::setResponse(const QString &path, int status, const QByteArray &body,
                                     const QByteArray &contentType)
{
    Response response;
    response.status = status;
    response.body = body;
    response.contentType = contentType;
    setResponse(path, response);
}

void ScriptedHttpServer::removeResponse(const QString &path)
{
    m_responses.remove(path);
}

void ScriptedHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray buffer = m_pending.take(socket) + socket->readAll();
    QPointer<QTcpSocket> alive(socket);
    int end;
    // Requests carry no body here (GET), so a blank line ends each of them.
    while (alive && (end = buffer.indexOf("\r\n\r\n")) >= 0) {
        const QByteArray head = buffer.left(end);
        buffer.remove(0, end + 4);
        const QList<QByteArray> requestLine = head.split('\n').value(0).trimmed().split(' ');
        const QString target = QString::fromLatin1(requestLine.value(1));
        const QString path = QUrl::fromPercentEncoding(QUrl(target).path(QUrl::FullyEncoded).toLatin1());
        m_requests << path;
        emit requested(path);
        answer(socket, path);
    }
    // A fault may have closed the socket while answering.
    if (alive && socket->state() == QAbstractSocket::ConnectedState)
        m_pending.insert(socket, buffer);
}

static QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

void ScriptedHttpServer::answer(QTcpSocket *socket, const QString &path)
{
    Response response;
    if (m_responses.contains(path)) {
        response = m_responses.value(path);
    } else {
        response.status = 404;
        response.body = "<html><body>Not Found</body></html>";
        response.contentType = "text/html";
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
                      "\r\nContent-Type: " + response.contentType + "\r\n";
    if (response.fault != Fault::Unannounced)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (response.fault == Fault::TruncateAfter || response.fault == Fault::Unannounced)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);

    switch (response.fault) {
    case Fault::None:
        socket->write(response.body);
        break;
    case Fault::StallAfter:
        socket->write(response.body.left(response.faultBytes));
        break;
    case Fault::TruncateAfter:
        socket->write(response.body.left(response.faultBytes));
        socket->flush();
        socket->disconnectFromHost();
        break;
    case Fault::Unannounced:
        socket->write(response.body);
        socket->disconnectFromHost();
        break;
    }
}
