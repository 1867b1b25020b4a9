/*
 * Formats a cell number as fixed text with two decimals; 2.5 reads "2,50" in a Russian default
 * locale.
 */
#include "delegates/numberformat.h"

#include <QLocale>

namespace delegates
{

QString formatNumber(const QVariant &value)
{
    return QLocale().toString(value.toDouble(), 'f', 2);
}

} // namespace delegates
