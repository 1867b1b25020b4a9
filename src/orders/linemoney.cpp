/*
 * Rounds money to whole kopecks and checks order lines against the limits they must keep. lineSum
 * and linesTotal both go through roundToKopecks, and the total is rounded again after adding the
 * rounded line sums. lineFault tests the quantity for finiteness, then against MaxQuantity, then
 * the sum; linesFault returns the first fault, numbering lines from 1.
 */
#include "orders/linemoney.h"

#include "orders/ordertexts.h"

#include <QByteArray>
#include <QLocale>

#include <cmath>

namespace orders
{

double roundToKopecks(double roubles)
{
    if (!std::isfinite(roubles))
        return roubles;
    // 2.5 × 25.99 is 64.974999999999994 in binary: read back through fifteen significant
    // digits it is the 64.975 of the decimal figures, whose half kopeck rounds up.
    const double kopecks = QByteArray::number(roubles * 100, 'g', 15).toDouble();
    // std::round takes halves away from zero: 6497.5 becomes 6498, so 64.98, and -6497.5 becomes
    // -6498.
    return std::round(kopecks) / 100;
}

double lineSum(double quantity, double price)
{
    return roundToKopecks(quantity * price);
}

double linesTotal(const QVector<Line> &lines)
{
    double total = 0;
    for (const Line &line : lines)
        total += line.summa;
    // Adding binary doubles leaves remainders, 0.1 + 0.2 gives 0.30000000000000004, so the total
    // is rounded once more.
    return roundToKopecks(total);
}

QString lineFault(const Line &line, int number)
{
    const QString which = Texts::tr("Строка %1 (код %2, %3)").arg(number).arg(line.itemid, line.descr);
    // A NaN quantity fails the comparison below, so it is caught here first.
    if (!std::isfinite(line.quantity))
        return Texts::tr("%1: количество не является числом.").arg(which);
    if (line.quantity > MaxQuantity)
        return Texts::tr("%1: количество %2 больше %3.")
            .arg(which, QLocale().toString(line.quantity, 'g', 15), QLocale().toString(MaxQuantity, 'f', 0));
    if (!std::isfinite(line.summa))
        return Texts::tr("%1: сумма (количество × цена) не является конечным числом.").arg(which);
    return QString();
}

QString linesFault(const QVector<Line> &lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        QString fault = lineFault(lines.at(i), i + 1);
        if (!fault.isEmpty())
            return fault;
    }
    return QString();
}

} // namespace orders
