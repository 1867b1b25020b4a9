#include "orders/repeatorder.h"

#include "orders/messagelist.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

namespace orders
{

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("orders", text);
}

} // namespace

// Columns 2 to 4 have no fixed names in the orders file, only fixed positions.
const char *const orderLinesStatement = "SELECT * FROM orders_t WHERE parentid = :parent ORDER BY id";

RepeatedOrder repeatOrder(const QSqlDatabase &ordersDb, const QSqlDatabase &catalogueDb, int orderId)
{
    RepeatedOrder result;
    QSqlQuery query(ordersDb);
    query.setForwardOnly(true);
    if (!query.prepare(QString::fromLatin1(orderLinesStatement))) {
        result.ok = false;
        result.errorText = tr("Не удалось прочитать строки заказа: %1").arg(query.lastError().text());
        return result;
    }
    query.bindValue(QStringLiteral(":parent"), orderId);
    if (!query.exec()) {
        result.ok = false;
        result.errorText = tr("Не удалось прочитать строки заказа: %1").arg(query.lastError().text());
        return result;
    }

    struct OldLine {
        QString code;
        QString name;
        double quantity;
    };
    QVector<OldLine> old;
    QStringList codes;
    while (query.next()) {
        OldLine line{query.value(2).toString().trimmed(), query.value(3).toString(), query.value(4).toDouble()};
        codes << line.code;
        old.append(line);
    }
    if (old.isEmpty())
        return result;

    const ProductLookup lookup = findProducts(catalogueDb, codes);
    if (!lookup.ok) {
        result.ok = false;
        result.errorText = tr("Не удалось прочитать каталог: %1").arg(lookup.errorText);
        return result;
    }
    for (const OldLine &line : old) {
        const auto product = lookup.products.constFind(line.code);
        if (product == lookup.products.constEnd())
            result.missing.append(MissingProduct{line.code, line.name});
        else
            result.lines.append(LineDraft{product.value(), line.quantity});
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
        names << (product.name.isEmpty()
                      ? code
                      : tr("%1 (код %2)").arg(product.name.left(qMax(10, MaxEntryChars - code.size() - 8)), code));
    }
    return tr("Нет в каталоге: %1").arg(boundedList(names, missing.size()));
}

} // namespace orders
