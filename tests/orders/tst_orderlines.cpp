// Order lines from elsewhere: products found by code, a stored order repeated at
// today's catalogue, lines loaded from CSV and XLSX files, the stock check.

#include "catalogue/productindexregistry.h"
#include "orders/lineimport.h"
#include "orders/productlookup.h"
#include "orders/repeatorder.h"
#include "orders/tablefile.h"
#include "orders/xlsxplainsheet.h"

#include "support/fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <xlsxwriter.h>

using fixtures::folder;
using fixtures::product;

namespace
{

// The catalogue of these tests: ids as text and as integers, a folder sharing a
// product's code, a quote in a code, stock on every product but one.
QVector<fixtures::Item> catalogueItems()
{
    QVector<fixtures::Item> items =
        fixtures::smallCatalogue(); // 1001 Болт М6 12.5/100, 1002 Болт М8 15/50, 2001 Молоток 450/7, 3001
    // A duplicate row for id 1002 (price 999, no stock) follows the smallCatalogue row for 1002,
    // and the lookups below expect the earlier "Болт М8" row. 4001 is built from an integer rather
    // than text, so lookups must match ids of either storage type.
    items << product(4001, QStringLiteral("20"), QStringLiteral("Отвёртка"), 99.9, 3)     // integer id
          << folder(QStringLiteral("5001"), QStringLiteral("0"), QStringLiteral("Папка")) // a folder is no product
          << product(QStringLiteral("O'1"), QStringLiteral("20"), QStringLiteral("Кавычка"), 1, 1)
          << product(QStringLiteral("1002"), QStringLiteral("20"), QStringLiteral("Дубль"), 999, 0);
    // 6001's stock is replaced by a null QVariant. findByCode then prints an empty stock field for
    // it, and stockLevels expects a null value back.
    fixtures::Item noStock = product(QStringLiteral("6001"), QStringLiteral("20"), QStringLiteral("Под заказ"), 5, 0);
    noStock.avail = QVariant();
    items << noStock;
    return items;
}

// Holds one catalogue database per test in its own temporary directory. The member order matters:
// m_dir is declared first, so it exists before m_path is computed from it. Members are destroyed
// in reverse order, so the connection closes before the directory and its files are removed.
class Catalogue
{
public:
    // write() runs inside the initializer list so the file is already filled when m_connection
    // opens it.
    Catalogue() : m_path(write(m_dir.filePath(QStringLiteral("db.sqlite")))), m_connection(m_path) {}
    QSqlDatabase db() const { return m_connection.db(); }
    // Other database and CSV files go into this directory, so they are removed together with the
    // catalogue.
    QString dir() const { return m_dir.path(); }

private:
    // Returns the path it was given so the call can sit in the initializer of m_path.
    static QString write(const QString &path)
    {
        fixtures::writeCatalogue(path, catalogueItems());
        return path;
    }

    QTemporaryDir m_dir;
    QString m_path;
    // Opened on m_path in the constructor; it must stay declared after m_path, which it reads.
    fixtures::ScopedConnection m_connection;
};

// "code:name:quantity:price" per line.
QStringList describe(const QVector<orders::ProductQuantity> &lines)
{
    // Two-string arg() fills %1 and %2 in one pass, so a name containing "%3" is not substituted
    // again. arg(double) prints six significant digits, so 1000000000 appears as "1e+09" and 12.5
    // as "12.5".
    QStringList texts;
    for (const orders::ProductQuantity &line : lines)
        texts << QStringLiteral("%1:%2:%3:%4")
                     .arg(line.product.id, line.product.name)
                     .arg(line.quantity)
                     .arg(line.product.price);
    return texts;
}

QStringList rowTexts(const orders::TableFile &table)
{
    // Produces e.g. "4|2001|2": the record number the reader assigned, then the cells. A cell
    // holding a line break keeps it inside the text.
    QStringList texts;
    for (const orders::TableRow &row : table.rows)
        texts << QString::number(row.number) + QLatin1Char('|') + row.cells.join(QLatin1Char('|'));
    return texts;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // Fails when the file cannot be opened or fewer bytes than given were written; QFile closes
    // the file on destruction.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray cp1251(const QString &text)
{
    // Produces Windows-1251 bytes so the import tests can feed a file that is not UTF-8.
    return QTextCodec::codecForName("Windows-1251")->fromUnicode(text);
}

// A workbook written by libxlsxwriter: rows of cells, a cell that reads as a number
// written as a number, "a|b" as rich text with b in bold. In constant-memory mode the
// strings are inline, not shared.
bool writeXlsx(const QString &path, const QVector<QStringList> &rows, bool constantMemory = false)
{
    // Zero-initialised so every option left unset keeps its library default; only constant_memory
    // is chosen here.
    lxw_workbook_options options = {};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *workbook = workbook_new_opt(path.toUtf8().constData(), &options);
    if (!workbook)
        return false;
    // The sheet name is passed as UTF-8 bytes from the literal.
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Заказ");
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const QString &value = rows.at(r).at(c);
            bool isNumber = false;
            const double number = value.toDouble(&isNumber);
            // An empty value writes no cell at all, so the row {} in importXlsx becomes a row with
            // no cells.
            if (value.isEmpty())
                continue;
            // "O'|1" splits into "O'" and "1". They are stored as a rich string with the second
            // run bold, and the reader must join them back into "O'1".
            const QStringList pieces = value.split(QLatin1Char('|'));
            if (isNumber) {
                worksheet_write_number(sheet, r, c, number, nullptr);
            } else if (pieces.size() == 2) {
                const QByteArray plain = pieces.at(0).toUtf8();
                const QByteArray strong = pieces.at(1).toUtf8();
                // The tuple's string field is non-const, hence the const_cast. plain and strong
                // live until this branch ends, which covers the write call.
                lxw_rich_string_tuple first = {nullptr, const_cast<char *>(plain.constData())};
                lxw_rich_string_tuple second = {bold, const_cast<char *>(strong.constData())};
                // The run list ends with a null pointer.
                lxw_rich_string_tuple *rich[] = {&first, &second, nullptr};
                worksheet_write_rich_string(sheet, r, c, rich, nullptr);
            } else
                worksheet_write_string(sheet, r, c, value.toUtf8().constData(), nullptr);
        }
    }
    // The file is only written on close, so a failed close means no usable workbook.
    return workbook_close(workbook) == LXW_NO_ERROR;
}

// Builds the product index of the catalogue db reads and waits for it; false when it is not
// ready for the file as it is.
bool indexCatalogue(const QSqlDatabase &db)
{
    // The registry keys indexes by database file name, so each Catalogue's own temporary file gets
    // its own index.
    auto &indexes = catalogue::ProductIndexRegistry::instance();
    indexes.prepare(db.databaseName());
    // Both a finished wait and an index for this exact file are required. A test that goes on
    // without them would compare the SQL path with itself.
    return indexes.waitForIdle() && catalogue::ProductIndexRegistry::readyIndex(db.databaseName()) != nullptr;
}

} // namespace

// The slots fall into four groups: single and bulk catalogue lookups with the stock check,
// repeating a stored order, importing CSV and XLSX files, and workbooks or files built to exceed
// the import's limits. Each slot named with _data supplies the rows for the slot of the same name.
class tst_orderlines : public QObject
{
    Q_OBJECT

private slots:
    void findByCode_data();
    void findByCode();
    void manyCodesInOneLookup();
    void stockCheck_data();
    void stockCheck();
    void stockLevels();

    // Orders are written into a separate SQLite file next to the catalogue.
    void repeatSentOrder();
    void repeatWithoutLinesOrTables();

    // These read through orders::readCsv, readTableFile and importLinesFromFile, all with files
    // created at run time.
    void csvRows_data();
    void csvRows();
    void importCsv_data();
    void importCsv();
    void importLimits_data();
    void importLimits();
    void importXlsx_data();
    void importXlsx();
    void xlsxFromOpenpyxl();
    void unreadableFiles_data();
    void unreadableFiles();
    void summaryText();
    void demoSamples();

    // These build archives by running Python, so ZAKAZ_PYTHON must name an interpreter.
    void hostileWorkbooks_data();
    void hostileWorkbooks();
    void farColumnsNotKept();
    void sheetMarkup_data();
    void sheetMarkup();
    void csvFileReadInPieces();
    void boundedMessages();
    void tooManyCodes();
    void cancelledRead();
};

void tst_orderlines::findByCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected"); // "name:price:avail", empty when not found

    QTest::newRow("text id") << "1001"
                             << "Болт М6:12.5:100";
    // Blanks around the code are dropped before the lookup, and the found id is compared with the
    // trimmed code.
    QTest::newRow("blanks around") << "  2001\t"
                                   << "Молоток:450:7";
    QTest::newRow("integer id") << "4001"
                                << "Отвёртка:99.9:3";
    // Only the first of the two 1002 rows is returned, never the 999-priced duplicate.
    QTest::newRow("first of a duplicate id") << "1002"
                                             << "Болт М8:15:50";
    QTest::newRow("quote in the code") << "O'1"
                                       << "Кавычка:1:1";
    QTest::newRow("unknown stock") << "6001"
                                   << "Под заказ:5:";
    QTest::newRow("a folder's id") << "5001"
                                   << "";
    QTest::newRow("unknown") << "9999"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
    // The whole text must be treated as one code value, so it finds nothing rather than every row.
    QTest::newRow("statement text") << "1001' OR '1'='1"
                                    << "";
    // Matching is by text, not by numeric value, so "1001.0" does not find 1001.
    QTest::newRow("a number's other spelling") << "1001.0"
                                               << "";
}

void tst_orderlines::findByCode()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);
    Catalogue catalogue;
    // The statement before the product index is ready, the index once it is: the same answers,
    // the stock of the same type (a null one too).
    QStringList stockTypes;
    // The same lookup runs first through the plain database query and then through the built
    // product index. Both must give identical answers.
    for (const bool indexed : {false, true}) {
        if (indexed)
            QVERIFY(indexCatalogue(catalogue.db()));
        orders::CatalogueProduct found;
        // Preset to a non-empty text: the check below then proves findProduct clears the error on
        // success and on "not found" alike. Not finding a code is no error.
        QString error = QStringLiteral("untouched");
        const bool ok = orders::findProduct(catalogue.db(), code, &found, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Found exactly when the expected text is non-empty, e.g. false for the folder 5001 and
        // for the empty code.
        QCOMPARE(ok, !expected.isEmpty());
        if (ok) {
            QCOMPARE(found.id, code.trimmed());
            // For 6001 the stock is null and prints as nothing, giving "Под заказ:5:".
            QCOMPARE(QStringLiteral("%1:%2:%3").arg(found.name).arg(found.price).arg(found.avail.toString()), expected);
        }
        // Records the QVariant type name and null flag on both passes, including failed lookups,
        // so the comparison below covers them.
        stockTypes
            << QStringLiteral("%1 %2").arg(QString::fromLatin1(found.avail.typeName())).arg(found.avail.isNull());
    }
    // The index must return stock with the same QVariant type and nullness as the query, not just
    // an equal value.
    QCOMPARE(stockTypes.at(1), stockTypes.at(0));
}

void tst_orderlines::manyCodesInOneLookup()
{
    Catalogue catalogue;
    QStringList codes;
    // 5000 codes from 100000 to 104999, none of which is in the catalogue, make one large request.
    for (int i = 0; i < 5000; ++i)
        codes << QString::number(100000 + i);
    // 1001 appears twice and " 1002 " carries blanks, while 5001 is a folder. So the 5005 codes
    // give exactly three products: 4001, 1001 and 1002.
    codes << QStringLiteral("4001") << QStringLiteral("1001") << QStringLiteral("1001") << QStringLiteral(" 1002 ")
          << QStringLiteral("5001");
    for (const bool indexed : {false, true}) {
        if (indexed)
            QVERIFY(indexCatalogue(catalogue.db()));
        const orders::ProductLookup lookup = orders::findProducts(catalogue.db(), codes);
        QVERIFY(lookup.ok);
        QCOMPARE(lookup.products.size(), 3);
        QCOMPARE(lookup.products.value(QStringLiteral("4001")).name, QStringLiteral("Отвёртка"));
        // The key is the trimmed code "1002", and the value is the first catalogue row for it.
        QCOMPARE(lookup.products.value(QStringLiteral("1002")).name, QStringLiteral("Болт М8")); // the first row
    }

    // A catalogue file without table items: a failure, not "nothing found".
    QTemporaryDir dir;
    // A fresh, empty SQLite file has none of the catalogue tables.
    fixtures::ScopedConnection empty(dir.filePath(QStringLiteral("empty.sqlite")));
    const orders::ProductLookup failed = orders::findProducts(empty.db(), {QStringLiteral("1001")});
    QVERIFY(!failed.ok);
    QVERIFY(!failed.errorText.isEmpty());
}

void tst_orderlines::stockCheck_data()
{
    QTest::addColumn<double>("quantity");
    QTest::addColumn<QVariant>("avail");
    QTest::addColumn<bool>("exceeds");

    QTest::newRow("below") << 3.0 << QVariant(7.0) << false;
    QTest::newRow("all of it") << 7.0 << QVariant(7.0) << false;
    QTest::newRow("a tenth more") << 7.1 << QVariant(7.0) << true;
    // 0.1 + 0.2 is 0.30000000000000004 in doubles, slightly above 0.3. The check must still call
    // it no excess, so it tolerates rounding.
    QTest::newRow("sum of tenths equal") << 0.1 + 0.2 << QVariant(0.3) << false;
    QTest::newRow("none in stock") << 1.0 << QVariant(0.0) << true;
    // Only a quantity above the stock exceeds it; zero of zero does not.
    QTest::newRow("zero of none") << 0.0 << QVariant(0.0) << false;
    // Unknown stock never blocks, even for 1000.
    QTest::newRow("stock unknown") << 1000.0 << QVariant() << false;
    // Numeric text is converted: 8 > 7.
    QTest::newRow("stock as text") << 8.0 << QVariant(QStringLiteral("7")) << true;
    // Text that is no number counts as unknown stock, so nothing exceeds it.
    QTest::newRow("stock no number") << 8.0 << QVariant(QStringLiteral("много")) << false;
}

void tst_orderlines::stockCheck()
{
    QFETCH(double, quantity);
    QFETCH(QVariant, avail);
    QFETCH(bool, exceeds);
    QCOMPARE(orders::exceedsStock(quantity, avail), exceeds);
}

void tst_orderlines::stockLevels()
{
    Catalogue catalogue;
    orders::StockLevels stock(catalogue.db());
    // " 4001" is trimmed on load, so avail("4001") below finds it. 9999 is loaded as absent.
    stock.load({QStringLiteral("1001"), QStringLiteral(" 4001"), QStringLiteral("9999")});
    QCOMPARE(stock.avail(QStringLiteral("1001")).toDouble(), 100.0);
    QCOMPARE(stock.avail(QStringLiteral("4001")).toDouble(), 3.0);
    QVERIFY(stock.avail(QStringLiteral("9999")).isNull());
    QVERIFY(stock.avail(QStringLiteral("6001")).isNull()); // no stock given
    // 2001 was not in the loaded list, so exceeds() fetches its stock (7) on first use: 8 exceeds
    // it and 7 does not.
    QVERIFY(stock.exceeds(QStringLiteral("2001"), 8));     // looked up when first asked
    QVERIFY(!stock.exceeds(QStringLiteral("2001"), 7));
    // An absent product never exceeds, however large the quantity.
    QVERIFY(!stock.exceeds(QStringLiteral("9999"), 1e9));

    // What a lookup brought is kept: the catalogue is not asked again.
    orders::CatalogueProduct remembered;
    remembered.id = QStringLiteral("1002");
    remembered.avail = 1.0;
    stock.remember(remembered);
    // The catalogue holds 50 for 1002's first row, but the remembered value of 1 is used, so 2
    // exceeds it.
    QVERIFY(stock.exceeds(QStringLiteral("1002"), 2));
}

void tst_orderlines::repeatSentOrder()
{
    Catalogue catalogue;
    // Placed in the catalogue's temporary directory so it is removed along with it.
    const QString ordersPath = QDir(catalogue.dir()).filePath(QStringLiteral("dbuser.sqlite"));
    // Order 7 was sent long ago: Болт М6 at an old price, a product since dropped,
    // Молоток at today's price, the integer-id product; order 8 must not leak in.
    QVERIFY(fixtures::writeOrders(ordersPath,
                                  {{7, QStringLiteral("2025-01-15"), 1}, {8, QStringLiteral("2025-02-01"), 0}},
                                  {{31, 7, QStringLiteral("1001"), QStringLiteral("Болт М6 старый"), 10, 9.5, 95},
                                   {30, 8, QStringLiteral("2001"), QStringLiteral("Молоток"), 1, 450, 450},
                                   {32, 7, QStringLiteral("7777"), QStringLiteral("Снятый товар"), 2, 50, 100},
                                   {33, 7, QStringLiteral("2001"), QStringLiteral("Молоток"), 2.5, 450, 1125},
                                   {34, 7, QStringLiteral("4001"), QStringLiteral("Отвёртка"), 1, 99.9, 99.9}}));
    fixtures::ScopedConnection ordersDb(ordersPath);

    const orders::RepeatedOrder repeated = orders::repeatOrder(ordersDb.db(), catalogue.db(), 7);
    QVERIFY2(repeated.ok, qPrintable(repeated.errorText));
    // Quantities come from the stored order (10, 2.5, 1), names and prices from today's catalogue.
    // So 1001 gets "Болт М6" at 12.5, not the stored "Болт М6 старый" at 9.5.
    QCOMPARE(describe(repeated.lines),
             (QStringList{QStringLiteral("1001:Болт М6:10:12.5"), QStringLiteral("2001:Молоток:2.5:450"),
                          QStringLiteral("4001:Отвёртка:1:99.9")}));
    QCOMPARE(repeated.missing.size(), 1);
    // Each missing product is named with its stored name and code.
    QCOMPARE(orders::missingProductsText(repeated.missing), QStringLiteral("Нет в каталоге: Снятый товар (код 7777)"));
    QVERIFY(orders::missingProductsText({}).isEmpty());

    // The stored order is only read.
    QCOMPARE(fixtures::queryColumn(ordersPath, QStringLiteral("SELECT COUNT(*) FROM orders_t")).value(0).toInt(), 5);
    QCOMPARE(fixtures::queryColumn(ordersPath, QStringLiteral("SELECT price FROM orders_t WHERE id = 31"))
                 .value(0)
                 .toDouble(),
             9.5);
}

void tst_orderlines::repeatWithoutLinesOrTables()
{
    Catalogue catalogue;
    const QString ordersPath = QDir(catalogue.dir()).filePath(QStringLiteral("dbuser.sqlite"));
    QVERIFY(fixtures::writeOrders(ordersPath, {{1, QStringLiteral("2025-01-15"), 0}}, {}));
    {
        fixtures::ScopedConnection ordersDb(ordersPath);
        const orders::RepeatedOrder repeated = orders::repeatOrder(ordersDb.db(), catalogue.db(), 1);
        // An order with no lines is a success with nothing to add, not an error.
        QVERIFY(repeated.ok);
        QVERIFY(repeated.lines.isEmpty());
        QVERIFY(repeated.missing.isEmpty());
    }
    fixtures::ScopedConnection bare(QDir(catalogue.dir()).filePath(QStringLiteral("bare.sqlite")));
    // A database without the order tables makes reading the lines fail, and the message starts
    // with a fixed prefix.
    const orders::RepeatedOrder failed = orders::repeatOrder(bare.db(), catalogue.db(), 1);
    QVERIFY(!failed.ok);
    QVERIFY(failed.errorText.startsWith(QStringLiteral("Не удалось прочитать строки заказа")));
}

void tst_orderlines::csvRows_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("rows"); // "number|cell|cell"

    QTest::newRow("semicolons, UTF-8") << QByteArray("Код;Количество\n1001;2,5\n")
                                       << QStringList{"1|Код|Количество", "2|1001|2,5"};
    // The byte-order mark is dropped from the first cell, and CRLF ends a record just like LF.
    QTest::newRow("UTF-8 with a byte-order mark, CRLF") << QByteArray("\xEF\xBB\xBF"
                                                                      "Код;Кол\r\n1001;2\r\n")
                                                        << QStringList{"1|Код|Кол", "2|1001|2"};
    QTest::newRow("Windows-1251") << cp1251(QStringLiteral("Код;Количество\n1001;3\n"))
                                  << QStringList{"1|Код|Количество", "2|1001|3"};
    // With commas as separators, a quoted "2,5" stays one cell.
    QTest::newRow("commas, a quoted decimal comma")
        << QByteArray("1001,\"2,5\"\n2001,1\n") << QStringList{"1|1001|2,5", "2|2001|1"};
    // The comma inside quotes does not count, so the semicolon is chosen as the separator.
    QTest::newRow("semicolon found past a quoted comma") << QByteArray("\"a,b\";1\n") << QStringList{"1|a,b|1"};
    QTest::newRow("tabs") << QByteArray("1001\t4\n") << QStringList{"1|1001|4"};
    // A doubled quote inside quotes becomes one, and a quoted line break stays in the cell. The
    // second record is numbered 2, though it starts on the third physical line.
    QTest::newRow("quotes doubled, a line break inside, numbering by record")
        << QByteArray("\"Say \"\"hi\"\"\";\"two\nlines\"\n1001;1")
        << QStringList{"1|Say \"hi\"|two\nlines", "2|1001|1"};
    // The empty line and the line of bare separators are skipped, but they still count, so 2001 is
    // record 4.
    QTest::newRow("blank rows skipped, numbers kept")
        << QByteArray("1001;1\n\n;;\n2001;2\n") << QStringList{"1|1001|1", "4|2001|2"};
    // A lone CR ends a record as well.
    QTest::newRow("old Mac line ends") << QByteArray("1001;1\r2001;2") << QStringList{"1|1001|1", "2|2001|2"};
    QTest::newRow("UTF-16 with its mark")
        << QTextCodec::codecForName("UTF-16LE")->fromUnicode(QStringLiteral("\uFEFFКод\tКол\n1001\t2\n"))
        << QStringList{"1|Код|Кол", "2|1001|2"};
    // Empty input is a successful read with no rows.
    QTest::newRow("empty") << QByteArray() << QStringList{};
}

void tst_orderlines::csvRows()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, rows);
    // Parses the bytes directly, without a file.
    const orders::TableFile table = orders::readCsv(content);
    QVERIFY(table.ok);
    QCOMPARE(rowTexts(table), rows);
}

void tst_orderlines::importCsv_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("unknown");
    QTest::addColumn<QVector<int>>("badRows");

    // The header row is recognised and dropped, and "2,5" becomes 2.5.
    QTest::newRow("header, UTF-8, semicolons")
        << QByteArray("Код;Количество\n1001;2,5\n2001;1\n")
        << QStringList{"1001:Болт М6:2.5:12.5", "2001:Молоток:1:450"} << QStringList{} << QVector<int>{};
    QTest::newRow("Windows-1251, commas, no header")
        << cp1251(QStringLiteral("1001,\"2,5\"\n4001,3\n"))
        << QStringList{"1001:Болт М6:2.5:12.5", "4001:Отвёртка:3:99.9"} << QStringList{} << QVector<int>{};
    // Columns are found by header names in any order. "Артикул" gives the code and "Кол-во" the
    // quantity, and the name column is ignored.
    QTest::newRow("header columns in another order, a name column between")
        << QByteArray("Наименование;Кол-во;Артикул\nМолоток;2;2001\n") << QStringList{"2001:Молоток:2:450"}
        << QStringList{} << QVector<int>{};
    // A header whose names are not recognised is still not taken as a product row, so no unknown
    // code appears.
    QTest::newRow("unnamed header skipped") << QByteArray("Товар;Сколько\n1001;1\n")
                                            << QStringList{"1001:Болт М6:1:12.5"} << QStringList{} << QVector<int>{};
    // Unknown codes are listed once each, in first-seen order: 9999, then 8888. 9999's second row
    // adds nothing.
    QTest::newRow("unknown codes, each once")
        << QByteArray("1001;1\n9999;1\nO'1;2\n8888;3\n9999;5\n")
        << QStringList{"1001:Болт М6:1:12.5", "O'1:Кавычка:2:1"} << QStringList{"9999", "8888"} << QVector<int>{};
    // Row 1 is the header. Rows 2 (text), 3 (zero), 4 (negative) and 6 (1e999, beyond double
    // range) are rejected. Their codes are neither added nor reported as unknown, and only 1002 on
    // row 5 is imported.
    QTest::newRow("quantities that are no number, zero or negative")
        << QByteArray("Код;Количество\n1001;много\n2001;0\n4001;-1\n1002;2\n6001;1e999\n")
        << QStringList{"1002:Болт М8:2:15"} << QStringList{} << QVector<int>{2, 3, 4, 6};
    // Space-grouped "1 200,5" reads as 1200.5, and a blank before "3.5" is ignored.
    QTest::newRow("thousands and a decimal point")
        << QByteArray("1001;1 200,5\n2001;\xC2\xA0"
                      "3.5\n")
        << QStringList{"1001:Болт М6:1200.5:12.5", "2001:Молоток:3.5:450"} << QStringList{} << QVector<int>{};
    // An empty quantity cell and a missing quantity column both mean 1.
    QTest::newRow("empty quantity is one, a code alone is one")
        << QByteArray("1001;\n2001\n") << QStringList{"1001:Болт М6:1:12.5", "2001:Молоток:1:450"} << QStringList{}
        << QVector<int>{};
    // A repeated code is merged into its first line: 1 + 2.5 = 3.5, and 1001 stays ahead of 2001.
    QTest::newRow("a code twice: one line, quantities added")
        << QByteArray("1001;1\n2001;1\n1001;2,5\n") << QStringList{"1001:Болт М6:3.5:12.5", "2001:Молоток:1:450"}
        << QStringList{} << QVector<int>{};
    // A folder's id is reported as an unknown code. A row with an empty code is ignored and not
    // counted as a bad quantity.
    QTest::newRow("a folder's id, a total row without code")
        << QByteArray("5001;1\n;Итого;5\n") << QStringList{} << QStringList{"5001"} << QVector<int>{};
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QStringList{} << QVector<int>{};
    QTest::newRow("header only") << QByteArray("Код;Количество\n") << QStringList{} << QStringList{} << QVector<int>{};
}

void tst_orderlines::importCsv()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, unknown);
    QFETCH(QVector<int>, badRows);
    Catalogue catalogue;
    // The .csv name and content go through the same entry point as XLSX files, which picks the
    // reader.
    const QString path = QDir(catalogue.dir()).filePath(QStringLiteral("lines.csv"));
    QVERIFY(writeFile(path, content));
    const orders::LineImport result = orders::importLinesFromFile(catalogue.db(), path);
    QVERIFY2(result.ok, qPrintable(result.errorText));
    QCOMPARE(describe(result.lines), lines);
    QCOMPARE(result.unknownCodes, unknown);
    QCOMPARE(result.badQuantityRows, badRows);
}

void tst_orderlines::importLimits_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QVector<int>>("tooLarge");
    // Each 1e308 is over the limit on its own, so both rows are rejected. Their sum, which would
    // overflow to infinity, is never formed.
    QTest::newRow("1e308 twice: no line, no infinite sum")
        << QByteArray("1001;1e308\n1001;1e308\n") << QStringList{} << QVector<int>{1, 2};
    // Exactly 1,000,000,000 is still accepted and prints as "1e+09".
    QTest::newRow("the limit itself") << QByteArray("1001;1000000000\n") << QStringList{"1001:Болт М6:1e+09:12.5"}
                                      << QVector<int>{};
    // Rows 1 and 3 would add up to 1.2e9, so row 3 is rejected. Row 4 keeps the total at
    // 600000002, and six significant digits still print it as "6e+08".
    QTest::newRow("a code twice, the second row over the limit")
        << QByteArray("1001;600000000\n2001;1\n1001;600000000\n1001;2\n")
        << QStringList{"1001:Болт М6:6e+08:12.5", "2001:Молоток:1:450"} << QVector<int>{3};
}

// A quantity above 1,000,000,000, alone or summed for a code listed twice, is left out and named.
void tst_orderlines::importLimits()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    QFETCH(QVector<int>, tooLarge);
    Catalogue catalogue;
    const QString path = QDir(catalogue.dir()).filePath(QStringLiteral("lines.csv"));
    QVERIFY(writeFile(path, content));
    const orders::LineImport result = orders::importLinesFromFile(catalogue.db(), path);
    QVERIFY2(result.ok, qPrintable(result.errorText));
    // Quantities over the limit are kept apart from malformed ones.
    QVERIFY(result.badQuantityRows.isEmpty());
    QCOMPARE(result.tooLargeRows, tooLarge);
    QCOMPARE(describe(result.lines), lines);
    // The summary text must name the rejected rows when there are any.
    if (!tooLarge.isEmpty())
        QVERIFY2(orders::importSummaryText(result).contains(QStringLiteral("с количеством больше")),
                 qPrintable(orders::importSummaryText(result)));
}

void tst_orderlines::importXlsx_data()
{
    QTest::addColumn<bool>("inlineStrings");
    // libxlsxwriter stores text in the shared-string table by default and inline in
    // constant-memory mode, so both paths of the reader are exercised.
    QTest::newRow("shared strings") << false;
    QTest::newRow("inline strings") << true;
}

void tst_orderlines::importXlsx()
{
    QFETCH(bool, inlineStrings);
    Catalogue catalogue;
    const QString path = QDir(catalogue.dir()).filePath(QStringLiteral("lines.xlsx"));
    // Codes as numbers and as (rich) text, a quantity as text with a decimal comma, a gap row.
    QVERIFY(writeXlsx(path,
                      {{"Код", "Наименование", "Количество"},
                       {"1001", "Болт", "4"},
                       {"O'|1", "", "2,5"},
                       {},
                       {"9999", "Нет такого", "1"},
                       {"2001", "", "штук пять"},
                       {"4001", "", "0.5"}},
                      inlineStrings));
    const orders::LineImport result = orders::importLinesFromFile(catalogue.db(), path);
    QVERIFY2(result.ok, qPrintable(result.errorText));
    QCOMPARE(describe(result.lines),
             (QStringList{"1001:Болт М6:4:12.5", "O'1:Кавычка:2.5:1", "4001:Отвёртка:0.5:99.9"}));
    QCOMPARE(result.unknownCodes, QStringList{"9999"});
    QCOMPARE(result.badQuantityRows, QVector<int>{6});
}

void tst_orderlines::xlsxFromOpenpyxl()
{
    // Another writer: the quantity far right of column Z, a second sheet that must not
    // be read, and the first sheet not stored as sheet1.
    const QByteArray python = qgetenv("ZAKAZ_PYTHON");
    // The test fails rather than skips when the interpreter is not configured.
    QVERIFY2(!python.isEmpty(), "ZAKAZ_PYTHON is not set");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("openpyxl.xlsx"));
    // The "Заказ" sheet is inserted at position 0 after "Прочее" was created, so it comes first in
    // sheet order without being the first-created sheet. Its quantity sits in AB, a two-letter
    // column, and its second code is numeric. The 9999 on the other sheet must not show up as
    // unknown.
    const QString script = QStringLiteral(R"(
import sys
from openpyxl import Workbook
wb = Workbook()
other = wb.active
other.title = "Прочее"
other["A1"] = "9999"; other["B1"] = 100
sheet = wb.create_sheet("Заказ", 0)
sheet["A1"] = "Код"; sheet["AB1"] = "Количество"
sheet["A2"] = "1001"; sheet["AB2"] = 3
sheet["A3"] = 2001; sheet["AB3"] = 1.5
wb.save(sys.argv[1])
)");
    QProcess process;
    // With -c, the script sees path as sys.argv[1].
    process.start(QString::fromLocal8Bit(python), {QStringLiteral("-c"), script, path});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());

    Catalogue catalogue;
    const orders::LineImport result = orders::importLinesFromFile(catalogue.db(), path);
    QVERIFY2(result.ok, qPrintable(result.errorText));
    QCOMPARE(describe(result.lines), (QStringList{"1001:Болт М6:3:12.5", "2001:Молоток:1.5:450"}));
    QVERIFY(result.unknownCodes.isEmpty());
}

void tst_orderlines::unreadableFiles_data()
{
    // A null QByteArray means no file is written. An empty but non-null array would still create
    // one.
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("reasonStart");

    QTest::newRow("missing") << QByteArray() << "Не удалось открыть файл";
    // The length is given explicitly, covering the signature and "rest".
    QTest::newRow("old binary XLS") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12)
                                    << "Файл lines сохранён в старом формате XLS";
    // The literal contains NUL bytes, so its length must be given; otherwise it would stop at the
    // first one.
    QTest::newRow("binary, not text") << QByteArray("SQLite format 3\0\x10\0", 19)
                                      << "Файл lines не является таблицей CSV или XLSX";
    // The first bytes look like a ZIP archive but nothing after them is one.
    QTest::newRow("ZIP header, no archive") << QByteArray("PK\x03\x04garbage") << "Файл lines не является книгой XLSX";
}

void tst_orderlines::unreadableFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reasonStart);
    Catalogue catalogue;
    // The name has no extension, so the format must be told apart by content. The messages include
    // the name "lines".
    const QString path = QDir(catalogue.dir()).filePath(QStringLiteral("lines"));
    if (!content.isNull())
        QVERIFY(writeFile(path, content));
    const orders::LineImport result = orders::importLinesFromFile(catalogue.db(), path);
    QVERIFY(!result.ok);
    QVERIFY2(result.errorText.startsWith(reasonStart), qPrintable(result.errorText));
    QVERIFY(result.lines.isEmpty());
    // On failure the summary is the error text alone.
    QCOMPARE(orders::importSummaryText(result), result.errorText);
}

void tst_orderlines::summaryText()
{
    Catalogue catalogue;
    orders::TableFile table;
    // Rows are built in memory with explicit numbers. The summary must report row 40 from
    // TableRow::number, not its position (34th).
    table.rows.append(orders::TableRow{1, {QStringLiteral("1001"), QStringLiteral("1")}});
    // X0 to X31, 32 codes on rows 2 to 33, none in the catalogue.
    for (int i = 0; i < 32; ++i)
        table.rows.append(orders::TableRow{i + 2, {QStringLiteral("X%1").arg(i), QStringLiteral("1")}});
    table.rows.append(orders::TableRow{40, {QStringLiteral("2001"), QStringLiteral("?")}});
    const orders::LineImport result = orders::importLines(catalogue.db(), table);
    QStringList unknown;
    for (int i = 0; i < 30; ++i)
        unknown << QStringLiteral("X%1").arg(i);
    // One line is added. Of the 32 unknown codes the first 30 are listed, then "и ещё 2", and the
    // "?" quantity on row 40 is reported.
    QCOMPARE(orders::importSummaryText(result),
             QStringLiteral("Добавлено строк: 1.\nНет в каталоге кодов (32): %1 и ещё 2.\n"
                            "Пропущено строк с неверным количеством (1): строки 40.")
                 .arg(unknown.join(QStringLiteral(", "))));

    orders::TableFile empty;
    // A table with no rows yields this message instead of a list of zero counts.
    QCOMPARE(orders::importSummaryText(orders::importLines(catalogue.db(), empty)),
             QStringLiteral("В файле нет строк с кодами товаров."));
}

void tst_orderlines::demoSamples()
{
    // The files in demo/samples hold codes of the demo catalogue: the XLSX (saved by
    // LibreOffice) twenty known ones, the CSV (Windows-1251) five and one that is not.
    const QString python = qEnvironmentVariable("ZAKAZ_PYTHON", QStringLiteral("/usr/bin/python3"));
    const QString source = qEnvironmentVariable("ZAKAZ_SOURCE_DIR");
    QVERIFY2(!source.isEmpty(), "ZAKAZ_SOURCE_DIR is not set");
    QTemporaryDir dir;
    const QString cataloguePath = dir.filePath(QStringLiteral("db.sqlite"));
    QProcess process;
    // Builds the demo catalogue into the temporary directory from the script in the source tree.
    process.start(python, {source + QStringLiteral("/demo/make_catalogue.py"), cataloguePath});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    fixtures::ScopedConnection catalogue(cataloguePath);

    const orders::LineImport xlsx =
        orders::importLinesFromFile(catalogue.db(), source + QStringLiteral("/demo/samples/sample-order.xlsx"));
    QVERIFY2(xlsx.ok, qPrintable(xlsx.errorText));
    QCOMPARE(xlsx.lines.size(), 20);
    QVERIFY(xlsx.unknownCodes.isEmpty());
    QVERIFY(xlsx.badQuantityRows.isEmpty());

    const orders::LineImport csv =
        orders::importLinesFromFile(catalogue.db(), source + QStringLiteral("/demo/samples/sample-order.csv"));
    QVERIFY2(csv.ok, qPrintable(csv.errorText));
    QCOMPARE(csv.lines.size(), 5);
    QCOMPARE(csv.unknownCodes, QStringList{QStringLiteral("99999")});
    // The third CSV line's quantity must be read as 2.5.
    QCOMPARE(csv.lines.at(2).quantity, 2.5);
}

// A workbook written by Python's zipfile: sheet1.xml of the rows given (the XML between
// <sheetData> and its end, repeated times), and with hide set the unpacked size in the
// archive's headers claims 1000 bytes, as a hand-made archive may.
QString writeRawXlsx(const QString &path, const QByteArray &rows, int times, bool hide)
{
    // Returns an empty string on success and otherwise a reason that the caller prints through
    // QVERIFY2.
    const QByteArray python = qgetenv("ZAKAZ_PYTHON");
    if (python.isEmpty())
        return QStringLiteral("ZAKAZ_PYTHON is not set");
    // The archive holds only xl/worksheets/sheet1.xml, and the import still reads it. The sheet is
    // written in batches of about 64 KiB: a 44-byte row goes out 1489 times per write. So
    // 3,500,000 rows (about 154 MB) are never held in memory at once.
    const QString script = QStringLiteral(R"(
import sys, struct, zipfile
path, rows, times, hide = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3]), sys.argv[4] == "1"
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("xl/worksheets/sheet1.xml", "w") as f:
        f.write(b"<worksheet><sheetData>")
        written = 0
        while written < times:
            n = min(times - written, max(1, 65536 // max(1, len(rows))))
            f.write(rows * n)
            written += n
        f.write(b"</sheetData></worksheet>")
if hide:
    data = bytearray(open(path, "rb").read())
    central = data.rfind(b"PK\x01\x02")
    struct.pack_into("<I", data, central + 24, 1000)
    struct.pack_into("<I", data, 22, 1000)
    open(path, "wb").write(bytes(data))
)");
    QProcess process;
    // The rows travel as a UTF-8 command-line argument, and the script encodes them back to bytes.
    process.start(QString::fromLocal8Bit(python),
                  {QStringLiteral("-c"), script, path, QString::fromUtf8(rows), QString::number(times),
                   hide ? QStringLiteral("1") : QStringLiteral("0")});
    // Up to two minutes are allowed for the largest archive. A non-zero exit returns the script's
    // error output.
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAllStandardError());
    return QString();
}

void tst_orderlines::hostileWorkbooks_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("hide");
    // Every case starts with the same two good rows, so a read that goes on past odd cells must
    // still give exactly those lines.
    QTest::addColumn<QString>("refusal"); // empty: read, with lines 1001 x 4 and 2001 x 1

    const QByteArray good = R"(<row r="1"><c r="A1"><v>1001</v></c><c r="B1"><v>4</v></c></row>)"
                            R"(<row r="2"><c r="A2"><v>2001</v></c><c r="B2"><v>1</v></c></row>)";
    // A reference of seven letters once overflowed the column number.
    QTest::newRow("seven-letter column reference")
        << QByteArray(good + R"(<row r="3"><c r="ZZZZZZZ3"><v>9999</v></c><c r="AAAAAAAAAAAAAA3"><v>1</v></c></row>)")
        << 1 << false << QString();
    // Cells beyond the last column, or with a reference of digits only, are passed over without
    // failing the read.
    QTest::newRow("cells past XFD, a reference of no letters")
        << QByteArray(good + R"(<row r="3"><c r="XFE3"><v>9999</v></c><c r="17"><v>x</v></c></row>)") << 1 << false
        << QString();
    // About 150 MB of XML in an archive of a few hundred KB.
    const QByteArray bomb = R"(<row><c><v>1001</v></c><c><v>1</v></c></row>)";
    // 3,500,000 rows of 44 bytes is about 154 MB unpacked, over the 100 MB limit.
    QTest::newRow("zip bomb past the size limit") << bomb << 3500000 << false << "100 МБ";
    // 1,000,000 rows is about 44 MB, under the size limit. Yet the repetitive XML packs far
    // tighter than 200 to 1, so it is refused for its ratio.
    QTest::newRow("zip bomb under it, packed past the ratio") << bomb << 1000000 << false << "200 раз";
    // The archive's own size then ends the reading: a damaged sheet.
    QTest::newRow("zip bomb that hides its size") << bomb << 3500000 << true << "повреждён";
}

void tst_orderlines::hostileWorkbooks()
{
    QFETCH(QByteArray, rows);
    QFETCH(int, times);
    QFETCH(bool, hide);
    QFETCH(QString, refusal);
    Catalogue catalogue;
    const QString path = QDir(catalogue.dir()).filePath(QStringLiteral("hostile.xlsx"));
    // Each case builds a fresh archive in the catalogue's directory.
    const QString written = writeRawXlsx(path, rows, times, hide);
    QVERIFY2(written.isEmpty(), qPrintable(written));

    const orders::LineImport result = orders::importLinesFromFile(catalogue.db(), path);
    if (refusal.isEmpty()) {
        QVERIFY2(result.ok, qPrintable(result.errorText));
        QCOMPARE(describe(result.lines), (QStringList{"1001:Болт М6:4:12.5", "2001:Молоток:1:450"}));
        return;
    }
    QVERIFY(!result.ok);
    QVERIFY(result.lines.isEmpty());
    QVERIFY2(result.errorText.contains(refusal), qPrintable(result.errorText));
    // The refusal message must also name the file.
    QVERIFY2(result.errorText.contains(QStringLiteral("hostile.xlsx")), qPrintable(result.errorText));
}

void tst_orderlines::sheetMarkup_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QStringList>("expected"); // "number:cell|cell"; or "error:" and a part of the message
    // True when PlainSheet::check accepts the sheet for the simple reader. Either way the rows
    // read must match.
    QTest::addColumn<bool>("plain");           // read by our own reader, not the general XML reader

    // References, rich text with a phonetic run, a prefix, a formula, cells without references
    // or values, booleans and errors: read the same whether or not a comment sends the
    // sheet to the general XML reader.
    const QByteArray varied =
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>A&amp;B &lt;&#1082;&#x43E;&gt; &quot;&apos;</t></is></c>)"
        R"(<c r="B1"><v>4</v></c></row>)"
        R"(<row r="2"><c r="A2" t="inlineStr"><is><r><rPr><b/><sz val="11"/></rPr><t>Бол</t></r>)"
        R"(<r><t xml:space="preserve">т </t></r><rPh sb="0" eb="1"><t>ボ</t></rPh><phoneticPr fontId="1"/></is></c>)"
        R"(</row>)"
        R"(<row><c><f>1+1</f><v>2</v></c><c/><c t="str"><v></v></c><c><v>3.5</v></c><c><v>007</v></c></row>)"
        R"(<x:row xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" r="7">)"
        R"(<x:c r="B7"><x:v>1001</x:v></x:c></x:row>)"
        "<row r='8' spans='1:2'>\n  <c r='A8' t='b'><v>1</v></c>\n  <c r='B8' t='e'><v>#N/A</v></c>\n</row>"
        R"(<row r="9"><c r="A9" t="b"><v>0</v></c><c r="C9"><v>123456789012345678</v></c></row>)";
    // Entities and character references decode to "A&B <ко> \"'". Rich runs join as "Болт "
    // without the phonetic run. Row 3 has no reference and follows row 2; its cells fill left to
    // right: formula value 2, two empty cells, 3.5, and "007" as 7. The prefixed row 7 puts 1001
    // in B, and booleans print as TRUE/FALSE. The 18-digit number stays exact text.
    const QStringList read{"1:A&B <ко> \"'|4", "2:Болт ",     "3:2|||3.5|7",
                           "7:|1001",          "8:TRUE|#N/A", "9:FALSE||123456789012345678"};
    QTest::newRow("plain markup") << varied << read << true;
    // The comment alone sends the sheet to the general reader, which must return the same rows.
    QTest::newRow("the same after a comment") << QByteArray("<!-- written by hand -->" + varied) << read << false;
    // A self-closed row adds nothing, and the next row keeps its number 2.
    QTest::newRow("an empty row closed in its tag")
        << QByteArray(R"(<row r="1"/><row r="2"><c r="A2"><v>5</v></c></row>)") << QStringList{"2:5"} << true;
    // CDATA is handled only by the general reader; its text is taken literally.
    QTest::newRow("CDATA") << QByteArray(R"(<row r="1"><c r="A1" t="str"><v><![CDATA[a<b]]></v></c></row>)")
                           << QStringList{"1:a<b"} << false;
    // Markup errors fail the read with a "damaged" message instead of returning partial rows.
    QTest::newRow("an end tag that does not match")
        << QByteArray(R"(<row r="1"><c r="A1"><v>1</v></row>)") << QStringList{"error:", "повреждён"} << false;
    QTest::newRow("an undeclared prefix")
        << QByteArray(R"(<y:row r="1"><c><v>1</v></c></y:row>)") << QStringList{"error:", "повреждён"} << false;
    QTest::newRow("an unknown entity") << QByteArray(R"(<row r="1"><c t="str"><v>a&nbsp;b</v></c></row>)")
                                       << QStringList{"error:", "повреждён"} << false;
}

void tst_orderlines::sheetMarkup()
{
    QFETCH(QByteArray, rows);
    QFETCH(QStringList, expected);
    QFETCH(bool, plain);
    // A sheet that falls back to the general reader reads the same, only slower: asked here.
    const QByteArray sheet = "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
    QCOMPARE(orders::detail::PlainSheet(sheet).check(), plain);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("markup.xlsx"));
    const QString written = writeRawXlsx(path, rows, 1, false);
    QVERIFY2(written.isEmpty(), qPrintable(written));

    // readTableFile returns raw rows, header included, with no catalogue involved.
    const orders::TableFile table = orders::readTableFile(path);
    if (expected.value(0) == QLatin1String("error:")) {
        QVERIFY(!table.ok);
        QVERIFY2(table.errorText.contains(expected.at(1)), qPrintable(table.errorText));
        return;
    }
    QVERIFY2(table.ok, qPrintable(table.errorText));
    QStringList read;
    for (const orders::TableRow &row : table.rows)
        read << QStringLiteral("%1:%2").arg(row.number).arg(row.cells.join(QLatin1Char('|')));
    QCOMPARE(read, expected);
}

void tst_orderlines::farColumnsNotKept()
{
    // Every row with a cell at XFD: once each row was padded to 16,384 cells.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("far.xlsx"));
    QByteArray rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Код</t></is></c>)"
                      R"(<c r="B1" t="inlineStr"><is><t>Количество</t></is></c></row>)";
    // Rows 2 to 199, 198 data rows, each with a third cell at the last column XFD.
    for (int r = 2; r < 200; ++r)
        rows += QStringLiteral(R"(<row r="%1"><c r="A%1"><v>1001</v></c><c r="B%1"><v>1</v></c>)"
                               R"(<c r="XFD%1"><v>7</v></c></row>)")
                    .arg(r)
                    .toUtf8();
    const QString written = writeRawXlsx(path, rows, 1, false);
    QVERIFY2(written.isEmpty(), qPrintable(written));

    // Counts rows and records the widest data row the reader hands over. columns() asks only for
    // the first two columns.
    class Widest : public orders::TableSink
    {
    public:
        bool addRow(const orders::TableRow &row) override
        {
            // Row 1, the header, is left out of the width.
            if (row.number > 1)
                widest = qMax(widest, row.cells.size());
            ++count;
            // Returning true lets the reading continue.
            return true;
        }
        QVector<int> columns() const override { return {0, 1}; }
        int widest = 0;
        int count = 0;
    } sink;
    const orders::ReadStatus status = orders::readTable(path, sink);
    QVERIFY2(status.ok, qPrintable(status.errorText));
    // 199 rows, header included. A width of 2 shows the XFD cells are dropped, not padded out to.
    QCOMPARE(sink.count, 199);
    QCOMPARE(sink.widest, 2);

    Catalogue catalogue;
    const orders::LineImport result = orders::importLinesFromFile(catalogue.db(), path);
    // The 198 rows of 1001 with quantity 1 merge into one line of 198.
    QCOMPARE(describe(result.lines), QStringList{"1001:Болт М6:198:12.5"});
}

void tst_orderlines::csvFileReadInPieces()
{
    // A file is read a megabyte at a time: a quoted field, a CRLF and a UTF-8 letter
    // across the seams, and a Windows-1251 letter only near the end, read as the same
    // rows as the content read whole.
    QByteArray content;
    int row = 0;
    // Over 3 MB, so the file spans at least three megabyte pieces. Each record holds a quoted
    // field with a line break and doubled quotes, Cyrillic letters and a CRLF, so seams fall
    // inside them.
    while (content.size() < 3 * 1024 * 1024) {
        content += QStringLiteral("%1;\"две\nстроки; \"\"кавычки\"\"\";Ж%2\r\n").arg(1000 + row % 7).arg(row).toUtf8();
        ++row;
    }
    QByteArray cp = content;
    // One byte near the end that is not valid UTF-8. The encoding decision must then apply to the
    // whole file, including pieces read before it.
    cp += "1001;\xC6\r\n"; // not UTF-8: the whole file is Windows-1251
    for (const QByteArray &file : {content, cp}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.csv"));
        QVERIFY(writeFile(path, file));
        // readCsv on the whole content is the reference the piecewise file read must equal row for
        // row.
        const orders::TableFile whole = orders::readCsv(file);
        const orders::TableFile pieces = orders::readTableFile(path);
        QVERIFY(pieces.ok);
        QCOMPARE(pieces.rows.size(), whole.rows.size());
        QCOMPARE(rowTexts(pieces), rowTexts(whole));
    }
}

void tst_orderlines::boundedMessages()
{
    // 35 unknown codes of 300,000 characters: the message once held all of them.
    Catalogue catalogue;
    QByteArray content;
    // 35 codes of about 300,000 characters, none in the catalogue, on rows 1 to 35.
    for (int i = 0; i < 35; ++i)
        content += QByteArray::number(i) + QByteArray(300000, 'A') + ";1\n";
    // 40 rows with a text quantity, rows 36 to 75.
    for (int i = 0; i < 40; ++i)
        content += "1001;много\n";
    const QString path = QDir(catalogue.dir()).filePath(QStringLiteral("long.csv"));
    QVERIFY(writeFile(path, content));
    const orders::LineImport result = orders::importLinesFromFile(catalogue.db(), path);
    QVERIFY(result.ok);
    QCOMPARE(result.unknownCodes.size(), 35);
    const QString text = orders::importSummaryText(result);
    // Under 2700 characters: each listed code is shortened, and only 30 of each kind are listed.
    QVERIFY2(text.size() < 30 * 70 + 600, qPrintable(QString::number(text.size())));
    QVERIFY(text.contains(QStringLiteral("Нет в каталоге кодов (35): ")));
    QVERIFY(text.contains(QStringLiteral(" и ещё 5.")));
    // Bad rows are listed from 36. Thirty are named and the last ten summed up as "и ещё 10".
    QVERIFY(text.contains(QStringLiteral("(40): строки 36, 37")));
    QVERIFY(text.contains(QStringLiteral(" и ещё 10.")));

    QVector<orders::MissingProduct> missing;
    // 31 products with 500-character codes and 100,000-character names. Thirty are listed,
    // shortened, and the 31st is counted.
    for (int i = 0; i < 31; ++i)
        missing.append({QString(500, QLatin1Char('7')), QString(100000, QLatin1Char('x'))});
    const QString repeated = orders::missingProductsText(missing);
    QVERIFY2(repeated.size() < 30 * 70 + 100, qPrintable(QString::number(repeated.size())));
    QVERIFY(repeated.endsWith(QStringLiteral(" и ещё 1")));
}

void tst_orderlines::tooManyCodes()
{
    Catalogue catalogue;
    QByteArray content = "1001;1\n";
    // Together with 1001 this makes MaxImportCodes + 1 distinct codes.
    for (int i = 0; i < orders::MaxImportCodes; ++i)
        content += "X" + QByteArray::number(i) + ";1\n";
    const QString path = QDir(catalogue.dir()).filePath(QStringLiteral("many.csv"));
    QVERIFY(writeFile(path, content));
    const orders::LineImport result = orders::importLinesFromFile(catalogue.db(), path);
    // Too many codes fail the whole import; no partial lines are returned.
    QVERIFY(!result.ok);
    QVERIFY(result.lines.isEmpty());
    QVERIFY2(result.errorText.contains(QStringLiteral("больше 20000 разных кодов")), qPrintable(result.errorText));
}

void tst_orderlines::cancelledRead()
{
    Catalogue catalogue;
    QByteArray content;
    // About 3 MB of identical rows, so reading takes several progress calls.
    while (content.size() < 3 * 1024 * 1024)
        content += "1001;1\n";
    const QString path = QDir(catalogue.dir()).filePath(QStringLiteral("big.csv"));
    QVERIFY(writeFile(path, content));
    int calls = 0;
    qint64 lastDone = 0;
    qint64 lastTotal = 0;
    // The callback returns true on its first call and false on its second. Returning false cancels
    // the import.
    const orders::LineImport result = orders::importLinesFromFile(catalogue.db(), path, [&](qint64 done, qint64 total) {
        lastDone = done;
        lastTotal = total;
        return ++calls < 2;
    });
    QVERIFY(result.cancelled);
    QVERIFY(!result.ok);
    QVERIFY(result.lines.isEmpty());
    // Exactly two calls: the reader stops right after the refusal.
    QCOMPARE(calls, 2);
    // The stop came part-way, with some bytes read and some left.
    QVERIFY(lastDone > 0 && lastDone < lastTotal);
}

// Runs the tests with a QCoreApplication, since no GUI is needed.
QTEST_GUILESS_MAIN(tst_orderlines)
#include "tst_orderlines.moc"
