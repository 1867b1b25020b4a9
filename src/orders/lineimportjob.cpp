/*
 * Runs importLinesFromFile on a thread of its own, made by start, against a read-only SQLite
 * connection opened and removed inside run, and hands the LineImport to the owner under m_mutex.
 * The progress callback checks the cancel flag at each call and posts a percent to the owner's
 * thread only when it changes. When the thread ends, the finished handler sets m_finished and
 * emits finished() in the owner's thread, after which result() holds the run's outcome.
 */
#include "orders/lineimportjob.h"

#include "data/databaseerror.h"
#include "orders/ordertexts.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>
#include <QUuid>

namespace orders
{

LineImportJob::LineImportJob(const QString &path, const QString &catalogueFile, QObject *parent)
    : QObject(parent), m_path(path), m_catalogueFile(catalogueFile)
{
}

LineImportJob::~LineImportJob()
{
    if (m_thread) {
        // The flag comes first so the read stops at its next progress call instead of reading on
        // to the end while the destructor waits.
        cancel();
        m_thread->wait();
        delete m_thread;
    }
}

void LineImportJob::start()
{
    if (m_thread)
        return;
    // A second start while a thread exists is ignored by the check above, so run executes at most
    // once per job.
    m_thread = QThread::create([this] { run(); });
    // Emitted by the thread as it ends; received here, in the owner's thread.
    connect(m_thread, &QThread::finished, this, [this] {
        m_finished = true;
        emit finished();
    });
    m_thread->start();
}

void LineImportJob::cancel()
{
    m_cancel = true;
}

LineImport LineImportJob::result() const
{
    QMutexLocker lock(&m_mutex);
    return m_result;
}

void LineImportJob::run()
{
    LineImport result;
    // The connection name is new for each run, so two jobs running at once never share or replace
    // one another's connection.
    const QString connection = QStringLiteral("lineimport-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase catalogue = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        catalogue.setDatabaseName(m_catalogueFile);
        catalogue.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!catalogue.open()) {
            result.ok = false;
            result.errorText =
                Texts::tr("Не удалось прочитать каталог: %1").arg(dberror::reason(catalogue.lastError()));
        } else {
            result = importLinesFromFile(catalogue, m_path, [this](qint64 done, qint64 total) {
                if (m_cancel)
                    return false;
                // For example 50 of 200 bytes gives 25; a total of 0 gives 0.
                const int percent = total > 0 ? static_cast<int>(qBound<qint64>(0, done * 100 / total, 100)) : 0;
                // exchange posts only a changed percent, so many callbacks within the same percent
                // make one signal.
                if (m_percent.exchange(percent) != percent)
                    QMetaObject::invokeMethod(
                        this, [this, percent] { emit progress(percent); }, Qt::QueuedConnection);
                return true;
            });
            // A cancel that comes after the last progress call still reports cancelled, as
            // cancel() promises, even though the read finished.
            if (m_cancel && !result.cancelled) {
                result = LineImport();
                result.ok = false;
                result.cancelled = true;
            }
        }
        // The QSqlDatabase object must be gone before removeDatabase, hence the close inside this
        // inner block.
        catalogue.close();
    }
    QSqlDatabase::removeDatabase(connection);
    QMutexLocker lock(&m_mutex);
    m_result = result;
}

} // namespace orders
