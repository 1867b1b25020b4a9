/*
 * Turns the raw parts of worksheet cells into the texts the table readers hand on. It covers
 * column indexes from references, shared, inline, boolean and number values, and bounded appends
 * to a cell's text.
 */
#include "orders/xlsxcells.h"

#include "orders/tablerows.h"

#include <algorithm>
#include <cmath>

namespace orders::detail
{

int columnOf(QStringView reference)
{
    int column = 0;
    int letters = 0;
    for (const QChar c : reference) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            break;
        if (++letters > 3)
            return MaxColumns;
        // Base 26 with A = 1: "AB12" gives 1·26 + 2 = 28 and is returned as index 27. Lowercase or
        // a leading digit gives -1, and a fourth letter or "XFE" gives MaxColumns.
        column = column * 26 + (c.unicode() - 'A' + 1);
    }
    if (letters == 0)
        return -1;
    return qMin(column - 1, MaxColumns);
}

QString numberText(const QString &raw)
{
    // Digits alone, no leading zero, fewer than sixteen: already as they would be written.
    const int size = raw.size();
    if (size > 0 && size < 16 && (raw.at(0) != QLatin1Char('0') || size == 1) &&
        std::all_of(raw.begin(), raw.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return raw;
    bool ok = false;
    const double value = raw.toDouble(&ok);
    // Any other number is parsed as a double: "1.5E+5" gives "150000" and "007" gives "7".
    // Fractions, and magnitudes of 1e15 or more, stay as stored.
    if (ok && std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return raw;
}

void appendBounded(QString &to, const QString &text)
{
    if (to.size() < MaxCellChars)
        to += text.leftRef(MaxCellChars - to.size());
}

QString cellValue(const QString &type, const QString &value, const QString &inlineText, const QStringList &strings)
{
    if (type == QLatin1String("s")) {
        bool indexOk = false;
        const int index = value.toInt(&indexOk);
        // A shared-string index that is not a number, or lies outside strings, gives an empty
        // cell.
        return indexOk && index >= 0 && index < strings.size() ? strings.at(index) : QString();
    }
    if (type == QLatin1String("inlineStr"))
        return inlineText;
    if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("d"))
        return value;
    if (type == QLatin1String("b"))
        return value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return numberText(value);
}

} // namespace orders::detail
