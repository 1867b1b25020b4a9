// The print form and the XLSX wrapper under it, read back cell by cell with openpyxl.
#include "orders/printform.h"
#include "orders/xlsxdocument.h"
#include "support/fixtures.h"
#include "support/testappdir.h"
#include "xlsxreader.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QtTest>

#include <clocale>
#include <limits>

namespace
{

// What a cell must look like; an empty name or format means the library's default.
struct Style {
    // These defaults are the form's plain text cell, Arial 10, not bold, unaligned, unwrapped,
    // unbordered, General; each named style below starts from them and changes only what differs.
    QString font = QStringLiteral("Arial");
    double size = 10;
    bool bold = false;
    QString h; // horizontal alignment as openpyxl names it, empty for none
    QString v;
    bool wrap = false;
    QString left, right, top, bottom; // border styles, empty for none
    QString numfmt = QStringLiteral("General");
    // differs reads the cell's font colour only when this is non-empty, so leaving it empty skips
    // the colour check on both sides.
    QString color; // font colour, empty when not checked
};

// Sets the same border on all four sides; s is taken by value, so the caller's style stays
// unchanged and the lambdas can pass their local copy.
Style all(Style s, const QString &border)
{
    s.left = s.right = s.top = s.bottom = border;
    return s;
}

// Each style is built once by an immediately invoked lambda, so it can be a const global without a
// constructor on Style.
const Style titleStyle = [] {
    Style s;
    s.size = 16;
    s.bold = true;
    s.h = "center";
    s.wrap = true;
    return s;
}();
const Style labelStyle = [] {
    Style s;
    s.bold = true;
    s.h = "right";
    s.wrap = true;
    return s;
}();
const Style valueStyle = [] {
    Style s;
    s.bold = true;
    s.h = "left";
    s.wrap = true;
    return s;
}();
// Table header cells in row 13 are bold, centred both ways and wrapped, with a medium border on
// every side.
const Style headerStyle = [] {
    Style s;
    s.bold = true;
    s.h = "center";
    s.v = "center";
    s.wrap = true;
    return all(s, "medium");
}();
// The only style that checks the font colour; leftNameStyle copies it and so checks the colour
// too.
const Style codeStyle = [] {
    Style s;
    s.h = "right";
    s.wrap = true;
    s.color = "FF000000";
    return all(s, "thin");
}();
// Same as codeStyle except for left alignment; the Dispatch variant's line names use it.
const Style leftNameStyle = [] {
    Style s = codeStyle;
    s.h = "left";
    return s;
}();
// Quantity, price and sum cells of every line share this style: not bold, unwrapped, thin borders,
// shown with two decimals.
const Style moneyStyle = [] {
    Style s;
    s.h = "right";
    s.v = "center";
    s.numfmt = "#.00";
    return all(s, "thin");
}();
// The empty cell closing the table on the right: only a thin left border, and the one style
// expecting Calibri 11 instead of Arial 10.
const Style edgeStyle = [] {
    Style s;
    s.font = "Calibri";
    s.size = 11;
    s.left = "thin";
    return s;
}();
const Style totalLabelStyle = [] {
    Style s;
    s.bold = true;
    s.h = "center";
    s.v = "center";
    s.wrap = true;
    return s;
}();
// The total figure is bold with two decimals but has no borders, unlike the line sums above it.
const Style totalStyle = [] {
    Style s;
    s.bold = true;
    s.h = "right";
    s.v = "center";
    s.numfmt = "#.00";
    return s;
}();
// Used both for the "Всего наименований" line and for the total in words under it.
const Style summaryStyle = [] {
    Style s;
    s.bold = true;
    s.h = "left";
    s.v = "center";
    s.wrap = true;
    return s;
}();

// Maps a JSON null to an empty string, so an absent alignment or border equals a Style field left
// empty.
QString str(const QJsonValue &value)
{
    return value.isNull() ? QString() : value.toString();
}

// Compares one cell's value and style; returns a description of the first difference.
QString differs(const QJsonObject &book, const QString &name, const QVariant &value, const Style &style)
{
    // An empty object from cellOf means the reader found no such cell at all.
    const QJsonObject cell = cellOf(book, name);
    if (cell.isEmpty())
        return name + QStringLiteral(" is missing");
    const QJsonValue actual = cell.value("value");
    // Doubles are compared with qFuzzyCompare, which is relative, so an expected 0 matches only an
    // exact 0; other values compare as strings, and an invalid QVariant gives "", matching an
    // empty cell's null value.
    if (value.type() == QVariant::Double ? (!actual.isDouble() || !qFuzzyCompare(actual.toDouble(), value.toDouble()))
                                         : str(actual) != value.toString())
        return QStringLiteral("%1 holds %2, expected %3").arg(name, actual.toVariant().toString(), value.toString());
    const QJsonObject font = cell.value("font").toObject();
    const QJsonObject align = cell.value("align").toObject();
    const QJsonObject border = cell.value("border").toObject();
    // Each entry pairs the read value with the expected one, both as strings; booleans become
    // words so a failure reads like "A1 bold: plain, expected bold", and QString::number makes 10
    // and 10.0 both "10".
    const QList<QPair<QString, QPair<QString, QString>>> checks = {
        {"font", {font.value("name").toString(), style.font}},
        {"size", {QString::number(font.value("size").toDouble()), QString::number(style.size)}},
        {"bold", {font.value("bold").toBool() ? "bold" : "plain", style.bold ? "bold" : "plain"}},
        {"h", {str(align.value("h")), style.h}},
        {"v", {str(align.value("v")), style.v}},
        {"wrap", {align.value("wrap").toBool() ? "wrap" : "nowrap", style.wrap ? "wrap" : "nowrap"}},
        {"left", {str(border.value("left")), style.left}},
        {"right", {str(border.value("right")), style.right}},
        {"top", {str(border.value("top")), style.top}},
        {"bottom", {str(border.value("bottom")), style.bottom}},
        {"numfmt", {cell.value("numfmt").toString(), style.numfmt}},
        {"color", {style.color.isEmpty() ? QString() : str(font.value("color")), style.color}},
    };
    // Checks run in list order and stop at the first mismatch; an empty result means value and
    // every style field agree.
    for (const auto &check : checks)
        if (check.second.first != check.second.second)
            return QStringLiteral("%1 %2: %3, expected %4")
                .arg(name, check.first, check.second.first, check.second.second);
    return {};
}

// The do/while(false) wrapper makes the macro a single statement, so it works as the body of an
// unbraced for loop; QVERIFY2 returns from the enclosing test function on failure.
#define CHECK_CELL(book, name, value, style)                                                                           \
    do {                                                                                                               \
        const QString difference = differs(book, name, value, style);                                                  \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));                                                        \
    } while (false)

// Produces a single letter only, 1 -> "A", 7 -> "G", so it is valid for columns 1 to 26; the
// widest form here reaches G.
QString column(int number)
{
    return QString(QChar('A' + number - 1));
}

// Line i gets code "К-(i+1)", quantity i+2, price 10.25*(i+1) and sum quantity*price; for three
// lines the sums are 20.5, 61.5 and 123, totalling 205.
QVector<orders::Line> sampleLines(int count)
{
    QVector<orders::Line> lines;
    for (int i = 0; i < count; ++i)
        lines.append({i + 1, QStringLiteral("К-%1").arg(i + 1), QStringLiteral("Товар «%1» длинное имя").arg(i + 1),
                      double(i + 2), 10.25 * (i + 1), (i + 2) * 10.25 * (i + 1)});
    return lines;
}

// All nine fields are filled, so each client value cell on the form holds non-empty text.
PartnerInfo sampleClient()
{
    PartnerInfo client;
    client.company = QStringLiteral("ООО «Ромашка»");
    client.lastName = QStringLiteral("Иванов");
    client.firstName = QStringLiteral("Пётр");
    client.middleName = QStringLiteral("Сергеевич");
    client.zip = QStringLiteral("101000");
    client.city = QStringLiteral("Москва");
    client.address = QStringLiteral("ул. Мясницкая, д. 1");
    client.phone = QStringLiteral("+7 495 000-00-00");
    client.email = QStringLiteral("shop@example.test");
    return client;
}

} // namespace

// Needed so PrintForm::Variant can be a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(PrintForm::Variant)

class TestPrintForm : public QObject
{
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void thousandLines();
    void numbersInAnyLocale_data();
    void numbersInAnyLocale();
    void nonFiniteLineRefused();
    void summaryTotal_data();
    void summaryTotal();
    void directoryCreatedAndFailureReported();
    void formatStateKeptPerWrite();
    void linesInEntryOrder();
};

void TestPrintForm::layout_data()
{
    QTest::addColumn<PrintForm::Variant>("variant");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<QString>("words");
    const QString none = "Ноль рублей, 00 копеек ";
    // 205 is the total of sampleLines(3): 20.5 + 61.5 + 123.
    const QString three = "Двести пять рублей, 00 копеек ";
    QTest::newRow("editor, no lines") << PrintForm::Editor << 0 << none;
    QTest::newRow("editor, three lines") << PrintForm::Editor << 3 << three;
    QTest::newRow("dispatch, no lines") << PrintForm::Dispatch << 0 << none;
    QTest::newRow("dispatch, three lines") << PrintForm::Dispatch << 3 << three;
}

// Every cell, merge, height and width of the form, and how it prints.
void TestPrintForm::layout()
{
    QFETCH(PrintForm::Variant, variant);
    QFETCH(int, lineCount);
    QFETCH(QString, words);
    // The Dispatch variant inserts a near-zero-width column B, so its name column is C instead of
    // B and every later column moves right by one.
    const bool dispatch = variant == PrintForm::Dispatch;
    const QVector<orders::Line> lines = sampleLines(lineCount);
    TestAppDir dir;
    // "tmp" does not exist in a fresh TestAppDir; save has to create it.
    const QString path = dir.filePath("tmp/zakaz.xlsx");
    QString error;
    QVERIFY2(PrintForm(variant, "42", "07.12.2026", lines, sampleClient()).save(path, &error), qPrintable(error));
    const QJsonObject book = readWorkbook(path);
    QVERIFY(!book.isEmpty());

    // Columns: value / name column, then quantity, price, sum, edge.
    const int name = dispatch ? 3 : 2;
    const QString from = column(name), to = column(name + 3);

    CHECK_CELL(book, "A1", "Заказ клиента № 42 от 07.12.2026г.", titleStyle);

    const PartnerInfo client = sampleClient();
    const QStringList labels = {
        "Организация:", "Фамилия:", "Имя:", "Отчество:", "Индекс:", "Город:", "Адрес:", "Телефон:", "e-mail:"};
    // Client rows are 3 to 11, label in A and value in the name column, which is merged across to
    // the sum column further down.
    for (int i = 0; i < labels.size(); ++i) {
        const QString row = QString::number(3 + i);
        CHECK_CELL(book, "A" + row, labels.at(i), labelStyle);
        CHECK_CELL(book, from + row, client.value(PartnerInfo::keys().at(i)), valueStyle);
    }

    // Only the code header sits in A; the rest start at the name column, so under Dispatch B13
    // stays unwritten.
    const QStringList headers = {"Код", "Наименование", "Кол-во", "Цена", "Сумма"};
    CHECK_CELL(book, "A13", headers.at(0), headerStyle);
    for (int i = 1; i < headers.size(); ++i)
        CHECK_CELL(book, column(name + i - 1) + "13", headers.at(i), headerStyle);
    CHECK_CELL(book, column(name + 4) + "13", QVariant(), edgeStyle);
    if (dispatch)
        QVERIFY(cellOf(book, "B13").isEmpty());

    double total = 0;
    // Line rows start at 14, right under the header row.
    for (int k = 0; k < lines.size(); ++k) {
        const QString row = QString::number(14 + k);
        CHECK_CELL(book, "A" + row, lines.at(k).itemid, codeStyle);
        // The editor's names come out right-aligned like the codes.
        CHECK_CELL(book, from + row, lines.at(k).descr, dispatch ? leftNameStyle : codeStyle);
        CHECK_CELL(book, column(name + 1) + row, lines.at(k).quantity, moneyStyle);
        CHECK_CELL(book, column(name + 2) + row, lines.at(k).price, moneyStyle);
        CHECK_CELL(book, column(name + 3) + row, lines.at(k).summa, moneyStyle);
        CHECK_CELL(book, column(name + 4) + row, QVariant(), edgeStyle);
        total += lines.at(k).summa;
    }
    // last is the last line row, or the header row 13 when there are no lines; with three lines it
    // is 16, giving the total at 18, the summary at 20 and the words at 21.
    const int last = 13 + lineCount;
    CHECK_CELL(book, column(name + 2) + QString::number(last + 2), "Итого:", totalLabelStyle);
    CHECK_CELL(book, column(name + 3) + QString::number(last + 2), total, totalStyle);
    CHECK_CELL(book, from + QString::number(last + 4),
               QStringLiteral("Всего наименований %1, на сумму %2 руб.").arg(lineCount).arg(total, 0, 'f', 2),
               summaryStyle);
    // The total in words under the summary, in its font, across the table.
    CHECK_CELL(book, "A" + QString::number(last + 5), words, summaryStyle);
    // Nothing else on the sheet: every cell written is one of those above.
    const int expectedCells = 1 + 18 + 6 + 6 * lineCount + 2 + 1 + 1;
    QCOMPARE(book.value("cells").toObject().size(), expectedCells);

    // The title merge is A1:E1 for both variants, while the summary and words merges end at the
    // sum column; the words merge starts at A.
    QStringList merges = {"A1:E1", from + QString::number(last + 4) + ":" + to + QString::number(last + 4),
                          "A" + QString::number(last + 5) + ":" + to + QString::number(last + 5)};
    for (int row = 3; row <= 11; ++row)
        merges << from + QString::number(row) + ":" + to + QString::number(row);
    // Sorted so the comparison does not depend on the order the merges were built in here.
    merges.sort();
    QStringList actualMerges;
    for (const auto &merge : book.value("merges").toArray())
        actualMerges << merge.toString();
    QCOMPARE(actualMerges, merges);

    const QJsonObject rows = book.value("rows").toObject();
    // Exactly 100 row heights are set whatever the line count, and they are compared exactly.
    QCOMPARE(rows.size(), 100);
    for (int row = 1; row <= 100; ++row) {
        // Row 1 is 22, the header row 32, rows 10, 15, 22, 23 and 30 are 16, all others 14.
        const double expected = row == 1 ? 22 : row == 13 ? 32 : QList<int>{10, 15, 22, 23, 30}.contains(row) ? 16 : 14;
        QVERIFY2(rows.value(QString::number(row)).toDouble() == expected, qPrintable(QString::number(row)));
    }

    // Widths in characters; the file stores them with the cell padding a spreadsheet adds (20 -> 20.71),
    // and a width below one pixel as 0.
    const QJsonObject columns = book.value("columns").toObject();
    // Dispatch's extra column B and the edge column are given 0.01, below one pixel, so both must
    // be stored as 0.
    const QList<double> widths =
        dispatch ? QList<double>{20, 0.01, 80, 15, 15, 15, 0.01} : QList<double>{20, 80, 15, 15, 15, 0.01};
    QCOMPARE(columns.size(), widths.size());
    for (int i = 0; i < widths.size(); ++i) {
        const double stored = columns.value(column(i + 1)).toObject().value("width").toDouble(-1);
        // A width below 1 must be stored as 0; any other must lie strictly between w and w+1, so
        // 20 stored as 20.71 passes.
        const bool ok = widths.at(i) < 1 ? stored == 0 : stored > widths.at(i) && stored < widths.at(i) + 1;
        QVERIFY2(ok,
                 qPrintable(QStringLiteral("column %1: %2 for %3").arg(column(i + 1)).arg(stored).arg(widths.at(i))));
    }

    // On paper: A4 upright, one page wide and as many long as needed, the table's header
    // row on every page, margins of 1 cm.
    const QJsonObject page = book.value("page").toObject();
    QCOMPARE(page.value("paperSize").toInt(), 9);
    QCOMPARE(page.value("orientation").toString(), QStringLiteral("portrait"));
    QVERIFY(page.value("fitToPage").toBool());
    // The -1 default makes an absent key fail instead of reading as 0, which matters most for
    // fitToHeight.
    QCOMPARE(page.value("fitToWidth").toInt(-1), 1);
    QCOMPARE(page.value("fitToHeight").toInt(-1), 0);
    QCOMPARE(page.value("printTitleRows").toString(), QStringLiteral("$13:$13"));
    const QJsonObject margins = page.value("margins").toObject();
    for (const char *side : {"left", "right", "top", "bottom"})
        QVERIFY2(qAbs(margins.value(side).toDouble() * 2.54 - 1) < 0.01, qPrintable(side));
}

void TestPrintForm::thousandLines()
{
    // Dispatch with 1000 lines: code in A, name in C, sum in F, edge in G.
    const QVector<orders::Line> lines = sampleLines(1000);
    TestAppDir dir;
    const QString path = dir.filePath("tmp/zakaz-big.xlsx");
    QString error;
    QVERIFY2(PrintForm(PrintForm::Dispatch, "7", "01.01.2027", lines, sampleClient()).save(path, &error),
             qPrintable(error));
    const QJsonObject book = readWorkbook(path);
    QVERIFY(!book.isEmpty());
    // The sums total 10.25 times the sum of n(n+1) for n = 1..1000, which is 10.25 * 334334000 =
    // 3426923500, hence "Три миллиарда".
    double total = 0;
    for (const orders::Line &line : lines)
        total += line.summa;
    for (int k : {0, 86, 87, 500, 999}) {
        const QString row = QString::number(14 + k);
        CHECK_CELL(book, "A" + row, lines.at(k).itemid, codeStyle);
        CHECK_CELL(book, "C" + row, lines.at(k).descr, leftNameStyle);
        CHECK_CELL(book, "F" + row, lines.at(k).summa, moneyStyle);
        CHECK_CELL(book, "G" + row, QVariant(), edgeStyle);
    }
    // The last line is row 14+999 = 1013, so 1014 stays empty, the total is at 1015, the summary
    // at 1017 and the words at 1018.
    QVERIFY(cellOf(book, "A1014").isEmpty());
    CHECK_CELL(book, "E1015", "Итого:", totalLabelStyle);
    CHECK_CELL(book, "F1015", total, totalStyle);
    CHECK_CELL(book, "C1017", QStringLiteral("Всего наименований 1000, на сумму %1 руб.").arg(total, 0, 'f', 2),
               summaryStyle);
    QVERIFY(book.value("merges").toArray().contains(QJsonValue("C1017:F1017")));
    QVERIFY(book.value("merges").toArray().contains(QJsonValue("A1018:F1018")));
    // A second form built from the same data gives the text the saved cell must hold.
    const QString words = PrintForm(PrintForm::Dispatch, "7", "01.01.2027", lines, sampleClient()).totalInWords();
    QVERIFY2(words.startsWith("Три миллиарда"), qPrintable(words));
    QCOMPARE(textOf(book, "A1018"), words);
}

void TestPrintForm::numbersInAnyLocale_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("decimalPoint"); // as the C library of that locale writes it
    QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8") << ".";
    QTest::newRow("ru_RU.UTF-8") << QByteArray("ru_RU.UTF-8") << ",";
}

// The file holds its numbers with a decimal point whatever locale the program runs in
// (a Russian one writes "2,5" through the C library, which no spreadsheet reads).
void TestPrintForm::numbersInAnyLocale()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, decimalPoint);
    // Copied into a QByteArray because the string setlocale returns may be overwritten by the next
    // setlocale call.
    const QByteArray previous = std::setlocale(LC_ALL, nullptr);
    // The destructor puts the saved locale back even when a QVERIFY or QCOMPARE returns early.
    struct Restore {
        QByteArray locale;
        ~Restore() { std::setlocale(LC_ALL, locale.constData()); }
    } restore{previous};
    // setlocale returns null when the locale is not installed on the machine, failing the row with
    // a hint.
    QVERIFY2(std::setlocale(LC_ALL, locale.constData()),
             qPrintable(locale + " is not available: scripts/install-deps.sh generates it"));
    // Confirms the switch took effect on the C library, so a writer that formats numbers through
    // it would be caught here.
    QCOMPARE(QString::fromLatin1(std::localeconv()->decimal_point), decimalPoint);

    // 2.5 * 25.99 = 64.975 is stored as 64.98 and 1.5 * 1234567.89 = 1851851.835 as 1851851.84;
    // their total is 1851916.82.
    QVector<orders::Line> lines{{1, "1001", "Болт", 2.5, 25.99, 64.98},
                                {2, "1002", "Станок", 1.5, 1234567.89, 1851851.84}};
    TestAppDir dir;
    QString error;
    QVERIFY2(
        PrintForm(PrintForm::Dispatch, "9", "01.01.2027", lines, sampleClient()).save(dir.filePath("f.xlsx"), &error),
        qPrintable(error));
    const QJsonObject book = readWorkbook(dir.filePath("f.xlsx")); // openpyxl cannot open "2,5"
    QVERIFY(!book.isEmpty());
    CHECK_CELL(book, "D14", 2.5, moneyStyle);
    CHECK_CELL(book, "E14", 25.99, moneyStyle);
    CHECK_CELL(book, "F14", 64.98, moneyStyle);
    CHECK_CELL(book, "D15", 1.5, moneyStyle);
    CHECK_CELL(book, "F15", 1851851.84, moneyStyle);
    // Two lines end at row 15, so the total is at F17 and the summary at C19.
    CHECK_CELL(book, "F17", 1851916.82, totalStyle);
    QCOMPARE(textOf(book, "C19"), QStringLiteral("Всего наименований 2, на сумму 1851916.82 руб."));
    // The column width and the page margin are numbers written to the file too, so they are
    // checked under the same locale.
    const double width = book.value("columns").toObject().value("C").toObject().value("width").toDouble();
    QVERIFY2(width > 80 && width < 81, qPrintable(QString::number(width)));
    const double margin = book.value("page").toObject().value("margins").toObject().value("left").toDouble();
    QVERIFY2(qAbs(margin * 2.54 - 1) < 0.01, qPrintable(QString::number(margin)));
    // The program's own locale is left as it was.
    QCOMPARE(QString::fromLatin1(std::localeconv()->decimal_point), decimalPoint);
}

// A line whose sum is no finite number stops the form with its name; no file is written.
void TestPrintForm::nonFiniteLineRefused()
{
    QVector<orders::Line> lines = sampleLines(3);
    // The second line, numbered 2 in the message below, gets an infinite sum.
    lines[1].summa = std::numeric_limits<double>::infinity();
    TestAppDir dir;
    QString error;
    QVERIFY(!PrintForm(PrintForm::Dispatch, "1", "01.01.2027", lines, sampleClient())
                 .save(dir.filePath("tmp/f.xlsx"), &error));
    // The message gives the 1-based line number, its code and name, then the field at fault.
    QVERIFY2(error.contains(QStringLiteral("Строка 2 (код К-2, Товар «2» длинное имя): сумма")), qPrintable(error));
    QVERIFY(!QFileInfo::exists(dir.filePath("tmp/f.xlsx")));

    // Under the form, the workbook itself takes no number a spreadsheet cannot read.
    XlsxDocument xlsx;
    // The write itself is refused, and the refusal is remembered so that saveAs fails later with
    // its reason.
    QVERIFY(!xlsx.write(1, 1, std::numeric_limits<double>::quiet_NaN()));
    QVERIFY(!xlsx.saveAs(dir.filePath("nan.xlsx"), &error));
    QVERIFY2(error.contains(QStringLiteral("не число")), qPrintable(error));
}

void TestPrintForm::summaryTotal_data()
{
    // Each sum becomes one line with quantity 1 and price equal to the sum.
    QTest::addColumn<QVector<double>>("sums");
    QTest::addColumn<QString>("summary");
    QTest::newRow("no lines") << QVector<double>{} << "Всего наименований 0, на сумму 0.00 руб.";
    QTest::newRow("whole") << QVector<double>{100} << "Всего наименований 1, на сумму 100.00 руб.";
    QTest::newRow("one decimal") << QVector<double>{1234.5} << "Всего наименований 1, на сумму 1234.50 руб.";
    // Six significant digits would print 1.23457e+06 here.
    QTest::newRow("millions") << QVector<double>{1234567.89} << "Всего наименований 1, на сумму 1234567.89 руб.";
    // 0.1 + 0.2 is 0.30000000000000004 as a double; two fixed decimals print it as 0.30.
    QTest::newRow("binary fractions") << QVector<double>{0.1, 0.2} << "Всего наименований 2, на сумму 0.30 руб.";
}

void TestPrintForm::summaryTotal()
{
    QFETCH(QVector<double>, sums);
    QFETCH(QString, summary);
    QVector<orders::Line> lines;
    for (double sum : sums)
        lines.append({1, "1", "x", 1, sum, sum});
    // An empty client is enough here, since only the summary text is compared unless the form is
    // also saved.
    const PrintForm form(PrintForm::Editor, "1", "01.01.2027", lines, PartnerInfo());
    QCOMPARE(form.summary(), summary);
    // Only the "millions" row is saved: Editor with one line at row 14 puts the total two rows
    // below it in the sum column E, and the summary at B18.
    if (sums.size() == 1 && sums.first() > 1e6) {
        TestAppDir dir;
        QVERIFY(form.save(dir.filePath("tmp/zakaz.xlsx")));
        const QJsonObject book = readWorkbook(dir.filePath("tmp/zakaz.xlsx"));
        CHECK_CELL(book, "E16", sums.first(), totalStyle);
        QCOMPARE(textOf(book, "B18"), summary);
    }
}

void TestPrintForm::directoryCreatedAndFailureReported()
{
    TestAppDir dir;
    const PrintForm form(PrintForm::Editor, "1", "01.01.2027", sampleLines(2), sampleClient());

    // "tmp" is made when missing.
    QVERIFY(!QFileInfo::exists(dir.filePath("tmp")));
    QString error;
    QVERIFY2(form.save(dir.filePath("tmp/zakaz.xlsx"), &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    // The first file's bytes are kept to show that the failed save further down leaves them
    // untouched.
    const QByteArray first = [&] {
        QFile f(dir.filePath("tmp/zakaz.xlsx"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // An XLSX file is a ZIP archive, which starts with "PK".
    QVERIFY(first.startsWith("PK"));

    // A plain file where the folder should be: no save, a reason, nothing made.
    QFile blocker(dir.filePath("blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!form.save(dir.filePath("blocked/zakaz.xlsx"), &error));
    QVERIFY2(error.startsWith("Не удалось создать папку"), qPrintable(error));

    // A save that fails while writing leaves the earlier file as it was, and no partial file behind.
    QVector<orders::Line> tooLong = sampleLines(1);
    // A 40000-character name makes this save fail while writing, after the folder already exists.
    tooLong[0].descr = QString(40000, QLatin1Char('x'));
    error.clear();
    QVERIFY(!PrintForm(PrintForm::Editor, "2", "02.01.2027", tooLong, sampleClient())
                 .save(dir.filePath("tmp/zakaz.xlsx"), &error));
    QVERIFY2(error.startsWith("Не удалось сохранить файл"), qPrintable(error));
    QFile again(dir.filePath("tmp/zakaz.xlsx"));
    QVERIFY(again.open(QIODevice::ReadOnly));
    // Byte for byte the earlier file, and the listing shows no temporary file left in "tmp".
    QCOMPARE(again.readAll(), first);
    QCOMPARE(QDir(dir.filePath("tmp")).entryList(QDir::Files), QStringList{"zakaz.xlsx"});

    // Printing again replaces the file.
    QVERIFY(PrintForm(PrintForm::Editor, "3", "03.01.2027", {}, sampleClient()).save(dir.filePath("tmp/zakaz.xlsx")));
    QCOMPARE(textOf(readWorkbook(dir.filePath("tmp/zakaz.xlsx")), "A1"),
             QStringLiteral("Заказ клиента № 3 от 03.01.2027г."));
}

// Each write keeps the settings its format had at that moment; equal states share one format.
void TestPrintForm::formatStateKeptPerWrite()
{
    XlsxDocument xlsx;
    XlsxFormat format;
    format.setFontBold(true);
    format.setHorizontalAlignment(XlsxFormat::HAlign::Right);
    // Four writes use the states bold+right, plain+right, plain+left+"0.000", then bold+right
    // again; the last equals the first, so only 3 formats are made.
    xlsx.write(1, 1, QStringLiteral("bold right"), format);
    format.setFontBold(false);
    xlsx.write(2, 1, QStringLiteral("plain right"), format);
    format.setHorizontalAlignment(XlsxFormat::HAlign::Left);
    format.setNumberFormat(QStringLiteral("0.000"));
    xlsx.write(3, 1, 2.5, format);
    format.setFontBold(true);
    format.setHorizontalAlignment(XlsxFormat::HAlign::Right);
    format.setNumberFormat(QString());
    xlsx.write(4, 1, QStringLiteral("bold right again"), format);
    QCOMPARE(xlsx.formatCount(), 3);
    // Row 0 is off the sheet and a single cell is no merge range; both calls fail, and the
    // document keeps the errors.
    QVERIFY(!xlsx.write(0, 1, QStringLiteral("outside")));
    QVERIFY(!xlsx.mergeCells(QStringLiteral("B2")));

    TestAppDir dir;
    QString error;
    QVERIFY(!xlsx.saveAs(dir.filePath("bad.xlsx"), &error)); // the bad write and merge are reported at saving
    QVERIFY2(error.contains("вне листа"), qPrintable(error));

    XlsxDocument good;
    // A fresh format: A1 sets only bold and so reads back in the default Calibri, while B1 names
    // Arial and must not inherit A1's bold.
    format = XlsxFormat();
    format.setFontBold(true);
    good.write(1, 1, QStringLiteral("bold"), format);
    format.setFontBold(false);
    format.setFontName(QStringLiteral("Arial"));
    good.write(1, 2, QStringLiteral("plain"), format);
    QVERIFY2(good.saveAs(dir.filePath("good.xlsx"), &error), qPrintable(error));
    const QJsonObject book = readWorkbook(dir.filePath("good.xlsx"));
    QCOMPARE(cellOf(book, "A1").value("font").toObject().value("bold").toBool(), true);
    QCOMPARE(cellOf(book, "A1").value("font").toObject().value("name").toString(), QStringLiteral("Calibri"));
    QCOMPARE(cellOf(book, "B1").value("font").toObject().value("bold").toBool(), false);
    QCOMPARE(cellOf(book, "B1").value("font").toObject().value("name").toString(), QStringLiteral("Arial"));
}

// The stored lines come back, and are printed, in the order they were entered, whatever
// order the index on (parentid, summa) would give them in.
void TestPrintForm::linesInEntryOrder()
{
    TestAppDir dir;
    const QString path = dir.filePath("dbuser.sqlite");
    QVERIFY(fixtures::writeOrders(path, {{5, "2026-12-07", 0}, {6, "2026-12-07", 0}},
                                  {{1, 5, "A-1", "Гвоздь", 1, 25, 25},
                                   {2, 6, "B-2", "Чужой", 1, 1, 1},
                                   {3, 5, "C-3", "Шуруп", 1.5, 3, 4.5},
                                   {4, 5, "D-4", "Станок", 1, 1234567.89, 1234567.89}}));
    fixtures::ScopedConnection connection(path);
    QVector<orders::Line> lines;
    QString error;
    QVERIFY2(orders::readLines(connection.db(), 5, &lines, &error), qPrintable(error));
    QStringList codes;
    for (const orders::Line &line : lines)
        codes << line.itemid;
    QCOMPARE(codes, (QStringList{"A-1", "C-3", "D-4"}));
    QCOMPARE(lines.at(1).id, 3);
    QCOMPARE(lines.at(1).descr, QStringLiteral("Шуруп"));
    QCOMPARE(lines.at(1).quantity, 1.5);
    QCOMPARE(lines.at(1).price, 3.0);
    QCOMPARE(lines.at(1).summa, 4.5);
    // Lines read from the database carry the stored flag.
    QVERIFY(lines.at(1).stored);

    QVERIFY(PrintForm(PrintForm::Dispatch, "5", "07.12.2026", lines, sampleClient()).save(dir.filePath("p.xlsx")));
    const QJsonObject book = readWorkbook(dir.filePath("p.xlsx"));
    // Dispatch puts the codes in A14 to A16 in the order readLines returned them.
    QCOMPARE((QStringList{textOf(book, "A14"), textOf(book, "A15"), textOf(book, "A16")}), codes);

    // An order without lines reads as none; a file without the table gives a reason.
    QVERIFY(orders::readLines(connection.db(), 7, &lines, &error));
    QVERIFY(lines.isEmpty());
    // Dropping the lines table makes the next read fail, and its message names the order number.
    QSqlQuery(connection.db()).exec("DROP TABLE orders_t");
    QVERIFY(!orders::readLines(connection.db(), 5, &lines, &error));
    QVERIFY2(error.startsWith("Не удалось прочитать строки заказа №5"), qPrintable(error));
}

// Runs the tests without a GUI application object; the moc include is needed because TestPrintForm
// is declared with Q_OBJECT in this .cpp.
QTEST_GUILESS_MAIN(TestPrintForm)
#include "tst_printform.moc"
