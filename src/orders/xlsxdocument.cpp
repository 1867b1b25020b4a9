/*
 * Collects one worksheet in memory and writes it with libxlsxwriter. The write, merge and size
 * setters only record cells, merges, sizes and format states, and formatIndex stores each distinct
 * non-default XlsxFormat once for cells to refer to by index. saveAs builds one library format per
 * stored state and applies sizes, page setup, merges and then cells. It writes to a temporary file
 * and renames it onto the target. The first recording error makes saveAs fail before any file is
 * made.
 */
#include "orders/xlsxdocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Sheet bounds in the 1-based numbering the public methods take; anything outside them is refused
// or clipped.
constexpr int MaxRow = 1048576;
constexpr int MaxColumn = 16384;

// While it lives, the numbers this thread formats or parses through the C library use
// the "C" locale (a decimal point); everything else stays as the process has it.
class CNumbers
{
public:
    // newlocale replaces only the numeric category of a copy of the global locale with "C". On
    // success it takes over that copy, so only a failed newlocale leaves it to be freed here.
    // uselocale affects this thread alone; when any step fails, m_locale stays null and nothing is
    // changed or restored.
    CNumbers()
    {
        const locale_t current = duplocale(LC_GLOBAL_LOCALE);
        m_locale = current ? newlocale(LC_NUMERIC_MASK, "C", current) : locale_t(nullptr);
        if (!m_locale && current)
            freelocale(current);
        if (m_locale)
            m_previous = uselocale(m_locale);
    }
    ~CNumbers()
    {
        if (m_locale) {
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    CNumbers(const CNumbers &) = delete;
    CNumbers &operator=(const CNumbers &) = delete;

private:
    locale_t m_locale = nullptr;
    locale_t m_previous = nullptr;
};

uint8_t lxwBorder(XlsxFormat::Border border)
{
    switch (border) {
    case XlsxFormat::Border::Thin:
        return LXW_BORDER_THIN;
    case XlsxFormat::Border::Medium:
        return LXW_BORDER_MEDIUM;
    case XlsxFormat::Border::None:
        break;
    }
    return LXW_BORDER_NONE;
}

// Builds the file's format for one format state. Only what differs from the
// library's defaults is set, so a default state gives a default format.
lxw_format *makeFormat(lxw_workbook *workbook, const XlsxFormat &f)
{
    lxw_format *format = workbook_add_format(workbook);
    if (!f.fontName().isEmpty())
        format_set_font_name(format, f.fontName().toUtf8().constData());
    if (f.fontSize() > 0)
        format_set_font_size(format, f.fontSize());
    if (f.fontBold())
        format_set_bold(format);
    // A colour of 0 that was explicitly set goes to the library as LXW_COLOR_BLACK rather than as
    // a raw 0.
    if (f.hasFontColor())
        format_set_font_color(format, f.fontColor() == 0 ? lxw_color_t(LXW_COLOR_BLACK) : lxw_color_t(f.fontColor()));
    if (f.textWrap())
        format_set_text_wrap(format);
    switch (f.horizontalAlignment()) {
    case XlsxFormat::HAlign::Left:
        format_set_align(format, LXW_ALIGN_LEFT);
        break;
    case XlsxFormat::HAlign::Center:
        format_set_align(format, LXW_ALIGN_CENTER);
        break;
    case XlsxFormat::HAlign::Right:
        format_set_align(format, LXW_ALIGN_RIGHT);
        break;
    case XlsxFormat::HAlign::General:
        break;
    }
    switch (f.verticalAlignment()) {
    case XlsxFormat::VAlign::Top:
        format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
        break;
    case XlsxFormat::VAlign::Center:
        format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
        break;
    case XlsxFormat::VAlign::Bottom:
        break;
    }
    if (f.leftBorderStyle() != XlsxFormat::Border::None)
        format_set_left(format, lxwBorder(f.leftBorderStyle()));
    if (f.rightBorderStyle() != XlsxFormat::Border::None)
        format_set_right(format, lxwBorder(f.rightBorderStyle()));
    if (f.topBorderStyle() != XlsxFormat::Border::None)
        format_set_top(format, lxwBorder(f.topBorderStyle()));
    if (f.bottomBorderStyle() != XlsxFormat::Border::None)
        format_set_bottom(format, lxwBorder(f.bottomBorderStyle()));
    if (!f.numberFormat().isEmpty())
        format_set_num_format(format, f.numberFormat().toUtf8().constData());
    return format;
}

// Gives the Russian reason for saveAs's message: creation, memory and zip-writing failures get
// short texts, the string error gets its limit, and any other code gets the library's lxw_strerror
// text.
QString reasonFor(lxw_error error)
{
    switch (error) {
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
        return XlsxDocument::tr("файл не удаётся создать (нет папки или прав на запись)");
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return XlsxDocument::tr("недостаточно памяти");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return XlsxDocument::tr("ошибка записи на диск");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        return XlsxDocument::tr("текст ячейки длиннее 32767 знаков");
    default:
        break;
    }
    return QString::fromUtf8(lxw_strerror(error));
}

// Column number (1 = A) of letters such as "AB"; 0 when malformed.
int columnNumber(const QString &letters)
{
    // Base 26 with A = 1, stopping with 0 once the value passes MaxColumn: "XFD" gives (24·26 +
    // 6)·26 + 4 = 16384, and "XFE" gives 0. Letters are assumed to be uppercase A–Z, as
    // parseRange's pattern ensures.
    int column = 0;
    for (const QChar c : letters) {
        column = column * 26 + (c.toLatin1() - 'A' + 1);
        if (column > MaxColumn)
            return 0;
    }
    return column;
}

} // namespace

bool XlsxFormat::operator==(const XlsxFormat &o) const
{
    return m_fontName == o.m_fontName && m_fontSize == o.m_fontSize && m_bold == o.m_bold &&
           m_hasFontColor == o.m_hasFontColor && m_fontColor == o.m_fontColor && m_wrap == o.m_wrap &&
           m_hAlign == o.m_hAlign && m_vAlign == o.m_vAlign && m_left == o.m_left && m_right == o.m_right &&
           m_top == o.m_top && m_bottom == o.m_bottom && m_numberFormat == o.m_numberFormat;
}

// Every field that operator== compares is hashed, so equal formats always get equal hashes; the
// flags, alignments and borders are packed into one word at fixed shifts.
uint qHash(const XlsxFormat &f, uint seed)
{
    uint h = qHash(f.fontName(), seed) ^ qHash(f.numberFormat(), seed + 1) ^ qHash(f.fontSize(), seed + 2);
    const uint bits = uint(f.fontBold()) | uint(f.textWrap()) << 1 | uint(f.hasFontColor()) << 2 |
                      uint(f.horizontalAlignment()) << 3 | uint(f.verticalAlignment()) << 6 |
                      uint(f.leftBorderStyle()) << 8 | uint(f.rightBorderStyle()) << 10 |
                      uint(f.topBorderStyle()) << 12 | uint(f.bottomBorderStyle()) << 14;
    return h ^ qHash(bits, seed + 3) ^ qHash(f.fontColor(), seed + 4);
}

XlsxDocument::XlsxDocument() = default;

// A default state gives -1, which saveAs turns into a null format, the library default. Equal
// states share one index, so a sheet in few styles makes only a few library formats.
int XlsxDocument::formatIndex(const XlsxFormat &format)
{
    if (format.isDefault())
        return -1;
    auto it = m_formatIndex.constFind(format);
    if (it != m_formatIndex.constEnd())
        return it.value();
    const int index = m_formats.size();
    m_formats.append(format);
    m_formatIndex.insert(format, index);
    return index;
}

// Every writer ends here. Only the first out-of-sheet error is kept for saveAs to report, and a
// second write to the same row and column replaces the first.
bool XlsxDocument::place(int row, int column, Cell cell)
{
    if (row < 1 || row > MaxRow || column < 1 || column > MaxColumn) {
        if (m_firstError.isEmpty())
            m_firstError = tr("ячейка (%1, %2) вне листа").arg(row).arg(column);
        return false;
    }
    m_cells.insert(qMakePair(row, column), cell);
    return true;
}

bool XlsxDocument::write(int row, int column, const QString &text, const XlsxFormat &format)
{
    Cell cell;
    // saveAs writes a blank only when it has a format, so an empty text without a format leaves
    // the cell absent.
    cell.kind = text.isEmpty() ? Cell::Blank : Cell::Text;
    cell.text = text;
    cell.format = formatIndex(format);
    return place(row, column, std::move(cell));
}

bool XlsxDocument::write(int row, int column, double number, const XlsxFormat &format)
{
    if (!std::isfinite(number)) {
        if (m_firstError.isEmpty())
            m_firstError = tr("в ячейке (%1, %2) не число: %3").arg(row).arg(column).arg(number);
        return false;
    }
    Cell cell;
    cell.kind = Cell::Number;
    cell.number = number;
    cell.format = formatIndex(format);
    return place(row, column, std::move(cell));
}

bool XlsxDocument::writeBlank(int row, int column, const XlsxFormat &format)
{
    Cell cell;
    cell.format = formatIndex(format);
    return place(row, column, std::move(cell));
}

bool XlsxDocument::parseRange(const QString &range, int *firstRow, int *firstColumn, int *lastRow, int *lastColumn)
{
    // Case and surrounding blanks are ignored: "a1:c3" gives rows 1–3 and columns 1–3. Columns
    // past XFD come back 0 from columnNumber. Rows past MaxRow, and a range whose end lies above
    // or left of its start, are refused.
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Z]{1,3})([1-9][0-9]{0,6}):([A-Z]{1,3})([1-9][0-9]{0,6})$"));
    const QRegularExpressionMatch match = pattern.match(range.trimmed().toUpper());
    if (!match.hasMatch())
        return false;
    const int c1 = columnNumber(match.captured(1));
    const int r1 = match.captured(2).toInt();
    const int c2 = columnNumber(match.captured(3));
    const int r2 = match.captured(4).toInt();
    if (c1 == 0 || c2 == 0 || r1 > MaxRow || r2 > MaxRow || r1 > r2 || c1 > c2)
        return false;
    *firstRow = r1;
    *firstColumn = c1;
    *lastRow = r2;
    *lastColumn = c2;
    return true;
}

bool XlsxDocument::mergeCells(const QString &range, const XlsxFormat &format)
{
    Merge merge{};
    // A single cell is not a merge and is refused like a malformed range.
    if (!parseRange(range, &merge.firstRow, &merge.firstColumn, &merge.lastRow, &merge.lastColumn) ||
        (merge.firstRow == merge.lastRow && merge.firstColumn == merge.lastColumn)) {
        if (m_firstError.isEmpty())
            m_firstError = tr("неверный диапазон \"%1\"").arg(range);
        return false;
    }
    merge.format = formatIndex(format);
    m_merges.append(merge);
    return true;
}

void XlsxDocument::setRowHeight(int row, double height)
{
    if (row >= 1 && row <= MaxRow)
        m_rowHeights.insert(row, height);
}

void XlsxDocument::setRowHeight(int firstRow, int lastRow, double height)
{
    // Clipped to the sheet: rows 0 to 3 set rows 1 to 3, and a first row past the last sets
    // nothing.
    for (int row = qMax(firstRow, 1); row <= qMin(lastRow, MaxRow); ++row)
        m_rowHeights.insert(row, height);
}

void XlsxDocument::setColumnWidth(int column, double width)
{
    if (column >= 1 && column <= MaxColumn)
        m_columnWidths.insert(column, width);
}

bool XlsxDocument::saveAs(const QString &path, QString *error) const
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = tr("Не удалось сохранить файл %1: %2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    if (!m_firstError.isEmpty())
        return fail(m_firstError);

    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        return fail(tr("папка %1 не существует").arg(QDir::toNativeSeparators(target.absolutePath())));
    if (target.isDir())
        return fail(tr("на этом месте папка"));

    // The workbook goes to a temporary file beside the target first, so that a failed
    // save leaves an earlier file of the same name as it was.
    QTemporaryFile partial(target.absoluteFilePath() + QStringLiteral(".XXXXXX.part"));
    // open creates the file under a unique name; it is closed at once so the library can write it
    // by name, and partial still deletes it on return unless the rename succeeds.
    if (!partial.open())
        return fail(partial.errorString());
    const QByteArray partialName = QFile::encodeName(partial.fileName());
    partial.close();

    // libxlsxwriter writes every number of the file (values, widths, heights, margins)
    // through the C library, which follows the locale: under a Russian one 2.5 became
    // "2,5", a number no spreadsheet reads. This thread writes with the "C" numbers.
    const CNumbers cNumbers;
    lxw_workbook *workbook = workbook_new(partialName.constData());
    if (!workbook)
        return fail(reasonFor(LXW_ERROR_CREATING_XLSX_FILE));
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);

    // One library format per stored state, in m_formats order, so a cell's index picks its format
    // directly.
    QVector<lxw_format *> formats;
    formats.reserve(m_formats.size());
    for (const XlsxFormat &format : m_formats)
        formats.append(makeFormat(workbook, format));
    auto formatAt = [&formats](int index) { return index < 0 ? nullptr : formats.at(index); };

    // Only the first failing call is kept. Later calls still run, so workbook_close is always
    // reached and the workbook is freed.
    lxw_error status = LXW_NO_ERROR;
    auto keep = [&status](lxw_error result) {
        if (status == LXW_NO_ERROR)
            status = result;
    };
    for (auto it = m_rowHeights.cbegin(); it != m_rowHeights.cend(); ++it)
        keep(worksheet_set_row(sheet, lxw_row_t(it.key() - 1), it.value(), nullptr));
    for (auto it = m_columnWidths.cbegin(); it != m_columnWidths.cend(); ++it)
        keep(worksheet_set_column(sheet, lxw_col_t(it.key() - 1), lxw_col_t(it.key() - 1), it.value(), nullptr));
    const XlsxPageSetup &page = m_pageSetup;
    if (page.a4Portrait) {
        worksheet_set_paper(sheet, 9); // A4
        worksheet_set_portrait(sheet);
    }
    if (page.fitWidth > 0)
        worksheet_fit_to_pages(sheet, uint16_t(page.fitWidth), uint16_t(qMax(page.fitHeight, 0)));
    if (page.repeatFirstRow > 0 && page.repeatLastRow >= page.repeatFirstRow)
        keep(worksheet_repeat_rows(sheet, lxw_row_t(page.repeatFirstRow - 1), lxw_row_t(page.repeatLastRow - 1)));
    if (page.marginCm >= 0) {
        // The margin is kept in centimetres and given in inches on all four sides: 2 cm becomes
        // about 0.79. A negative margin leaves the library's margins.
        const double inches = page.marginCm / 2.54;
        worksheet_set_margins(sheet, inches, inches, inches, inches);
    }
    // Merges first: they fill their cells with their own format, and the cells
    // written into a merged range afterwards take their place.
    for (const Merge &m : m_merges)
        keep(worksheet_merge_range(sheet, lxw_row_t(m.firstRow - 1), lxw_col_t(m.firstColumn - 1),
                                   lxw_row_t(m.lastRow - 1), lxw_col_t(m.lastColumn - 1), "", formatAt(m.format)));
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        const lxw_row_t row = lxw_row_t(it.key().first - 1);
        const lxw_col_t column = lxw_col_t(it.key().second - 1);
        const Cell &cell = it.value();
        lxw_format *format = formatAt(cell.format);
        switch (cell.kind) {
        case Cell::Text:
            keep(worksheet_write_string(sheet, row, column, cell.text.toUtf8().constData(), format));
            break;
        case Cell::Number:
            keep(worksheet_write_number(sheet, row, column, cell.number, format));
            break;
        case Cell::Blank:
            if (format)
                keep(worksheet_write_blank(sheet, row, column, format));
            break;
        }
    }

    // A failed call's error is reported before an error from the close.
    const lxw_error closed = workbook_close(workbook);
    if (status != LXW_NO_ERROR)
        return fail(reasonFor(status));
    if (closed != LXW_NO_ERROR)
        return fail(reasonFor(closed));

    // Owner read-write and read for everyone else, so the saved file does not keep the temporary
    // file's permissions.
    QFile::setPermissions(partial.fileName(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // Under POSIX, rename replaces a file already at the target in one step, so an earlier
    // workbook stays whole until the new one is complete.
    if (std::rename(partialName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    partial.setAutoRemove(false);
    return true;
}
