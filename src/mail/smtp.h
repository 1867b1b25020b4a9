#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QStringList>

class QSslSocket;
class QTextStream;
class QTimer;

// Sends one message with optional attachments to one recipient over SMTP with TLS from
// the first byte and AUTH LOGIN. Create it with new and without a parent, connect status()
// and call sendMessage() once: the object deletes itself when the exchange has ended, also
// after a socket or TLS error and after a server that stays silent for the reply time-out.
class Smtp : public QObject
{
    Q_OBJECT
public:
    // Protocol states; the numbers are fixed, 0 is not used.
    enum State {
        AwaitEhloReply = 1,
        AwaitSecureEhloReply = 2,
        AwaitUserPrompt = 3,
        AwaitPasswordPrompt = 4,
        AwaitSenderAccepted = 5,
        AwaitAuthResult = 6,
        AwaitRecipientAccepted = 7,
        AwaitGreeting = 8,
        AwaitDataGoAhead = 9,
        AwaitMessageAccepted = 10,
        Closing = 11,
    };
    Q_ENUM(State)

    // timeout: milliseconds allowed for connecting and for the encryption wait.
    Smtp(const QString &user, const QString &password, const QString &host, int port, int timeout);
    ~Smtp() override;

    static constexpr int DefaultReplyTimeoutMs = 30000;
    static constexpr qint64 MaxReplyBytes = 64 * 1024; // a longer reply ends the exchange as failed
    // How long a reply may take, counted from the command it answers (from the connection
    // for the greeting), before the exchange fails.
    void setReplyTimeout(int ms);

    // Builds the message, connects and starts the exchange; returns after the connection attempt.
    void sendMessage(const QString &from, const QString &to, const QString &subject, const QString &body,
                     const QStringList &files);

signals:
    // "Message sent" once the server accepted the message, "Failed to send message" otherwise.
    void status(const QString &text);

private slots:
    void stateChanged(QAbstractSocket::SocketState socketState);
    void errorReceived(QAbstractSocket::SocketError socketError);
    void disconnected();
    void connected();
    void readyRead();

private:
    // Handles one complete reply in m_response. Returns false when the object must not be
    // touched any more (deletion scheduled or done).
    bool handleReply(const QString &code);
    void send(const QString &text);
    // Ends the exchange: "Failed to send message" unless a status was already given, then deletion.
    void endExchange();

    int m_timeout = 0;
    QString m_message;
    QTextStream *m_stream = nullptr;
    QSslSocket *m_socket = nullptr;
    QString m_from;
    QString m_rcpt;
    QString m_response;
    qint64 m_replyBytes = 0; // of the reply being gathered
    QString m_user;
    QString m_password;
    QString m_host;
    int m_port = 0;
    int m_state = 0;
    QTimer *m_replyTimer = nullptr;
    bool m_statusGiven = false;
    bool m_ending = false;
};
