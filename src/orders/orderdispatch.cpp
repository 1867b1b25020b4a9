#include "orders/orderdispatch.h"

#include "base/logcategories.h"
#include "data/appdir.h"
#include "orders/printform.h"
#include "profile/partnerinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace
{

const QString stampFormat = QStringLiteral("dd_MM_yyyy_hh_mm_ss");

QString nameAt(const QDateTime &moment)
{
    return QStringLiteral("zakaz-") + moment.toString(stampFormat) + QStringLiteral(".xlsx");
}

// The moment a dispatch file name was made for; invalid for another name.
QDateTime stampOf(const QString &fileName)
{
    if (!fileName.startsWith(QLatin1String("zakaz-")) || !fileName.endsWith(QLatin1String(".xlsx")))
        return {};
    return QDateTime::fromString(fileName.mid(6, fileName.size() - 11), stampFormat);
}

// The sender's mark in a temporary name "<final name>.<token>.part" claiming finalName; empty when
// name is no such claim.
QString claimToken(const QString &name, const QString &finalName)
{
    if (!name.startsWith(finalName + QLatin1Char('.')) || !name.endsWith(QLatin1String(".part")))
        return {};
    return name.mid(finalName.size() + 1, name.size() - finalName.size() - 6);
}

// finalName is not ours to take: the drop has it, or a sender with a smaller token claims it.
// Every sender waits for the smallest claim, so two never rename to the same name.
bool takenFor(const QString &finalName, const QString &token, const QStringList &names)
{
    if (names.contains(finalName))
        return true;
    for (const QString &name : names) {
        const QString other = claimToken(name, finalName);
        if (!other.isEmpty() && other < token)
            return true;
    }
    return false;
}

QString partNameFor(const QString &finalName, const QString &token)
{
    return finalName + QLatin1Char('.') + token + QStringLiteral(".part");
}

} // namespace

bool printDispatchForm(const QSqlDatabase &db, int id, const QDate &date, const QString &path, QString *error)
{
    QVector<orders::Line> lines;
    if (!orders::readLines(db, id, &lines, error))
        return false;
    const PrintForm form(PrintForm::Dispatch, QString::number(id), date.toString(QStringLiteral("dd.MM.yyyy")), lines,
                         PartnerInfo::load());
    return form.save(path, error);
}

QString dispatchFileName(const QDateTime &now, const QString &dir)
{
    const QDir directory(dir);
    QDateTime moment = now;
    while (directory.exists(nameAt(moment)))
        moment = moment.addSecs(1);
    return nameAt(moment);
}

QString freeDropName(const QString &fileName, const QStringList &names)
{
    QDateTime moment = stampOf(fileName);
    if (!moment.isValid())
        return fileName;
    for (;;) {
        QString name = nameAt(moment);
        bool claimed = names.contains(name);
        for (const QString &other : names)
            claimed = claimed || !claimToken(other, name).isEmpty();
        if (!claimed)
            return name;
        moment = moment.addSecs(1);
    }
}

// What a step in the network thread reports back.
struct OrderDispatch::Outcome {
    bool ok = false;
    net::Failure failure = net::Failure::None;
    int serverCode = 0; // the server's last reply code, for a ServerError's reason
    QString technical;
    QStringList names;
    bool delivered = false;  // probe: the previous send lies on the drop whole
    bool claimAgain = false; // rename: the final name was taken meanwhile
    QString finalName;
    QString partName;
    bool partGone = false; // the temporary file is off the drop

    static Outcome failed(const net::FtpResult &result)
    {
        Outcome outcome;
        outcome.failure = result.failure == net::Failure::None ? net::Failure::ServerError : result.failure;
        outcome.serverCode = int(result.reply);
        outcome.technical = result.technical;
        return outcome;
    }
};

net::FtpAccount OrderDispatch::accountFor(const SupplierSettings &supplier)
{
    net::FtpAccount account;
    account.directory = supplier.ftpUrl;
    account.user = supplier.ftpUser;
    account.password = supplier.ftpPassword;
    account.tls = net::ftpTlsFromString(supplier.ftpTls);
    if (!supplier.ftpCaFile.isEmpty())
        account.caFile =
            QFileInfo(supplier.ftpCaFile).isAbsolute() ? supplier.ftpCaFile : zakaz::appFilePath(supplier.ftpCaFile);
    return account;
}

OrderDispatch::OrderDispatch(const QSqlDatabase &orders, const SupplierSettings &supplier, QObject *parent)
    : QObject(parent), m_db(orders), m_account(accountFor(supplier))
{
    net::initCurl();
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("order dispatch"));
}

OrderDispatch::~OrderDispatch()
{
    m_abort = true;
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void OrderDispatch::inWorker(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection);
}

void OrderDispatch::back(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

net::FtpSession &OrderDispatch::session()
{
    if (!m_session) {
        m_session = std::make_unique<net::FtpSession>(m_account);
        m_session->setAbortFlag(&m_abort);
    }
    m_session->setStallSeconds((m_stallTimeoutMs + 999) / 1000);
    m_session->setConfirmTimeoutMs(m_confirmTimeoutMs);
    return *m_session;
}

// Deletes a temporary file on a connection of its own that no cancel ends: whatever failed
// before may have left the old connection unusable. True when the file is off the drop.
bool OrderDispatch::cleanUpPart(net::FtpSession &session, const QString &part)
{
    session.disconnect();
    session.setAbortFlag(nullptr);
    session.setStallSeconds(qMin(3, (m_stallTimeoutMs + 999) / 1000));
    bool gone = session.remove(part).ok;
    if (!gone) {
        qint64 bytes = 0;
        const net::FtpResult sized = session.size(part, &bytes);
        gone = sized.ok && bytes < 0;
        if (!gone)
            qCDebug(lcDispatch) << "temporary file left on the drop:" << part << sized.technical;
    }
    session.setAbortFlag(&m_abort);
    return gone;
}

bool OrderDispatch::start(int id)
{
    m_error.clear();
    if (m_running) {
        m_error = tr("Заказ №%1 уже отправляется.").arg(m_orderId);
        return false;
    }
    orders::Header header;
    QString error;
    if (!orders::readHeader(m_db, id, &header, &error)) {
        m_error = error.isEmpty() ? tr("Заказа №%1 нет в базе заказов.").arg(id)
                                  : tr("Не удалось прочитать заказ №%1: %2").arg(id).arg(error);
        return false;
    }
    if (header.status == 1) {
        m_error = tr("Заказ №%1 уже отправлен поставщику.").arg(id);
        return false;
    }
    int lines = 0;
    double total = 0;
    if (!orders::readTotals(m_db, id, &lines, &total, &error)) {
        m_error = tr("Не удалось прочитать строки заказа №%1: %2").arg(id).arg(error);
        return false;
    }
    if (lines == 0) {
        m_error = tr("Заказ №%1 пуст: в нём нет ни одной строки, отправлять нечего.").arg(id);
        return false;
    }

    const QString dir = m_workDir.isEmpty() ? zakaz::appFilePath(QStringLiteral("tmp")) : m_workDir;
    QDir().mkpath(dir);
    const QString name = dispatchFileName(m_stamp.isValid() ? m_stamp : QDateTime::currentDateTime(), dir);
    const QString path = QDir(dir).filePath(name);
    if (!printDispatchForm(m_db, id, header.date, path, &error)) {
        m_error = tr("Не удалось подготовить файл заказа №%1.\n\n%2").arg(id).arg(error);
        return false;
    }

    m_orderId = id;
    m_localPath = path;
    m_size = QFileInfo(path).size();
    m_previous = orders::dispatchRecord(m_db, id);
    m_token = QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0'));
    m_finalName = name;
    m_partName.clear();
    m_partOnDrop = false;
    m_abort = false;
    m_running = true;
    if (!m_thread.isRunning())
        m_thread.start();
    // The address the order goes to, without the account.
    qCDebug(lcDispatch).noquote() << m_account.directory.toString(QUrl::RemoveUserInfo | QUrl::StripTrailingSlash) +
                                         QLatin1Char('/') + name;
    probe();
    return true;
}

// Lists the drop; a previous send of this order whose file lies there whole is the delivery.
void OrderDispatch::probe()
{
    inWorker([this, previous = m_previous] {
        net::FtpSession &ftp = session();
        Outcome outcome;
        const net::FtpResult listed = ftp.list(&outcome.names);
        if (!listed.ok) {
            outcome = Outcome::failed(listed);
        } else {
            outcome.ok = true;
            // Only a send never confirmed can have arrived unseen; a confirmed one made the order sent,
            // and an order sent again (its status taken back by hand) is a new send.
            if (!previous.sent && !previous.fileName.isEmpty() && outcome.names.contains(previous.fileName)) {
                qint64 bytes = -1;
                const net::FtpResult sized = ftp.size(previous.fileName, &bytes);
                outcome.delivered = sized.ok && bytes == previous.size;
            }
            if (!outcome.delivered && !previous.partName.isEmpty() && outcome.names.contains(previous.partName))
                ftp.remove(previous.partName); // left by a send that was cut off
        }
        back([this, outcome] { onProbed(outcome); });
    });
}

void OrderDispatch::onProbed(const Outcome &outcome)
{
    if (!outcome.ok)
        return failWith(outcome);
    if (outcome.delivered) {
        qCDebug(lcDispatch) << "order" << m_orderId << "found on the drop as" << m_previous.fileName;
        return delivered(m_previous.fileName);
    }
    if (m_abort)
        return endCancelled();
    m_finalName = freeDropName(m_finalName, outcome.names);
    m_partName = partNameFor(m_finalName, m_token);
    QString error;
    if (!orders::recordDispatch(m_db, m_orderId, {m_finalName, m_partName, m_size, false}, &error))
        return fail(error);
    upload();
}

void OrderDispatch::upload()
{
    m_partOnDrop = true;
    inWorker([this, local = m_localPath, part = m_partName, size = m_size] {
        net::FtpSession &ftp = session();
        qint64 shown = -1;
        const auto report = [this, &shown](qint64 sent, qint64 total) {
            // Enough to move the bar smoothly without flooding the window's event queue.
            if (sent != total && shown >= 0 && sent - shown < qMax<qint64>(total / 500, 1))
                return;
            shown = sent;
            back([this, sent, total] {
                if (!m_abort)
                    emit progress(sent, total);
            });
        };
        const net::FtpResult sent = ftp.upload(local, part, report);
        Outcome outcome;
        // A connection lost or silent after the last byte says nothing about the file: the drop may have it whole.
        const bool unknown = sent.allSent && (sent.failure == net::Failure::NoConfirmation ||
                                              sent.failure == net::Failure::ConnectionLost);
        if (sent.ok || unknown) {
            // Confirmed or not, the drop's own count of the bytes decides.
            if (!sent.ok) {
                qCDebug(lcDispatch) << "no confirmation after the last byte:" << sent.technical;
                ftp.disconnect();
            }
            qint64 bytes = -1;
            const net::FtpResult sized = ftp.size(part, &bytes);
            if (sized.ok && bytes == size) {
                outcome.ok = true;
            } else if (sized.ok) {
                outcome.failure = net::Failure::IncompleteDelivered;
                outcome.technical = QStringLiteral("SIZE %1 of %2 bytes").arg(bytes).arg(size);
            } else {
                outcome = Outcome::failed(sent.ok ? sized : sent);
            }
        } else {
            outcome = Outcome::failed(sent);
        }
        if (!outcome.ok)
            outcome.partGone = cleanUpPart(ftp, part);
        back([this, outcome] { onUploaded(outcome); });
    });
}

void OrderDispatch::onUploaded(const Outcome &outcome)
{
    if (outcome.partGone)
        m_partOnDrop = false;
    if (!outcome.ok) {
        settleFailedRecord(); // the final name was never ours
        if (m_abort)
            return endCancelled();
        return failWith(outcome);
    }
    if (m_abort)
        return endCancelled();
    claim(m_finalName, m_partName);
}

// Moves the temporary file's claim on until it holds a final name nobody else has or claims first.
void OrderDispatch::claim(const QString &finalName, const QString &partName)
{
    inWorker([this, finalName, partName, token = m_token, size = m_size] {
        net::FtpSession &ftp = session();
        Outcome outcome;
        outcome.finalName = finalName;
        outcome.partName = partName;
        int round = 0;
        for (; round < 100 && !m_abort; ++round) {
            const net::FtpResult listed = ftp.list(&outcome.names);
            if (!listed.ok) {
                outcome = Outcome::failed(listed);
                break;
            }
            if (!outcome.names.contains(outcome.partName)) {
                outcome.failure = net::Failure::ServerError;
                outcome.technical = QStringLiteral("the temporary file has gone from the drop");
                outcome.partGone = true;
                break;
            }
            if (!takenFor(outcome.finalName, token, outcome.names)) {
                outcome.ok = true;
                break;
            }
            const QString next = freeDropName(nameAt(stampOf(outcome.finalName).addSecs(1)), outcome.names);
            const QString nextPart = partNameFor(next, token);
            const QString current = outcome.partName;
            const net::FtpResult moved = ftp.rename(current, nextPart);
            if (!moved.ok) {
                outcome = Outcome::failed(moved);
                outcome.partName = current;
                break;
            }
            outcome.finalName = next;
            outcome.partName = nextPart;
        }
        if (!outcome.ok && outcome.failure == net::Failure::None)
            outcome.failure = m_abort ? net::Failure::Cancelled : net::Failure::ServerError;
        if (!outcome.ok && !outcome.partGone)
            outcome.partGone = cleanUpPart(ftp, outcome.partName);
        if (outcome.ok && round == 0) {
            // Still the recorded name: renamed at once, on the listing just made.
            const Outcome renamed = renameOnDrop(outcome.finalName, outcome.partName, size, token, &outcome.names);
            back([this, renamed] { onRenamed(renamed); });
            return;
        }
        back([this, outcome] { onClaimed(outcome); });
    });
}

void OrderDispatch::onClaimed(const Outcome &outcome)
{
    m_partName = outcome.partName;
    if (outcome.partGone)
        m_partOnDrop = false;
    QString error;
    if (!outcome.ok) {
        settleFailedRecord();
        if (m_abort)
            return endCancelled();
        return failWith(outcome);
    }
    if (m_abort)
        return endCancelled();
    m_finalName = outcome.finalName;
    // Written before the rename: from here on the drop may hold the order under this name.
    if (!orders::recordDispatch(m_db, m_orderId, {m_finalName, m_partName, m_size, false}, &error)) {
        inWorker([this, part = m_partName] { cleanUpPart(session(), part); });
        m_partOnDrop = false;
        return fail(error);
    }
    renameStep();
}

void OrderDispatch::renameStep()
{
    inWorker([this, finalName = m_finalName, part = m_partName, size = m_size, token = m_token] {
        const Outcome outcome = renameOnDrop(finalName, part, size, token, nullptr);
        back([this, outcome] { onRenamed(outcome); });
    });
}

// In the network thread: the rename to the recorded final name, and what the drop holds after it.
// names: the drop as just listed; listed here when null.
OrderDispatch::Outcome OrderDispatch::renameOnDrop(const QString &finalName, const QString &part, qint64 size,
                                                   const QString &token, const QStringList *names)
{
    net::FtpSession &ftp = session();
    Outcome outcome;
    outcome.finalName = finalName;
    outcome.partName = part;
    // The last look just before the rename: a claim or file that came meanwhile wins.
    net::FtpResult listed;
    listed.ok = true;
    if (names)
        outcome.names = *names;
    else
        listed = ftp.list(&outcome.names);
    if (listed.ok && takenFor(finalName, token, outcome.names)) {
        outcome.claimAgain = true;
        return outcome;
    }
    // Once sent, the rename is not cut short: its outcome decides what the order is.
    ftp.setAbortFlag(nullptr);
    const net::FtpResult renamed = listed.ok ? ftp.rename(part, finalName) : listed;
    qint64 finalBytes = -1;
    qint64 partBytes = -1;
    const net::FtpResult sized = ftp.size(finalName, &finalBytes); // after a lost reply, on a fresh connection
    const net::FtpResult partSized = ftp.size(part, &partBytes);
    ftp.setAbortFlag(&m_abort);
    if (sized.ok && finalBytes == size && partSized.ok && partBytes < 0) {
        outcome.ok = true;
        outcome.partGone = true;
        return outcome;
    }
    outcome = Outcome::failed(renamed.ok ? sized : renamed);
    outcome.finalName = finalName;
    outcome.partName = part;
    outcome.partGone = partSized.ok && partBytes < 0;
    if (renamed.ok && sized.ok) {
        outcome.failure = net::Failure::IncompleteDelivered;
        outcome.technical = QStringLiteral("SIZE %1 of %2 bytes after the rename").arg(finalBytes).arg(size);
    }
    return outcome;
}

void OrderDispatch::onRenamed(const Outcome &outcome)
{
    if (outcome.claimAgain && !m_abort)
        return claim(m_finalName, m_partName);
    if (outcome.ok)
        return delivered(outcome.finalName);
    if (outcome.partGone)
        m_partOnDrop = false;
    if (m_abort)
        return endCancelled();
    // The record stays: should the file have reached its name after all, the next send finds it there.
    failWith(outcome);
}

void OrderDispatch::delivered(const QString &finalName)
{
    m_finalName = finalName;
    m_partOnDrop = false;
    // The customer's copy under the name the supplier sees, when that name is free here.
    const QFileInfo local(m_localPath);
    if (local.fileName() != finalName && !local.dir().exists(finalName) &&
        QFile::rename(m_localPath, local.dir().filePath(finalName)))
        m_localPath = local.dir().filePath(finalName);
    QString error;
    if (!orders::markSent(m_db, m_orderId, &error))
        return finish(false, tr("файл заказа передан поставщику (%1), но %2").arg(finalName, error));
    qCDebug(lcDispatch) << "order" << m_orderId << "delivered as" << finalName;
    finish(true, QString());
}

void OrderDispatch::failWith(const Outcome &outcome)
{
    qCDebug(lcDispatch) << "order" << m_orderId << outcome.technical;
    fail(net::failureReason(outcome.failure, outcome.serverCode));
}

void OrderDispatch::fail(const QString &reason)
{
    qCDebug(lcDispatch) << "order" << m_orderId << "not sent:" << reason;
    finish(false, reason);
}

// After a cancel, in the caller's thread with the network thread stopped.
void OrderDispatch::endCancelled()
{
    if (m_partOnDrop)
        m_partOnDrop = !cleanUpPart(session(), m_partName);
    settleFailedRecord();
    finish(false, net::failureReason(net::Failure::Cancelled));
}

// A send that ended before its rename keeps a record only while its temporary file may still lie
// on the drop (a server gone in the middle): without a final name, so that the next send of the
// order deletes that file and finds nothing delivered.
void OrderDispatch::settleFailedRecord()
{
    QString error;
    if (m_partOnDrop)
        orders::recordDispatch(m_db, m_orderId, {QString(), m_partName, m_size, false}, &error);
    else
        orders::forgetDispatch(m_db, m_orderId, &error);
}

void OrderDispatch::cancel()
{
    if (!m_running)
        return;
    m_abort = true;
    m_thread.quit();
    m_thread.wait();
    // The step that was running has reported; its report decides what is left to undo.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (m_running)
        endCancelled();
}

void OrderDispatch::finish(bool ok, const QString &reason)
{
    if (!m_running)
        return;
    m_running = false;
    m_error = reason;
    emit finished(ok, reason);
}
