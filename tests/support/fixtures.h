#pragma once

#include <QColor>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

namespace fixtures
{

// A private SQLite connection on a file, closed and removed when the object goes.
class ScopedConnection
{
public:
    explicit ScopedConnection(const QString &path);
    ~ScopedConnection();
    ScopedConnection(const ScopedConnection &) = delete;
    ScopedConnection &operator=(const ScopedConnection &) = delete;
    QSqlDatabase db() const;

private:
    QString m_name;
};

// Holds an exclusive lock on an SQLite file, as another program in the middle of
// writing it would: readers wait for the busy time-out and then fail.
class ExclusiveLock
{
public:
    explicit ExclusiveLock(const QString &path);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock &) = delete;
    ExclusiveLock &operator=(const ExclusiveLock &) = delete;
    bool isHeld() const { return m_held; }

private:
    ScopedConnection m_connection;
    bool m_held = false;
};

// Overwrites page number page (1 = the first) of an SQLite file with garbage, keeping its size.
bool damagePage(const QString &path, int page, int pageSize = 4096);

// Writes [PartnerInfo] of config.ini in dir through QSettings (as the program reads it).
void writePartnerInfo(const QString &dir, const QMap<QString, QString> &values);
// A complete set of the nine keys with Cyrillic values.
QMap<QString, QString> completePartner();
// Writes [Supplier] keys of config.ini in dir.
void writeSupplier(const QString &dir, const QMap<QString, QString> &values);

struct Item {
    QVariant id;
    QVariant parentid;
    QString descr;
    QVariant price;
    QVariant avail;
    int isfolder = 0;
    QString searchd; // empty: descr in lower case
};

Item folder(const QVariant &id, const QVariant &parentid, const QString &descr);
Item product(const QVariant &id, const QVariant &parentid, const QString &descr, double price, double avail);

// Creates an SQLite catalogue with table items (no indexes, like the supplier's) at path.
// Returns false (and fails the current test) when it cannot.
bool writeCatalogue(const QString &path, const QVector<Item> &items);
// The catalogue's file content as bytes, for an HTTP server to serve.
QByteArray catalogueBytes(const QVector<Item> &items);
// A small catalogue: two top-level folders, one sub-folder, a few products.
QVector<Item> smallCatalogue();

struct OrderLine {
    int id;
    int parentid;
    QString itemid;
    QString descr;
    double quantity;
    double price;
    double summa;
};

// Creates dbuser.sqlite with both order tables at path, holding the given rows.
bool writeOrders(const QString &path, const QVector<QVector<QVariant>> &headers, const QVector<OrderLine> &lines);

// A JPEG picture of the given size (a gradient from colour to white), as a photo server would send it.
QByteArray jpegBytes(int width, int height, const QColor &colour = Qt::darkCyan);

// Runs a query on an SQLite file through a private connection; returns the first column of every row.
QVariantList queryColumn(const QString &path, const QString &sql);
// The same, with every row as its values in text joined by single blanks ("3 1 1001 2 25").
QStringList queryRows(const QString &path, const QString &sql);

} // namespace fixtures

Q_DECLARE_METATYPE(fixtures::Item)
