/*
 * Holds the catalogue and orders database handles in one process-wide object. Every getter and
 * setter takes the same mutex, so a handle is read or replaced whole even while another thread
 * sets it.
 */
#include "data/appdatabases.h"

#include <QMutexLocker>

AppDatabases &AppDatabases::instance()
{
    // A function-local static is initialised once, thread-safely, and destroyed after main returns.
    static AppDatabases holder;
    return holder;
}

QSqlDatabase AppDatabases::catalogueDb() const
{
    QMutexLocker lock(&m_mutex);
    return m_catalogue;
}

void AppDatabases::setCatalogueDb(const QSqlDatabase &db)
{
    QMutexLocker lock(&m_mutex);
    m_catalogue = db;
}

QSqlDatabase AppDatabases::ordersDb() const
{
    QMutexLocker lock(&m_mutex);
    return m_orders;
}

void AppDatabases::setOrdersDb(const QSqlDatabase &db)
{
    QMutexLocker lock(&m_mutex);
    m_orders = db;
}
