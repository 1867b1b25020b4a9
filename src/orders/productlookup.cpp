#include "orders/productlookup.h"

#include "catalogue/productindexregistry.h"
#include "data/databaseerror.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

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

// The products among codes through the product index of the catalogue file, when it is
// built for the file as it is now: the ids are looked up in memory and only the rows found
// are read. False when there is no such index or the read failed (the scan then answers).
bool findThroughIndex(const QSqlDatabase &db, const QJsonArray &codes, ProductLookup *result)
{
    const std::shared_ptr<const catalogue::ProductIndex> index =
        catalogue::ProductIndexRegistry::readyIndex(db.databaseName());
    if (!index)
        return false;
    QJsonArray rowids;
    for (const QJsonValue &code : codes) {
        const int position = index->findId(code.toString());
        if (position >= 0)
            rowids.append(index->rowid(position));
    }
    if (rowids.isEmpty())
        return true;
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
    QJsonArray wanted;
    for (const QString &code : codes) {
        const QString trimmed = code.trimmed();
        if (!trimmed.isEmpty())
            wanted.append(trimmed);
    }
    if (wanted.isEmpty())
        return result;
    if (findThroughIndex(db, wanted, &result))
        return result;
    result.products.clear();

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
    if (findThroughIndex(db, QJsonArray{trimmed}, &indexed)) {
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
