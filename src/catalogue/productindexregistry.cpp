#include "catalogue/productindexregistry.h"

#include "base/logcategories.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

namespace catalogue
{

namespace
{
constexpr qint64 retryAfterFailureMs = 60000;

// The index in use, for readers in any thread; written by the registry in its own.
QMutex publishedLock;
std::shared_ptr<const ProductIndex> published;
} // namespace

std::shared_ptr<const ProductIndex> ProductIndexRegistry::readyIndex(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    std::shared_ptr<const ProductIndex> index;
    {
        QMutexLocker locker(&publishedLock);
        index = published;
    }
    // The file as it is now: a download or a clean-up since the build gives another key.
    if (index && index->fileKey() == CatalogueFileKey::of(path))
        return index;
    return nullptr;
}

void ProductIndexRegistry::setIndex(std::shared_ptr<const ProductIndex> index)
{
    m_index = std::move(index);
    QMutexLocker locker(&publishedLock);
    published = m_index;
}

ProductIndexRegistry &ProductIndexRegistry::instance()
{
    static ProductIndexRegistry registry;
    return registry;
}

ProductIndexRegistry::ProductIndexRegistry()
{
    // A build still reading when the application ends must stop before the SQL
    // driver goes away with the application object.
    qAddPostRoutine([] { instance().stopBuild(); });
}

ProductIndexRegistry::~ProductIndexRegistry()
{
    stopBuild();
}

std::shared_ptr<const ProductIndex> ProductIndexRegistry::indexFor(const QString &path)
{
    if (!m_enabled || path.isEmpty())
        return nullptr;
    const CatalogueFileKey key = CatalogueFileKey::of(path);
    if (m_index && m_index->fileKey() == key)
        return m_index;
    setIndex(nullptr); // another file, or this one replaced: its products may be anything now
    prepare(path);
    return nullptr;
}

void ProductIndexRegistry::prepare(const QString &path)
{
    if (!m_enabled || path.isEmpty())
        return;
    const CatalogueFileKey key = CatalogueFileKey::of(path);
    // A file that could not be read is tried again only after a while: it may have been busy.
    if (key.size < 0 || (key == m_failed && !m_failedAt.hasExpired(retryAfterFailureMs)))
        return;
    if (m_index && m_index->fileKey() == key)
        return;
    if (m_thread) {
        if (m_building == key)
            return;
        // Reading a file that is no longer the catalogue: stop, and build this one next.
        m_cancel->store(true);
        m_pending = path;
        return;
    }
    startBuild(key);
}

void ProductIndexRegistry::invalidate(const QString &path)
{
    const QString absolute = CatalogueFileKey::of(path).path;
    if (m_index && m_index->fileKey().path == absolute)
        setIndex(nullptr);
    if (m_thread && m_building.path == absolute)
        m_cancel->store(true);
    if (m_failed.path == absolute)
        m_failed = CatalogueFileKey();
}

void ProductIndexRegistry::startBuild(const CatalogueFileKey &key)
{
    m_building = key;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_result = std::make_shared<BuildResult>();
    const auto cancel = m_cancel;
    const auto result = m_result;
    const QString path = key.path;
    m_thread = QThread::create(
        [path, cancel, result] { result->index = ProductIndex::build(path, &result->error, cancel.get()); });
    m_thread->setObjectName(QStringLiteral("product index"));
    connect(m_thread, &QThread::finished, this, &ProductIndexRegistry::buildFinished);
    m_thread->start(QThread::LowPriority);
}

void ProductIndexRegistry::buildFinished()
{
    // Also reached through a queued finished() of a build already handled by a wait.
    if (!m_thread || !m_thread->isFinished())
        return;
    m_thread->deleteLater();
    m_thread = nullptr;
    const bool cancelled = m_cancel->load();
    const BuildResult result = *m_result;
    const CatalogueFileKey built = m_building;
    m_building = CatalogueFileKey();
    m_result.reset();

    if (!cancelled) {
        if (!result.index) {
            qCDebug(lcCatalogue).noquote() << "product index of" << built.path << "not built:" << result.error;
            m_failed = built;
            m_failedAt.start();
        } else if (result.index->fileKey() == CatalogueFileKey::of(built.path)) {
            setIndex(result.index);
            emit indexReady(built.path);
        } else if (m_pending.isEmpty()) {
            m_pending = built.path; // written while it was read: read it again as it is now
        }
    }
    if (!m_pending.isEmpty()) {
        const QString next = m_pending;
        m_pending.clear();
        prepare(next);
    }
}

void ProductIndexRegistry::stopBuild()
{
    if (!m_thread)
        return;
    m_cancel->store(true);
    m_pending.clear();
    m_thread->wait();
    buildFinished();
}

bool ProductIndexRegistry::waitForIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_thread && !deadline.hasExpired()) {
        m_thread->wait(deadline);
        // finished reaches this object through the event loop.
        QCoreApplication::sendPostedEvents(this);
        if (m_thread && m_thread->isFinished())
            buildFinished();
    }
    return !m_thread;
}

void ProductIndexRegistry::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled) {
        stopBuild();
        setIndex(nullptr);
    }
}

} // namespace catalogue
