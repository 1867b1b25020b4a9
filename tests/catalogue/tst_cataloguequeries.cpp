// The picker's catalogue reads, the folder tree built in memory, and the photo files.

#include "catalogue/cataloguequeries.h"
#include "catalogue/photostore.h"
#include "net/blockingfetch.h"
#include "profile/suppliersettings.h"

#include "support/fixtures.h"
#include "support/scriptedhttpserver.h"
#include "support/testappdir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

using fixtures::folder;
using fixtures::product;

namespace
{

// A connection of its own on a fixture catalogue, removed with the object.
class Catalogue
{
public:
    // Members are built in the order they are declared, so m_dir exists before m_path is computed
    // from it, and the file is written before m_connection opens it. An empty item list writes
    // nothing, which is how folderTreeWithoutTable gets a catalogue without the items table.
    explicit Catalogue(const QVector<fixtures::Item> &items)
        : m_path(writeIfAny(m_dir.filePath(QStringLiteral("db.sqlite")), items)), m_connection(m_path)
    {
    }
    QSqlDatabase db() const { return m_connection.db(); }

private:
    // Static so it can run inside the initializer list. It hands the path back unchanged, so
    // writing the fixture happens as a side step before the connection member is constructed.
    static QString writeIfAny(const QString &path, const QVector<fixtures::Item> &items)
    {
        if (!items.isEmpty())
            fixtures::writeCatalogue(path, items);
        return path;
    }

    // Must stay declared first. Members are destroyed in reverse order, so the connection closes
    // before the temporary directory and its database file are removed.
    QTemporaryDir m_dir;
    QString m_path;
    fixtures::ScopedConnection m_connection;
};

// "parent index:id:name" per folder, in the order of the tree.
QStringList describe(const catalogue::FolderTree &tree)
{
    QStringList lines;
    // parent is the position of the parent entry in tree.folders, or -1 for a top-level folder;
    // "0:11:Болты" means the folder's parent is the first entry.
    for (const catalogue::FolderEntry &f : tree.folders)
        lines << QStringLiteral("%1:%2:%3").arg(f.parent).arg(f.id, f.name);
    return lines;
}

// Reads every row that is left and collects one column as text. An inactive query yields an empty
// list, because next() then returns false.
QStringList column(QSqlQuery query, int column)
{
    QStringList values;
    while (query.next())
        values << query.value(column).toString();
    return values;
}

void touch(const QString &path, const QByteArray &content = "x")
{
    QFile file(path);
    // QVERIFY returns only from this helper. The failure is still recorded for the running test,
    // but the caller carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    // A marker instead of empty bytes, so that a missing file never compares equal to an empty
    // expected body.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class tst_cataloguequeries : public QObject
{
    Q_OBJECT

private slots:
    void folderTree_data();
    void folderTree();
    void folderTreeDeepChain();
    void folderTreeWithoutTable();
    void folderProductsBindTheId();
    void search_data();
    void search();
    void topLevelProducts();

    void photoFileNames_data();
    void photoFileNames();
    void safeProductIds_data();
    void safeProductIds();
    void removesOnlyPhotoFiles();
    void download_data();
    void download();
    void downloadEncodesTheKey();
    void demoPhotos();
};

void tst_cataloguequeries::folderTree_data()
{
    QTest::addColumn<QVector<fixtures::Item>>("items");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("small catalogue, depth first")
        << fixtures::smallCatalogue() << QStringList{"-1:10:Крепёж", "0:11:Болты", "-1:20:Инструмент"};
    // Top-level folders come in table order and each is followed by its whole subtree. Я (id 2)
    // comes first with its children Б and Г. А (id 1) is entry 3, so its child В shows parent 3.
    QTest::newRow("siblings in table order")
        << QVector<fixtures::Item>{folder("2", "0", "Я"), folder("1", "0", "А"), folder("3", "2", "Б"),
                                   folder("4", "1", "В"), folder("5", "2", "Г")}
        << QStringList{"-1:2:Я", "0:3:Б", "0:5:Г", "-1:1:А", "3:4:В"};
    // The product row is skipped. Folders 7 and 8 point at each other and neither reaches parent
    // "0", so neither appears.
    QTest::newRow("products and stray folders left out")
        << QVector<fixtures::Item>{folder("1", "0", "A"), product("9", "1", "P", 1, 1), folder("7", "8", "lost"),
                                   folder("8", "7", "lost too")}
        << QStringList{"-1:1:A"};
    // Each row appears at most once. B is listed under the first A only, and "A again" gets no
    // second copy of B, so the 1→2→1 loop ends. C hangs under entry 0.
    QTest::newRow("duplicate ids forming a cycle")
        << QVector<fixtures::Item>{folder("1", "0", "A"), folder("2", "1", "B"), folder("1", "2", "A again"),
                                   folder("3", "1", "C")}
        << QStringList{"-1:1:A", "0:2:B", "1:1:A again", "0:3:C"};
    // The row that names itself as parent is listed once, under the first folder with id 5, and is
    // not expanded again.
    QTest::newRow("a folder that is its own parent")
        << QVector<fixtures::Item>{folder("5", "0", "A"), folder("5", "5", "self")}
        << QStringList{"-1:5:A", "0:5:self"};
    // A folder whose own id is "0" is still top-level. "one" keeps parent -1 rather than becoming
    // its child.
    QTest::newRow("a top folder with the root's id")
        << QVector<fixtures::Item>{folder("0", "0", "zero"), folder("1", "0", "one")}
        << QStringList{"-1:0:zero", "-1:1:one"};
    QTest::newRow("tildes and quotes intact")
        << QVector<fixtures::Item>{folder("a~~b", "0", "Name ~~ with 'quote'"), folder("x'y", "a~~b", "O\"Brien~~")}
        << QStringList{"-1:a~~b:Name ~~ with 'quote'", "0:x'y:O\"Brien~~"};
    // Integer ids in the untyped column come back as their text, "10" and "11".
    QTest::newRow("integer ids") << QVector<fixtures::Item>{folder(10, 0, "ten"), folder(11, 10, "eleven")}
                                 << QStringList{"-1:10:ten", "0:11:eleven"};
    // A NULL name becomes an empty string after the last colon.
    QTest::newRow("null name") << QVector<fixtures::Item>{folder("1", "0", QString())} << QStringList{"-1:1:"};
}

void tst_cataloguequeries::folderTree()
{
    QFETCH(QVector<fixtures::Item>, items);
    QFETCH(QStringList, expected);
    Catalogue catalogue(items);
    const catalogue::FolderTree tree = catalogue::loadFolderTree(catalogue.db());
    QVERIFY(tree.ok);
    QCOMPARE(describe(tree), expected);
}

// 1000 nested levels. Every entry must still come out, in chain order.
void tst_cataloguequeries::folderTreeDeepChain()
{
    QVector<fixtures::Item> items;
    const int depth = 1000;
    for (int i = 1; i <= depth; ++i)
        items << folder(QString::number(i), QString::number(i - 1), QStringLiteral("level %1").arg(i));
    Catalogue catalogue(items);
    const catalogue::FolderTree tree = catalogue::loadFolderTree(catalogue.db());
    QVERIFY(tree.ok);
    QCOMPARE(tree.folders.size(), depth);
    for (int i = 0; i < depth; ++i) {
        // Entry i holds folder i+1, and its parent is the entry just before it.
        QCOMPARE(tree.folders.at(i).parent, i - 1);
        QCOMPARE(tree.folders.at(i).id, QString::number(i + 1));
    }

    // A sub-tree starts at any folder.
    const catalogue::FolderTree below = catalogue::loadFolderTree(catalogue.db(), QStringLiteral("998"));
    // Loading from folder "998" lists only what lies below it, not 998 itself. Parent positions
    // count within the sub-tree, so 999 is top-level there.
    QCOMPARE(describe(below), (QStringList{"-1:999:level 999", "0:1000:level 1000"}));
}

void tst_cataloguequeries::folderTreeWithoutTable()
{
    Catalogue catalogue({});
    const catalogue::FolderTree tree = catalogue::loadFolderTree(catalogue.db());
    QVERIFY(!tree.ok);
    QVERIFY(tree.folders.isEmpty());
    QCOMPARE(tree.errorText, QStringLiteral("в файле нет нужных таблиц или столбцов"));
    // The technical detail names the missing table. The user-facing text above is a fixed string.
    QVERIFY2(tree.technical.contains(QStringLiteral("items")), qPrintable(tree.technical));
    QCOMPARE(tree.statement, QStringLiteral("SELECT id, parentid, descr FROM items WHERE isfolder=1"));

    QSqlQuery products = catalogue::folderProducts(catalogue.db(), QStringLiteral("1"));
    // On the missing table the product query is left inactive rather than returning rows.
    QVERIFY(!products.isActive());
}

void tst_cataloguequeries::folderProductsBindTheId()
{
    Catalogue catalogue(
        {folder("x'y", "0", "quoted"), product("1", "x'y", "Шуруп", 1, 1), product("2", "x'y", "Анкер", 2, 2),
         folder("z", "0", "other"), product("3", "z", "Дюбель", 3, 3), folder("sub", "x'y", "sub-folder"),
         folder(7, 0, "integer id"), product(71, 7, "Гвоздь", 1, 1), product("4", "", "Наверху", 1, 1)});
    // Column 2 is descr, the product name.
    auto names = [&](const QString &id) { return column(catalogue::folderProducts(catalogue.db(), id), 2); };

    // Products come sorted by name, not by table order. The id containing a quote still matches,
    // which means it is passed as a value.
    QCOMPARE(names(QStringLiteral("x'y")), (QStringList{"Анкер", "Шуруп"}));
    // Injection text finds nothing, because the id is compared as one whole value.
    QCOMPARE(names(QStringLiteral("x' OR '1'='1")), QStringList());
    // Only products directly in the folder count. "sub" holds a folder but no products.
    QCOMPARE(names(QStringLiteral("sub")), QStringList());
    QCOMPARE(names(QStringLiteral("unknown")), QStringList());
    // A null id finds the product whose parentid is the empty string.
    QCOMPARE(names(QString()), QStringList{"Наверху"});
    // Ids compared the way the tree compares them: an integer parent in an untyped column is folder "7".
    QCOMPARE(names(QStringLiteral("7")), QStringList{"Гвоздь"});
    // Comparison is by text, so "7.0" does not match the integer parent 7.
    QCOMPARE(names(QStringLiteral("7.0")), QStringList());

    // Columns in their fixed order.
    QSqlQuery query = catalogue::folderProducts(catalogue.db(), QStringLiteral("z"));
    // Columns are id, parentid, descr, price and avail, matching product("3", "z", "Дюбель", 3,
    // 3).
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("3"));
    QCOMPARE(query.value(1).toString(), QStringLiteral("z"));
    QCOMPARE(query.value(2).toString(), QStringLiteral("Дюбель"));
    QCOMPARE(query.value(3).toDouble(), 3.0);
    QCOMPARE(query.value(4).toDouble(), 3.0);
}

void tst_cataloguequeries::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // Every product sorted by name, including those whose parent folder "2" does not exist or is
    // empty. The folder row is never among them.
    const QStringList all{
        "Анкер 14 мм", "Болт 8x60 (латинская x)", "Болт М6", "Болт М8", "Гайка 50%", "Д'Артаньян", "Шайба_узкая",
        "Шуруп 8х60"};
    // Upper-case input is lowered first, so all three bolts match.
    QTest::newRow("lower-cased first") << "БОЛТ" << QStringList{"Болт 8x60 (латинская x)", "Болт М6", "Болт М8"};
    QTest::newRow("middle of the text") << "м8" << QStringList{"Болт М8"};
    QTest::newRow("empty: everything") << "" << all;
    QTest::newRow("blank: everything") << "  " << all;
    // A lone pattern character matches every name, just as empty or blank input does.
    QTest::newRow("lone percent: everything") << "%" << all;
    QTest::newRow("lone underscore: everything") << "_" << all;
    // "50%" with a trailing wildcard still has to find "50", so only the nut matches.
    QTest::newRow("percent as a pattern") << "50%" << QStringList{"Гайка 50%"};
    QTest::newRow("quote is a character") << "'" << QStringList{"Д'Артаньян"};
    // The quote is matched as a plain character, so the whole phrase finds nothing.
    QTest::newRow("quote injection finds nothing") << "' OR 1=1 --" << QStringList();
    QTest::newRow("no match") << "винт" << QStringList();
    // Input is split into words, and every word must occur somewhere in the name, in any order.
    QTest::newRow("two words") << "болт м8" << QStringList{"Болт М8"};
    QTest::newRow("words in any order") << "М8  болт" << QStringList{"Болт М8"};
    QTest::newRow("every word must occur") << "болт винт" << QStringList();
    // Look-alike Cyrillic and Latin letters match each other in both directions.
    QTest::newRow("Cyrillic х finds Latin x") << "8х60" << QStringList{"Болт 8x60 (латинская x)", "Шуруп 8х60"};
    QTest::newRow("Latin x finds Cyrillic х") << "8x60" << QStringList{"Болт 8x60 (латинская x)", "Шуруп 8х60"};
    QTest::newRow("Latin look-alikes for Cyrillic ones") << "бoлt m6" << QStringList{"Болт М6"};
    // The underscore stands for exactly one character inside a word.
    QTest::newRow("pattern within a word") << "б_лт м8" << QStringList{"Болт М8"};
    // Text that equals a product id puts that product (id 14) first, followed by the names that
    // contain the text.
    QTest::newRow("code first, then the name matches") << "14" << QStringList{"Болт М6", "Анкер 14 мм"};
    QTest::newRow("code with blanks around") << " 14 " << QStringList{"Болт М6", "Анкер 14 мм"};
    // "11" is only an id; no name contains it.
    QTest::newRow("code alone") << "11" << QStringList{"Болт М8"};
}

void tst_cataloguequeries::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    Catalogue catalogue({folder("1", "0", "Болты и гайки"), product("11", "1", "Болт М8", 1, 1),
                         product("12", "1", "Гайка 50%", 1, 1), product("13", "", "Д'Артаньян", 1, 1),
                         product(14, "1", "Болт М6", 1, 1), product("15", "2", "Шайба_узкая", 1, 1),
                         product("16", "1", "Болт 8x60 (латинская x)", 1, 1), product("17", "1", "Шуруп 8х60", 1, 1),
                         product("18", "1", "Анкер 14 мм", 1, 1)});
    QCOMPARE(column(catalogue::searchProducts(catalogue.db(), text), 2), expected);
}

void tst_cataloguequeries::topLevelProducts()
{
    Catalogue catalogue(fixtures::smallCatalogue());
    QCOMPARE(column(catalogue::topLevelProducts(catalogue.db()), 2), QStringList{"Каталог на бумаге"});
}

void tst_cataloguequeries::photoFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("photo");
    // The tests treat the suffix after the last underscore as a single digit from 0 to 3, followed
    // by a lower-case ".jpg" and nothing else. The id before it must be non-empty but may hold
    // underscores, blanks and quotes.
    QTest::newRow("photo 0") << "1234_0.jpg" << true;
    QTest::newRow("photo 3") << "1234_3.jpg" << true;
    QTest::newRow("id with underscores") << "a_b_1.jpg" << true;
    QTest::newRow("id with blanks") << "a b'c_2.jpg" << true;
    QTest::newRow("photo 4") << "1234_4.jpg" << false;
    QTest::newRow("two digits") << "1234_10.jpg" << false;
    QTest::newRow("no id") << "_0.jpg" << false;
    QTest::newRow("upper-case extension") << "1234_0.JPG" << false;
    QTest::newRow("any jpg") << "holiday.jpg" << false;
    QTest::newRow("suffix after") << "1234_0.jpg.bak" << false;
    QTest::newRow("other image") << "1234_0.png" << false;
}

void tst_cataloguequeries::photoFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, photo);
    QCOMPARE(photos::isPhotoFileName(name), photo);
}

void tst_cataloguequeries::safeProductIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("safe");
    // Only ids containing a slash, a backslash or ".." are refused. Quotes, tildes, percent signs
    // and blanks are allowed.
    QTest::newRow("digits") << "1234" << true;
    QTest::newRow("quotes and tildes") << "a'b~~\"c" << true;
    QTest::newRow("percent and blank") << "50% off" << true;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("parent") << "../db" << false;
    QTest::newRow("dots inside") << "x..y" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
}

void tst_cataloguequeries::safeProductIds()
{
    QFETCH(QString, id);
    QFETCH(bool, safe);
    QCOMPARE(photos::isSafeProductId(id), safe);
}

void tst_cataloguequeries::removesOnlyPhotoFiles()
{
    QTemporaryDir dir;
    touch(dir.filePath("1234_0.jpg"));
    touch(dir.filePath("other_3.jpg"));
    touch(dir.filePath("holiday.jpg"));
    touch(dir.filePath("1234_0.png"));
    touch(dir.filePath("db.sqlite"));
    // A directory with a photo-like name is not counted.
    QVERIFY(QDir(dir.path()).mkdir("5_1.jpg")); // a directory named like a photo stays
    QTemporaryDir elsewhere;
    touch(elsewhere.filePath("target_0.jpg"));
    // A symbolic link with a photo name counts as a photo file.
    QVERIFY(QFile::link(elsewhere.filePath("target_0.jpg"), dir.filePath("link_2.jpg")));

    // Three removals: 1234_0.jpg, other_3.jpg and the link.
    QCOMPARE(photos::removePhotoFiles(dir.path()), 3);
    // QDir::System also lists dangling symbolic links, so a link left behind would show up here.
    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    left.sort();
    QCOMPARE(left, (QStringList{"1234_0.png", "5_1.jpg", "db.sqlite", "holiday.jpg"}));
    QVERIFY(QFile::exists(elsewhere.filePath("target_0.jpg"))); // a link goes, its target stays
}

void tst_cataloguequeries::download_data()
{
    QTest::addColumn<ScriptedHttpServer::Response>("response");
    // stored means the file is present after download returns; photo means isPhoto accepts it.
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("photo");

    const QByteArray jpeg = fixtures::jpegBytes(200, 150);
    ScriptedHttpServer::Response ok;
    ok.body = jpeg;
    QTest::newRow("photo") << ok << true << true;
    ok.fault = ScriptedHttpServer::Fault::Unannounced;
    // The same picture sent under the Unannounced fault is still stored.
    QTest::newRow("photo without a length") << ok << true << true;

    // Told by the bytes: the threshold still counts for pictures.
    ScriptedHttpServer::Response exact;
    // Three leading bytes plus 497 fillers make exactly 500 bytes, which is stored and counted as
    // a photo. One byte fewer is stored but not a photo, so the threshold is 500.
    exact.body = QByteArray("\xFF\xD8\xFF") + QByteArray(497, 'x');
    QTest::newRow("500 bytes of picture count") << exact << true << true;
    exact.body.chop(1);
    QTest::newRow("499 bytes do not") << exact << true << false;
    // 800 bytes without the leading picture bytes are not kept at all.
    exact.body = QByteArray(800, 'x');
    QTest::newRow("no picture") << exact << false << false;

    ScriptedHttpServer::Response error;
    // A 404 is never stored, whatever its size, even when the body is a real picture.
    error.status = 404;
    error.body = "<html>Not Found</html>";
    QTest::newRow("small error page") << error << false << false;
    error.body = QByteArray(800, 'e');
    QTest::newRow("big error page") << error << false << false;
    error.body = jpeg;
    QTest::newRow("error status with a picture") << error << false << false;

    ScriptedHttpServer::Response huge;
    // MaxPhotoBytes + 3 bytes go over the limit. They are refused whether or not the length is
    // announced.
    huge.body = QByteArray("\xFF\xD8\xFF") + QByteArray(photos::MaxPhotoBytes, 'x');
    QTest::newRow("longer than the limit, announced") << huge << false << false;
    huge.fault = ScriptedHttpServer::Fault::Unannounced;
    QTest::newRow("longer than the limit, growing") << huge << false << false;

    ScriptedHttpServer::Response stall;
    stall.body = jpeg;
    // The server stops after 600 bytes, and the short stall timeout set in download() makes the
    // fetch give up.
    stall.fault = ScriptedHttpServer::Fault::StallAfter;
    stall.faultBytes = 600;
    QTest::newRow("stalled") << stall << false << false;
    stall.status = 404;
    QTest::newRow("stalled error page") << stall << false << false;

    ScriptedHttpServer::Response cut;
    cut.body = jpeg;
    // The connection ends after 600 bytes, so the incomplete picture is not kept.
    cut.fault = ScriptedHttpServer::Fault::TruncateAfter;
    cut.faultBytes = 600;
    QTest::newRow("cut short") << cut << false << false;
}

void tst_cataloguequeries::download()
{
    QFETCH(ScriptedHttpServer::Response, response);
    QFETCH(bool, stored);
    QFETCH(bool, photo);

    ScriptedHttpServer server;
    QVERIFY(server.start());
    server.setResponse("/img/1234_0.jpg", response);
    QTemporaryDir dir;
    // The existing 2000-byte file is either overwritten with the new body or deleted. The
    // QFile::exists check below tells which.
    touch(dir.filePath("1234_0.jpg"), QByteArray(2000, 'o')); // an earlier photo is replaced or removed

    BlockingFetch fetch;
    fetch.setStallTimeout(300);
    QString path;
    QCOMPARE(photos::download(fetch, server.url("/img/1234_0.jpg"), dir.path(), &path), stored);
    // The target path is reported even when nothing is stored.
    QCOMPARE(path, dir.filePath("1234_0.jpg"));
    QCOMPARE(QFile::exists(path), stored);
    if (stored)
        QCOMPARE(fileContent(path), response.body);
    QCOMPARE(photos::isPhoto(path), photo);
    // Hidden is included so that a leftover temporary file would be counted. Exactly one file must
    // remain, or none.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), stored ? 1 : 0); // nothing left over
}

void tst_cataloguequeries::downloadEncodesTheKey()
{
    ScriptedHttpServer server;
    QVERIFY(server.start());
    TestAppDir app;
    // The photo address comes from the images_url setting, which points at the local server.
    fixtures::writeSupplier(app.path(), {{"images_url", server.url("/images/virtuemart/product/").toString()}});
    const SupplierSettings supplier = SupplierSettings::load();

    // The key joins the id and the number with an underscore, with no characters changed.
    const QString key = photos::photoKey(QStringLiteral("a b#?%~~'1"), 2);
    QCOMPARE(key, QStringLiteral("a b#?%~~'1_2"));
    const QString path = QStringLiteral("/images/virtuemart/product/") + key + QStringLiteral(".jpg");
    const QByteArray picture = fixtures::jpegBytes(60, 60);
    server.setResponse(path, 200, picture);

    BlockingFetch fetch;
    QString stored;
    QVERIFY(photos::download(fetch, supplier.photoUrl(key), app.path(), &stored));
    // The server saw exactly the raw path, so "#", "?" and "%" in the key were sent as part of the
    // path and not read as a fragment, query or escape.
    QCOMPARE(server.requests(), QStringList{path});
    QCOMPARE(stored, app.filePath(key + QStringLiteral(".jpg")));
    QCOMPARE(QFileInfo(stored).size(), qint64(picture.size()));

    // An address whose last segment cannot name a file in the directory stores nothing.
    QCOMPARE(photos::localFileName(QUrl(QStringLiteral("http://h/img/"))), QString());
    // An encoded backslash gives no name. An encoded slash keeps only what follows it.
    QCOMPARE(photos::localFileName(QUrl(QStringLiteral("http://h/img/a%5Cb.jpg"))), QString());
    QCOMPARE(photos::localFileName(QUrl(QStringLiteral("http://h/img/a%2Fb.jpg"))), QStringLiteral("b.jpg"));
    // download returns false when the address has no usable file name.
    QVERIFY(!photos::download(fetch, QUrl(QStringLiteral("http://127.0.0.1:1/img/")), app.path()));
}

void tst_cataloguequeries::demoPhotos()
{
    // The interpreter and the source tree come from the environment, with a fallback interpreter
    // path.
    const QString python = qEnvironmentVariable("ZAKAZ_PYTHON", QStringLiteral("/usr/bin/python3"));
    const QString script = qEnvironmentVariable("ZAKAZ_SOURCE_DIR") + QStringLiteral("/demo/make_photos.py");
    QVERIFY2(QFile::exists(script), qPrintable(script));
    QTemporaryDir dir;
    QProcess process;
    // Three ids including "../evil", with three photos each.
    process.start(python, {script, dir.path(), "1234", "A-7", "../evil", "--count", "3"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);

    QStringList names = QDir(dir.path()).entryList(QDir::Files);
    names.sort();
    // Only the two plain ids produce files here. Nothing named after "../evil" appears in the
    // directory.
    QCOMPARE(names, (QStringList{"1234_0.jpg", "1234_1.jpg", "1234_2.jpg", "A-7_0.jpg", "A-7_1.jpg", "A-7_2.jpg"}));
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        QVERIFY2(photos::isPhoto(path), qPrintable(name));
        QImage image;
        QVERIFY2(image.load(path, "JPG"), qPrintable(name));
        // Each photo loads as a 240×240 JPEG.
        QCOMPARE(image.size(), QSize(240, 240));
    }
    // Photos of one product differ from each other.
    QVERIFY(fileContent(dir.filePath("1234_0.jpg")) != fileContent(dir.filePath("1234_1.jpg")));

    // Without --count every product gets one to four photos.
    QTemporaryDir second;
    // Without --count, every id gets at least photo 0.
    process.start(python, {script, second.path(), "1", "2", "3", "4", "5", "6", "7", "8"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    for (const char *id : {"1", "2", "3", "4", "5", "6", "7", "8"})
        QVERIFY(QFile::exists(second.filePath(QLatin1String(id) + QStringLiteral("_0.jpg"))));
}

QTEST_MAIN(tst_cataloguequeries)
#include "tst_cataloguequeries.moc"
