#pragma once

#include "catalogue/productindex.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThread;

namespace catalogue
{

// Holds the product index of the catalogue file in use and builds it in a thread
// of its own, so that no window waits for it: until it is ready the picker runs its
// statements. An index belongs to one state of the file; when the file is replaced
// (a download) or written, the index is dropped and built again on the next ask.
// Lives in the GUI thread.
class ProductIndexRegistry : public QObject
{
    Q_OBJECT
public:
    static ProductIndexRegistry &instance();

    // The index of the catalogue file at path, when it is built and the file is the
    // one it was built from. Otherwise null, and a build of the file as it is now
    // starts in the background (unless one is running for it).
    std::shared_ptr<const ProductIndex> indexFor(const QString &path);
    // The index of the catalogue file at path when it is built and the file is still the
    // one it was built from; null otherwise (or while the registry is off). Starts
    // nothing, so it may be called from any thread: an index is read-only once built.
    static std::shared_ptr<const ProductIndex> readyIndex(const QString &path);
    // Starts the background build for path unless its index is current or being built.
    void prepare(const QString &path);
    // Drops the index of path and stops a build of it: the file was replaced.
    void invalidate(const QString &path);

    // Waits, running the event loop, until no build is running or timeoutMs passed;
    // true when none is running. For tests and the benchmark.
    bool waitForIdle(int timeoutMs = 60000);
    bool isBuilding() const { return m_thread != nullptr; }

    // Off: indexFor always answers null and nothing is built (the benchmark's and the
    // tests' way to time and check the statements alone).
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

signals:
    // The index of the file at path is ready.
    void indexReady(const QString &path);

private:
    ProductIndexRegistry();
    ~ProductIndexRegistry() override;
    void setIndex(std::shared_ptr<const ProductIndex> index);
    void startBuild(const CatalogueFileKey &key);
    void buildFinished();
    void stopBuild();

    struct BuildResult {
        std::shared_ptr<const ProductIndex> index;
        QString error;
    };

    bool m_enabled = true;
    std::shared_ptr<const ProductIndex> m_index;
    QThread *m_thread = nullptr;
    CatalogueFileKey m_building;                 // the file state the running build reads
    std::shared_ptr<std::atomic<bool>> m_cancel; // shared with the running build
    std::shared_ptr<BuildResult> m_result;       // written by the running build
    QString m_pending;                           // built when the running build has ended
    CatalogueFileKey m_failed;                   // not tried again soon while the file stays so
    QElapsedTimer m_failedAt;
};

} // namespace catalogue
