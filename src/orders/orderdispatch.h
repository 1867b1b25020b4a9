#pragma once

#include "net/ftpsession.h"
#include "orders/ordersstore.h"
#include "profile/suppliersettings.h"

#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// "zakaz-" + dd_MM_yyyy_hh_mm_ss + ".xlsx" for the moment now. When a file of that
// name already lies in dir, the next second's stamp is taken, and so on, so that
// no order replaces another's file here.
QString dispatchFileName(const QDateTime &now, const QString &dir);

// The first name from the stamp of fileName on (fileName itself included) that is free on the
// drop: no file of that name among names, and no other sender's temporary file claiming it.
QString freeDropName(const QString &fileName, const QStringList &names);

// Writes the dispatch form of order id (its lines in entry order, the client's registration
// data) to path. False with a Russian reason in error when the order cannot be read or the
// file not saved.
bool printDispatchForm(const QSqlDatabase &db, int id, const QDate &date, const QString &path, QString *error);

// One finished order delivered to the supplier's FTP drop exactly once:
//   print the dispatch form into tmp/ -> upload it under a temporary name that does not
//   end in .xlsx -> compare the drop's SIZE with the file -> rename it (RNFR/RNTO) to a
//   final name free on the drop -> mark the order sent.
// The final name and size are recorded in orders_dispatch before the rename, so a send
// whose confirmation was lost is found on the drop by the next send instead of sent twice.
// A failed upload deletes its temporary file when the server still answers. The network
// runs in a thread of the job's own; progress and finished() arrive in the caller's thread,
// finished() once per start() that returned true.
class OrderDispatch : public QObject
{
    Q_OBJECT
public:
    // orders: the open orders file, used in the caller's thread only.
    OrderDispatch(const QSqlDatabase &orders, const SupplierSettings &supplier, QObject *parent = nullptr);
    ~OrderDispatch() override;

    static constexpr int DefaultStallTimeoutMs = 30000;
    static constexpr int DefaultConfirmTimeoutMs = 60000;
    // A transfer with no byte moving for this long fails (rounded up to whole seconds).
    void setStallTimeout(int ms) { m_stallTimeoutMs = ms; }
    // How long the drop may take to confirm a file once every byte has gone.
    void setConfirmTimeout(int ms) { m_confirmTimeoutMs = ms; }
    // Where the form is printed; tmp/ of the application directory when not set.
    void setWorkDirectory(const QString &dir) { m_workDir = dir; }
    // The moment the file's name is taken from; now when not set.
    void setStamp(const QDateTime &stamp) { m_stamp = stamp; }

    // Prints order id and starts its send. False with a Russian reason in errorString() when
    // it cannot start (a send running, no such order, sent already, no lines, the form not
    // saved); finished() does not follow then.
    bool start(int id);
    // Ends the send at once: the temporary file is deleted when the drop answers, and the
    // order stays new, unless the file had already taken its final name (then it is marked
    // sent). finished() follows before this returns.
    void cancel();

    bool isRunning() const { return m_running; }
    int orderId() const { return m_orderId; }
    QString localPath() const { return m_localPath; }  // the printed form
    QString remoteName() const { return m_finalName; } // the final name on the drop, once sent
    QString errorString() const { return m_error; }

    // The account and settings the job reaches the drop with.
    static net::FtpAccount accountFor(const SupplierSettings &supplier);

signals:
    void progress(qint64 bytesSent, qint64 bytesTotal);
    // ok: the drop holds the whole file under its final name and the order is marked sent.
    // Otherwise reason holds the Russian reason, without a final stop.
    void finished(bool ok, const QString &reason);

private:
    struct Outcome; // what a step in the network thread reports back
    void inWorker(std::function<void()> work);
    void back(std::function<void()> work);
    net::FtpSession &session();
    bool cleanUpPart(net::FtpSession &session, const QString &part);

    void probe();
    void onProbed(const Outcome &outcome);
    void upload();
    void onUploaded(const Outcome &outcome);
    void claim(const QString &finalName, const QString &partName);
    void onClaimed(const Outcome &outcome);
    void renameStep();
    Outcome renameOnDrop(const QString &finalName, const QString &part, qint64 size, const QString &token,
                         const QStringList *names);
    void onRenamed(const Outcome &outcome);
    void delivered(const QString &finalName);
    void failWith(const Outcome &outcome);
    void fail(const QString &reason);
    void endCancelled();
    void settleFailedRecord();
    void finish(bool ok, const QString &reason);

    QSqlDatabase m_db;
    net::FtpAccount m_account;
    int m_stallTimeoutMs = DefaultStallTimeoutMs;
    int m_confirmTimeoutMs = DefaultConfirmTimeoutMs;
    QString m_workDir;
    QDateTime m_stamp;

    QThread m_thread;
    QObject *m_worker = nullptr;                // lives in m_thread
    std::unique_ptr<net::FtpSession> m_session; // used in m_thread only
    std::atomic_bool m_abort{false};

    bool m_running = false;
    int m_orderId = -1;
    QString m_localPath;
    qint64 m_size = 0;
    QString m_token;
    QString m_finalName;
    QString m_partName;
    bool m_partOnDrop = false; // a temporary file of ours may lie on the drop
    orders::DispatchRecord m_previous;
    QString m_error;
};
