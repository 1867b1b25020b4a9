#pragma once

#include <QString>
#include <QVariant>

namespace delegates
{

// The text of a money or quantity cell: the default locale, fixed notation,
// two decimals. A value that is not a number reads as 0.
QString formatNumber(const QVariant &value);

} // namespace delegates
