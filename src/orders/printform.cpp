/*
 * Builds an order's print form as an XLSX workbook through XlsxDocument, in one pass down the
 * sheet: title, client block, table header at row 13, one row per line from row 14, total, summary
 * sentence and total in words, then page setup and save. total() sums the lines through
 * orders::linesTotal, and summary() and totalInWords() are both derived from it, so the three
 * figures on the sheet agree. The two variants differ in where the name column sits, the width of
 * column B and how names are aligned.
 */
#include "orders/printform.h"

#include "base/logcategories.h"
#include "orders/amountinwords.h"
#include "orders/linemoney.h"
#include "orders/xlsxdocument.h"

#include <QDir>
#include <QFileInfo>

namespace
{

// Single letters only: 1 gives A, 3 gives C; the columns passed here stop at F.
QString columnLetter(int column)
{
    return QString(QChar(QLatin1Char('A').unicode() + column - 1));
}

struct ClientRow {
    const char *label;
    const char *key;
};

// Labels are marked with QT_TRANSLATE_NOOP so they are collected for translation yet translated
// only when written, by tr() in the PrintForm context; each key indexes the client's PartnerInfo.
// The nine entries fill rows 3 to 11 in this order.
const ClientRow clientRows[] = {
    {QT_TRANSLATE_NOOP("PrintForm", "Организация:"), "company"},
    {QT_TRANSLATE_NOOP("PrintForm", "Фамилия:"), "last_name"},
    {QT_TRANSLATE_NOOP("PrintForm", "Имя:"), "first_name"},
    {QT_TRANSLATE_NOOP("PrintForm", "Отчество:"), "middle_name"},
    {QT_TRANSLATE_NOOP("PrintForm", "Индекс:"), "zip"},
    {QT_TRANSLATE_NOOP("PrintForm", "Город:"), "city"},
    {QT_TRANSLATE_NOOP("PrintForm", "Адрес:"), "address"},
    {QT_TRANSLATE_NOOP("PrintForm", "Телефон:"), "phone"},
    {QT_TRANSLATE_NOOP("PrintForm", "e-mail:"), "email"},
};

} // namespace

PrintForm::PrintForm(Variant variant, const QString &number, const QString &date, const QVector<orders::Line> &lines,
                     const PartnerInfo &client)
    : m_variant(variant), m_number(number), m_date(date), m_lines(lines), m_client(client)
{
}

double PrintForm::total() const
{
    return orders::linesTotal(m_lines);
}

QString PrintForm::totalInWords() const
{
    // Only the first character is raised; an empty result stays empty.
    QString words = orders::amountInWords(total());
    if (!words.isEmpty())
        words[0] = words[0].toUpper();
    return words;
}

QString PrintForm::summary() const
{
    // Two decimals, as the total cell shows the same number: the supplier acts on this sentence.
    return tr("Всего наименований ") + QString::number(m_lines.size()) + tr(", на сумму ") +
           QString::number(total(), 'f', 2) + tr(" руб.");
}

bool PrintForm::save(const QString &path, QString *error) const
{
    using HAlign = XlsxFormat::HAlign;
    using VAlign = XlsxFormat::VAlign;
    using Border = XlsxFormat::Border;

    // A line the supplier could not read (a sum that is no number) stops the form, named.
    const QString fault = orders::linesFault(m_lines);
    // The check comes before any cell is written, so a faulty line leaves no file at all.
    if (!fault.isEmpty()) {
        if (error)
            *error = tr("Печатная форма не сохранена.") + QLatin1Char('\n') + fault;
        return false;
    }

    const bool dispatch = m_variant == Dispatch;
    // Table columns: code, name, quantity, price, sum, edge. Dispatch leaves B almost zero wide.
    const int codeColumn = 1;
    // Editor: name B, quantity C, price D, sum E, edge F; Dispatch moves these one column right, C
    // to G, leaving B empty.
    const int nameColumn = dispatch ? 3 : 2;
    const int quantityColumn = nameColumn + 1;
    const int priceColumn = nameColumn + 2;
    const int sumColumn = nameColumn + 3;
    const int edgeColumn = nameColumn + 4;
    // Client values and the summary span the name to sum columns: B:E or C:F.
    const QString valueFrom = columnLetter(nameColumn);
    const QString valueTo = columnLetter(sumColumn);

    XlsxDocument xlsx;
    xlsx.setRowHeight(1, 100, 14);
    for (int row : {10, 15, 22, 23, 30})
        xlsx.setRowHeight(row, 16);
    // The edge column is a sliver whose left border closes the table on the right of the sum
    // column.
    xlsx.setColumnWidth(edgeColumn, 0.01);
    if (dispatch)
        xlsx.setColumnWidth(2, 0.01);

    XlsxFormat boldFormat;
    boldFormat.setFontName(QStringLiteral("Arial"));
    boldFormat.setFontBold(true);
    boldFormat.setFontSize(14);
    boldFormat.setTextWrap(true);
    boldFormat.setHorizontalAlignment(HAlign::Center);

    XlsxFormat lineFormat;
    lineFormat.setFontName(QStringLiteral("Arial"));
    lineFormat.setFontSize(10);
    lineFormat.setTextWrap(true);
    lineFormat.setHorizontalAlignment(HAlign::Left);

    XlsxFormat moneyFormat;
    moneyFormat.setFontName(QStringLiteral("Arial"));
    moneyFormat.setFontSize(10);
    moneyFormat.setNumberFormat(QStringLiteral("#.00"));
    moneyFormat.setBorderStyle(Border::Thin);
    moneyFormat.setHorizontalAlignment(HAlign::Right);
    moneyFormat.setVerticalAlignment(VAlign::Center);

    XlsxFormat edgeFormat;
    edgeFormat.setLeftBorderStyle(Border::Thin);

    // Title.
    xlsx.mergeCells(QStringLiteral("A1:E1"));
    // boldFormat is reused and altered step by step down the sheet, so each section inherits the
    // settings left by the one before it.
    boldFormat.setBorderStyle(Border::None);
    boldFormat.setFontSize(16);
    xlsx.write(1, 1, tr("Заказ клиента № ") + m_number + tr(" от ") + m_date + tr("г."), boldFormat);

    xlsx.setRowHeight(1, 22);
    xlsx.setColumnWidth(1, 20);
    if (dispatch)
        xlsx.setColumnWidth(2, 0.01);
    xlsx.setColumnWidth(nameColumn, 80);
    xlsx.setColumnWidth(quantityColumn, 15);
    xlsx.setColumnWidth(priceColumn, 15);
    xlsx.setColumnWidth(sumColumn, 15);
    xlsx.setColumnWidth(edgeColumn, 0.01);
    boldFormat.setFontSize(10);

    // Client block, rows 3 to 11.
    for (int row = 3; row <= 11; ++row)
        xlsx.mergeCells(valueFrom + QString::number(row) + QLatin1Char(':') + valueTo + QString::number(row));
    int row = 3;
    for (const ClientRow &client : clientRows) {
        // Switched per cell: labels right-aligned in A, values left-aligned in the merged range.
        boldFormat.setHorizontalAlignment(HAlign::Right);
        xlsx.write(row, 1, tr(client.label), boldFormat);
        boldFormat.setHorizontalAlignment(HAlign::Left);
        xlsx.write(row, nameColumn, m_client.value(QLatin1String(client.key)), boldFormat);
        ++row;
    }

    // Table header, row 13.
    boldFormat.setHorizontalAlignment(HAlign::Center);
    boldFormat.setVerticalAlignment(VAlign::Center);
    boldFormat.setBorderStyle(Border::Medium);
    xlsx.write(13, codeColumn, tr("Код"), boldFormat);
    xlsx.write(13, nameColumn, tr("Наименование"), boldFormat);
    xlsx.write(13, quantityColumn, tr("Кол-во"), boldFormat);
    xlsx.write(13, priceColumn, tr("Цена"), boldFormat);
    xlsx.write(13, sumColumn, tr("Сумма"), boldFormat);
    xlsx.writeBlank(13, edgeColumn, edgeFormat);
    xlsx.setRowHeight(13, 32);

    // Lines from row 14.
    for (int k = 0; k < m_lines.size(); ++k) {
        const orders::Line &line = m_lines.at(k);
        const int r = 14 + k;
        qCDebug(lcOrders) << k;
        // Reset on every line because Dispatch turns the alignment Left for the name cell, which
        // would otherwise carry into the next line's code cell.
        lineFormat.setHorizontalAlignment(HAlign::Right);
        lineFormat.setBorderStyle(Border::Thin);
        lineFormat.setFontColor(0x000000);
        lineFormat.setFontSize(10);
        xlsx.write(r, codeColumn, line.itemid, lineFormat);
        if (dispatch)
            lineFormat.setHorizontalAlignment(HAlign::Left);
        xlsx.write(r, nameColumn, line.descr, lineFormat);
        // Quantity, price and sum all take the two-decimal money format.
        xlsx.write(r, quantityColumn, line.quantity, moneyFormat);
        xlsx.write(r, priceColumn, line.price, moneyFormat);
        xlsx.write(r, sumColumn, line.summa, moneyFormat);
        xlsx.writeBlank(r, edgeColumn, edgeFormat);
    }

    // With two lines in rows 14 and 15, last is 15: the total goes to row 17, the summary to 19
    // and the words to 20; with no lines last is 13.
    const int last = 13 + m_lines.size();
    boldFormat.setBorderStyle(Border::None);
    // Borders off and bold on for the total and the text rows below the table.
    moneyFormat.setBorderStyle(Border::None);
    moneyFormat.setFontBold(true);

    xlsx.write(last + 2, priceColumn, tr("Итого:"), boldFormat);
    xlsx.write(last + 2, sumColumn, total(), moneyFormat);

    const QString summaryRow = QString::number(last + 4);
    xlsx.mergeCells(valueFrom + summaryRow + QLatin1Char(':') + valueTo + summaryRow);
    boldFormat.setHorizontalAlignment(HAlign::Left);
    xlsx.write(last + 4, nameColumn, summary(), boldFormat);

    // The total in words under the summary, in its font, across the table.
    const QString wordsRow = QString::number(last + 5);
    xlsx.mergeCells(QStringLiteral("A") + wordsRow + QLatin1Char(':') + valueTo + wordsRow);
    xlsx.write(last + 5, 1, totalInWords(), boldFormat);

    // On paper: A4 upright, the table one page wide and as long as it needs, its
    // header row on every page.
    XlsxPageSetup page;
    page.a4Portrait = true;
    page.fitWidth = 1;
    page.fitHeight = 0;
    page.repeatFirstRow = 13;
    page.repeatLastRow = 13;
    page.marginCm = 1;
    xlsx.setPageSetup(page);

    const QFileInfo target(path);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(target.absolutePath())) {
        if (error)
            *error = tr("Не удалось создать папку %1").arg(QDir::toNativeSeparators(target.absolutePath()));
        return false;
    }
    return xlsx.saveAs(path, error);
}
