#include "orders/productlookup.h"

#include "catalogue/productindexregistry.h"
#include "data/databaseerror.h"
#include "data/sqlitevalues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orders
{

// The codes travel as one bound JSON array: one scan of items (the supplier's table
// has no index) however many codes a file brings, and no statement text built from them.
const char *const productsByCodeStatement =
    "SELECT CAST(id AS TEXT), descr, price, avail FROM items"
    " WHERE isfolder=0 AND CAST(id AS TEXT) IN (SELECT value FROM json_each(:codes))";
// One code, as typed or scanned: a plain comparison scans faster than the set above.
const char *const productByCodeStatement =
    "SELECT CAST(id AS TEXT), descr, price, avail FROM items WHERE isfolder=0 AND CAST(id AS TEXT) = :code";
// The products the index found, read by rowid: the table's own key, no scan.
const char *const productsByRowidStatement = "SELECT CAST(id AS TEXT), descr, price, avail FROM items"
                                             " WHERE rowid IN (SELECT value FROM json_each(:rowids)) AND isfolder=0";
// The same one row at a time, stepped through SQLite itself in rowid order.
const char *const productByRowidStatement =
    "SELECT CAST(id AS TEXT), descr, price, avail FROM items WHERE rowid = ?1 AND isfolder=0";

namespace
{

CatalogueProduct productOf(const QSqlQuery &query)
{
    CatalogueProduct product;
    product.id = query.value(0).toString();
    product.name = query.value(1).toString();
    product.price = query.value(2).toDouble();
    product.avail = query.value(3);
    return product;
}

// Adds the products of rowids, in rowid order, through the driver's own SQLite
// connection; false when there is none or the read failed.
bool readRowids(const QSqlDatabase &db, const std::vector<qint64> &rowids, ProductLookup *result)
{
    sqlite3 *const handle = sqlitevalues::handleOf(db);
    sqlite3_stmt *statement = nullptr;
    if (!handle || sqlite3_prepare_v2(handle, productByRowidStatement, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    // One read transaction for all of them, not a lock and a look at the file per row.
    const bool inTransaction = sqlite3_exec(handle, "SAVEPOINT zakaz_rowids", nullptr, nullptr, nullptr) == SQLITE_OK;
    result->products.reserve(result->products.size() + int(rowids.size()));
    bool ok = true;
    for (const qint64 rowid : rowids) {
        sqlite3_bind_int64(statement, 1, rowid);
        const int step = sqlite3_step(statement);
        if (step == SQLITE_ROW) {
            CatalogueProduct product;
            product.id = sqlitevalues::driverValue(statement, 0).toString();
            product.name = sqlitevalues::driverValue(statement, 1).toString();
            product.price = sqlitevalues::driverValue(statement, 2).toDouble();
            product.avail = sqlitevalues::driverValue(statement, 3);
            if (!result->products.contains(product.id))
                result->products.insert(product.id, product);
        } else if (step != SQLITE_DONE) {
            ok = false;
            break;
        }
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    if (inTransaction)
        sqlite3_exec(handle, "RELEASE zakaz_rowids", nullptr, nullptr, nullptr);
    return ok;
}

// The products among codes through the product index of the catalogue file, when it is
// built for the file as it is now: the ids are looked up in memory and only the rows found
// are read. False when there is no such index or the read failed (the scan then answers).
bool findThroughIndex(const QSqlDatabase &db, const QStringList &codes, ProductLookup *result)
{
    const std::shared_ptr<const catalogue::ProductIndex> index =
        catalogue::ProductIndexRegistry::readyIndex(db.databaseName());
    if (!index)
        return false;
    std::vector<qint64> found;
    found.reserve(size_t(codes.size()));
    for (const QString &code : codes) {
        const int position = index->findId(code);
        if (position >= 0)
            found.push_back(index->rowid(position));
    }
    if (found.empty())
        return true;
    // In rowid order, as the set statement reads them: the pages of the table one after another.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (readRowids(db, found, result))
        return true;
    result->products.clear();
    QJsonArray rowids;
    for (const qint64 rowid : found)
        rowids.append(rowid);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QString::fromLatin1(productsByRowidStatement)))
        return false;
    query.bindValue(QStringLiteral(":rowids"), QString::fromUtf8(QJsonDocument(rowids).toJson(QJsonDocument::Compact)));
    if (!query.exec())
        return false;
    while (query.next()) {
        const QString id = query.value(0).toString();
        if (!result->products.contains(id))
            result->products.insert(id, productOf(query));
    }
    return true;
}

} // namespace

ProductLookup findProducts(const QSqlDatabase &db, const QStringList &codes)
{
    ProductLookup result;
    QStringList trimmedCodes;
    trimmedCodes.reserve(codes.size());
    for (const QString &code : codes) {
        const QString trimmed = code.trimmed();
        if (!trimmed.isEmpty())
            trimmedCodes.append(trimmed);
    }
    if (trimmedCodes.isEmpty())
        return result;
    if (findThroughIndex(db, trimmedCodes, &result))
        return result;
    result.products.clear();
    QJsonArray wanted;
    for (const QString &code : qAsConst(trimmedCodes))
        wanted.append(code);

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QString::fromLatin1(productsByCodeStatement))) {
        result.ok = false;
        result.errorText = dberror::reason(query.lastError());
        return result;
    }
    query.bindValue(QStringLiteral(":codes"), QString::fromUtf8(QJsonDocument(wanted).toJson(QJsonDocument::Compact)));
    if (!query.exec()) {
        result.ok = false;
        result.errorText = dberror::reason(query.lastError());
        return result;
    }
    while (query.next()) {
        const QString id = query.value(0).toString();
        if (!result.products.contains(id))
            result.products.insert(id, productOf(query));
    }
    return result;
}

bool findProduct(const QSqlDatabase &db, const QString &code, CatalogueProduct *product, QString *error)
{
    if (error)
        error->clear();
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return false;
    ProductLookup indexed;
    if (findThroughIndex(db, QStringList{trimmed}, &indexed)) {
        const auto found = indexed.products.constFind(trimmed);
        if (found == indexed.products.constEnd())
            return false;
        if (product)
            *product = found.value();
        return true;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QString::fromLatin1(productByCodeStatement))) {
        if (error)
            *error = dberror::reason(query.lastError());
        return false;
    }
    query.bindValue(QStringLiteral(":code"), trimmed);
    if (!query.exec()) {
        if (error)
            *error = dberror::reason(query.lastError());
        return false;
    }
    if (!query.next())
        return false;
    if (product)
        *product = productOf(query);
    return true;
}

bool exceedsStock(double quantity, const QVariant &avail)
{
    if (avail.isNull())
        return false;
    bool ok = false;
    const double stock = avail.toDouble(&ok);
    if (!ok || !std::isfinite(stock))
        return false;
    // Quantities carry one or two decimals: a rounding residue is no shortage.
    return quantity - stock > 1e-9;
}

void StockLevels::load(const QStringList &codes)
{
    QStringList missing;
    for (const QString &code : codes)
        if (!m_avail.contains(code.trimmed()))
            missing << code.trimmed();
    const ProductLookup lookup = findProducts(m_db, missing);
    if (!lookup.ok)
        return; // asked again one by one when painted
    for (const QString &code : qAsConst(missing))
        m_avail.insert(code, lookup.products.value(code).avail);
}

QVariant StockLevels::avail(const QString &code) const
{
    const QString key = code.trimmed();
    const auto known = m_avail.constFind(key);
    if (known != m_avail.constEnd())
        return known.value();
    CatalogueProduct product;
    QVariant stock = findProduct(m_db, key, &product) ? product.avail : QVariant();
    m_avail.insert(key, stock);
    return stock;
}

} // namespace orders
