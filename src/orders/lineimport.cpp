#include "orders/lineimport.h"

#include "orders/linemoney.h"
#include "orders/messagelist.h"
#include "orders/ordertexts.h"

#include <QHash>
#include <QLocale>

#include <cmath>

namespace orders
{

namespace
{

constexpr int StoredBadRows = 1000; // row numbers kept for the message; the rest are counted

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

namespace
{

// Takes rows one at a time and keeps per code only its total: the columns come from
// the first row (a header naming them, else A and B), the first row itself is held
// back until the catalogue has said whether its code is known.
class LineCollector : public TableSink
{
public:
    bool addRow(const TableRow &row) override
    {
        const bool first = !m_started;
        m_started = true;
        if (first && takeHeader(row))
            return true;
        const QString code = cell(row, m_codeColumn);
        const QString quantityText = cell(row, m_quantityColumn);
        double quantity = 1;
        const bool quantityOk = quantityText.isEmpty() || parseQuantity(quantityText, &quantity);
        if (first) {
            m_firstCode = code;
            m_firstQuantityOk = quantityOk;
        }
        if (code.isEmpty())
            return true; // a note or a total under the list
        ++m_result.dataRows;
        if (!quantityOk || quantity <= 0) {
            if (m_result.badQuantityRows.size() < StoredBadRows)
                m_result.badQuantityRows.append(row.number);
            ++m_result.badQuantityCount;
            return true;
        }
        const auto total = m_indexOfCode.constFind(code);
        // Alone or added to the rows of the same code above, a quantity stays within the
        // limit; a row that would pass it is left out and named.
        const double before = total != m_indexOfCode.constEnd() ? m_totals.at(total.value()).second : 0;
        if (before + quantity > MaxQuantity) {
            if (m_result.tooLargeRows.size() < StoredBadRows)
                m_result.tooLargeRows.append(row.number);
            ++m_result.tooLargeCount;
            return true;
        }
        if (total != m_indexOfCode.constEnd()) {
            m_totals[total.value()].second += quantity;
            return true;
        }
        if (m_totals.size() >= MaxImportCodes) {
            m_tooMany = true;
            return false;
        }
        m_indexOfCode.insert(code, m_totals.size());
        m_totals.append({code, quantity});
        return true;
    }

    QVector<int> columns() const override { return {m_codeColumn, m_quantityColumn}; }

    LineImport finish(const QSqlDatabase &catalogueDb)
    {
        if (m_tooMany) {
            m_result = LineImport();
            m_result.ok = false;
            m_result.errorText = Texts::tr("В файле больше %1 разных кодов товаров: столько строк в один заказ не "
                                           "загружается. Разделите файл на несколько заказов.")
                                     .arg(MaxImportCodes);
            return m_result;
        }
        QStringList codes;
        codes.reserve(m_totals.size() + 1);
        for (const auto &total : qAsConst(m_totals))
            codes << total.first;
        if (!m_firstCode.isEmpty() && !m_indexOfCode.contains(m_firstCode))
            codes << m_firstCode;
        const ProductLookup lookup = findProducts(catalogueDb, codes);
        if (!lookup.ok) {
            LineImport failed;
            failed.ok = false;
            failed.errorText = Texts::tr("Не удалось прочитать каталог: %1").arg(lookup.errorText);
            return failed;
        }
        // A first row with an unknown code and a quantity that is no number was a header.
        if (!m_firstCode.isEmpty() && !m_firstQuantityOk && !lookup.contains(m_firstCode)) {
            --m_result.dataRows;
            --m_result.badQuantityCount;
            m_result.badQuantityRows.removeFirst();
        }
        for (const auto &total : qAsConst(m_totals)) {
            if (lookup.contains(total.first))
                m_result.lines.append(ProductQuantity{lookup.products.value(total.first), total.second});
            else
                m_result.unknownCodes << total.first;
        }
        return m_result;
    }

private:
    // A first row naming the code column ("Код", "Артикул") and perhaps the quantity's.
    bool takeHeader(const TableRow &top)
    {
        for (int i = 0; i < top.cells.size(); ++i) {
            if (!namesCode(top.cells.at(i)))
                continue;
            m_codeColumn = i;
            m_quantityColumn = -1;
            for (int j = 0; j < top.cells.size(); ++j)
                if (j != i && namesQuantity(top.cells.at(j)))
                    m_quantityColumn = j;
            if (m_quantityColumn < 0)
                m_quantityColumn = i + 1;
            return true;
        }
        return false;
    }

    LineImport m_result;
    bool m_started = false;
    int m_codeColumn = 0;
    int m_quantityColumn = 1;
    QString m_firstCode; // of a first row that may yet turn out to be a header
    bool m_firstQuantityOk = true;
    QHash<QString, int> m_indexOfCode;
    QVector<QPair<QString, double>> m_totals; // code and quantity, in the order codes first appear
    bool m_tooMany = false;
};

} // namespace

LineImport importLines(const QSqlDatabase &catalogueDb, const TableFile &table)
{
    if (!table.ok) {
        LineImport result;
        result.ok = false;
        result.errorText = table.errorText;
        return result;
    }
    LineCollector collector;
    for (const TableRow &row : table.rows) {
        if (!collector.addRow(row))
            break;
    }
    return collector.finish(catalogueDb);
}

LineImport importLinesFromFile(const QSqlDatabase &catalogueDb, const QString &path, const ReadProgress &progress)
{
    LineCollector collector;
    const ReadStatus status = readTable(path, collector, progress);
    if (!status.ok) {
        LineImport result;
        result.ok = false;
        result.cancelled = status.cancelled;
        result.errorText = status.errorText;
        return result;
    }
    return collector.finish(catalogueDb);
}

QString importSummaryText(const LineImport &result)
{
    if (!result.ok)
        return result.errorText;
    if (result.dataRows == 0)
        return Texts::tr("В файле нет строк с кодами товаров.");
    QStringList parts;
    parts << Texts::tr("Добавлено строк: %1.").arg(result.lines.size());
    if (!result.unknownCodes.isEmpty())
        parts << Texts::tr("Нет в каталоге кодов (%1): %2.")
                     .arg(result.unknownCodes.size())
                     .arg(boundedList(result.unknownCodes));
    if (result.badQuantityCount > 0) {
        QStringList rows;
        for (const int row : result.badQuantityRows)
            rows << QString::number(row);
        parts << Texts::tr("Пропущено строк с неверным количеством (%1): строки %2.")
                     .arg(result.badQuantityCount)
                     .arg(boundedList(rows, result.badQuantityCount));
    }
    if (result.tooLargeCount > 0) {
        QStringList rows;
        for (const int row : result.tooLargeRows)
            rows << QString::number(row);
        parts << Texts::tr("Пропущено строк с количеством больше %1 (%2): строки %3.")
                     .arg(QLocale().toString(MaxQuantity, 'f', 0))
                     .arg(result.tooLargeCount)
                     .arg(boundedList(rows, result.tooLargeCount));
    }
    return parts.join(QLatin1Char('\n'));
}

} // namespace orders
