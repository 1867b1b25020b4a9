/*
 * Rebuilds a stored order against the current catalogue. repeatOrder reads the old lines and looks
 * all their codes up with one findProducts call. It then splits the lines into ready
 * ProductQuantity entries and MissingProduct entries, both kept in the old order.
 * missingProductsText turns the missing ones into one bounded message.
 */
#include "orders/repeatorder.h"

#include "orders/messagelist.h"
#include "orders/ordertexts.h"

namespace orders
{

RepeatedOrder repeatOrder(const QSqlDatabase &ordersDb, const QSqlDatabase &catalogueDb, int orderId)
{
    RepeatedOrder result;
    QVector<Line> old;
    QString error;
    if (!readLines(ordersDb, orderId, &old, &error)) {
        result.ok = false;
        result.errorText = error;
        return result;
    }
    // Codes are trimmed in the lines themselves, so both the lookup key and any MissingProduct
    // carry the trimmed code.
    QStringList codes;
    for (Line &line : old) {
        line.itemid = line.itemid.trimmed();
        codes << line.itemid;
    }
    // An order without lines is a success with nothing in it, and the catalogue is never read.
    if (old.isEmpty())
        return result;

    const ProductLookup lookup = findProducts(catalogueDb, codes);
    if (!lookup.ok) {
        result.ok = false;
        result.errorText = Texts::tr("Не удалось прочитать каталог: %1").arg(lookup.errorText);
        return result;
    }
    for (const Line &line : old) {
        const auto product = lookup.products.constFind(line.itemid);
        if (product == lookup.products.constEnd())
            result.missing.append(MissingProduct{line.itemid, line.descr});
        else
            result.lines.append(ProductQuantity{product.value(), line.quantity});
    }
    return result;
}

QString missingProductsText(const QVector<MissingProduct> &missing)
{
    if (missing.isEmpty())
        return QString();
    // A long list is cut so that the message box still fits on the screen.
    QStringList names;
    for (int i = 0; i < missing.size() && i < MaxListed; ++i) {
        const MissingProduct &product = missing.at(i);
        const QString code = product.code.left(MaxEntryChars);
        // A name is cut to MaxEntryChars less the code's length and 8 more characters for the
        // wrapping text, but never below 10 characters.
        names
            << (product.name.isEmpty()
                    ? code
                    : Texts::tr("%1 (код %2)").arg(product.name.left(qMax(10, MaxEntryChars - code.size() - 8)), code));
    }
    return Texts::tr("Нет в каталоге: %1").arg(boundedList(names, missing.size()));
}

} // namespace orders
