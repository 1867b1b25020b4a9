#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class QSslSocket;

// An SMTP server on 127.0.0.1 with TLS from the first byte that answers from a script,
// whatever the client says: reply 0 is the greeting, reply i answers the i-th line the
// client sends (the whole message after a "354" go-ahead counts as one). Within a reply,
// the byte '\x01' marks a pause: what follows it is written 100 ms later, so one reply
// can arrive in pieces or be followed by an unsolicited one. A line the client sends before
// the reply it awaits has been written whole counts as an early command (a client must not
// act on part of a reply); its answer waits until that reply is out. When the script is
// used up the server stays silent.
class ScriptedSmtpServer : public QTcpServer
{
    Q_OBJECT
public:
    ScriptedSmtpServer(const QSslCertificate &certificate, const QSslKey &key, QObject *parent = nullptr);

    void setReplies(const QList<QByteArray> &replies) { m_replies = replies; }
    // Listens on a free port of 127.0.0.1; 0 when it cannot.
    quint16 start();

    QList<QByteArray> commands() const { return m_commands; } // lines outside the message, without CRLF
    QByteArray message() const { return m_message; }          // bytes after the go-ahead, up to CRLF.CRLF
    int connectionCount() const { return m_connections; }
    bool handshakeDone() const { return m_handshakeDone; }
    bool connectionEnded() const { return m_ended; }
    int earlyCommands() const { return m_earlyCommands; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void onReadyRead();
    void sendNextReply();
    void writePieces(QList<QByteArray> pieces);

    QSslCertificate m_certificate;
    QSslKey m_key;
    QList<QByteArray> m_replies;
    int m_nextReply = 0;
    bool m_writing = false; // pieces of a reply are still to be written
    int m_owedReplies = 0;  // replies to send once the current one is out
    int m_earlyCommands = 0;
    QPointer<QSslSocket> m_socket;
    QByteArray m_buffer;
    bool m_inMessage = false;
    QList<QByteArray> m_commands;
    QByteArray m_message;
    int m_connections = 0;
    bool m_handshakeDone = false;
    bool m_ended = false;
};
