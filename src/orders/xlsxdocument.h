#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVector>

// A cell format as a plain value. Copies are independent: changing a format
// after a write does not change the cells already written with it.
class XlsxFormat
{
public:
    enum class HAlign : quint8 { General, Left, Center, Right };
    enum class VAlign : quint8 { Bottom, Top, Center };
    enum class Border : quint8 { None, Thin, Medium };

    void setFontName(const QString &name) { m_fontName = name; }
    void setFontSize(double size) { m_fontSize = size; }
    void setFontBold(bool bold) { m_bold = bold; }
    // Colour as 0xRRGGBB.
    void setFontColor(quint32 rgb)
    {
        m_fontColor = rgb & 0xFFFFFF;
        m_hasFontColor = true;
    }
    void setTextWrap(bool wrap) { m_wrap = wrap; }
    void setHorizontalAlignment(HAlign align) { m_hAlign = align; }
    void setVerticalAlignment(VAlign align) { m_vAlign = align; }
    // All four sides.
    void setBorderStyle(Border style) { m_left = m_right = m_top = m_bottom = style; }
    void setLeftBorderStyle(Border style) { m_left = style; }
    void setNumberFormat(const QString &format) { m_numberFormat = format; }

    QString fontName() const { return m_fontName; }
    double fontSize() const { return m_fontSize; }
    bool fontBold() const { return m_bold; }
    bool hasFontColor() const { return m_hasFontColor; }
    quint32 fontColor() const { return m_fontColor; }
    bool textWrap() const { return m_wrap; }
    HAlign horizontalAlignment() const { return m_hAlign; }
    VAlign verticalAlignment() const { return m_vAlign; }
    Border leftBorderStyle() const { return m_left; }
    Border rightBorderStyle() const { return m_right; }
    Border topBorderStyle() const { return m_top; }
    Border bottomBorderStyle() const { return m_bottom; }
    QString numberFormat() const { return m_numberFormat; }

    bool isDefault() const { return *this == XlsxFormat(); }
    bool operator==(const XlsxFormat &other) const;
    bool operator!=(const XlsxFormat &other) const { return !(*this == other); }

private:
    QString m_fontName;    // empty: the workbook's default font
    double m_fontSize = 0; // 0: the default size
    bool m_bold = false;
    bool m_hasFontColor = false;
    quint32 m_fontColor = 0;
    bool m_wrap = false;
    HAlign m_hAlign = HAlign::General;
    VAlign m_vAlign = VAlign::Bottom;
    Border m_left = Border::None;
    Border m_right = Border::None;
    Border m_top = Border::None;
    Border m_bottom = Border::None;
    QString m_numberFormat; // empty: General
};

uint qHash(const XlsxFormat &format, uint seed = 0);

// How the sheet prints. The default writes no page set-up: the spreadsheet's own applies.
struct XlsxPageSetup {
    bool a4Portrait = false;
    int fitWidth = 0;       // pages across; 0: no fitting
    int fitHeight = 0;      // pages down when fitting; 0: as many as needed
    int repeatFirstRow = 0; // rows printed at the top of every page, counted from 1; 0: none
    int repeatLastRow = 0;
    double marginCm = -1; // left, right, top and bottom margin; negative: the default
};

// A one-sheet workbook built in memory and written by saveAs(). Rows and
// columns count from 1, as in the sheet's own A1 notation. A later write to
// a cell replaces the earlier one. Each distinct format state becomes one
// format of the file, so every cell keeps the format it was written with.
class XlsxDocument
{
    Q_DECLARE_TR_FUNCTIONS(XlsxDocument)

public:
    XlsxDocument();

    // False when the cell lies outside the sheet, or the number is not finite (no
    // spreadsheet reads one); saveAs() then fails too.
    bool write(int row, int column, const QString &text, const XlsxFormat &format = XlsxFormat());
    bool write(int row, int column, double number, const XlsxFormat &format = XlsxFormat());
    // A cell without a value that still shows its format (a border, for example).
    bool writeBlank(int row, int column, const XlsxFormat &format = XlsxFormat());

    // range in A1 notation, such as "B3:E3". False for a malformed range.
    bool mergeCells(const QString &range, const XlsxFormat &format = XlsxFormat());

    // Heights in points.
    void setRowHeight(int row, double height);
    void setRowHeight(int firstRow, int lastRow, double height);
    // Width in characters of the default font, as a spreadsheet shows it.
    void setColumnWidth(int column, double width);

    void setPageSetup(const XlsxPageSetup &setup) { m_pageSetup = setup; }

    // Writes the workbook to path (an existing file is replaced only once the new
    // one is complete). False with a Russian reason in error when it cannot.
    bool saveAs(const QString &path, QString *error = nullptr) const;

    // Number of distinct formats the cells use, for tests.
    int formatCount() const { return m_formats.size(); }

    // "B3:E3" -> first and last row and column, counted from 1. False when malformed.
    static bool parseRange(const QString &range, int *firstRow, int *firstColumn, int *lastRow, int *lastColumn);

private:
    struct Cell {
        enum Kind : quint8 { Blank, Text, Number } kind = Blank;
        int format = -1; // index into m_formats, -1 for none
        double number = 0;
        QString text;
    };
    struct Merge {
        int firstRow, firstColumn, lastRow, lastColumn, format;
    };

    int formatIndex(const XlsxFormat &format);
    bool place(int row, int column, Cell cell);

    QVector<XlsxFormat> m_formats;
    QHash<XlsxFormat, int> m_formatIndex;
    QMap<QPair<int, int>, Cell> m_cells; // (row, column) -> cell
    QVector<Merge> m_merges;
    QMap<int, double> m_rowHeights;
    QMap<int, double> m_columnWidths;
    XlsxPageSetup m_pageSetup;
    QString m_firstError;
};
