#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

// Products of table items found by their code (the item id). Ids may be stored as
// text or as integers, so both sides are compared as text; codes are bound, never
// pasted into the statement. Folders are not products and are never found.
namespace orders
{

struct CatalogueProduct {
    QString id;
    QString name;
    double price = 0;
    QVariant avail; // stock; null when the catalogue does not say
};

struct ProductLookup {
    bool ok = true;
    QString errorText;                         // the driver's message when the statement failed
    QHash<QString, CatalogueProduct> products; // by code; codes not in the catalogue are absent

    bool contains(const QString &code) const { return products.contains(code); }
};

// The products among codes (surrounding blanks ignored), read with one statement
// whatever the number of codes; a code held by several rows gives the first of them.
// On failure: ok false, no products and the error text.
ProductLookup findProducts(const QSqlDatabase &db, const QStringList &codes);

// One code. False when it is not a product of the catalogue or the statement failed
// (then error, when given, gets the driver's message; an unknown code leaves it empty).
bool findProduct(const QSqlDatabase &db, const QString &code, CatalogueProduct *product, QString *error = nullptr);

// True when quantity is more than the stock avail; an unknown (null) stock never is.
bool exceedsStock(double quantity, const QVariant &avail);

// The stock of the products in an order, read once per code and kept: for marking
// the quantities that exceed it while the editor paints its lines.
class StockLevels
{
public:
    explicit StockLevels(const QSqlDatabase &catalogueDb) : m_db(catalogueDb) {}

    // Keeps what a lookup already brought.
    void remember(const CatalogueProduct &product) { m_avail.insert(product.id, product.avail); }
    // Reads the stock of many codes with one statement.
    void load(const QStringList &codes);
    // The stock of code; null when it is unknown (not in the catalogue, no stock given,
    // or the catalogue cannot be read). A code not seen before is looked up once.
    QVariant avail(const QString &code) const;
    bool exceeds(const QString &code, double quantity) const { return exceedsStock(quantity, avail(code)); }

private:
    QSqlDatabase m_db;
    mutable QHash<QString, QVariant> m_avail;
};

extern const char *const productsByCodeStatement;
extern const char *const productByCodeStatement;

} // namespace orders
