#pragma once

#include "orders/ordersstore.h"
#include "orders/productlookup.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>

// "Повторить заказ": the lines of a stored order brought to today's catalogue.
namespace orders
{

// A product as the catalogue has it now and a quantity of it: a line ready for the order editor.
struct ProductQuantity {
    CatalogueProduct product;
    double quantity = 0;
};

// A line of the old order whose product the catalogue no longer has.
struct MissingProduct {
    QString code;
    QString name; // as the old order recorded it
};

struct RepeatedOrder {
    bool ok = true;
    QString errorText;              // Russian, for a message box
    QVector<ProductQuantity> lines; // in the old order's line order
    QVector<MissingProduct> missing;
};

// The lines of order orderId in dbuser (readLines: in entry order), each with the catalogue's current name and price
// and the old quantity; the products the catalogue lacks go to missing. An order without lines gives no lines. On a
// failing statement: ok false and the reason.
RepeatedOrder repeatOrder(const QSqlDatabase &ordersDb, const QSqlDatabase &catalogueDb, int orderId);

// "Нет в каталоге: name (code), …" for one message box; empty when nothing is missing.
QString missingProductsText(const QVector<MissingProduct> &missing);

} // namespace orders
