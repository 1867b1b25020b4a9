// The picker's product index against the statements it stands in for: the same
// products in the same order, never fewer than one LIKE over the whole text finds,
// the folders' products, the lazily reading model over it, and the index following
// the catalogue file when that is replaced.

#include "catalogue/cataloguequeries.h"
#include "catalogue/indexedsearch.h"
#include "catalogue/productindex.h"
#include "catalogue/productindexregistry.h"
#include "catalogue/productlistmodel.h"

#include "support/fixtures.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using fixtures::folder;
using fixtures::product;

namespace
{

// Folders with text and integer ids; products with a NULL, an empty, an upper-case
// and a Latin searchd, a NULL descr and parentid, equal names, pattern characters,
// a quote, a backslash and letters whose lower case is ASCII or more than one letter.
QVector<fixtures::Item> awkwardCatalogue()
{
    auto withSearch = [](fixtures::Item item, const QString &searchd) {
        item.searchd = searchd;
        return item;
    };
    return {folder("1", "0", "Крепёж"),
            folder(7, 0, "Папка с числом"),
            folder("2", "1", "Болты"),
            folder("3", "1", "Болты склад"), // a folder's searchd is never found
            product("11", "2", "Болт М8", 15, 50),
            product("12", "2", "Болт М6", 12.5, 100),
            product(13, 7, "Гайка 50%", 3, 1000),
            product("14", "", "Д'Артаньян", 1, 1),
            product("15", "", "Шайба_узкая", 2, 5),
            product("16", "2", "Болт М8", 16, 1), // the same name: table order between them
            product("17", "2", "Анкер без поиска", 40, 3),
            withSearch(product("18", "1", "Bolt ZINC", 5, 5), "BOLT ZINC M8"),
            withSearch(product("19", "1", "Болт верхний", 6, 6), "БОЛТ ВЕРХНИЙ"),
            product("20", "1", "Ёлка болтовая", 7, 7),
            withSearch(product("21", "1", "Kelvin", 8, 8), "kelvin"),
            product("22", QVariant(), "Без папки болт", 9, 9),
            withSearch(product("23", "1", QString(), 10, 10), "безымянный болт"),
            product("24", "1", "Пустой поиск", 11, 11),
            product(25, "", "Целый код", 12, 12),
            product("26", "1", "Обратный \\ слэш", 13, 13),
            product("27", "2", "болт м8 строчный", 14, 14),
            product("28", "2", "Болт М10", 0, 0),
            product("29", "2", "Шпилька 8x60", 1, 1), // Latin x
            product("30", "2", "Анкер 28", 1, 1),     // 28 is another product's code
            product("31", "1", "Шуруп дубль", 1, 1),  // two rows with one code
            product("31", "2", "Гвоздь", 1, 1),
            product("32", "1", "Шило [*?]", 1, 1)};
}

// The rows a query or the model gives, one string per row: each column's type and text.
QString describe(const QVariant &value)
{
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(value.typeName()), value.toString());
}

QStringList rowsOf(QSqlQuery query)
{
    QStringList rows;
    while (query.next()) {
        QStringList columns;
        for (int column = 0; column < 5; ++column)
            columns << describe(query.value(column));
        rows << columns.join(QLatin1Char('|'));
    }
    return rows;
}

QStringList rowsOf(catalogue::ProductListModel &model)
{
    while (model.canFetchMore())
        model.fetchMore();
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList columns;
        for (int column = 0; column < 5; ++column)
            columns << describe(model.data(model.index(row, column)));
        rows << columns.join(QLatin1Char('|'));
    }
    return rows;
}

// An awkward catalogue on disk with its index and a connection of its own.
class Indexed
{
public:
    explicit Indexed(const QVector<fixtures::Item> &items)
        : m_path(m_dir.filePath(QStringLiteral("db.sqlite"))),
          m_written(fixtures::writeCatalogue(m_path, items) && finish()), m_connection(m_path),
          index(catalogue::ProductIndex::build(m_path, &error))
    {
    }
    QSqlDatabase db() const { return m_connection.db(); }
    // The rows of the index's positions, read by the model as the picker reads them.
    QStringList rows(const catalogue::Positions &positions) const
    {
        catalogue::ProductListModel model;
        model.setProducts(db(), index, std::make_shared<const catalogue::Positions>(positions));
        return rowsOf(model);
    }

private:
    // What the fixture writer cannot: a NULL and an empty searchd.
    bool finish()
    {
        fixtures::ScopedConnection connection(m_path);
        QSqlQuery query(connection.db());
        return query.exec(QStringLiteral("UPDATE items SET searchd = NULL WHERE id = '17'")) &&
               query.exec(QStringLiteral("UPDATE items SET searchd = '' WHERE id = '24'"));
    }

    QTemporaryDir m_dir;
    QString m_path;
    bool m_written;
    fixtures::ScopedConnection m_connection;

public:
    QString error;
    std::shared_ptr<const catalogue::ProductIndex> index;
};

QStringList ids(const QStringList &rows)
{
    QStringList result;
    for (const QString &row : rows)
        result << row.section(QLatin1Char('|'), 0, 0).section(QLatin1Char(':'), 1);
    return result;
}

// Replaces path as a download does: a new file renamed over it.
bool replaceFile(const QString &path, const QVector<fixtures::Item> &items)
{
    const QString fresh = path + QStringLiteral(".new");
    return fixtures::writeCatalogue(fresh, items) &&
           ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

class tst_productindex : public QObject
{
    Q_OBJECT

private slots:
    void searchAgreesWithTheStatement_data();
    void searchAgreesWithTheStatement();
    void typingAgreesWithFreshSearches();
    void foldersAndTopLevel();
    void namesOfEveryKindInTheStatementsOrder_data();
    void namesOfEveryKindInTheStatementsOrder();
    void modelFetchesInBatches();
    void catalogueWithoutItems();
    void followsTheFile();
    void anotherFileWhileBuilding();
};

void tst_productindex::searchAgreesWithTheStatement_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected"); // ids in the statement's order

    QTest::newRow("Cyrillic") << "болт" << QStringList{"23", "20", "22", "28", "12", "11", "16", "27"};
    QTest::newRow("upper-case Cyrillic lowered first")
        << "БОЛТ" << QStringList{"23", "20", "22", "28", "12", "11", "16", "27"};
    QTest::newRow("with a space") << "болт м8" << QStringList{"11", "16", "27"};
    QTest::newRow("words in any order") << "м8 болт" << QStringList{"11", "16", "27"};
    QTest::newRow("Latin, ASCII folded in searchd") << "bolt" << QStringList{"18"};
    QTest::newRow("Latin upper-case") << "ZINC M8" << QStringList{"18"};
    QTest::newRow("digits") << "8" << QStringList{"18", "30", "11", "16", "29", "27"};
    QTest::newRow("Kelvin sign lowers to ASCII k")
        << QString(QChar(0x212A)) << QStringList{"21", "20", "30", "22", "13", "25", "15", "29"};
    QTest::newRow("ё is not е") << "ёлка" << QStringList{"20"};
    QTest::newRow("е does not find ё") << "елка" << QStringList();
    QTest::newRow("Cyrillic х finds Latin x") << "8х60" << QStringList{"29"};
    QTest::newRow("percent as a pattern") << "50%" << QStringList{"13"};
    // м anywhere: in безымянный too.
    QTest::newRow("underscore is one character") << "б_лт м" << QStringList{"23", "28", "12", "11", "16", "27"};
    QTest::newRow("underscore over a two-byte letter") << "шайба_узкая" << QStringList{"15"};
    QTest::newRow("percent inside") << "бо%м8" << QStringList{"11", "16", "27"};
    QTest::newRow("several patterns") << "%_%" << QStringList();
    QTest::newRow("quote") << "д'а" << QStringList{"14"};
    QTest::newRow("backslash is a character") << "\\" << QStringList{"26"};
    QTest::newRow("no match") << "винт" << QStringList();
    QTest::newRow("trailing space") << "м8 " << QStringList{"18", "11", "16", "27"};
    QTest::newRow("a code first") << "28" << QStringList{"28", "30"};
    QTest::newRow("an integer code") << "25" << QStringList{"25"};
    QTest::newRow("a code in blanks") << " 13 " << QStringList{"13"};
    QTest::newRow("a code two rows have") << "31" << QStringList{"31", "31"};
    QTest::newRow("a star is a character") << "*" << QStringList{"32"};
    QTest::newRow("brackets and a question mark too") << "[*?]" << QStringList{"32"};
}

void tst_productindex::searchAgreesWithTheStatement()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    Indexed catalogue(awkwardCatalogue());
    QVERIFY2(catalogue.index, qPrintable(catalogue.error));
    QVERIFY(catalogue::ProductIndex::canSearch(text));

    const QStringList statement = rowsOf(catalogue::searchProducts(catalogue.db(), text));
    const QStringList indexed = catalogue.rows(catalogue.index->search(text));
    QCOMPARE(indexed, statement);
    if (QByteArray(QTest::currentDataTag()) != "several patterns")
        QCOMPARE(ids(indexed), expected);

    // Whatever the whole text finds as one LIKE pattern is still found.
    QSqlQuery whole(catalogue.db());
    QVERIFY(whole.prepare(QStringLiteral("SELECT id, parentid, descr, price, avail FROM items WHERE searchd LIKE "
                                         ":pattern AND isfolder=0")));
    whole.bindValue(QStringLiteral(":pattern"), QLatin1Char('%') + text.toLower() + QLatin1Char('%'));
    QVERIFY(whole.exec());
    for (const QString &row : rowsOf(whole))
        QVERIFY2(indexed.contains(row), qPrintable(row));
}

void tst_productindex::typingAgreesWithFreshSearches()
{
    Indexed catalogue(awkwardCatalogue());
    QVERIFY2(catalogue.index, qPrintable(catalogue.error));
    // Every text the customer passes through: letters added, taken back, patterns, empty.
    const QStringList typed{"",    "%",    "_", "б",  "бо",  "бол", "болт", "болт ",   "болт м", "болт м8", "болт м",
                            "бол", "б",    "",  "'",  "50%", "5",   "50",   "50%",     "м8",     "м",       "",
                            "б_л", "б_лт", "2", "28", "28 ", "8х",  "8х6",  "8х60 шп", "м8 б",   "м8 бо"};
    catalogue::IndexedSearch search(catalogue.index);
    for (const QString &text : typed) {
        const QStringList statement = rowsOf(catalogue::searchProducts(catalogue.db(), text));
        QCOMPARE(catalogue.rows(*search.search(text)), statement);
    }
    // An empty text lists every product that has a searchd, in the statement's order.
    QCOMPARE(catalogue.index->search(QString()).size(), size_t(awkwardCatalogue().size() - 4 - 1));
    QCOMPARE(catalogue.index->withId(QStringLiteral("25")).size(), size_t(1));
    QVERIFY(catalogue.index->withId(QString()).empty());
    QVERIFY(catalogue.index->withId(QStringLiteral("2")).empty()); // a folder is no product

    // What SQLite itself cuts or refuses goes to the statement.
    QVERIFY(!catalogue::ProductIndex::canSearch(QStringLiteral("бол") + QChar(0) + QStringLiteral("т")));
    QVERIFY(!catalogue::ProductIndex::canSearch(QString(60000, QLatin1Char('a'))));
    QVERIFY(catalogue::ProductIndex::canSearch(QString(600, QLatin1Char('a')) + ' ' + QString(600, QLatin1Char('a'))));
    QVERIFY(!catalogue::ProductIndex::canSearch(QString(QChar(0xD800))));
}

void tst_productindex::foldersAndTopLevel()
{
    Indexed catalogue(awkwardCatalogue());
    QVERIFY2(catalogue.index, qPrintable(catalogue.error));
    const catalogue::ProductIndex &index = *catalogue.index;

    // Folders with text ids, an unknown id and the empty id: as the statement.
    for (const char *id : {"2", "1", "3", "unknown", "", "x' OR '1'='1"}) {
        QCOMPARE(catalogue.rows(index.folderProducts(id)), rowsOf(catalogue::folderProducts(catalogue.db(), id)));
    }
    QCOMPARE(ids(catalogue.rows(index.folderProducts("2"))),
             (QStringList{"30", "17", "28", "12", "11", "16", "31", "29", "27"}));
    // An integer id is compared as text, as the tree shows it: the folder shows its product.
    QCOMPARE(ids(catalogue.rows(index.folderProducts("7"))), QStringList{"13"});

    // Top-level products in table order, the same rows as the opening statement.
    const QStringList topLevel = catalogue.rows(index.topLevelProducts());
    QCOMPARE(topLevel, rowsOf(catalogue::topLevelProducts(catalogue.db())));
    QCOMPARE(ids(topLevel), (QStringList{"14", "15", "25"}));

    // The tree as the tree statement reads it.
    const catalogue::FolderTree tree = catalogue::loadFolderTree(catalogue.db());
    QCOMPARE(index.folderTree().folders.size(), tree.folders.size());
    for (int i = 0; i < tree.folders.size(); ++i) {
        QCOMPARE(index.folderTree().folders.at(i).id, tree.folders.at(i).id);
        QCOMPARE(index.folderTree().folders.at(i).name, tree.folders.at(i).name);
        QCOMPARE(index.folderTree().folders.at(i).parent, tree.folders.at(i).parent);
    }
}

void tst_productindex::namesOfEveryKindInTheStatementsOrder_data()
{
    QTest::addColumn<QString>("descrType");
    QTest::newRow("bytes") << "TEXT";
    QTest::newRow("another collation: the statement sorts") << "TEXT COLLATE NOCASE";
}

// Names of every type SQLite stores, long names sharing their first bytes, one name
// the start of another, equal names out of table order; search texts and parents that
// are not plain UTF-8 of the first plane; folder ids, parents and names of every type:
// all as the statements give them.
void tst_productindex::namesOfEveryKindInTheStatementsOrder()
{
    QFETCH(QString, descrType);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    {
        fixtures::ScopedConnection connection(path);
        QSqlQuery query(connection.db());
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE items (id, parentid, descr %1, price REAL, avail REAL, "
                                          "isfolder INTEGER, searchd TEXT)")
                               .arg(descrType)));
        const QStringList rows{
            "'1', '0', 'Папка', 0, 0, 1, NULL",
            "'7', '1', 'Папка семь', 0, 0, 1, NULL",
            "'a1', '7', 'Саморез по металлу 3,5x9,5 профи', 1, 1, 0, 'саморез 𝄞 ноты'",
            "'a2', 7, 'Саморез по металлу 3,5x9,5', 1, 1, 0, 'САМОРЕЗ № 2'",
            "'a3', 7.5, 'Саморез по металлу 3,5x9,5 профи', 1, 1, 0, CAST(X'D0B1D0BED0BBD182FF20D0BC38' AS TEXT)",
            "'a4', X'37', 'саморез по металлу', 1, 1, 0, CAST(X'EFBBBFD0B1D0BED0BBD182' AS TEXT)",
            "'a5', '7', 42, 1, 1, 0, 'сорок два'",
            "'a6', '7', 4.5, 1, 1, 0, 'четыре с половиной'",
            "'a7', '7', NULL, 1, 1, 0, 'без имени'",
            "'a8', '7', X'00FF', 1, 1, 0, 'имя из байтов'",
            "'a9', '7', CAST(X'41420043' AS TEXT), 1, 1, 0, 'ноль внутри'",
            "'b1', '7', 'AB', 1, 1, 0, 'коротко'",
            "'b2', '7', 'ab', 1, 1, 0, 'строчные'",
            "'b3', '7', 'Саморез по металлу 3,5x9,5', 1, 1, 0, 'ещё один'",
            "'b4', '7', 42.0, 1, 1, 0, 'сорок два ровно'",
            "'b5', '7', 'Саморез по металлу 3,5x9,5 профи', 1, 1, 0, 'третий'",
            // Folders and rows that are neither, of every kind the tree reads as text.
            "7.5, '1', 'Папка дробная', 0, 0, 1, NULL",
            "X'3739', 7, X'D0BF', 0, 0, '1', NULL",
            "'9', 1, NULL, 0, 0, 1.0, NULL",
            "'c1', '7', 'Ни то ни другое', 1, 1, NULL, 'саморез ничей'",
            "'c2', '7', 'Двойка', 1, 1, 2, 'саморез двойка'",
        };
        for (const QString &row : rows)
            QVERIFY2(query.exec(QStringLiteral("INSERT INTO items (id, parentid, descr, price, avail, isfolder, "
                                               "searchd) VALUES (%1)")
                                    .arg(row)),
                     qPrintable(query.lastError().text()));
    }
    fixtures::ScopedConnection connection(path);
    QString error;
    const auto index = catalogue::ProductIndex::build(path, &error);
    QVERIFY2(index, qPrintable(error));

    catalogue::Positions all(size_t(index->size()));
    for (int i = 0; i < index->size(); ++i)
        all[size_t(i)] = i;
    QSqlQuery statement(connection.db());
    QVERIFY(statement.exec(QStringLiteral("SELECT rowid FROM items WHERE isfolder=0 ORDER BY descr ASC")));
    QStringList expected;
    while (statement.next())
        expected << statement.value(0).toString();
    QStringList indexed;
    for (const int position : all)
        indexed << QString::number(index->rowid(position));
    QCOMPARE(indexed, expected);

    auto rows = [&connection, &index](const catalogue::Positions &positions) {
        catalogue::ProductListModel model;
        model.setProducts(connection.db(), index, std::make_shared<const catalogue::Positions>(positions));
        return rowsOf(model);
    };
    for (const QString &text : {QStringLiteral("саморез"), QStringLiteral("ноты"), QStringLiteral("№"),
                                QStringLiteral("болт"), QStringLiteral("м8"), QStringLiteral("сорок")})
        QCOMPARE(rows(index->search(text)), rowsOf(catalogue::searchProducts(connection.db(), text)));
    for (const char *folder : {"7", "7.5", ""})
        QCOMPARE(rows(index->folderProducts(folder)), rowsOf(catalogue::folderProducts(connection.db(), folder)));
    QCOMPARE(ids(rows(index->folderProducts("7"))).size(), 13);

    auto entries = [](const catalogue::FolderTree &tree) {
        QStringList result;
        for (const catalogue::FolderEntry &entry : tree.folders)
            result << QStringLiteral("%1|%2|%3").arg(entry.parent).arg(entry.id, entry.name);
        return result;
    };
    const catalogue::FolderTree tree = catalogue::loadFolderTree(connection.db());
    QCOMPARE(entries(index->folderTree()), entries(tree));
    QCOMPARE(tree.folders.size(), 5);
}

void tst_productindex::modelFetchesInBatches()
{
    QVector<fixtures::Item> items{folder("1", "0", "Папка")};
    for (int i = 0; i < 600; ++i)
        items << product(QString::number(1000 + i), "1", QStringLiteral("Товар %1").arg(599 - i, 3, 10, QChar('0')), i,
                         600 - i);
    Indexed catalogue(items);
    QVERIFY2(catalogue.index, qPrintable(catalogue.error));

    catalogue::ProductListModel model;
    model.setHeaderData(2, Qt::Horizontal, QStringLiteral("Наименование"), Qt::EditRole);
    model.setProducts(catalogue.db(), catalogue.index,
                      std::make_shared<const catalogue::Positions>(catalogue.index->search(QStringLiteral("товар"))));
    QCOMPARE(model.totalCount(), 600);
    QCOMPARE(model.rowCount(), 256);
    QCOMPARE(model.columnCount(), 5);
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Наименование"));
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("Товар 000"));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("1599"));
    QCOMPARE(model.value(255, 3).toDouble(), 599.0 - 255);
    QVERIFY(!model.value(256, 2).isValid()); // not fetched yet
    QVERIFY(!(model.flags(model.index(0, 2)) & Qt::ItemIsEditable));
    QVERIFY(!model.setData(model.index(0, 2), QStringLiteral("другое")));

    QVERIFY(model.canFetchMore());
    model.fetchMore();
    QCOMPARE(model.rowCount(), 512);
    model.fetchMore();
    QCOMPARE(model.rowCount(), 600);
    QVERIFY(!model.canFetchMore());
    QCOMPARE(model.value(599, 2).toString(), QStringLiteral("Товар 599"));
    QCOMPARE(rowsOf(model), rowsOf(catalogue::searchProducts(catalogue.db(), QStringLiteral("товар"))));

    // A new list starts again with one batch; the model keeps the rules of item models.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setProducts(
        catalogue.db(), catalogue.index,
        std::make_shared<const catalogue::Positions>(catalogue.index->search(QStringLiteral("товар 59_"))));
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.value(9, 2).toString(), QStringLiteral("Товар 599"));
    // Its rows come from those read for the wider list: each in its place.
    QCOMPARE(rowsOf(model), rowsOf(catalogue::searchProducts(catalogue.db(), QStringLiteral("товар 59_"))));
}

void tst_productindex::catalogueWithoutItems()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    {
        fixtures::ScopedConnection connection(path);
        QSqlQuery(connection.db()).exec(QStringLiteral("CREATE TABLE other (x)"));
    }
    QString error;
    QVERIFY(!catalogue::ProductIndex::build(path, &error));
    QVERIFY2(error.contains(QStringLiteral("items")), qPrintable(error));
    QVERIFY(!catalogue::ProductIndex::build(dir.filePath(QStringLiteral("missing.sqlite")), &error));

    // The registry tries such a file once, not at every opening of the picker.
    auto &indexes = catalogue::ProductIndexRegistry::instance();
    QVERIFY(!indexes.indexFor(path));
    QVERIFY(indexes.waitForIdle());
    QVERIFY(!indexes.indexFor(path));
    QVERIFY(!indexes.isBuilding());
}

void tst_productindex::followsTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    QVERIFY(fixtures::writeCatalogue(path, {product("1", "", "Старый болт", 1, 1)}));
    auto &indexes = catalogue::ProductIndexRegistry::instance();

    // Built in the background: nothing at first, then the index of this file.
    QVERIFY(!indexes.indexFor(path));
    QVERIFY(indexes.isBuilding());
    QSignalSpy ready(&indexes, &catalogue::ProductIndexRegistry::indexReady);
    QVERIFY(indexes.waitForIdle());
    QCOMPARE(ready.count(), 1);
    std::shared_ptr<const catalogue::ProductIndex> old = indexes.indexFor(path);
    QVERIFY(old);
    QCOMPARE(old->search(QStringLiteral("болт")).size(), size_t(1));

    // Replaced as a download replaces it, at once and with the same size: the old index is not used.
    QVERIFY(replaceFile(path, {product("2", "", "Новый болт", 1, 1)}));
    QVERIFY(!indexes.indexFor(path));
    QVERIFY(indexes.waitForIdle());
    std::shared_ptr<const catalogue::ProductIndex> fresh = indexes.indexFor(path);
    QVERIFY(fresh);
    QVERIFY(fresh != old);
    fixtures::ScopedConnection connection(path);
    catalogue::ProductListModel model;
    model.setProducts(connection.db(), fresh,
                      std::make_shared<const catalogue::Positions>(fresh->search(QStringLiteral("болт"))));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.value(0, 2).toString(), QStringLiteral("Новый болт"));

    // Dropped on request, built again on the next ask; a build can be switched off.
    indexes.invalidate(path);
    QVERIFY(!indexes.indexFor(path));
    QVERIFY(indexes.waitForIdle());
    QVERIFY(indexes.indexFor(path));
    indexes.setEnabled(false);
    QVERIFY(!indexes.indexFor(path));
    QVERIFY(!indexes.isBuilding());
    indexes.setEnabled(true);
}

void tst_productindex::anotherFileWhileBuilding()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.sqlite"));
    const QString second = dir.filePath(QStringLiteral("second.sqlite"));
    QVERIFY(fixtures::writeCatalogue(first, {product("1", "", "Первый болт", 1, 1)}));
    QVERIFY(fixtures::writeCatalogue(second, {product("2", "", "Второй болт", 1, 1)}));
    auto &indexes = catalogue::ProductIndexRegistry::instance();

    // The catalogue changes while the first file is read: the second one is built, and only it is kept.
    QVERIFY(!indexes.indexFor(first));
    QVERIFY(!indexes.indexFor(second));
    QVERIFY(indexes.waitForIdle());
    std::shared_ptr<const catalogue::ProductIndex> index = indexes.indexFor(second);
    QVERIFY(index);
    QCOMPARE(index->size(), 1);
    QCOMPARE(index->fileKey().path, QFileInfo(second).absoluteFilePath());
    QVERIFY(!indexes.indexFor(first)); // one catalogue at a time: asking for the first starts it again
    QVERIFY(indexes.waitForIdle());
    QVERIFY(indexes.indexFor(first));
}

QTEST_GUILESS_MAIN(tst_productindex)
#include "tst_productindex.moc"
