#pragma once

#include "profile/suppliersettings.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// "zakaz-" + dd_MM_yyyy_hh_mm_ss + ".xlsx" for the moment now. When a file of that
// name already lies in dir, the next second's stamp is taken, and so on, so that
// no order replaces another's file, here or on the supplier's server.
QString dispatchFileName(const QDateTime &now, const QString &dir);

// One order file sent to the supplier's FTP drop: a PUT of the file's bytes to
// ftp_url + file name, logged in with the account of [Supplier]. The object owns
// the file and the network reply until its own transfer has ended; finished() is
// emitted exactly once per start() that returned true.
class OrderUpload : public QObject
{
    Q_OBJECT
public:
    explicit OrderUpload(const SupplierSettings &supplier, QObject *parent = nullptr);
    ~OrderUpload() override;

    static constexpr int DefaultStallTimeoutMs = 30000;
    // A transfer that makes no progress for this long is given up.
    void setStallTimeout(int ms) { m_stallTimer.setInterval(ms); }

    // Any value the caller wants back with the result (the order's id, for example).
    void setOrderId(int id) { m_orderId = id; }
    int orderId() const { return m_orderId; }

    // The address the file goes to, with the account set on it. Never log it whole:
    // see addressForLog().
    QUrl uploadUrl(const QString &fileName) const;
    // The same address without user name and password, for debug lines and messages.
    QUrl addressForLog(const QString &fileName) const;

    // Opens the file and starts the transfer. False with a Russian reason in
    // errorString() when the file cannot be read; nothing is sent then and
    // finished() does not follow.
    bool start(const QString &filePath);
    bool isRunning() const { return !m_reply.isNull(); }
    // The file being sent; null once the transfer has ended.
    QFile *file() const { return m_file; }
    // Bare name of the file given to start().
    QString fileName() const { return m_fileName; }
    QString errorString() const { return m_error; }

signals:
    void progress(qint64 bytesSent, qint64 bytesTotal);
    // ok true: the server confirmed the whole file. Otherwise error holds a Russian reason.
    void finished(bool ok, const QString &error);

private:
    void onFinished();
    QString reasonFor(QNetworkReply *reply) const;

    SupplierSettings m_supplier;
    QNetworkAccessManager *m_manager = nullptr;
    QFile *m_file = nullptr;
    QString m_fileName;
    QPointer<QNetworkReply> m_reply;
    QTimer m_stallTimer;
    bool m_stalled = false;
    int m_orderId = -1;
    QString m_error;
};
