#pragma once

#include <QMutex>
#include <QSqlDatabase>

// Process-wide holder of the two open database handles: the catalogue
// (connection "db") and the orders (connection "dbuser"). A handle that was
// never set is invalid, and every query on it fails quietly.
class AppDatabases
{
public:
    static AppDatabases &instance();

    // Names of the two connections in the toolkit's registry.
    static QString catalogueConnection() { return QStringLiteral("db"); }
    static QString ordersConnection() { return QStringLiteral("dbuser"); }

    QSqlDatabase catalogueDb() const;
    void setCatalogueDb(const QSqlDatabase &db);
    QSqlDatabase ordersDb() const;
    void setOrdersDb(const QSqlDatabase &db);

    AppDatabases(const AppDatabases &) = delete;
    AppDatabases &operator=(const AppDatabases &) = delete;

private:
    AppDatabases() = default;
    ~AppDatabases() = default;

    mutable QMutex m_mutex;
    QSqlDatabase m_catalogue;
    QSqlDatabase m_orders;
};
