// Print form: an order of 1,000 lines written as the dispatch variant, through our
// wrapper (one file format per distinct format state) beside the same sheet written
// straight to libxlsxwriter with a new format for every write.

#include "benchcontext.h"
#include "benchtable.h"

#include "orders/printform.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <xlsxwriter.h>

namespace
{

// Sets both the number of generated lines and the count shown in the table row's label.
constexpr int Lines = 1000;

// The lines are the same on every call. For i = 3: id 4, itemid ART-100003, quantity 4, price
// 15.5, summa 62.
QVector<orders::Line> benchLines()
{
    QVector<orders::Line> lines;
    lines.reserve(Lines);
    for (int i = 0; i < Lines; ++i) {
        orders::Line line;
        line.id = i + 1;
        line.itemid = QStringLiteral("ART-%1").arg(100000 + i);
        line.descr = QStringLiteral("Товар номер %1, упаковка 10 шт., производитель «Завод»").arg(i);
        line.quantity = i % 7 + 1;
        line.price = 12.5 + i;
        line.summa = line.quantity * line.price;
        lines.append(line);
    }
    return lines;
}

// Holds the formatting state copied into each new format. Zero-valued members (LXW_ALIGN_NONE,
// LXW_BORDER_NONE, a null numFormat) are skipped by freshFormat.
struct Style {
    const char *font = "Arial";
    double size = 10;
    bool bold = false;
    bool wrap = false;
    uint8_t align = LXW_ALIGN_NONE;
    uint8_t valign = LXW_ALIGN_NONE;
    uint8_t border = LXW_BORDER_NONE;
    const char *numFormat = nullptr;
};

// Adds a new format to the workbook on every call, even when the style matches an earlier one.
// That growth is the cost this sheet measures.
lxw_format *freshFormat(lxw_workbook *book, const Style &s)
{
    lxw_format *f = workbook_add_format(book);
    format_set_font_name(f, s.font);
    format_set_font_size(f, s.size);
    if (s.bold)
        format_set_bold(f);
    if (s.wrap)
        format_set_text_wrap(f);
    if (s.align)
        format_set_align(f, s.align);
    // format_set_align also takes vertical alignment values, so valign goes through the same call.
    if (s.valign)
        format_set_align(f, s.valign);
    if (s.border)
        format_set_border(f, s.border);
    if (s.numFormat)
        format_set_num_format(f, s.numFormat);
    return f;
}

// The same sheet as PrintForm's dispatch variant, every write with a format of its own.
bool writeUncached(const QString &path, const QVector<orders::Line> &lines, const PartnerInfo &client)
{
    // workbook_new returns null when it cannot create the workbook, and the bench then reports
    // failure.
    lxw_workbook *book = workbook_new(QFile::encodeName(path).constData());
    if (!book)
        return false;
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    for (int row = 0; row < 100; ++row)
        worksheet_set_row(sheet, row, 14, nullptr);
    // Sets the widths of columns 0 to 6. Columns 1 and 6 are given 0.01, so they are all but
    // hidden.
    const double widths[] = {20, 0.01, 80, 15, 15, 15, 0.01};
    for (int c = 0; c < 7; ++c)
        worksheet_set_column(sheet, c, c, widths[c], nullptr);
    Style bold;
    bold.bold = true;
    bold.wrap = true;
    bold.size = 16;
    bold.align = LXW_ALIGN_CENTER;
    // The merge fills the range with an empty string, and the write that follows puts the title
    // into its first cell.
    worksheet_merge_range(sheet, 0, 0, 0, 4, "", nullptr);
    worksheet_write_string(sheet, 0, 0, "Заказ клиента № 7 от 01.01.2027г.", freshFormat(book, bold));
    bold.size = 10;
    const char *labels[] = {
        "Организация:", "Фамилия:", "Имя:", "Отчество:", "Индекс:", "Город:", "Адрес:", "Телефон:", "e-mail:"};
    // Rows 2 to 10 each get a right-aligned label in column 0 and the client's value left-aligned
    // in merged columns 2 to 5. keys() must hold at least nine entries.
    for (int i = 0; i < 9; ++i) {
        worksheet_merge_range(sheet, 2 + i, 2, 2 + i, 5, "", nullptr);
        bold.align = LXW_ALIGN_RIGHT;
        worksheet_write_string(sheet, 2 + i, 0, labels[i], freshFormat(book, bold));
        bold.align = LXW_ALIGN_LEFT;
        worksheet_write_string(sheet, 2 + i, 2, client.value(PartnerInfo::keys().at(i)).toUtf8().constData(),
                               freshFormat(book, bold));
    }
    // Header row 12 uses medium borders and centring. The null header leaves the narrow column 1
    // unwritten.
    bold.align = LXW_ALIGN_CENTER;
    bold.valign = LXW_ALIGN_VERTICAL_CENTER;
    bold.border = LXW_BORDER_MEDIUM;
    const char *headers[] = {"Код", nullptr, "Наименование", "Кол-во", "Цена", "Сумма"};
    for (int c = 0; c < 6; ++c)
        if (headers[c])
            worksheet_write_string(sheet, 12, c, headers[c], freshFormat(book, bold));
    Style line;
    line.wrap = true;
    line.border = LXW_BORDER_THIN;
    Style money;
    money.align = LXW_ALIGN_RIGHT;
    money.valign = LXW_ALIGN_VERTICAL_CENTER;
    money.border = LXW_BORDER_THIN;
    money.numFormat = "#.00";
    Style edge;
    edge.font = "Calibri";
    edge.size = 11;
    double total = 0;
    // Line k goes to row 13 + k, just under the header. Six new formats are made per line, so 1000
    // lines add 6000 formats.
    for (int k = 0; k < lines.size(); ++k) {
        const int r = 13 + k;
        line.align = LXW_ALIGN_RIGHT;
        worksheet_write_string(sheet, r, 0, lines.at(k).itemid.toUtf8().constData(), freshFormat(book, line));
        line.align = LXW_ALIGN_LEFT;
        worksheet_write_string(sheet, r, 2, lines.at(k).descr.toUtf8().constData(), freshFormat(book, line));
        worksheet_write_number(sheet, r, 3, lines.at(k).quantity, freshFormat(book, money));
        worksheet_write_number(sheet, r, 4, lines.at(k).price, freshFormat(book, money));
        worksheet_write_number(sheet, r, 5, lines.at(k).summa, freshFormat(book, money));
        // The edge format is Calibri 11 with only a thin left border. Written blank in column 6,
        // it closes the table's right side.
        lxw_format *edgeFormat = freshFormat(book, edge);
        format_set_left(edgeFormat, LXW_BORDER_THIN);
        worksheet_write_blank(sheet, r, 6, edgeFormat);
        total += lines.at(k).summa;
    }
    // last is the row of the final line. With 1000 lines it is 1012, so the total goes to row 1014
    // and the count of items to row 1016.
    const int last = 12 + lines.size();
    bold.border = LXW_BORDER_NONE;
    money.border = LXW_BORDER_NONE;
    money.bold = true;
    worksheet_write_string(sheet, last + 2, 4, "Итого:", freshFormat(book, bold));
    worksheet_write_number(sheet, last + 2, 5, total, freshFormat(book, money));
    worksheet_merge_range(sheet, last + 4, 2, last + 4, 5, "", nullptr);
    bold.align = LXW_ALIGN_LEFT;
    worksheet_write_string(sheet, last + 4, 2, "Всего наименований", freshFormat(book, bold));
    return workbook_close(book) == LXW_NO_ERROR;
}

bool benchPrintForm(const BenchContext &context, BenchTable &table, QString *error)
{
    // The form writes each line's index to the debug output, as the print operation does;
    // the terminal would dominate the figure.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QVector<orders::Line> lines = benchLines();
    PartnerInfo client;
    client.company = QStringLiteral("ООО «Ромашка»");
    client.city = QStringLiteral("Москва");
    const QString oursPath = QDir(context.workDir).filePath(QStringLiteral("tmp/zakaz-bench.xlsx"));
    const QString plainPath = QDir(context.workDir).filePath(QStringLiteral("tmp/zakaz-bench-uncached.xlsx"));

    // The call comes before && ok, so every run still writes its file. One failed run keeps ok
    // false for the rest.
    bool ok = true;
    const double oursMs = medianMs(context.runs, [&] {
        ok = PrintForm(PrintForm::Dispatch, QStringLiteral("7"), QStringLiteral("01.01.2027"), lines, client)
                 .save(oursPath, error) &&
             ok;
    });
    bool plainOk = true;
    // Accumulates across runs the same way as ok.
    const double plainMs =
        medianMs(context.runs, [&] { plainOk = writeUncached(plainPath, lines, client) && plainOk; });
    // The filter is cleared before any return, so debug output comes back whether or not the
    // writes succeeded.
    QLoggingCategory::setFilterRules(QString());
    // Returns with whatever save left in error.
    if (!ok)
        return false;
    if (!plainOk) {
        *error = QStringLiteral("libxlsxwriter could not write ") + plainPath;
        return false;
    }
    // The file sizes are whole kilobytes, rounded down by integer division.
    table.addRow(QStringLiteral("print form, %1 lines").arg(Lines), oursMs, plainMs,
                 QStringLiteral("format per state vs. a format per write; file %1 KB vs. %2 KB")
                     .arg(QFileInfo(oursPath).size() / 1024)
                     .arg(QFileInfo(plainPath).size() / 1024));
    return true;
}

const BenchRegistration registration(70, "print-form", &benchPrintForm);

} // namespace
