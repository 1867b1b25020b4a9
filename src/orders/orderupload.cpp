/*
 * Sends one order file to the supplier's FTP drop as a PUT through QNetworkAccessManager, and
 * picks free time-stamped names for such files. start() opens the file and hands it to the reply,
 * which reads from it while it runs; onFinished() releases both and emits finished() with the
 * reason reasonFor() builds. A single-shot stall timer, restarted on each progress report, aborts
 * a reply that has gone quiet and marks it stalled. Only one transfer runs at a time: m_file stays
 * set from a successful start() until onFinished().
 */
#include "orders/orderupload.h"

#include "base/logcategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

// Only names already in dir are skipped, one second per taken name: when the stamp ending _15_30
// is taken, _15_31 is tried next.
QString dispatchFileName(const QDateTime &now, const QString &dir)
{
    const QDir directory(dir);
    QDateTime moment = now;
    for (;;) {
        QString name =
            QStringLiteral("zakaz-") + moment.toString(QStringLiteral("dd_MM_yyyy_hh_mm_ss")) + QStringLiteral(".xlsx");
        if (!directory.exists(name))
            return name;
        moment = moment.addSecs(1);
    }
}

OrderUpload::OrderUpload(const SupplierSettings &supplier, QObject *parent) : QObject(parent), m_supplier(supplier)
{
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(DefaultStallTimeoutMs);
    // The flag is set before abort() so that onFinished(), reached through the aborted reply,
    // reports a stall rather than a cancel.
    connect(&m_stallTimer, &QTimer::timeout, this, [this] {
        if (m_reply) {
            m_stalled = true;
            m_reply->abort();
        }
    });
}

OrderUpload::~OrderUpload()
{
    // A transfer still running reads from the file: end it before the file goes.
    if (m_reply) {
        // m_reply is cleared and the reply disconnected first, so no finished() from abort() can
        // reach onFinished() on an object being destroyed.
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

QUrl OrderUpload::addressForLog(const QString &fileName) const
{
    QString base = m_supplier.ftpUrl.toString(QUrl::RemoveUserInfo);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return QUrl(base + fileName, QUrl::TolerantMode);
}

QUrl OrderUpload::uploadUrl(const QString &fileName) const
{
    QUrl url = addressForLog(fileName);
    // DecodedMode takes user and password literally, so an @ or : in them is encoded instead of
    // read as URL syntax.
    url.setUserName(m_supplier.ftpUser, QUrl::DecodedMode);
    url.setPassword(m_supplier.ftpPassword, QUrl::DecodedMode);
    return url;
}

bool OrderUpload::start(const QString &filePath)
{
    // A non-null m_file marks a running transfer; only onFinished() clears it.
    if (m_file) {
        m_error = tr("Отправка уже выполняется");
        return false;
    }
    m_error.clear();
    m_stalled = false;
    m_file = new QFile(filePath, this);
    if (!m_file->open(QIODevice::ReadOnly)) {
        m_error = tr("Не удалось открыть файл %1: %2").arg(QDir::toNativeSeparators(filePath), m_file->errorString());
        delete m_file;
        m_file = nullptr;
        return false;
    }

    const QString name = QFileInfo(filePath).fileName();
    m_fileName = name;
    qCDebug(lcDispatch).noquote() << addressForLog(name).toString();

    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request(uploadUrl(name));
    QNetworkReply *reply = m_manager->put(request, m_file);
    m_reply = reply;
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        m_stallTimer.start();
        emit progress(sent, total);
    });
    connect(reply, &QNetworkReply::finished, this, &OrderUpload::onFinished);
    // Started before any progress, so a server that never answers is also cut off after the
    // interval.
    m_stallTimer.start();
    return true;
}

QString OrderUpload::reasonFor(QNetworkReply *reply) const
{
    const QString host = m_supplier.ftpUrl.host();
    // The toolkit's FTP does not notice a connection the server has cut: it waits, and this ends it.
    if (m_stalled)
        return tr("Связь с сервером %1 прервана: нет ответа дольше %2 с").arg(host).arg(m_stallTimer.interval() / 1000);
    // Tested after the stall because the stall's abort() leaves OperationCanceledError, which
    // alone would read as a silent server.
    switch (reply->error()) {
    case QNetworkReply::AuthenticationRequiredError:
        return tr("Сервер %1 не принял имя пользователя или пароль").arg(host);
    case QNetworkReply::ConnectionRefusedError:
        return tr("Сервер %1 не принимает соединения").arg(host);
    case QNetworkReply::HostNotFoundError:
        return tr("Сервер %1 не найден").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return tr("Сервер %1 разорвал соединение").arg(host);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return tr("Сервер %1 не отвечает").arg(host);
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
        return tr("Сервер %1 не разрешил записать файл").arg(host);
    default:
        break;
    }
    // The toolkit's text names the address it used, account included.
    QString text = reply->errorString();
    // The address with the account is first swapped for the bare one, then any leftover occurrence
    // of the password is masked.
    text.replace(reply->url().toString(), reply->url().toString(QUrl::RemoveUserInfo));
    if (!m_supplier.ftpPassword.isEmpty())
        text.replace(m_supplier.ftpPassword, QStringLiteral("***"));
    return tr("Ошибка передачи: %1").arg(text);
}

void OrderUpload::onFinished()
{
    QNetworkReply *reply = m_reply;
    // Null when the destructor or an earlier call already handled this transfer, so finished() is
    // emitted at most once.
    if (!reply)
        return;
    m_stallTimer.stop();
    m_reply = nullptr;

    const bool ok = reply->error() == QNetworkReply::NoError && !m_stalled;
    m_error = ok ? QString() : reasonFor(reply);
    // deleteLater, as this runs inside the reply's own signal; m_file is cleared before the emit
    // so a slot may call start() again.
    reply->deleteLater();
    m_file->close();
    m_file->deleteLater();
    m_file = nullptr;
    emit finished(ok, m_error);
}
