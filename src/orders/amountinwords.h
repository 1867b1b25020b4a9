#pragma once

#include <QString>

namespace orders
{

// A rouble amount in Russian words, as written on commercial documents: roubles in
// words with agreement, kopecks in two digits, each followed by its unit, ending
// with one blank ("сто двадцать два рубля, 04 копейки "). Amounts above
// 999999999999.99 give "Очень много денег ...", negative ones "Отрицательная сумма !";
// a value that is no number counts as one that cannot be written out (the first message).
QString amountInWords(double n);

} // namespace orders
