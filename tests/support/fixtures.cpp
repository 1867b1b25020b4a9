/*
 * Builds the on-disk state that tests start from, and reads back what the program left behind.
 * That state covers SQLite catalogue and order files, config.ini groups, a damaged database page,
 * a held lock and a JPEG picture. Every database access goes through ScopedConnection, which opens
 * a uniquely named QSQLITE connection and removes it again on destruction. Helpers therefore never
 * share a connection with the code under test or with each other. writeCatalogue and writeOrders
 * insert inside one transaction and report false at the first failing statement.
 */
#include "support/fixtures.h"

#include "data/ordersschema.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace fixtures
{

// The name joins a fixed prefix with a fresh UUID, so several ScopedConnections, even on the same
// file, get distinct entries in Qt's connection registry and removing one never touches another.
ScopedConnection::ScopedConnection(const QString &path)
    : m_name(QStringLiteral("fixture-") + QUuid::createUuid().toString())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    db.open();
}

ScopedConnection::~ScopedConnection()
{
    QSqlDatabase::database(m_name, false).close();
    // Any QSqlDatabase copy taken from db() must be gone by now, which is why callers keep theirs
    // as locals declared after the ScopedConnection, so they are destroyed first.
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase ScopedConnection::db() const
{
    // Passing false returns the registered connection without opening it again if it has been
    // closed.
    return QSqlDatabase::database(m_name, false);
}

ExclusiveLock::ExclusiveLock(const QString &path) : m_connection(path)
{
    QSqlQuery query(m_connection.db());
    // BEGIN EXCLUSIVE takes SQLite's write lock at once, and the transaction stays open for the
    // object's life, so other connections to the file are kept out until the destructor rolls
    // back.
    m_held = query.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    if (!m_held)
        qWarning() << "fixture lock failed:" << query.lastError().text();
}

ExclusiveLock::~ExclusiveLock()
{
    // Rolling back rather than committing leaves the file as it was; the ScopedConnection member
    // is destroyed after this body and closes the connection.
    if (m_held)
        QSqlQuery(m_connection.db()).exec(QStringLiteral("ROLLBACK"));
}

bool damagePage(const QString &path, int page, int pageSize)
{
    QFile file(path);
    // The file must reach the end of the page: page 3 with 4096-byte pages needs at least 12288
    // bytes, otherwise nothing is written and false is returned.
    if (!file.open(QIODevice::ReadWrite) || file.size() < qint64(page) * pageSize) {
        qWarning() << "fixture: cannot damage page" << page << "of" << path;
        return false;
    }
    // Pages are numbered from 1, so page 3 starts at offset 2 * 4096 = 8192.
    file.seek(qint64(page - 1) * pageSize);
    QByteArray garbage(pageSize, '\0');
    // The pattern depends only on the position, so every call writes the same bytes and a damaged
    // file is reproducible.
    for (int i = 0; i < pageSize; ++i)
        garbage[i] = char((i * 37 + 11) & 0xff);
    // True only when the whole page was written; since the write ends inside the file, its size
    // stays the same.
    return file.write(garbage) == pageSize;
}

namespace
{

// Logs the SQL text together with the driver's error, so a broken fixture names the statement that
// failed.
bool exec(QSqlQuery &query, const QString &sql)
{
    if (query.exec(sql))
        return true;
    qWarning() << "fixture statement failed:" << sql << query.lastError().text();
    return false;
}

} // namespace

void writePartnerInfo(const QString &dir, const QMap<QString, QString> &values)
{
    // Keys already in the group but absent from values are left as they are; only the given keys
    // are set.
    QSettings settings(dir + QStringLiteral("/config.ini"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("PartnerInfo"));
    for (auto it = values.begin(); it != values.end(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
    settings.sync();
}

QMap<QString, QString> completePartner()
{
    return {{QStringLiteral("company"), QStringLiteral("ООО Ромашка")},
            {QStringLiteral("last_name"), QStringLiteral("Иванов")},
            {QStringLiteral("first_name"), QStringLiteral("Пётр")},
            {QStringLiteral("middle_name"), QStringLiteral("Сергеевич")},
            {QStringLiteral("zip"), QStringLiteral("620000")},
            {QStringLiteral("city"), QStringLiteral("Екатеринбург")},
            {QStringLiteral("address"), QStringLiteral("ул. Ленина, 1")},
            {QStringLiteral("phone"), QStringLiteral("+7 343 000-00-00")},
            {QStringLiteral("email"), QStringLiteral("ivanov@example.com")}};
}

void writeSupplier(const QString &dir, const QMap<QString, QString> &values)
{
    // Same as writePartnerInfo but for the Supplier group of the same config.ini, so both can be
    // written into one file in either order.
    QSettings settings(dir + QStringLiteral("/config.ini"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Supplier"));
    for (auto it = values.begin(); it != values.end(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
    settings.sync();
}

Item folder(const QVariant &id, const QVariant &parentid, const QString &descr)
{
    Item item;
    item.id = id;
    item.parentid = parentid;
    item.descr = descr;
    item.price = 0.0;
    item.avail = 0.0;
    // Folders carry zero price and availability with isfolder 1; searchd stays empty so
    // writeCatalogue derives it from descr.
    item.isfolder = 1;
    return item;
}

Item product(const QVariant &id, const QVariant &parentid, const QString &descr, double price, double avail)
{
    Item item;
    item.id = id;
    item.parentid = parentid;
    item.descr = descr;
    item.price = price;
    item.avail = avail;
    // isfolder keeps its default 0, which marks a product.
    return item;
}

bool writeCatalogue(const QString &path, const QVector<Item> &items)
{
    // Removing any previous file first means CREATE TABLE runs on an empty database instead of
    // failing on an existing table.
    QFile::remove(path);
    ScopedConnection connection(path);
    QSqlDatabase db = connection.db();
    QSqlQuery query(db);
    // id and parentid have no declared type, so SQLite keeps each value with the type it was bound
    // with; a QString id stays text.
    if (!exec(query, QStringLiteral("CREATE TABLE items (id, parentid, descr TEXT, price REAL, avail REAL, "
                                    "isfolder INTEGER, searchd TEXT)")))
        return false;
    db.transaction();
    query.prepare(QStringLiteral("INSERT INTO items (id, parentid, descr, price, avail, isfolder, searchd) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    // Values are bound by position in the order of the column list, and each exec consumes them,
    // so the next row binds from the first placeholder again.
    for (const Item &item : items) {
        query.addBindValue(item.id);
        query.addBindValue(item.parentid);
        query.addBindValue(item.descr);
        query.addBindValue(item.price);
        query.addBindValue(item.avail);
        query.addBindValue(item.isfolder);
        query.addBindValue(item.searchd.isEmpty() ? item.descr.toLower() : item.searchd);
        if (!query.exec()) {
            qWarning() << "fixture insert failed:" << query.lastError().text();
            return false;
        }
    }
    // All rows become visible in this one commit, whose result is the function's result.
    return db.commit();
}

QByteArray catalogueBytes(const QVector<Item> &items)
{
    // The temporary directory and the file in it are deleted when dir goes out of scope, after the
    // bytes have been read; the connection was already closed inside writeCatalogue.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("catalogue.sqlite"));
    if (!writeCatalogue(path, items))
        return {};
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QVector<Item> smallCatalogue()
{
    // Folders 10 and 20 sit under parent "0" and 11 sits inside 10; two products are in 11, one is
    // in 20, and 3001 has an empty parentid.
    return {folder(QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("Крепёж")),
            folder(QStringLiteral("11"), QStringLiteral("10"), QStringLiteral("Болты")),
            folder(QStringLiteral("20"), QStringLiteral("0"), QStringLiteral("Инструмент")),
            product(QStringLiteral("1001"), QStringLiteral("11"), QStringLiteral("Болт М6"), 12.5, 100),
            product(QStringLiteral("1002"), QStringLiteral("11"), QStringLiteral("Болт М8"), 15, 50),
            product(QStringLiteral("2001"), QStringLiteral("20"), QStringLiteral("Молоток"), 450, 7),
            product(QStringLiteral("3001"), QStringLiteral(""), QStringLiteral("Каталог на бумаге"), 0, 1)};
}

bool writeOrders(const QString &path, const QVector<QVector<QVariant>> &headers, const QVector<OrderLine> &lines)
{
    // The file is not removed first, so rows are added to any existing file; ensureOrdersSchema
    // has to succeed before anything is inserted.
    ScopedConnection connection(path);
    QSqlDatabase db = connection.db();
    QString error;
    if (!ensureOrdersSchema(db, &error)) {
        qWarning() << "orders schema failed:" << error;
        return false;
    }
    db.transaction();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO orders_h (id, date, status) VALUES (?, ?, ?)"));
    // Each header row's values are bound in order to id, date and status, so a row must hold
    // exactly three values.
    for (const QVector<QVariant> &header : headers) {
        for (const QVariant &value : header)
            query.addBindValue(value);
        if (!query.exec())
            return false;
    }
    // isnew is the literal 0 for every line; the other seven columns come from the OrderLine in
    // field order.
    query.prepare(QStringLiteral("INSERT INTO orders_t (id, parentid, itemid, descr, quantity, price, summa, isnew) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, 0)"));
    for (const OrderLine &line : lines) {
        query.addBindValue(line.id);
        query.addBindValue(line.parentid);
        query.addBindValue(line.itemid);
        query.addBindValue(line.descr);
        query.addBindValue(line.quantity);
        query.addBindValue(line.price);
        query.addBindValue(line.summa);
        if (!query.exec())
            return false;
    }
    return db.commit();
}

QByteArray jpegBytes(int width, int height, const QColor &colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    // The gradient runs diagonally from colour at the top-left to white at the bottom-right, so
    // the picture is not a flat fill.
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, colour);
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(image.rect(), gradient);
    // The painter has to end before the image is saved, while it still draws on it.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

QVariantList queryColumn(const QString &path, const QString &sql)
{
    ScopedConnection connection(path);
    QSqlQuery query(connection.db());
    QVariantList values;
    if (!exec(query, sql))
        return values;
    // Only column 0 of each row is kept; an empty list means either no rows or a failed statement,
    // and the latter is also logged.
    while (query.next())
        values << query.value(0);
    return values;
}

QStringList queryRows(const QString &path, const QString &sql)
{
    ScopedConnection connection(path);
    QSqlQuery query(connection.db());
    QStringList rows;
    if (!exec(query, sql))
        return rows;
    while (query.next()) {
        QStringList fields;
        // Each field goes through toString, so a NULL becomes empty text and leaves two blanks
        // side by side in the joined row.
        for (int column = 0; column < query.record().count(); ++column)
            fields << query.value(column).toString();
        rows << fields.join(QLatin1Char(' '));
    }
    return rows;
}

} // namespace fixtures
