#include "orders/lineimport.h"

#include "orders/linemoney.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>

#include <cmath>

namespace orders
{

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("orders", text);
}

// Long lists are cut in a message box; the count of the rest is still given.
constexpr int listedInMessage = 30;

QString cell(const TableRow &row, int column)
{
    return column < row.cells.size() ? row.cells.at(column).trimmed() : QString();
}

bool namesCode(const QString &text)
{
    const QString name = text.trimmed().toLower();
    return name.startsWith(QStringLiteral("код")) || name.startsWith(QStringLiteral("артикул")) ||
           name == QLatin1String("code") || name == QLatin1String("id");
}

bool namesQuantity(const QString &text)
{
    const QString name = text.trimmed().toLower();
    return name.startsWith(QStringLiteral("кол")) || name.startsWith(QLatin1String("qty")) ||
           name.startsWith(QLatin1String("quantity"));
}

template <typename T> QString listed(const QVector<T> &values)
{
    QStringList texts;
    for (int i = 0; i < values.size() && i < listedInMessage; ++i)
        texts << QStringLiteral("%1").arg(values.at(i));
    QString text = texts.join(QStringLiteral(", "));
    if (values.size() > listedInMessage)
        text += tr(" и ещё %1").arg(values.size() - listedInMessage);
    return text;
}

} // namespace

bool parseQuantity(const QString &text, double *quantity)
{
    QString number = text.trimmed();
    number.remove(QLatin1Char(' '));
    number.remove(QChar(0x00A0)); // no-break space, a thousands separator
    number.remove(QChar(0x202F)); // narrow no-break space
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    if (!ok || !std::isfinite(value))
        return false;
    *quantity = value;
    return true;
}

LineImport importLines(const QSqlDatabase &catalogueDb, const TableFile &table)
{
    LineImport result;
    if (!table.ok) {
        result.ok = false;
        result.errorText = table.errorText;
        return result;
    }
    if (table.rows.isEmpty())
        return result;

    int codeColumn = 0;
    int quantityColumn = 1;
    int first = 0;
    const TableRow &top = table.rows.first();
    for (int i = 0; i < top.cells.size(); ++i) {
        if (namesCode(top.cells.at(i))) {
            codeColumn = i;
            quantityColumn = -1;
            for (int j = 0; j < top.cells.size(); ++j)
                if (j != i && namesQuantity(top.cells.at(j)))
                    quantityColumn = j;
            if (quantityColumn < 0)
                quantityColumn = i + 1;
            first = 1;
            break;
        }
    }

    QStringList codes;
    for (int i = first; i < table.rows.size(); ++i)
        codes << cell(table.rows.at(i), codeColumn);
    const ProductLookup lookup = findProducts(catalogueDb, codes);
    if (!lookup.ok) {
        result.ok = false;
        result.errorText = tr("Не удалось прочитать каталог: %1").arg(lookup.errorText);
        return result;
    }

    QHash<QString, int> lineOfCode;
    QHash<QString, bool> unknownSeen;
    for (int i = first; i < table.rows.size(); ++i) {
        const TableRow &row = table.rows.at(i);
        const QString code = cell(row, codeColumn);
        const QString quantityText = cell(row, quantityColumn);
        double quantity = 1;
        const bool quantityOk = quantityText.isEmpty() || parseQuantity(quantityText, &quantity);
        const bool known = lookup.contains(code);
        if (i == 0 && !known && !quantityOk)
            continue; // a header without the usual names
        if (code.isEmpty())
            continue; // a note or a total under the list
        ++result.dataRows;
        if (!quantityOk || quantity <= 0) {
            result.badQuantityRows.append(row.number);
            continue;
        }
        if (!known) {
            if (!unknownSeen.contains(code)) {
                unknownSeen.insert(code, true);
                result.unknownCodes << code;
            }
            continue;
        }
        const auto line = lineOfCode.constFind(code);
        const double before = line != lineOfCode.constEnd() ? result.lines.at(line.value()).quantity : 0;
        // Alone or added to the rows of the same code above, the quantity stays within
        // the limit and its sum finite; otherwise the row is left out and named.
        const double price = lookup.products.value(code).price;
        if (before + quantity > MaxQuantity || !std::isfinite(lineSum(before + quantity, price))) {
            result.tooLargeRows.append(row.number);
            continue;
        }
        if (line != lineOfCode.constEnd()) {
            result.lines[line.value()].quantity += quantity;
        } else {
            lineOfCode.insert(code, result.lines.size());
            result.lines.append(ProductQuantity{lookup.products.value(code), quantity});
        }
    }
    return result;
}

LineImport importLinesFromFile(const QSqlDatabase &catalogueDb, const QString &path)
{
    return importLines(catalogueDb, readTableFile(path));
}

QString importSummaryText(const LineImport &result)
{
    if (!result.ok)
        return result.errorText;
    if (result.dataRows == 0)
        return tr("В файле нет строк с кодами товаров.");
    QStringList parts;
    parts << tr("Добавлено строк: %1.").arg(result.lines.size());
    if (!result.unknownCodes.isEmpty())
        parts << tr("Нет в каталоге кодов (%1): %2.")
                     .arg(result.unknownCodes.size())
                     .arg(listed(result.unknownCodes.toVector()));
    if (!result.badQuantityRows.isEmpty())
        parts << tr("Пропущено строк с неверным количеством (%1): строки %2.")
                     .arg(result.badQuantityRows.size())
                     .arg(listed(result.badQuantityRows));
    if (!result.tooLargeRows.isEmpty())
        parts << tr("Пропущено строк с количеством больше %1 или слишком большой суммой (%2): строки %3.")
                     .arg(QLocale().toString(MaxQuantity, 'f', 0))
                     .arg(result.tooLargeRows.size())
                     .arg(listed(result.tooLargeRows));
    return parts.join(QLatin1Char('\n'));
}

} // namespace orders
