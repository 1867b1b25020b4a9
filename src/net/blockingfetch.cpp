#include "net/blockingfetch.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

BlockingFetch::BlockingFetch(QObject *parent) : QObject(parent)
{
}

void BlockingFetch::cancel()
{
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
}

BlockingFetch::Result BlockingFetch::run(const QUrl &url, QIODevice *sink)
{
    Result result;
    m_cancelled = false;

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    QNetworkReply *reply = manager.get(request);
    m_reply = reply;

    QEventLoop loop;
    QTimer stallTimer;
    stallTimer.setSingleShot(true);
    stallTimer.setInterval(m_stallTimeoutMs);
    bool stalled = false;
    bool writeFailed = false;

    connect(&stallTimer, &QTimer::timeout, reply, [&] {
        stalled = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        stallTimer.start();
        const QByteArray chunk = reply->readAll();
        if (!writeFailed && sink->write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
        }
        result.bytes += chunk.size();
    });
    connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        stallTimer.start();
        if (m_progress)
            m_progress(received, total);
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    stallTimer.start();
    if (!reply->isFinished())
        loop.exec();
    stallTimer.stop();

    // An aborted reply is closed; reading it would only produce a warning.
    const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
    if (!writeFailed && !rest.isEmpty() && sink->write(rest) != rest.size())
        writeFailed = true;
    result.bytes += rest.size();

    result.networkError = reply->error();
    result.stalled = stalled;
    result.writeFailed = writeFailed;
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant declaredLength = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool truncated = declaredLength.isValid() && reply->error() == QNetworkReply::NoError &&
                           declaredLength.toLongLong() != result.bytes;

    if (m_cancelled) {
        result.cancelled = true;
        result.errorString = tr("Загрузка отменена");
    } else if (stalled) {
        result.errorString = tr("Сервер не передаёт данные дольше %1 с").arg(m_stallTimeoutMs / 1000);
    } else if (writeFailed) {
        result.errorString = tr("Не удалось записать файл: %1").arg(sink->errorString());
    } else if (reply->error() != QNetworkReply::NoError) {
        result.errorString = reply->errorString();
    } else if (truncated) {
        result.errorString =
            tr("Передача прервана: получено %1 из %2 байт").arg(result.bytes).arg(declaredLength.toLongLong());
    } else {
        result.ok = true;
    }

    m_reply = nullptr;
    reply->deleteLater();
    return result;
}
