/*
 * The server side of the script. Each accepted connection becomes a QSslSocket that starts TLS at
 * once, and the greeting goes out when the handshake finishes. onReadyRead splits incoming bytes
 * into CRLF lines, or, after a 354 reply, into one message ending in CRLF.CRLF. It calls
 * sendNextReply once for each such unit. sendNextReply hands the next reply's '\x01'-separated
 * pieces to writePieces, which writes one piece now and schedules the rest. While pieces are
 * pending, further replies are counted as owed and sent after the last piece.
 */
#include "scriptedsmtpserver.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTimer>

ScriptedSmtpServer::ScriptedSmtpServer(const QSslCertificate &certificate, const QSslKey &key, QObject *parent)
    : QTcpServer(parent), m_certificate(certificate), m_key(key)
{
}

quint16 ScriptedSmtpServer::start()
{
    // Port 0 lets the system pick a free port, which serverPort() then reports.
    return listen(QHostAddress::LocalHost, 0) ? serverPort() : 0;
}

void ScriptedSmtpServer::incomingConnection(qintptr socketDescriptor)
{
    // Counted before the descriptor is accepted, so a failed adoption still counts as a
    // connection.
    ++m_connections;
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // A new connection takes over m_socket but keeps m_nextReply, m_buffer and the recorded
    // commands, so the script continues from where it was.
    m_socket = socket;
    m_ended = false;
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    connect(socket, &QSslSocket::encrypted, this, [this]() {
        m_handshakeDone = true;
        sendNextReply(); // the greeting
    });
    connect(socket, &QIODevice::readyRead, this, &ScriptedSmtpServer::onReadyRead);
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket]() {
        m_ended = true;
        // Once the socket is deleted, the QPointer m_socket becomes null, and onReadyRead and
        // writePieces then return at once.
        socket->deleteLater();
    });
    socket->startServerEncryption();
}

void ScriptedSmtpServer::onReadyRead()
{
    if (!m_socket)
        return;
    m_buffer += m_socket->readAll();
    for (;;) {
        if (m_inMessage) {
            const QByteArray end("\r\n.\r\n");
            const int at = m_buffer.indexOf(end);
            if (at < 0)
                return;
            // The recorded message includes the CRLF.CRLF terminator.
            m_message = m_buffer.left(at + end.size());
            m_buffer.remove(0, at + end.size());
            m_inMessage = false;
            sendNextReply();
            continue;
        }
        const int at = m_buffer.indexOf("\r\n");
        if (at < 0)
            return;
        m_commands.append(m_buffer.left(at));
        m_buffer.remove(0, at + 2);
        sendNextReply();
    }
}

void ScriptedSmtpServer::sendNextReply()
{
    if (m_writing) {
        ++m_earlyCommands;
        ++m_owedReplies;
        return;
    }
    if (m_nextReply >= m_replies.size())
        return;
    const QByteArray reply = m_replies.at(m_nextReply++);
    if (reply.startsWith("354"))
        m_inMessage = true;
    writePieces(reply.split('\x01'));
}

void ScriptedSmtpServer::writePieces(QList<QByteArray> pieces)
{
    // Cleared on every call, so only a call that leaves pieces scheduled marks the server as busy.
    m_writing = false;
    if (!m_socket || pieces.isEmpty())
        return;
    m_socket->write(pieces.takeFirst());
    m_socket->flush();
    if (!pieces.isEmpty()) {
        m_writing = true;
        QTimer::singleShot(100, this, [this, pieces]() { writePieces(pieces); });
        return;
    }
    if (m_owedReplies > 0) {
        --m_owedReplies;
        sendNextReply();
    }
}
