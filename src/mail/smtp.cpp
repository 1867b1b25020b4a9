#include "mail/smtp.h"

#include "base/logcategories.h"
#include "mail/mailmessage.h"
#include "mail/mailnotifier.h"

#include <QPointer>
#include <QSslError>
#include <QSslSocket>
#include <QTextStream>
#include <QTimer>

Smtp::Smtp(const QString &user, const QString &password, const QString &host, int port, int timeout)
{
    m_socket = new QSslSocket(this);
    connect(m_socket, &QIODevice::readyRead, this, &Smtp::readyRead);
    connect(m_socket, &QAbstractSocket::connected, this, &Smtp::connected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &Smtp::errorReceived);
    connect(m_socket, &QAbstractSocket::stateChanged, this, &Smtp::stateChanged);
    connect(m_socket, &QAbstractSocket::disconnected, this, &Smtp::disconnected);
    // The server's certificate is checked as the toolkit does by default and a failed check
    // ends the connection: the errors are only reported here, never ignored.
    connect(m_socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
            [](const QList<QSslError> &errors) {
                for (const QSslError &error : errors)
                    qCDebug(lcMail) << "TLS error:" << error.errorString();
            });

    // A silent server would otherwise keep the object waiting for ever.
    m_replyTimer = new QTimer(this);
    m_replyTimer->setSingleShot(true);
    m_replyTimer->setInterval(DefaultReplyTimeoutMs);
    connect(m_replyTimer, &QTimer::timeout, this, [this] {
        qCDebug(lcMail) << "No reply from the SMTP server for" << m_replyTimer->interval() << "ms";
        endExchange();
    });

    m_user = user;
    m_password = password;
    m_host = host;
    m_port = port;
    m_timeout = timeout;
}

Smtp::~Smtp()
{
    delete m_stream;
    delete m_socket;
}

void Smtp::setReplyTimeout(int ms)
{
    m_replyTimer->setInterval(ms);
}

void Smtp::endExchange()
{
    if (m_ending)
        return;
    m_ending = true;
    m_replyTimer->stop();
    QPointer<Smtp> self(this);
    if (!m_statusGiven) {
        m_state = Closing;
        m_statusGiven = true;
        emit status(tr("Failed to send message"));
    }
    if (self)
        deleteLater();
}

void Smtp::sendMessage(const QString &from, const QString &to, const QString &subject, const QString &body,
                       const QStringList &files)
{
    // A line break in these would end a header line or an SMTP command early and let the
    // rest be read as further headers or commands.
    if (!mail::isSingleLine(from) || !mail::isSingleLine(to) || !mail::isSingleLine(subject)) {
        qCDebug(lcMail) << "Line break in the sender, the recipient or the subject: message refused";
        QPointer<Smtp> self(this);
        MailNotifier::instance()->warning(
            tr("Qt Simple SMTP client"),
            tr("The sender, the recipient and the subject must not contain line breaks\n\n"));
        if (!self)
            return;
        m_state = Closing;
        m_statusGiven = true;
        m_ending = true;
        emit status(tr("Failed to send message"));
        if (self)
            deleteLater();
        return;
    }

    const mail::BuiltMessage built = mail::buildMessage(from, to, subject, body, files);
    if (!built.ok) {
        MailNotifier::instance()->warning(tr("Qt Simple SMTP client"), tr("Couldn't open the file\n\n"));
        return;
    }
    m_message = built.text;

    m_from = from;
    m_rcpt = to;
    m_state = AwaitGreeting;
    delete m_stream;
    m_stream = new QTextStream(m_socket);
    m_stream->setCodec("UTF-8"); // the text part is declared as UTF-8, whatever the system's locale
    m_replyTimer->start();
    m_socket->connectToHostEncrypted(m_host, static_cast<quint16>(m_port), QIODevice::ReadWrite,
                                     QAbstractSocket::AnyIPProtocol);
    if (!m_socket->waitForConnected(m_timeout))
        qCDebug(lcMail) << m_socket->errorString();
}

void Smtp::stateChanged(QAbstractSocket::SocketState socketState)
{
    qCDebug(lcMail) << "stateChanged " << socketState;
}

void Smtp::errorReceived(QAbstractSocket::SocketError socketError)
{
    qCDebug(lcMail) << "error " << socketError;
    // The socket may be inside one of its own calls: end the exchange from the event loop.
    // After "Message sent" the server closing the connection is the normal end.
    QMetaObject::invokeMethod(this, &Smtp::endExchange, Qt::QueuedConnection);
}

void Smtp::disconnected()
{
    qCDebug(lcMail) << "disconneted";
    qCDebug(lcMail) << "error " << m_socket->errorString();
    QMetaObject::invokeMethod(this, &Smtp::endExchange, Qt::QueuedConnection);
}

void Smtp::connected()
{
    qCDebug(lcMail) << "Connected ";
}

void Smtp::readyRead()
{
    qCDebug(lcMail) << "readyRead";
    if (m_ending)
        return;
    // The reply time-out runs from the command (send()), not from the last piece: a server
    // that dribbles an endless reply byte by byte ends as one that says nothing.
    // Only whole replies are handled: the lines of a multi-line reply ("250-...") are
    // gathered until its last line ("250 ..."), however they were split in transit. Every
    // whole reply that has arrived is handled, also one that came while a message box or a
    // receiver of status() ran an event loop (the socket does not re-enter this slot).
    while (m_socket->canReadLine()) {
        QByteArray raw = m_socket->readLine();
        const int nul = raw.indexOf('\0');
        if (nul >= 0)
            raw.truncate(nul);
        const QString line = QString::fromUtf8(raw);
        m_replyBytes += raw.size();
        if (m_replyBytes > MaxReplyBytes)
            break;
        m_response += line;
        if (line.size() > 3 && line.at(3) == QLatin1Char('-'))
            continue;
        if (!handleReply(line.left(3)))
            return;
    }
    // A reply longer than any server gives, whole lines or one without an end, ends the
    // exchange before it fills the memory.
    if (m_replyBytes + m_socket->bytesAvailable() > MaxReplyBytes) {
        qCDebug(lcMail) << "SMTP reply longer than" << MaxReplyBytes << "bytes";
        endExchange();
    }
}

bool Smtp::handleReply(const QString &code)
{
    qCDebug(lcMail) << "Server response code:" << code;
    qCDebug(lcMail) << "Server response: " << m_response;

    if (m_state == Closing) {
        m_ending = true;
        m_replyTimer->stop();
        deleteLater();
        return false;
    }

    // A receiver of status() or the message box may run an event loop, in which someone
    // may delete this object.
    QPointer<Smtp> self(this);
    if (m_state == AwaitGreeting && code == QLatin1String("220")) {
        send(QStringLiteral("EHLO localhost\r\n"));
        m_state = AwaitEhloReply;
    } else if (m_state == AwaitEhloReply && code == QLatin1String("250")) {
        // The connection is encrypted from its first byte, so this normally only reports
        // that there is nothing to start; the dialogue goes on either way.
        m_socket->startClientEncryption();
        if (!m_socket->waitForEncrypted(m_timeout))
            qCDebug(lcMail) << m_socket->errorString();
        send(QStringLiteral("EHLO localhost\r\n"));
        m_state = AwaitSecureEhloReply;
    } else if (m_state == AwaitSecureEhloReply && code == QLatin1String("250")) {
        qCDebug(lcMail) << "Auth";
        send(QStringLiteral("AUTH LOGIN\r\n"));
        m_state = AwaitUserPrompt;
    } else if (m_state == AwaitUserPrompt && code == QLatin1String("334")) {
        qCDebug(lcMail) << "Username";
        send(QString::fromLatin1(m_user.toUtf8().toBase64()) + QLatin1String("\r\n"));
        m_state = AwaitPasswordPrompt;
    } else if (m_state == AwaitPasswordPrompt && code == QLatin1String("334")) {
        qCDebug(lcMail) << "Pass";
        send(QString::fromLatin1(m_password.toUtf8().toBase64()) + QLatin1String("\r\n"));
        m_state = AwaitAuthResult;
    } else if (m_state == AwaitAuthResult && code == QLatin1String("235")) {
        qCDebug(lcMail) << "MAIL FROM:<" << m_from << ">";
        send(QLatin1String("MAIL FROM:<") + m_from + QLatin1String(">\r\n"));
        m_state = AwaitSenderAccepted;
    } else if (m_state == AwaitSenderAccepted && code == QLatin1String("250")) {
        send(QLatin1String("RCPT TO:<") + m_rcpt + QLatin1String(">\r\n"));
        m_state = AwaitRecipientAccepted;
    } else if (m_state == AwaitRecipientAccepted && code == QLatin1String("250")) {
        send(QStringLiteral("DATA\r\n"));
        m_state = AwaitDataGoAhead;
    } else if (m_state == AwaitDataGoAhead && code == QLatin1String("354")) {
        send(m_message);
        send(QStringLiteral("\r\n.\r\n"));
        m_state = AwaitMessageAccepted;
    } else if (m_state == AwaitMessageAccepted && code == QLatin1String("250")) {
        send(QStringLiteral("QUIT\r\n"));
        m_state = Closing;
        m_statusGiven = true;
        emit status(tr("Message sent"));
    } else {
        MailNotifier::instance()->warning(tr("Qt Simple SMTP client"),
                                          tr("Unexpected reply from SMTP server:\n\n") + m_response);
        if (self) {
            m_state = Closing;
            m_statusGiven = true;
            emit status(tr("Failed to send message"));
        }
    }
    if (!self)
        return false;
    m_response.clear();
    m_replyBytes = 0;
    return true;
}

void Smtp::send(const QString &text)
{
    if (!m_stream)
        return;
    *m_stream << text;
    m_stream->flush();
    m_replyTimer->start();
}
