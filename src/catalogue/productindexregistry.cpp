#include "catalogue/productindexregistry.h"

#include "base/logcategories.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace catalogue
{

namespace
{
constexpr qint64 retryAfterFailureMs = 60000;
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
    m_index.reset(); // another file, or this one replaced: its products may be anything now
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
        m_index.reset();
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
            m_index = result.index;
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
        m_index.reset();
    }
}

} // namespace catalogue
