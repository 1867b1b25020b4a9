#pragma once

#include "orders/orderline.h"

#include <QString>
#include <QVector>

// Money of order lines in kopecks: the sum of a line, the total of an order and the
// limits a line must keep to be stored, printed or sent.
namespace orders
{

// The largest quantity of one line.
constexpr double MaxQuantity = 1e9;

// roubles rounded to whole kopecks, half away from zero, as the decimal value the
// customer sees it (2.5 × 25.99 = 64.975 gives 64.98). A value that is no finite
// number comes back as it is.
double roundToKopecks(double roubles);

// A line's sum: quantity × price rounded to kopecks; not finite when the product is not.
double lineSum(double quantity, double price);

// The order's total: the sum of the lines' sums, in kopecks.
double linesTotal(const QVector<Line> &lines);

// Why the line at position number (counted from 1) cannot be stored or printed: a quantity
// that is no finite number or above MaxQuantity, or a sum that is no finite number.
// Empty when it can.
QString lineFault(const Line &line, int number);

// The first fault of lines (lineFault), empty when there is none.
QString linesFault(const QVector<Line> &lines);

} // namespace orders
