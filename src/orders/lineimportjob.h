#pragma once

#include "orders/lineimport.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class QThread;

namespace orders
{

// "Загрузить…" off the window's thread: reads a file and matches its codes against the
// catalogue file in a thread of its own, with a connection of its own. The owner waits
// for finished() and then takes result(); nothing of the owner is touched meanwhile.
class LineImportJob : public QObject
{
    Q_OBJECT
public:
    // path: the file to load; catalogueFile: the catalogue's SQLite file, opened read-only.
    LineImportJob(const QString &path, const QString &catalogueFile, QObject *parent = nullptr);
    // Cancels a running read and waits for its thread.
    ~LineImportJob() override;

    void start();
    // The read ends at its next look at the progress; result() then says cancelled.
    void cancel();
    bool isFinished() const { return m_finished; }
    // Valid once finished() has come; cancelled when the read was cancelled.
    LineImport result() const;

signals:
    void progress(int percent); // 0 to 100, from the owner's thread
    void finished();

private:
    void run();

    QString m_path;
    QString m_catalogueFile;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_percent{-1};
    bool m_finished = false;
    mutable QMutex m_mutex;
    LineImport m_result;
};

} // namespace orders
