#include "orders/productlookup.h"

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

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QString::fromLatin1(productsByCodeStatement))) {
        result.ok = false;
        result.errorText = query.lastError().text();
        return result;
    }
    query.bindValue(QStringLiteral(":codes"),
                    QString::fromUtf8(QJsonDocument(wanted).toJson(QJsonDocument::Compact)));
    if (!query.exec()) {
        result.ok = false;
        result.errorText = query.lastError().text();
        return result;
    }
    while (query.next()) {
        const QString id = query.value(0).toString();
        if (result.products.contains(id))
            continue;
        CatalogueProduct product;
        product.id = id;
        product.name = query.value(1).toString();
        product.price = query.value(2).toDouble();
        product.avail = query.value(3);
        result.products.insert(id, product);
    }
    return result;
}

bool findProduct(const QSqlDatabase &db, const QString &code, CatalogueProduct *product, QString *error)
{
    const ProductLookup lookup = findProducts(db, {code});
    if (error)
        *error = lookup.errorText;
    const auto found = lookup.products.constFind(code.trimmed());
    if (found == lookup.products.constEnd())
        return false;
    if (product)
        *product = found.value();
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

} // namespace orders
