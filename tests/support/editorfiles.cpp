/*
 * Writes an orders file and a catalogue from the given rows into a fresh test directory, opens a
 * connection on each and publishes both through AppDatabases. Teardown destroys the host widget
 * and flushes deferred deletes before it unpublishes and closes the connections.
 */
#include "support/editorfiles.h"

#include "data/appdatabases.h"

#include <QCoreApplication>
#include <QEvent>

EditorFiles::EditorFiles(const QVector<QVector<QVariant>> &orderHeaders, const QVector<fixtures::OrderLine> &orderLines,
                         const QVector<fixtures::Item> &catalogue)
    : m_host(std::make_unique<QWidget>())
{
    const QString cataloguePath = filePath(QStringLiteral("db.sqlite"));
    // On any failure it returns early, leaving m_ready false and nothing published.
    if (!m_dir.isValid() || !fixtures::writeOrders(ordersPath(), orderHeaders, orderLines) ||
        !fixtures::writeCatalogue(cataloguePath, catalogue))
        return;
    m_orders = std::make_unique<fixtures::ScopedConnection>(ordersPath());
    m_catalogue = std::make_unique<fixtures::ScopedConnection>(cataloguePath);
    AppDatabases::instance().setOrdersDb(m_orders->db());
    AppDatabases::instance().setCatalogueDb(m_catalogue->db());
    m_ready = m_orders->db().isOpen() && m_catalogue->db().isOpen();
}

EditorFiles::~EditorFiles()
{
    m_host.reset();
    // Runs pending deleteLater calls so those objects are gone before the connections close.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    closeConnections();
}

void EditorFiles::handOverToMainWindow()
{
    closeConnections();
    fixtures::writePartnerInfo(m_dir.path(), fixtures::completePartner());
    fixtures::writeSupplier(m_dir.path(), {{"catalogue_url", "http://127.0.0.1:9/uploads/opt/db.sqlite"},
                                           {"mirror_url", "http://127.0.0.1:9/mirror/db.sqlite"}});
}

void EditorFiles::closeConnections()
{
    // Clears AppDatabases first, so it holds no handle to a connection about to be destroyed.
    AppDatabases::instance().setOrdersDb(QSqlDatabase());
    AppDatabases::instance().setCatalogueDb(QSqlDatabase());
    m_orders.reset();
    m_catalogue.reset();
}
