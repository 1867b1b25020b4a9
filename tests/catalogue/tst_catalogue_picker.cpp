// The catalogue picker sp_tovar and the photo preview ImgPreview, driven as a customer would,
// once with the picker's statements and once with its product index ready.

#include "catalogue/imgpreview.h"
#include "catalogue/productindexregistry.h"
#include "catalogue/sp_tovar.h"
#include "data/appdatabases.h"
#include "delegates/tdoubledelegate.h"

#include "support/fixtures.h"
#include "support/modal.h"
#include "support/scriptedhttpserver.h"
#include "support/testappdir.h"

#include <QApplication>
#include <QBuffer>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <memory>

using fixtures::folder;
using fixtures::product;

namespace
{

// The server path of the photos. init writes it as images_url, and servePhoto appends key + ".jpg"
// to it.
const QString photoBase = QStringLiteral("/images/virtuemart/product/");

// Stands in for the order editor: the picker connects to this slot by its signature.
class Receiver : public QDialog
{
    Q_OBJECT
public:
    // One call of recieveData: product code, name, typed quantity and price.
    struct Line {
        QString id;
        QString name;
        double value;
        double price;
    };
    // Kept in call order, so tests index the lines by the order products were chosen.
    QVector<Line> lines;

public slots:
    // The slot's spelling and parameter list must stay exactly as they are for the picker's
    // connection to find it.
    void recieveData(QString id, QString name, double value, double price) { lines << Line{id, name, value, price}; }
};

// Writes a few bytes that are not a picture, so a test can see which files the picker deletes.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a photo");
}

// Top-level products (parentid ''), two folders with products, a folder with only a sub-folder.
QVector<fixtures::Item> shopCatalogue()
{
    // Folder 12 has no products, only folder 13, whose product sits two levels down. The three
    // products with parentid "" are what the picker lists on opening.
    return {folder("10", "0", "Крепёж"),
            folder("11", "10", "Болты"),
            folder("12", "10", "Пустая"),
            folder("13", "12", "Внутри пустой"),
            folder("20", "0", "Инструмент"),
            product("1001", "11", "Болт М8", 15, 50),
            product("1002", "11", "Болт М6", 12.5, 100),
            product("1003", "11", "Анкер болт", 40, 3),
            product("1004", "13", "Глубокий товар", 1, 1),
            product("2001", "20", "Молоток", 450, 7),
            product("3001", "", "Шайба", 20, 10),
            product("3002", "", "Болт-заглушка", 1250, 5),
            product("3003", "", "Гайка", 30, 1)};
}

// The shown rows' names, top to bottom.
QStringList shownNames(const QTableView *view)
{
    // Reads the names from whatever model the view shows, proxy or index, so the list follows its
    // current sort.
    QStringList names;
    const QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 2).data().toString();
    return names;
}

int rowOf(const QTableView *view, const QString &name)
{
    // Returns -1 when the name is not shown.
    return shownNames(view).indexOf(name);
}

void clickRow(QTableView *view, int row)
{
    // Column 2 is aimed at because the first two columns are hidden and have no visible rectangle.
    const QRect rect = view->visualRect(view->model()->index(row, 2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// A double click as the system delivers it: press, release, double-click, release.
void doubleClickRow(QTableView *view, int row)
{
    const QRect rect = view->visualRect(view->model()->index(row, 2));
    // The plain click first makes the row current, as a real double click does, before the
    // double-click event.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// Types text key by key (QTest::keyClicks handles ASCII only).
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar ch : text) {
        // Key code 0 with the character as text, so the line edit inserts Cyrillic letters that
        // have no Qt key code.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

QModelIndex folderIndex(const QTreeView *tree, const QString &name)
{
    const QAbstractItemModel *model = tree->model();
    // MatchRecursive also searches nested folders.
    const QModelIndexList found =
        model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive);
    // value(0) gives an invalid index when nothing matches, rather than failing.
    return found.value(0);
}

// What the quantity input showed, filled in by answerQuantity. The -1 defaults tell a field that
// was never read from a real 0.
struct QuantityDialog {
    bool seen = false;
    QString title;
    QString label;
    double initial = -1;
    double maximum = 0;
    int decimals = -1;
    // The spin box's value after "1500" was typed. It shows whether the maximum refused it.
    double typedAbove1000 = 0;
};

// Answers the next quantity input: types `typed` (empty: cancels), then answers the
// confirmation with OK (or leaves it to close itself).
void answerQuantity(QuantityDialog *dialog, const QString &typed, modal::SeenBox *confirmation,
                    bool letConfirmationClose = false)
{
    // Runs once, on the next modal widget to appear.
    modal::whenModal([=](QWidget *widget) {
        auto *input = qobject_cast<QInputDialog *>(widget);
        // Anything else is closed, so a stray dialog cannot hold the test in its loop.
        if (!input) {
            qWarning() << "expected the quantity input, got" << widget;
            widget->close();
            return;
        }
        dialog->seen = true;
        dialog->title = input->windowTitle();
        dialog->label = input->labelText();
        dialog->initial = input->doubleValue();
        dialog->maximum = input->doubleMaximum();
        dialog->decimals = input->doubleDecimals();
        // Rejecting the input is the cancel path: the confirmation is never armed.
        if (typed.isEmpty()) {
            input->reject();
            return;
        }
        auto *spin = input->findChild<QDoubleSpinBox *>();
        spin->selectAll();
        // "1500" first, to see whether the spin box lets a value above its maximum through.
        QTest::keyClicks(spin, QStringLiteral("1500"));
        dialog->typedAbove1000 = spin->value();
        // Selects again so the real quantity replaces the rejected digits.
        spin->selectAll();
        QTest::keyClicks(spin, typed);
        // The confirmation is only recorded, never answered, so the box has to close by itself.
        if (letConfirmationClose) {
            modal::whenModal([confirmation](QWidget *box) {
                if (auto *messageBox = qobject_cast<QMessageBox *>(box)) {
                    confirmation->seen = true;
                    confirmation->title = messageBox->windowTitle();
                    confirmation->text = messageBox->text();
                }
            });
        } else {
            // Armed before accept, so the answerer is waiting when the picker shows its
            // confirmation.
            modal::answerNextBox(confirmation);
        }
        // Accepting returns control to the picker, which sends the line and then shows the
        // confirmation.
        input->accept();
    });
}

} // namespace

// initTestCase_data runs every test twice: once with the picker's SQL statements and once with the
// product index enabled. Each test opens a fresh picker on a fresh app directory.
class tst_catalogue_picker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void openingListAndChoosing();
    void confirmationClosesItself();
    void search_data();
    void search();
    void failedStatementKeepsTheColumns();
    void folderClick();
    void keys();
    void keyboardOnly();
    void wordsLookAlikesAndCodes();
    void closingEndsTheModalRun();

    void photoRow();
    void photoThresholdAndOddIds();
    void preview();
    void photosWithinLimits();
    void stalledPhoto();
    void clickDuringFetch();
    void closeDuringFetch_data();
    void closeDuringFetch();

    void catalogueWithoutTable();
    void oddCatalogueContents();
    void switchesToTheIndexWhenReady();

private:
    void useCatalogue(const QVector<fixtures::Item> &items);
    sp_tovar *openPicker();
    void servePhoto(const QString &key, const QByteArray &body);

    // Created again by init for each test and removed in cleanup, after the catalogue connection
    // is closed.
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<ScriptedHttpServer> m_server;
    // The picker's parent, so it receives the chosen lines.
    std::unique_ptr<Receiver> m_receiver;
    // A QPointer because WA_DeleteOnClose deletes the picker when it closes. The tests watch it
    // turn null.
    QPointer<sp_tovar> m_picker;
    // Owned by the picker and looked up again on every openPicker.
    QTableView *m_table = nullptr;
    QTreeView *m_tree = nullptr;
    QLineEdit *m_search = nullptr;
};

void tst_catalogue_picker::initTestCase_data()
{
    // Global data: each test function fetches it with QFETCH_GLOBAL.
    QTest::addColumn<bool>("indexed");
    QTest::newRow("statements") << false;
    QTest::newRow("index") << true;
}

void tst_catalogue_picker::initTestCase()
{
    // The Russian locale makes the comma the decimal separator for the typed quantities.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // "Press F3" and "Press F7" are debug lines of the picker's category.
    QLoggingCategory::setFilterRules(QStringLiteral("zakaz.catalogue.debug=true"));
}

void tst_catalogue_picker::init()
{
    // Switched before any catalogue is prepared, so the registry builds indexes only in the
    // indexed row.
    QFETCH_GLOBAL(bool, indexed);
    catalogue::ProductIndexRegistry::instance().setEnabled(indexed);
    m_app = std::make_unique<TestAppDir>();
    QVERIFY(m_app->isValid());
    m_server = std::make_unique<ScriptedHttpServer>();
    QVERIFY(m_server->start());
    // Only images_url is set; the catalogue is opened by hand in useCatalogue.
    fixtures::writeSupplier(m_app->path(), {{"images_url", m_server->url(photoBase).toString()}});
    m_receiver = std::make_unique<Receiver>();
}

void tst_catalogue_picker::cleanup()
{
    // Waits for any background index build to finish before its catalogue file and directory go
    // away.
    QVERIFY(catalogue::ProductIndexRegistry::instance().waitForIdle());
    // The QPointer is null if the test already closed the picker, and deleting null does nothing.
    delete m_picker;
    m_receiver.reset();
    // false looks up the named connection without opening it. Closing it releases db.sqlite before
    // the directory is removed.
    QSqlDatabase::database(AppDatabases::catalogueConnection(), false).close();
    m_server.reset();
    m_app.reset();
    // A leftover dialog here would block the next test's first modal loop.
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_catalogue_picker::useCatalogue(const QVector<fixtures::Item> &items)
{
    const QString path = m_app->filePath(QStringLiteral("db.sqlite"));
    // An empty list writes nothing, so SQLite opens a new empty file with no items table.
    if (!items.isEmpty())
        QVERIFY(fixtures::writeCatalogue(path, items));
    // The named connection is reused after the first test and added only when it does not exist.
    QSqlDatabase db = QSqlDatabase::contains(AppDatabases::catalogueConnection())
                          ? QSqlDatabase::database(AppDatabases::catalogueConnection(), false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), AppDatabases::catalogueConnection());
    // Closed first: a new database name takes effect only when the connection is opened again.
    db.close();
    db.setDatabaseName(path);
    QVERIFY(db.open());
    AppDatabases::instance().setCatalogueDb(db);

    // With the index: built before the picker opens, so every step of the test runs on it.
    QFETCH_GLOBAL(bool, indexed);
    auto &indexes = catalogue::ProductIndexRegistry::instance();
    indexes.prepare(path);
    QVERIFY(indexes.waitForIdle());
    // An index exists only with the index enabled and a real catalogue to read.
    QCOMPARE(indexes.indexFor(path) != nullptr, indexed && !items.isEmpty());
}

sp_tovar *tst_catalogue_picker::openPicker()
{
    // Created with the receiver as parent; the picker connects to its slot.
    m_picker = new sp_tovar(m_receiver.get());
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    m_picker->show();
    m_picker->activateWindow();
    // Only a warning: some window systems refuse activation, and the later checks say what they
    // need.
    if (!QTest::qWaitForWindowActive(m_picker))
        qWarning("the picker did not become active");
    m_table = m_picker->findChild<QTableView *>(QStringLiteral("tableView"));
    m_tree = m_picker->findChild<QTreeView *>(QStringLiteral("treeView"));
    m_search = m_picker->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    return m_picker;
}

void tst_catalogue_picker::servePhoto(const QString &key, const QByteArray &body)
{
    // Served as image/jpeg with status 200 at the photo path for key.
    m_server->setResponse(photoBase + key + QStringLiteral(".jpg"), 200, body, "image/jpeg");
}

// What the customer meets on opening: the photo row empty, the folder tree with names only,
// the products by name with code and parent hidden, prices and stock formatted, nothing editable.
void tst_catalogue_picker::form()
{
    useCatalogue(shopCatalogue());
    sp_tovar *picker = openPicker();

    // Five photo buttons, imgButton0 to imgButton4, are all hidden before a product is chosen.
    for (int n = 0; n < 5; ++n)
        QVERIFY(picker->findChild<QToolButton *>(QStringLiteral("imgButton%1").arg(n))->isHidden());

    QVERIFY(m_tree->isColumnHidden(1));
    QCOMPARE(m_tree->editTriggers(), QAbstractItemView::NoEditTriggers);

    QVERIFY(m_table->isColumnHidden(0));
    QVERIFY(m_table->isColumnHidden(1));
    QVERIFY(!m_table->isColumnHidden(2));
    QVERIFY(m_table->verticalHeader()->isHidden()); // no row numbers
    QCOMPARE(m_table->selectionBehavior(), QAbstractItemView::SelectRows);
    // Sorted by name from the start.
    QCOMPARE(m_table->horizontalHeader()->sortIndicatorSection(), 2);
    QStringList headers;
    for (int column = 0; column < 5; ++column)
        headers << m_table->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Код", "Родитель", "Наименование", "Цена", "Остаток"}));

    // Price and stock painted by the quantity delegate (its painting: tst_delegates).
    for (int column : {3, 4})
        QVERIFY(dynamic_cast<TDoubleDelegate *>(m_table->itemDelegateForColumn(column)));

    // No cell opens an editor: a double click asks for a quantity instead (answered with Cancel here).
    for (int column = 2; column < 5; ++column)
        QVERIFY(!(m_table->model()->flags(m_table->model()->index(0, column)) & Qt::ItemIsEditable));
    // F2 is the usual edit key. No line edit must appear in the table.
    QTest::keyClick(m_table, Qt::Key_F2);
    QVERIFY(!m_table->findChild<QLineEdit *>());

    QCOMPARE(picker->findChild<QToolButton *>(QStringLiteral("toolButton"))->text(), QStringLiteral("Закрыть"));
    // The preview is built even for a file that does not exist, so its texts can be checked.
    ImgPreview preview(m_app->filePath(QStringLiteral("none.jpg")), picker);
    QCOMPARE(preview.windowTitle(), QStringLiteral("Просмотр изображений"));
    QCOMPARE(preview.findChild<QPushButton *>(QStringLiteral("pushButton"))->text(), QStringLiteral("Закрыть"));
}

void tst_catalogue_picker::openingListAndChoosing()
{
    useCatalogue(shopCatalogue());
    openPicker();
    // Only the top-level products, sorted by name.
    QCOMPARE(shownNames(m_table), (QStringList{"Болт-заглушка", "Гайка", "Шайба"}));

    // The third row as shown, with the quantity typed in the Russian way.
    QuantityDialog dialog;
    modal::SeenBox confirmation;
    // Armed before the double click, because the input runs its modal loop inside it.
    answerQuantity(&dialog, QStringLiteral("2,5"), &confirmation);
    doubleClickRow(m_table, 2);
    QVERIFY(dialog.seen);
    QCOMPARE(dialog.title, QStringLiteral("Количество"));
    QCOMPARE(dialog.label, QStringLiteral("Введите количество"));
    QCOMPARE(dialog.initial, 0.0);
    // The input allows at most 1000, with one decimal.
    QCOMPARE(dialog.maximum, 1000.0);
    QCOMPARE(dialog.decimals, 1);
    // Typing "1500" could not go past the maximum.
    QVERIFY(dialog.typedAbove1000 <= 1000);
    QCOMPARE(m_receiver->lines.size(), 1);
    QCOMPARE(m_receiver->lines[0].id, QStringLiteral("3001"));
    QCOMPARE(m_receiver->lines[0].name, QStringLiteral("Шайба"));
    QCOMPARE(m_receiver->lines[0].value, 2.5);
    QCOMPARE(m_receiver->lines[0].price, 20.0);
    QVERIFY(confirmation.seen);
    // The confirmation has no title.
    QCOMPARE(confirmation.title, QString());
    QCOMPARE(confirmation.text, QStringLiteral("Товар Шайба был добавлен в заказ"));

    // Re-sorted by price: the third row is now the dearest.
    m_table->sortByColumn(3, Qt::AscendingOrder);
    QCOMPARE(shownNames(m_table), (QStringList{"Шайба", "Гайка", "Болт-заглушка"}));
    // A cancel: the input is rejected and nothing is sent.
    answerQuantity(&dialog, QString(), &confirmation); // cancelled: nothing sent, nothing shown
    // Reset after arming, since the cancel path never writes into confirmation; seen stays false
    // only if no box appears.
    confirmation = {};
    doubleClickRow(m_table, 2);
    QCOMPARE(m_receiver->lines.size(), 1);
    QVERIFY(!confirmation.seen);

    // A zero quantity is still sent as a line.
    answerQuantity(&dialog, QStringLiteral("0"), &confirmation);
    doubleClickRow(m_table, 2);
    QCOMPARE(m_receiver->lines.size(), 2);
    QCOMPARE(m_receiver->lines[1].id, QStringLiteral("3002"));
    QCOMPARE(m_receiver->lines[1].name, QStringLiteral("Болт-заглушка"));
    QCOMPARE(m_receiver->lines[1].value, 0.0);
    QCOMPARE(m_receiver->lines[1].price, 1250.0);

    // A point from the numeric keypad is a decimal separator as well, not a digit lost.
    answerQuantity(&dialog, QStringLiteral("1.5"), &confirmation);
    doubleClickRow(m_table, 2);
    QCOMPARE(m_receiver->lines.size(), 3);
    QCOMPARE(m_receiver->lines[2].value, 1.5);
}

void tst_catalogue_picker::confirmationClosesItself()
{
    useCatalogue(shopCatalogue());
    openPicker();
    QuantityDialog dialog;
    modal::SeenBox confirmation;
    answerQuantity(&dialog, QStringLiteral("3"), &confirmation, true); // nobody answers the confirmation
    doubleClickRow(m_table, 1);                                        // returns only once the box has closed by itself
    QVERIFY(confirmation.seen);
    QCOMPARE(confirmation.text, QStringLiteral("Товар Гайка был добавлен в заказ"));
    // The box closed itself.
    QVERIFY(!modal::visibleMessageBox());
    QCOMPARE(m_receiver->lines.size(), 1);
}

void tst_catalogue_picker::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // Every product in the catalogue, folders excluded, in name order.
    const QStringList all{"Анкер болт", "Болт М6",        "Болт М8", "Болт-заглушка",
                          "Гайка",      "Глубокий товар", "Молоток", "Шайба"};
    QTest::newRow("Болт, lower-cased, all folders")
        << "Болт" << QStringList{"Анкер болт", "Болт М6", "Болт М8", "Болт-заглушка"};
    // A lone % or _ lists every product, just as an empty field does.
    QTest::newRow("lone percent") << "%" << all;
    QTest::newRow("lone underscore") << "_" << all;
    // A quote finds nothing.
    QTest::newRow("quote") << "'" << QStringList();
    QTest::newRow("no match") << "винт" << QStringList();
}

void tst_catalogue_picker::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    useCatalogue(shopCatalogue());
    openPicker();
    // Focused first so the key events typed below reach the field.
    m_search->setFocus();
    typeText(m_search, text);
    QCOMPARE(shownNames(m_table), expected);

    // Clearing the field lists every product of the catalogue.
    m_search->clear();
    // Eight products, from all folders.
    QCOMPARE(shownNames(m_table).size(), 8);
    // Clearing also drops any folder selection.
    QVERIFY(!m_tree->selectionModel()->hasSelection());
}

void tst_catalogue_picker::failedStatementKeepsTheColumns()
{
    // Opened on a catalogue without its table: the statements fail, the model has no columns.
    useCatalogue({});
    modal::SeenBox box;
    // The error box the failed statement brings is answered and recorded.
    modal::answerNextBox(&box);
    openPicker();
    QVERIFY(box.seen);
    // The failed statement leaves the model without any columns.
    QCOMPARE(m_table->model()->columnCount(), 0);

    // The table appears: the next statement brings the columns, set up as on opening.
    QSqlQuery create(QSqlDatabase::database(AppDatabases::catalogueConnection()));
    // Created through the picker's own connection, with the columns its statements read.
    QVERIFY(create.exec("CREATE TABLE items (id, parentid, descr TEXT, price REAL, avail REAL, isfolder INTEGER, "
                        "searchd TEXT)"));
    QVERIFY(create.exec("INSERT INTO items VALUES ('1', '', 'Гайка', 30, 1, 0, 'гайка')"));
    // Typing reruns the statement, now against the new table.
    typeText(m_search, QStringLiteral("г"));
    QCOMPARE(shownNames(m_table), QStringList{"Гайка"});
    QVERIFY(m_table->isColumnHidden(0));
    QVERIFY(m_table->isColumnHidden(1));
    QVERIFY(!m_table->isColumnHidden(2));
    QCOMPARE(m_table->horizontalHeader()->sectionResizeMode(2), QHeaderView::Stretch);
    QCOMPARE(m_table->horizontalHeader()->sectionResizeMode(3), QHeaderView::Fixed);
    QCOMPARE(m_table->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Цена"));

    // A statement SQLite refuses when it runs (a LIKE pattern over its length limit) keeps them.
    m_search->setText(QString(60000, QLatin1Char('a')));
    // The refused statement shows zero rows.
    QCOMPARE(m_table->model()->rowCount(), 0);
    m_search->setText(QStringLiteral("гайка"));
    QCOMPARE(shownNames(m_table), QStringList{"Гайка"});
    // After a good statement again, the layout is still the one set on opening.
    QVERIFY(m_table->isColumnHidden(0));
}

void tst_catalogue_picker::folderClick()
{
    useCatalogue(shopCatalogue());
    openPicker();
    // Two top-level folders: Крепёж and Инструмент.
    QCOMPARE(m_tree->model()->rowCount(), 2);

    // A real click on a top-level folder while the search field holds text.
    typeText(m_search, QStringLiteral("болт"));
    const QModelIndex tools = folderIndex(m_tree, QStringLiteral("Инструмент"));
    // A real mouse click: the search is cleared, the folder's products are shown, and the table
    // takes the focus with its first row selected.
    QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {}, m_tree->visualRect(tools).center());
    QCOMPARE(m_search->text(), QString());
    QCOMPARE(shownNames(m_table), QStringList{"Молоток"});
    QVERIFY(m_table->hasFocus());
    QVERIFY(m_table->selectionModel()->isRowSelected(0, {}));

    // A double click on a folder opens no name editor: the catalogue is only read.
    QTest::mouseDClick(m_tree->viewport(), Qt::LeftButton, {}, m_tree->visualRect(tools).center());
    QVERIFY(!m_tree->viewport()->findChild<QLineEdit *>());
    QCOMPARE(tools.data().toString(), QStringLiteral("Инструмент"));

    // In the table's current order: price, highest first.
    m_table->sortByColumn(3, Qt::DescendingOrder);
    // Called directly as a slot, with the folder's index.
    m_picker->on_treeView_clicked(folderIndex(m_tree, QStringLiteral("Болты")));
    QCOMPARE(shownNames(m_table), (QStringList{"Анкер болт", "Болт М8", "Болт М6"}));
    m_table->sortByColumn(2, Qt::AscendingOrder);
    QCOMPARE(shownNames(m_table), (QStringList{"Анкер болт", "Болт М6", "Болт М8"}));

    // A folder without products: empty table, its sub-folder still below it.
    const QModelIndex empty = folderIndex(m_tree, QStringLiteral("Пустая"));
    // Folder 12 has no products, only a sub-folder.
    m_picker->on_treeView_clicked(empty);
    QCOMPARE(shownNames(m_table), QStringList());
    QCOMPARE(m_tree->model()->rowCount(empty), 1);
    m_picker->on_treeView_clicked(folderIndex(m_tree, QStringLiteral("Внутри пустой")));
    QCOMPARE(shownNames(m_table), QStringList{"Глубокий товар"});
    // An invalid index leaves the table as it was.
    m_picker->on_treeView_clicked(QModelIndex());
    QCOMPARE(shownNames(m_table), QStringList{"Глубокий товар"});
}

void tst_catalogue_picker::keys()
{
    useCatalogue(shopCatalogue());
    openPicker();
    // The class of a window the key opened: a dialog of the stack is gone by the time it is checked.
    QString opened;
    bool looked = false; // the look below has been taken
    // Schedules a look on a zero timer. It runs when the event loop next spins, even inside a
    // dialog's own loop, closes any active modal and records its class. looked tells QTRY that the
    // look has run.
    auto closeAnyModal = [&opened, &looked] {
        looked = false;
        QTimer::singleShot(0, [&opened, &looked] {
            looked = true;
            if (QWidget *widget = QApplication::activeModalWidget()) {
                opened = QString::fromLatin1(widget->metaObject()->className());
                widget->close();
            }
        });
    };

    // Return in the table without a current row: nothing.
    m_table->setFocus();
    // No current row, so Return has nothing to act on.
    m_table->setCurrentIndex(QModelIndex());
    closeAnyModal();
    QTest::keyClick(m_table, Qt::Key_Return);
    QTRY_VERIFY(looked);
    // The class name is shown on failure to tell which window opened.
    QVERIFY2(opened.isEmpty(), qPrintable(opened));
    QVERIFY(m_picker);

    // With a current row: the quantity input, for Return and for Enter.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QuantityDialog dialog;
        modal::SeenBox confirmation;
        // The closed dialogs of the round before leave no active window offscreen.
        m_picker->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_picker));
        m_table->setFocus();
        // Row 1, column 2: Гайка in the opening list.
        m_table->setCurrentIndex(m_table->model()->index(1, 2));
        answerQuantity(&dialog, QStringLiteral("4"), &confirmation);
        QTest::keyClick(m_table, key);
        QVERIFY(dialog.seen);
    }
    // One line for each key, both of them Гайка.
    QCOMPARE(m_receiver->lines.size(), 2);
    QCOMPARE(m_receiver->lines[1].name, QStringLiteral("Гайка"));

    m_picker->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_picker));
    m_table->setFocus();
    // ignoreMessage makes the test fail if the line is not logged. initTestCase turns the debug
    // category on for this reason.
    QTest::ignoreMessage(QtDebugMsg, "Press F3");
    QTest::keyClick(m_table, Qt::Key_F3);
    QTest::ignoreMessage(QtDebugMsg, "Press F7");
    QTest::keyClick(m_table, Qt::Key_F7);

    // Return in the search field: nothing, and the picker stays.
    m_picker->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_picker));
    m_search->setFocus();
    closeAnyModal();
    QTest::keyClick(m_search, Qt::Key_Return);
    QTRY_VERIFY(looked);
    QVERIFY2(opened.isEmpty(), qPrintable(opened));
    QVERIFY(m_picker);
    QCOMPARE(m_receiver->lines.size(), 2);

    // Escape anywhere closes.
    QTest::keyClick(m_search, Qt::Key_Escape);
    QTRY_VERIFY(!m_picker);

    // Opened again to check Escape from the table as well.
    openPicker();
    m_table->setFocus();
    QTest::keyClick(m_table, Qt::Key_Escape);
    QTRY_VERIFY(!m_picker);
}

// The picker without a mouse: typing goes to the search, Down goes from it into the
// products, the arrows in the tree show each folder's products, Return enters them.
void tst_catalogue_picker::keyboardOnly()
{
    useCatalogue(shopCatalogue());
    openPicker();
    QCOMPARE(m_picker->windowTitle(), QStringLiteral("Подбор товаров"));
    // On opening, the focus is in the search field.
    QCOMPARE(QApplication::focusWidget(), m_search);

    typeText(QApplication::focusWidget(), QStringLiteral("гайка"));
    QCOMPARE(m_search->text(), QStringLiteral("гайка"));
    QCOMPARE(shownNames(m_table), QStringList{"Гайка"});
    // Down moves from the search into the products, onto row 0.
    QTest::keyClick(m_search, Qt::Key_Down);
    QVERIFY(m_table->hasFocus());
    QCOMPARE(m_table->currentIndex().row(), 0);

    // Into the tree: each folder the arrows reach shows its products, the focus stays in the tree.
    m_tree->setFocus();
    // Making a folder current clears the search. Крепёж holds no products of its own.
    m_tree->setCurrentIndex(folderIndex(m_tree, QStringLiteral("Крепёж")));
    QCOMPARE(m_search->text(), QString());
    QCOMPARE(shownNames(m_table), QStringList());
    // Down reaches the next top-level folder and shows its products.
    QTest::keyClick(m_tree, Qt::Key_Down);
    QCOMPARE(m_tree->currentIndex().data().toString(), QStringLiteral("Инструмент"));
    QCOMPARE(shownNames(m_table), QStringList{"Молоток"});
    QVERIFY(m_tree->hasFocus());
    QTest::keyClick(m_tree, Qt::Key_Up);
    QTest::keyClick(m_tree, Qt::Key_Right); // opens Крепёж
    QTest::keyClick(m_tree, Qt::Key_Down);
    QCOMPARE(m_tree->currentIndex().data().toString(), QStringLiteral("Болты"));
    QCOMPARE(shownNames(m_table), (QStringList{"Анкер болт", "Болт М6", "Болт М8"}));
    // Return takes the focus into the products, with the first row selected.
    QTest::keyClick(m_tree, Qt::Key_Return);
    QVERIFY(m_table->hasFocus());
    QVERIFY(m_table->selectionModel()->isRowSelected(0, {}));

    // Tab leads from the search to the products, then to the tree and "Закрыть".
    m_search->setFocus();
    QTest::keyClick(m_search, Qt::Key_Tab);
    QVERIFY(m_table->hasFocus());
}

void tst_catalogue_picker::wordsLookAlikesAndCodes()
{
    // Names mix the Latin x and the Cyrillic х. Code 77 also appears inside another product's
    // name.
    useCatalogue({folder("1", "0", "Крепёж"), product("77", "1", "Шуруп 4,2x19", 3, 100),
                  product("78", "1", "Анкер 77 мм", 40, 3), product("79", "1", "Болт М8х60 оцинкованный", 15, 50),
                  product("80", "", "Болт М6", 12, 5)});
    openPicker();
    auto *notFound = m_picker->findChild<QLabel *>(QStringLiteral("notFoundLabel"));
    QVERIFY(notFound);
    QVERIFY(notFound->isHidden());

    // Both words must match, so "болт м8" leaves out "Болт М6".
    typeText(m_search, QStringLiteral("болт м8"));
    QCOMPARE(shownNames(m_table), QStringList{"Болт М8х60 оцинкованный"});
    m_search->setText(QStringLiteral("оцинкованный 8x60")); // words in any order, a Latin x for the Cyrillic one
    QCOMPARE(shownNames(m_table), QStringList{"Болт М8х60 оцинкованный"});
    m_search->setText(QStringLiteral("4,2х19")); // a Cyrillic х for the Latin one
    QCOMPARE(shownNames(m_table), QStringList{"Шуруп 4,2x19"});

    // A code lists its product first, whichever way the table is sorted.
    m_search->setText(QStringLiteral("77"));
    // "77" is Шуруп's code, so it comes first. Анкер only matches the number in its name.
    QCOMPARE(shownNames(m_table), (QStringList{"Шуруп 4,2x19", "Анкер 77 мм"}));
    // The code match stays first under a sort by name and under a sort by price.
    m_table->sortByColumn(2, Qt::DescendingOrder);
    QCOMPARE(shownNames(m_table), (QStringList{"Шуруп 4,2x19", "Анкер 77 мм"}));
    m_table->sortByColumn(3, Qt::DescendingOrder);
    QCOMPARE(shownNames(m_table), (QStringList{"Шуруп 4,2x19", "Анкер 77 мм"}));
    m_table->sortByColumn(2, Qt::AscendingOrder);
    m_search->setText(QStringLiteral("болт"));
    // Without a code match, the rows follow the name sort.
    QCOMPARE(shownNames(m_table), (QStringList{"Болт М6", "Болт М8х60 оцинкованный"}));
    QVERIFY(notFound->isHidden());

    // Nothing found is said; the next search or a folder takes it away.
    m_search->setText(QStringLiteral("болт м10"));
    QCOMPARE(shownNames(m_table), QStringList());
    // The label shows only when nothing is found.
    QVERIFY(!notFound->isHidden());
    QCOMPARE(notFound->text(), QStringLiteral("Ничего не найдено"));
    m_search->setText(QStringLiteral("болт м"));
    QVERIFY(notFound->isHidden());
    m_search->setText(QStringLiteral("винт"));
    QVERIFY(!notFound->isHidden());
    // A folder click hides the label as well.
    m_picker->on_treeView_clicked(folderIndex(m_tree, QStringLiteral("Крепёж")));
    QVERIFY(notFound->isHidden());
}

void tst_catalogue_picker::closingEndsTheModalRun()
{
    useCatalogue(shopCatalogue());
    // Built by hand rather than through openPicker, because exec runs the picker's own modal loop.
    m_picker = new sp_tovar(m_receiver.get());
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<sp_tovar> picker = m_picker;
    // The picker is the context, so the zero timer fires inside exec's loop and clicks "Закрыть"
    // there.
    QTimer::singleShot(0, picker, [picker] {
        QTest::mouseClick(picker->findChild<QToolButton *>(QStringLiteral("toolButton")), Qt::LeftButton);
    });
    // exec returns once the picker closes. The QTRY then waits for its deletion.
    picker->exec();
    QTRY_VERIFY(!picker);
}

void tst_catalogue_picker::photoRow()
{
    useCatalogue(shopCatalogue());
    // 300×200 and 120×240, so the icon sizes below test both shapes.
    const QByteArray photo0 = fixtures::jpegBytes(300, 200, Qt::red);
    const QByteArray photo1 = fixtures::jpegBytes(120, 240, Qt::blue);
    servePhoto("3003_0", photo0);
    servePhoto("3003_1", photo1);
    // A scripted 404 whose body is HTML.
    m_server->setResponse(photoBase + "3003_2.jpg", 404, "<html>no</html>", "text/html");
    // 3003_3 is not scripted: the server's own 404 page.
    touch(m_app->filePath("9999_1.jpg"));  // an earlier product's photo
    touch(m_app->filePath("holiday.jpg")); // not a photo key
    openPicker();

    // Choosing Гайка (code 3003) asks for photos 3003_0 to 3003_3, one request each.
    clickRow(m_table, rowOf(m_table, "Гайка"));
    for (int n = 0; n < 4; ++n)
        QCOMPARE(m_server->requestCount(photoBase + QStringLiteral("3003_%1.jpg").arg(n)), 1);
    auto button = [this](int n) { return m_picker->findChild<QToolButton *>(QStringLiteral("imgButton%1").arg(n)); };
    QVERIFY(button(0)->isVisible());
    QVERIFY(button(1)->isVisible());
    QVERIFY(button(2)->isHidden());
    QVERIFY(button(3)->isHidden());
    QVERIFY(button(4)->isHidden());
    QCOMPARE(button(0)->text(), QStringLiteral("3003_0"));
    QCOMPARE(button(1)->text(), QStringLiteral("3003_1"));
    QVERIFY(!button(0)->icon().isNull());
    // The icon holds the photo at the size the button draws it, never more.
    QCOMPARE(button(0)->icon().availableSizes(), QList<QSize>{QSize(90, 60)});
    QCOMPARE(button(1)->icon().availableSizes(), QList<QSize>{QSize(45, 90)});
    // The earlier product's photo is deleted, while holiday.jpg and db.sqlite stay.
    QVERIFY(!QFile::exists(m_app->filePath("9999_1.jpg")));
    QVERIFY(QFile::exists(m_app->filePath("holiday.jpg")));
    QVERIFY(QFile::exists(m_app->filePath("db.sqlite")));
    QVERIFY(!QFile::exists(m_app->filePath("3003_2.jpg"))); // an error page is no photo: not stored

    // Folder clicks and searches leave the row as it is.
    m_picker->on_treeView_clicked(folderIndex(m_tree, QStringLiteral("Болты")));
    // Typing "б" leaves the photo row as it is.
    typeText(m_search, QStringLiteral("б"));
    QVERIFY(button(0)->isVisible());
    QVERIFY(button(1)->isVisible());

    // A product without photos: the row empties, the earlier photo files go.
    m_search->clear();
    m_picker->on_treeView_clicked(folderIndex(m_tree, QStringLiteral("Болты")));
    clickRow(m_table, 0);
    for (int n = 0; n < 5; ++n)
        QVERIFY(button(n)->isHidden());
    // Choosing it deleted Гайка's stored photo.
    QVERIFY(!QFile::exists(m_app->filePath("3003_0.jpg")));
}

void tst_catalogue_picker::photoThresholdAndOddIds()
{
    // Codes with a space and the characters #?%', one with "../" and one with a slash.
    useCatalogue({product("77", "", "Ровно 500", 1, 1), product("a b#?%'1", "", "Код с пробелом", 1, 1),
                  product("../db", "", "Код с выходом", 1, 1), product("x/y", "", "Код с косой", 1, 1)});
    // 3 + 497 = 500 bytes starting with FF D8 FF: kept and shown as a button, but without an icon
    // since the data cannot be decoded.
    servePhoto("77_0", QByteArray("\xFF\xD8\xFF") + QByteArray(497, 'x')); // a damaged picture: no icon
    // 3 + 496 = 499 bytes, just below 500: no button appears for this photo.
    servePhoto("77_1", QByteArray("\xFF\xD8\xFF") + QByteArray(496, 'x'));
    // 800 bytes without the JPEG start are not stored either.
    servePhoto("77_2", QByteArray(800, 'x')); // no picture at all: not stored
    servePhoto("a b#?%'1_3", fixtures::jpegBytes(50, 50));
    openPicker();
    auto button = [this](int n) { return m_picker->findChild<QToolButton *>(QStringLiteral("imgButton%1").arg(n)); };

    clickRow(m_table, rowOf(m_table, "Ровно 500"));
    QVERIFY(button(0)->isVisible());
    QVERIFY(button(0)->icon().isNull());
    QCOMPARE(button(0)->text(), QStringLiteral("77_0"));
    QVERIFY(button(1)->isHidden());
    QVERIFY(button(2)->isHidden());
    QVERIFY(!QFile::exists(m_app->filePath("77_2.jpg")));

    clickRow(m_table, rowOf(m_table, "Код с пробелом"));
    // The request reached the server exactly once under the photo path with the code as it stands.
    QCOMPARE(m_server->requestCount(photoBase + QStringLiteral("a b#?%'1_3.jpg")), 1);
    QVERIFY(button(3)->isVisible());
    QVERIFY(button(0)->isHidden());
    QVERIFY(QFile::exists(m_app->filePath("a b#?%'1_3.jpg")));

    // Ids that would leave the directory: no request, no photo, the earlier photos gone all the same.
    m_server->clearRequests();
    clickRow(m_table, rowOf(m_table, "Код с выходом"));
    clickRow(m_table, rowOf(m_table, "Код с косой"));
    // No request at all for either code.
    QCOMPARE(m_server->requests(), QStringList());
    for (int n = 0; n < 5; ++n)
        QVERIFY(button(n)->isHidden());
    // The odd-code photo shown before was deleted.
    QVERIFY(!QFile::exists(m_app->filePath("a b#?%'1_3.jpg")));
}

void tst_catalogue_picker::preview()
{
    useCatalogue({product("1234", "", "Дрель", 1, 1)});
    servePhoto("1234_1", fixtures::jpegBytes(320, 240));
    openPicker();
    clickRow(m_table, 0);
    auto *button1 = m_picker->findChild<QToolButton *>(QStringLiteral("imgButton1"));
    QVERIFY(button1->isVisible());

    m_server->clearRequests();
    // Clicking a photo button fetches the photo again before the preview opens.
    QTest::mouseClick(button1, Qt::LeftButton);
    QCOMPARE(m_server->requests(), QStringList{photoBase + QStringLiteral("1234_1.jpg")});
    auto *preview = qobject_cast<ImgPreview *>(QApplication::activeModalWidget());
    QVERIFY(preview);
    // The preview is a child of the picker.
    QCOMPARE(preview->parent(), m_picker.data());
    QCOMPARE(preview->windowTitle(), QStringLiteral("Просмотр изображений"));
    auto *label = preview->findChild<QLabel *>(QStringLiteral("label"));
    // Shown at its full 320×240.
    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(320, 240));
    QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("pushButton")), Qt::LeftButton);
    QVERIFY(preview->isHidden());
    QCOMPARE(m_picker->findChildren<ImgPreview *>().size(), 1); // hidden, not deleted

    // The second fetch answered with an error page: a preview without image, the file gone.
    m_server->setResponse(photoBase + "1234_1.jpg", 500, "<html>oops</html>", "text/html");
    QTest::mouseClick(button1, Qt::LeftButton);
    preview = qobject_cast<ImgPreview *>(QApplication::activeModalWidget());
    QVERIFY(preview);
    QVERIFY(preview->findChild<QLabel *>(QStringLiteral("label"))->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!QFile::exists(m_app->filePath("1234_1.jpg")));
    preview->close();
}

// A small JPEG whose header claims width x height pixels.
QByteArray pixelFlood(int width, int height)
{
    // A real 64×64 JPEG whose frame header gets other dimensions.
    QByteArray bytes = fixtures::jpegBytes(64, 64);
    // Finds the baseline frame marker FF C0. Without it the function returns an empty array, which
    // the caller checks.
    const int frame = bytes.indexOf("\xFF\xC0");
    if (frame < 0)
        return QByteArray();
    // After the two marker bytes come a two-byte length and a one-byte precision. Height sits at
    // +5 and +6, width at +7 and +8, high byte first; 30000 is 0x7530, giving bytes 0x75 and 0x30.
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xFF);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xFF);
    return bytes;
}

void tst_catalogue_picker::photosWithinLimits()
{
    useCatalogue({product("8", "", "Плакат", 1, 1)});
    servePhoto("8_0", fixtures::jpegBytes(2400, 1800));
    const QByteArray flood = pixelFlood(30000, 30000); // 900 million pixels in a few KB
    QVERIFY(!flood.isEmpty());
    servePhoto("8_1", flood);
    openPicker();
    clickRow(m_table, 0);
    auto button = [this](int n) { return m_picker->findChild<QToolButton *>(QStringLiteral("imgButton%1").arg(n)); };
    QVERIFY(button(0)->isVisible());
    // 2400×1800 scaled into 90×90: 1800 × 90 / 2400 = 67.5, shown as 67.
    QCOMPARE(button(0)->icon().availableSizes(), QList<QSize>{QSize(90, 67)});
    QVERIFY(button(1)->isVisible()); // a picture by its bytes, but never decoded
    QVERIFY(button(1)->icon().isNull());

    // The preview decodes only the middle the label shows; the flood, nothing.
    QTest::mouseClick(button(0), Qt::LeftButton);
    auto *preview = qobject_cast<ImgPreview *>(QApplication::activeModalWidget());
    QVERIFY(preview);
    // 800×600 out of the 2400×1800 original.
    QCOMPARE(preview->findChild<QLabel *>(QStringLiteral("label"))->pixmap(Qt::ReturnByValue).size(), QSize(800, 600));
    preview->close();
    QTest::mouseClick(button(1), Qt::LeftButton);
    preview = qobject_cast<ImgPreview *>(QApplication::activeModalWidget());
    QVERIFY(preview);
    // The flood gets a preview without an image.
    QVERIFY(preview->findChild<QLabel *>(QStringLiteral("label"))->pixmap(Qt::ReturnByValue).isNull());
    preview->close();
}

void tst_catalogue_picker::stalledPhoto()
{
    useCatalogue({product("5", "", "Пила", 1, 1)});
    ScriptedHttpServer::Response stall;
    stall.body = fixtures::jpegBytes(300, 300);
    stall.fault = ScriptedHttpServer::Fault::StallAfter;
    // 700 bytes are sent, then the connection stalls.
    stall.faultBytes = 700;
    m_server->setResponse(photoBase + "5_0.jpg", stall);
    servePhoto("5_1", fixtures::jpegBytes(60, 60));
    openPicker();
    // Set after opening and before the click: a photo that stalls for 300 ms is given up.
    m_picker->setPhotoStallTimeout(300);

    clickRow(m_table, 0);
    auto button = [this](int n) { return m_picker->findChild<QToolButton *>(QStringLiteral("imgButton%1").arg(n)); };
    // The stalled photo gets no button and is not stored.
    QVERIFY(button(0)->isHidden());
    QVERIFY(button(1)->isVisible());
    QVERIFY(!QFile::exists(m_app->filePath("5_0.jpg")));
    // Giving up did not stop the run: photo _3 was still requested.
    QCOMPARE(m_server->requestCount(photoBase + "5_3.jpg"), 1);
}

void tst_catalogue_picker::clickDuringFetch()
{
    useCatalogue({product("A", "", "Первый", 1, 1), product("B", "", "Второй", 1, 1)});
    ScriptedHttpServer::Response hang;
    hang.fault = ScriptedHttpServer::Fault::StallAfter;
    hang.body = fixtures::jpegBytes(100, 100);
    m_server->setResponse(photoBase + "A_0.jpg", hang);
    servePhoto("B_0", fixtures::jpegBytes(80, 80));
    openPicker();
    // 20 seconds, longer than the 10-second limit below, so only the click on another row can end
    // the wait in time.
    m_picker->setPhotoStallTimeout(20000);

    // When the hanging A_0 request arrives, a zero timer clicks Второй inside whatever loop the
    // picker is waiting in.
    connect(m_server.get(), &ScriptedHttpServer::requested, this, [this](const QString &path) {
        if (path.endsWith("A_0.jpg"))
            QTimer::singleShot(0, this, [this] { clickRow(m_table, rowOf(m_table, "Второй")); });
    });
    QElapsedTimer clock;
    clock.start();
    clickRow(m_table, rowOf(m_table, "Первый"));
    QVERIFY2(clock.elapsed() < 10000, "the hanging photo was waited for");

    // A's fetch was abandoned before A_1.
    QCOMPARE(m_server->requestCount(photoBase + "A_1.jpg"), 0);
    // B's photos were fetched through to B_3.
    QCOMPARE(m_server->requestCount(photoBase + "B_3.jpg"), 1);
    auto *button0 = m_picker->findChild<QToolButton *>(QStringLiteral("imgButton0"));
    QVERIFY(button0->isVisible());
    QCOMPARE(button0->text(), QStringLiteral("B_0"));
    // The hanging photo was not stored.
    QVERIFY(!QFile::exists(m_app->filePath("A_0.jpg")));
}

void tst_catalogue_picker::closeDuringFetch_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("Закрыть") << "button";
    QTest::newRow("window closed") << "close";
    QTest::newRow("during the preview's fetch") << "preview";
}

void tst_catalogue_picker::closeDuringFetch()
{
    QFETCH(QString, how);
    useCatalogue({product("A", "", "Первый", 1, 1)});
    ScriptedHttpServer::Response hang;
    hang.fault = ScriptedHttpServer::Fault::StallAfter;
    hang.body = fixtures::jpegBytes(100, 100);
    // In the preview row, A_2 is served normally at first so the photo row fills. It is switched
    // to hang just before the preview's own fetch.
    const bool viaPreview = how == "preview";
    if (viaPreview)
        servePhoto("A_2", fixtures::jpegBytes(100, 100));
    else
        m_server->setResponse(photoBase + "A_2.jpg", hang);
    openPicker();
    m_picker->setPhotoStallTimeout(20000);
    QPointer<sp_tovar> picker = m_picker;

    // Holds a QPointer and returns if the picker is already gone.
    auto closePicker = [picker, how] {
        if (!picker)
            return;
        // Escape is used both by itself and during the preview's fetch.
        if (how == "escape" || how == "preview")
            QTest::keyClick(picker, Qt::Key_Escape);
        else if (how == "button")
            QTest::mouseClick(picker->findChild<QToolButton *>(QStringLiteral("toolButton")), Qt::LeftButton);
        else
            picker->close();
    };
    connect(m_server.get(), &ScriptedHttpServer::requested, this, [&](const QString &path) {
        // In the preview row, only the second request for A_2, the preview's, closes the picker.
        if (path.endsWith("A_2.jpg") && (!viaPreview || m_server->requestCount(path) == 2))
            QTimer::singleShot(0, this, closePicker);
    });

    QElapsedTimer clock;
    clock.start();
    clickRow(m_table, 0);
    if (viaPreview) {
        m_server->setResponse(photoBase + "A_2.jpg", hang);
        QTest::mouseClick(picker->findChild<QToolButton *>(QStringLiteral("imgButton2")), Qt::LeftButton);
    }
    // Closing ends the wait long before the 20-second stall timeout.
    QVERIFY2(clock.elapsed() < 10000, "the hanging photo was waited for");
    QTRY_VERIFY(!picker);
    // With the preview, the row's fetch had already reached A_3. Otherwise closing during A_2
    // stops the row before A_3.
    QCOMPARE(m_server->requestCount(photoBase + "A_3.jpg"), viaPreview ? 1 : 0);
}

void tst_catalogue_picker::catalogueWithoutTable()
{
    useCatalogue({});
    modal::SeenBox box;
    modal::answerNextBox(&box);
    openPicker();
    QVERIFY(box.seen);
    // The title is in English, as the picker sets it.
    QCOMPARE(box.title, QStringLiteral("Database error"));
    QCOMPARE(box.text, QStringLiteral("В файле нет нужных таблиц или столбцов\n SQL: "
                                      "SELECT id, parentid, descr FROM items WHERE isfolder=1"));
    // Neither the tree nor the table has rows.
    QCOMPARE(m_tree->model()->rowCount(), 0);
    QCOMPARE(m_table->model()->rowCount(), 0);
    // Typing, quote included, on the missing table still shows no rows.
    typeText(m_search, QStringLiteral("болт'"));
    QCOMPARE(m_table->model()->rowCount(), 0);
    QTest::keyClick(m_search, Qt::Key_Escape);
    QTRY_VERIFY(!m_picker);
}

void tst_catalogue_picker::oddCatalogueContents()
{
    // Ids with "~~" and quotes, and folder "1" a second time under folder "2", which closes the
    // cycle 1 → 2 → 1.
    QVector<fixtures::Item> items{folder("a~~b", "0", "Папка ~~ 'с кавычкой'"),
                                  folder("x'y", "a~~b", "O\"Brien"),
                                  product("p~~1", "x'y", "Товар ~~ 'один'", 5, 1),
                                  folder("1", "0", "Цикл"),
                                  folder("2", "1", "Внутри цикла"),
                                  folder("1", "2", "Цикл снова")};
    // A product whose name is null.
    fixtures::Item nullName = product("n1", "", QString(), 3, 1);
    fixtures::Item textPrice = product("t1", "", "Цена текстом", 0, 0);
    // A price and a stock given as text.
    textPrice.price = QStringLiteral("дорого");
    textPrice.avail = QStringLiteral("много");
    items << nullName << textPrice;
    // A chain of 1000 folders: each folder d(i) lies under d(i−1), and d1 is at the top.
    for (int i = 1; i <= 1000; ++i)
        items << folder(QStringLiteral("d%1").arg(i), i == 1 ? QStringLiteral("0") : QStringLiteral("d%1").arg(i - 1),
                        QStringLiteral("Уровень %1").arg(i));
    items << product("deep", "d1000", "На дне", 1, 1);
    useCatalogue(items);
    openPicker();

    // Top-level products with a null name and with a text price are listed and can be chosen.
    QCOMPARE(shownNames(m_table), (QStringList{"", "Цена текстом"}));
    QuantityDialog dialog;
    modal::SeenBox confirmation;
    answerQuantity(&dialog, QStringLiteral("1"), &confirmation);
    doubleClickRow(m_table, rowOf(m_table, "Цена текстом"));
    QCOMPARE(m_receiver->lines.size(), 1);
    QCOMPARE(m_receiver->lines[0].id, QStringLiteral("t1"));
    // A text price reaches the receiver as 0.
    QCOMPARE(m_receiver->lines[0].price, 0.0);
    answerQuantity(&dialog, QStringLiteral("1"), &confirmation);
    doubleClickRow(m_table, rowOf(m_table, QString()));
    QCOMPARE(m_receiver->lines.size(), 2);
    QCOMPARE(m_receiver->lines[1].id, QStringLiteral("n1"));
    QCOMPARE(m_receiver->lines[1].name, QString());
    // With an empty name, the two spaces around it run together.
    QCOMPARE(confirmation.text, QStringLiteral("Товар  был добавлен в заказ"));

    // The tree: names and ids intact, the cycle cut where it comes back, the chain complete.
    const QAbstractItemModel *tree = m_tree->model();
    // Three top-level folders: the quoted one, Цикл and Уровень 1.
    QCOMPARE(tree->rowCount(), 3);
    const QModelIndex quoted = tree->index(0, 0);
    QCOMPARE(quoted.data().toString(), QStringLiteral("Папка ~~ 'с кавычкой'"));
    QCOMPARE(quoted.sibling(0, 1).data().toString(), QStringLiteral("a~~b"));
    // Column 1 of the child holds its id, which contains a quote.
    QCOMPARE(tree->index(0, 1, quoted).data().toString(), QStringLiteral("x'y"));
    const QModelIndex cycle = tree->index(1, 0);
    // Цикл, then Внутри цикла, then Цикл снова, which has no children: the cycle is cut there.
    QCOMPARE(tree->index(0, 0, tree->index(0, 0, cycle)).data().toString(), QStringLiteral("Цикл снова"));
    QCOMPARE(tree->rowCount(tree->index(0, 0, tree->index(0, 0, cycle))), 0);
    QModelIndex level = tree->index(2, 0);
    int depth = 1;
    // Follows the first child down until a folder has none.
    while (tree->rowCount(level) > 0) {
        level = tree->index(0, 0, level);
        ++depth;
    }
    // All 1000 levels are present.
    QCOMPARE(depth, 1000);
    QCOMPARE(level.data().toString(), QStringLiteral("Уровень 1000"));
    m_picker->on_treeView_clicked(level);
    QCOMPARE(shownNames(m_table), QStringList{"На дне"});

    // Products are found by the parent id "x'y" despite its quote.
    m_picker->on_treeView_clicked(tree->index(0, 0, quoted));
    QCOMPARE(shownNames(m_table), QStringList{"Товар ~~ 'один'"});

    // A search finds by searchd: the product without one is not found.
    m_search->setText(QStringLiteral("'"));
    QCOMPARE(shownNames(m_table), QStringList{"Товар ~~ 'один'"});
    m_search->clear();
    QCOMPARE(shownNames(m_table).size(), 3);
}

void tst_catalogue_picker::switchesToTheIndexWhenReady()
{
    QFETCH_GLOBAL(bool, indexed);
    // The statements row has no index to switch to.
    if (!indexed)
        QSKIP("the index only");
    useCatalogue(shopCatalogue());
    // Opened while the index is read: the statements answer, then the index takes over.
    auto &indexes = catalogue::ProductIndexRegistry::instance();
    const QString path = m_app->filePath(QStringLiteral("db.sqlite"));
    // Drops the ready index so it is being built again when the picker opens.
    indexes.invalidate(path);
    m_picker = new sp_tovar(m_receiver.get()); // no event loop runs until the wait below
    m_table = m_picker->findChild<QTableView *>(QStringLiteral("tableView"));
    m_tree = m_picker->findChild<QTreeView *>(QStringLiteral("treeView"));
    m_search = m_picker->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    // Still building when the picker first queries.
    QVERIFY(indexes.isBuilding());
    // The statements' rows come through a sorting proxy; the index's model sorts itself.
    auto sourceOf = [this]() -> QAbstractItemModel * {
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(m_table->model());
        return proxy ? proxy->sourceModel() : m_table->model();
    };
    // While the index is built, the statements answer.
    QVERIFY(sourceOf()->inherits("QSqlQueryModel"));
    m_search->setText(QStringLiteral("болт"));
    const QStringList bolts{"Анкер болт", "Болт М6", "Болт М8", "Болт-заглушка"};
    QCOMPARE(shownNames(m_table), bolts);
    // Still the statements while the index is built.
    QVERIFY(sourceOf()->inherits("QSqlQueryModel"));

    QVERIFY(indexes.waitForIdle());
    QCOMPARE(shownNames(m_table), bolts); // nothing moves under the customer's eyes
    // The first search after the index is ready moves the table onto the index's model.
    m_search->setText(QStringLiteral("болт м"));
    QVERIFY(sourceOf()->inherits("catalogue::ProductListModel"));
    QCOMPARE(shownNames(m_table), (QStringList{"Болт М6", "Болт М8"}));
    m_picker->on_treeView_clicked(folderIndex(m_tree, QStringLiteral("Инструмент")));
    // Folders are also served by the index.
    QCOMPARE(shownNames(m_table), QStringList{"Молоток"});
}

QTEST_MAIN(tst_catalogue_picker)
#include "tst_catalogue_picker.moc"
