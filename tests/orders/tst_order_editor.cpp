// The order editor doc_zakaz on a real dbuser.sqlite, and the orders list's commands
// of the main window that open it.

#include "app/mainwindow.h"
#include "catalogue/sp_tovar.h"
#include "data/appdatabases.h"
#include "orders/doc_zakaz.h"
#include "orders/printform.h"

#include "support/editorfiles.h"
#include "support/fixtures.h"
#include "support/modal.h"
#include "support/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <memory>

using fixtures::folder;
using fixtures::product;

using support::child;

namespace
{

// Order 1 (sent) with two lines, order 2 with one line, order 3 without lines.
const QVector<QVector<QVariant>> someHeaders{{1, "2026-12-01", 1}, {2, "2026-12-02", 0}, {3, "2026-12-03", 0}};
const QVector<fixtures::OrderLine> someLines{{1, 1, "1001", "Болт М6", 2, 12.5, 25},
                                             {2, 1, "2001", "Молоток", 1, 450, 450},
                                             {3, 2, "1002", "Болт М8", 4, 15, 60}};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void click(QWidget *parent, const char *button)
{
    QTest::mouseClick(child<QToolButton>(parent, button), Qt::LeftButton);
}

// The lines as (itemid, quantity, summa) rows, table order.
struct ShownLine {
    QString item;
    double quantity;
    double summa;
    bool operator==(const ShownLine &o) const { return item == o.item && quantity == o.quantity && summa == o.summa; }
};
QVector<ShownLine> shownLines(QWidget *editor)
{
    QVector<ShownLine> lines;
    const QAbstractItemModel *model = child<QTableView>(editor, "tableView")->model();
    for (int row = 0; row < model->rowCount(); ++row)
        lines.push_back({model->index(row, 2).data().toString(), model->index(row, 4).data().toDouble(),
                         model->index(row, 6).data().toDouble()});
    return lines;
}

// The file's lines as "id parentid itemid quantity summa isnew", by id.
QStringList storedLines(const QString &path)
{
    return fixtures::queryRows(
        path, QStringLiteral("SELECT id, parentid, itemid, quantity, summa, isnew FROM orders_t ORDER BY id"));
}

QStringList storedHeaders(const QString &path)
{
    return fixtures::queryRows(path, QStringLiteral("SELECT id, date, status FROM orders_h ORDER BY id"));
}

void runSql(const QString &path, const QString &sql)
{
    fixtures::ScopedConnection connection(path);
    QSqlQuery query(connection.db());
    QVERIFY2(query.exec(sql), qPrintable(sql));
}

} // namespace

class tst_order_editor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void numbering_data();
    void numbering();
    void lineIdsTakenOnSaving();
    void changedLinesAreNotOverwritten();
    void opensAnExistingOrder();
    void productChosenTwiceGivesTwoLines();
    void sumRules();
    void keyboardEditsTheQuantity();
    void saveNewOrder();
    void failedSaveKeepsFileAndEditor_data();
    void failedSaveKeepsFileAndEditor();
    void takenNumberIsRefused();
    void deleteThenCloseChangesNothing();
    void deleteKeepsOtherChangesAndSaves();
    void changedNumberCarriesTheLines();
    void sentFlagWarns();
    void missingOrder();
    void moneySlot();
    void sameFiguresInEntryOrder();
    void nonFiniteLinesRefused();
    void listAfterClosing();
    void closingAsksAboutChanges();
    void keyboard();
    void pickerWithoutCatalogue();

private:
    // Opens an editor on the orders file of the test directory (a fresh connection each time).
    doc_zakaz *openEditor(int id);
    QString ordersPath() const { return m_files->ordersPath(); }

    std::unique_ptr<EditorFiles> m_files;
};

void tst_order_editor::init()
{
    m_files = std::make_unique<EditorFiles>(
        someHeaders, someLines,
        QVector<fixtures::Item>{folder("10", "0", "Крепёж"), product("1001", "10", "Болт М6", 12.5, 100),
                                product("1002", "10", "Болт М8", 15, 50), product("3001", "", "Шайба", 20, 10)});
    QVERIFY(m_files->isReady());
}

void tst_order_editor::cleanup()
{
    m_files.reset();
    QVERIFY(!modal::visibleMessageBox());
}

doc_zakaz *tst_order_editor::openEditor(int id)
{
    auto *editor = new doc_zakaz(id, m_files->host());
    editor->show();
    return editor;
}

void tst_order_editor::numbering_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("firstLine");
    QTest::newRow("empty tables") << true << 1 << 1;
    QTest::newRow("filled tables") << false << 4 << 4;
}

void tst_order_editor::numbering()
{
    QFETCH(bool, empty);
    QFETCH(int, number);
    QFETCH(int, firstLine);
    if (empty) {
        runSql(ordersPath(), QStringLiteral("DELETE FROM orders_t"));
        runSql(ordersPath(), QStringLiteral("DELETE FROM orders_h"));
    }
    doc_zakaz *editor = openEditor(-1);
    QCOMPARE(child<QSpinBox>(editor, "spinBox")->value(), number);
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    QCOMPARE(child<QDateEdit>(editor, "dateEdit")->date(), QDate::currentDate());
    QCOMPARE(editor->windowTitle(), QStringLiteral("Заказ новый №%1 от %2").arg(number).arg(today));
    QVERIFY(!child<QCheckBox>(editor, "sendStatusBox")->isChecked());
    QCOMPARE(child<QTableView>(editor, "tableView")->model()->rowCount(), 0);

    editor->recieveData("1001", "Болт М6", 1, 12.5);
    editor->recieveData("1002", "Болт М8", 1, 15);
    QCOMPARE(editor->draft().lines.size(), 2);
    click(editor, "okButton"); // the lines get their ids on saving
    QCOMPARE(fixtures::queryRows(ordersPath(),
                                 QStringLiteral("SELECT id FROM orders_t WHERE parentid = %1 ORDER BY id").arg(number)),
             (QStringList{QString::number(firstLine), QString::number(firstLine + 1)}));
}

void tst_order_editor::lineIdsTakenOnSaving()
{
    // Two editors open at once, as two programs on one folder: each takes its line ids
    // when it saves, so the second is not refused for ids the first took.
    doc_zakaz *first = openEditor(-1);
    doc_zakaz *second = openEditor(-1);
    first->recieveData("1001", "Болт М6", 1, 12.5);
    second->recieveData("2001", "Молоток", 2, 450);
    click(first, "okButton");
    child<QSpinBox>(second, "spinBox")->setValue(5);
    QPointer<doc_zakaz> guard(second);
    modal::BoxRecorder boxes;
    click(second, "okButton");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(guard.isNull(), qPrintable(boxes.texts.join('\n')));
    QCOMPARE(storedLines(ordersPath()).mid(3), (QStringList{"4 4 1001 1 12.5 1", "5 5 2001 2 900 1"}));
}

void tst_order_editor::changedLinesAreNotOverwritten()
{
    // Another program changes order 1 while it is open here: saving would undo that change.
    doc_zakaz *editor = openEditor(1);
    child<QDateEdit>(editor, "dateEdit")->setDate(QDate(2026, 12, 5));
    runSql(ordersPath(), QStringLiteral("UPDATE orders_t SET quantity = 7, summa = 87.5 WHERE id = 1"));
    const QStringList before = storedLines(ordersPath());
    const QStringList headers = storedHeaders(ordersPath());
    modal::SeenBox seen;
    modal::answerNextBox(&seen);
    click(editor, "okButton");
    QVERIFY(seen.seen);
    QVERIFY2(seen.text.contains(QStringLiteral("Строки заказа №1 изменены другой программой")), qPrintable(seen.text));
    QCOMPARE(storedLines(ordersPath()), before);
    QCOMPARE(storedHeaders(ordersPath()), headers);
    QVERIFY(editor->isVisible()); // the editor stays, nothing typed is lost
}

void tst_order_editor::opensAnExistingOrder()
{
    doc_zakaz *editor = openEditor(1);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Редактирование заказа №1 от 01.12.2026"));
    QCOMPARE(child<QSpinBox>(editor, "spinBox")->value(), 1);
    QCOMPARE(child<QDateEdit>(editor, "dateEdit")->date(), QDate(2026, 12, 1));
    QVERIFY(child<QCheckBox>(editor, "sendStatusBox")->isChecked()); // a sent order opens for editing all the same
    QCOMPARE(shownLines(editor), (QVector<ShownLine>{{"1001", 2, 25}, {"2001", 1, 450}}));

    auto *view = child<QTableView>(editor, "tableView");
    QVERIFY(view->isColumnHidden(0) && view->isColumnHidden(1));
    QVERIFY(view->isColumnHidden(7)); // isnew
    QCOMPARE(view->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Наименование"));
    QCOMPARE(view->horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
    QCOMPARE(view->columnWidth(4), 100);
    QCOMPARE(view->itemDelegateForColumn(5)->metaObject()->className(), "NotEditableDelegate");
}

void tst_order_editor::productChosenTwiceGivesTwoLines()
{
    doc_zakaz *editor = openEditor(-1);
    int confirmations = 0;
    modal::SeenBox confirmation[2];
    modal::whenModal([&](QWidget *widget) {
        auto *picker = qobject_cast<sp_tovar *>(widget);
        QVERIFY(picker);
        auto *table = child<QTableView>(picker, "tableView");
        QCOMPARE(table->model()->index(0, 2).data().toString(), QStringLiteral("Шайба"));
        for (const double quantity : {2.5, 3.0}) {
            modal::whenModal([&, quantity](QWidget *input) {
                auto *dialog = qobject_cast<QInputDialog *>(input);
                QVERIFY(dialog);
                dialog->setDoubleValue(quantity);
                modal::answerNextBox(&confirmation[confirmations++]);
                dialog->accept();
            });
            picker->on_tableView_doubleClicked(table->model()->index(0, 2));
        }
        picker->on_toolButton_clicked();
    });
    click(editor, "selectButton");
    QCOMPARE(confirmations, 2);
    QVERIFY(confirmation[1].seen);
    QCOMPARE(confirmation[1].text, QStringLiteral("Товар Шайба был добавлен в заказ"));
    QCOMPARE(shownLines(editor), (QVector<ShownLine>{{"3001", 2.5, 50}, {"3001", 3, 60}}));
    click(editor, "okButton");
    QCOMPARE(storedLines(ordersPath()).mid(3), (QStringList{"4 4 3001 2.5 50 1", "5 4 3001 3 60 1"}));
}

void tst_order_editor::sumRules()
{
    doc_zakaz *editor = openEditor(-1);
    editor->recieveData("1001", "Болт М6", 2.5, 10);
    QAbstractItemModel *model = child<QTableView>(editor, "tableView")->model();
    QCOMPARE(model->index(0, 6).data().toDouble(), 25.0);

    // A quantity edited in the table gives quantity × price, never a rounded quantity.
    QVERIFY(model->setData(model->index(0, 4), 2.6));
    QCOMPARE(model->index(0, 6).data().toDouble(), 2.6 * 10);
    QVERIFY(model->setData(model->index(0, 4), 2.4));
    QCOMPARE(model->index(0, 6).data().toDouble(), 2.4 * 10);

    // A quantity that is not a number or is negative is refused and stored nowhere.
    QVERIFY(!model->setData(model->index(0, 4), -1.0));
    QVERIFY(!model->setData(model->index(0, 4), QStringLiteral("много")));
    QVERIFY(!model->setData(model->index(0, 4), QVariant()));
    QCOMPARE(model->index(0, 4).data().toDouble(), 2.4);
    QCOMPARE(model->index(0, 6).data().toDouble(), 2.4 * 10);

    // The quantity editor itself cannot go below zero.
    auto *view = child<QTableView>(editor, "tableView");
    view->edit(model->index(0, 4));
    auto *box = view->findChild<QDoubleSpinBox *>();
    QVERIFY(box);
    QCOMPARE(box->minimum(), 0.0);
}

void tst_order_editor::keyboardEditsTheQuantity()
{
    doc_zakaz *editor = openEditor(2);
    QVERIFY(QTest::qWaitForWindowActive(editor));
    auto *view = child<QTableView>(editor, "tableView");
    QTRY_VERIFY(view->hasFocus()); // the lines table starts focused
    QCOMPARE(view->currentIndex().row(), 0);

    // Typing a number on the name starts editing the quantity with that key.
    view->setCurrentIndex(view->model()->index(0, 3));
    QTest::keyClick(view, Qt::Key_7);
    auto *box = view->findChild<QDoubleSpinBox *>();
    QVERIFY(box);
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE(shownLines(editor), (QVector<ShownLine>{{"1002", 7, 105}}));

    // Enter opens the quantity editor of the current line.
    QTRY_VERIFY(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Return);
    box = view->findChild<QDoubleSpinBox *>();
    QVERIFY(box && box->isVisible());
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("1.5"));
    QTest::keyClick(box, Qt::Key_Enter);
    QTRY_COMPARE(shownLines(editor), (QVector<ShownLine>{{"1002", 1.5, 22.5}}));

    // A number still in the editor when "Сохранить" is pressed is saved.
    QTest::keyClick(view, Qt::Key_Return);
    box = view->findChild<QDoubleSpinBox *>();
    QVERIFY(box && box->isVisible());
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("4"));
    QPointer<doc_zakaz> guard(editor);
    click(editor, "okButton");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
    QCOMPARE(storedLines(ordersPath()).last(), QStringLiteral("3 2 1002 4 60 0"));
}

void tst_order_editor::saveNewOrder()
{
    doc_zakaz *editor = openEditor(-1);
    editor->recieveData("1001", "Болт М6", 2, 12.5);
    editor->recieveData("3001", "Шайба", 0, 20); // a quantity of 0 comes from the picker like any other
    child<QDateEdit>(editor, "dateEdit")->setDate(QDate(2026, 12, 10));
    QPointer<doc_zakaz> guard(editor);
    click(editor, "okButton");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull()); // closed after a save that worked
    QCOMPARE(storedHeaders(ordersPath()).last(), QStringLiteral("4 2026-12-10 0"));
    QCOMPARE(storedLines(ordersPath()).mid(3), (QStringList{"4 4 1001 2 25 1", "5 4 3001 0 0 1"}));
}

void tst_order_editor::failedSaveKeepsFileAndEditor_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("trigger");
    QTest::newRow("new order, header insert fails")
        << -1 << "CREATE TRIGGER stop BEFORE INSERT ON orders_h BEGIN SELECT RAISE(ABORT,'x'); END";
    QTest::newRow("new order, second line fails")
        << -1 << "CREATE TRIGGER stop BEFORE INSERT ON orders_t WHEN NEW.id = 5 BEGIN SELECT RAISE(ABORT,'x'); END";
    QTest::newRow("existing order, new line fails after update and delete")
        << 1 << "CREATE TRIGGER stop BEFORE INSERT ON orders_t BEGIN SELECT RAISE(ABORT,'x'); END";
}

// A save that fails half-way leaves the file exactly as before and the editor with
// everything entered; once the cause is gone, "Сохранить" writes the whole order.
void tst_order_editor::failedSaveKeepsFileAndEditor()
{
    QFETCH(int, order);
    QFETCH(QString, trigger);
    runSql(ordersPath(), trigger);

    doc_zakaz *editor = openEditor(order);
    editor->recieveData("1001", "Болт М6", 2, 12.5);
    editor->recieveData("3001", "Шайба", 1, 20);
    auto *view = child<QTableView>(editor, "tableView");
    if (order == 1) {
        view->model()->setData(view->model()->index(1, 4), 3.0); // Молоток 1 -> 3
        view->setCurrentIndex(view->model()->index(0, 4));
        modal::whenModal([](QWidget *box) { qobject_cast<QMessageBox *>(box)->button(QMessageBox::Yes)->click(); });
        click(editor, "delButton"); // Болт М6 of the file
    }
    const QVector<ShownLine> entered = shownLines(editor);
    const QByteArray before = fileBytes(ordersPath());

    QPointer<doc_zakaz> guard(editor);
    modal::SeenBox warning;
    modal::answerNextBox(&warning);
    click(editor, "okButton");
    QVERIFY(warning.seen);
    QCOMPARE(warning.title, QStringLiteral("Заказ не сохранён"));
    QVERIFY2(warning.text.contains(QStringLiteral("\nфайл не принял изменения\n")), qPrintable(warning.text));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard.isNull());
    QCOMPARE(fileBytes(ordersPath()), before);
    QCOMPARE(shownLines(editor), entered);

    runSql(ordersPath(), QStringLiteral("DROP TRIGGER stop"));
    click(editor, "okButton");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
    if (order == -1) {
        QCOMPARE(storedHeaders(ordersPath()).last(),
                 QStringLiteral("4 %1 0").arg(QDate::currentDate().toString(Qt::ISODate)));
        QCOMPARE(storedLines(ordersPath()).mid(3), (QStringList{"4 4 1001 2 25 1", "5 4 3001 1 20 1"}));
    } else {
        QCOMPARE(storedLines(ordersPath()),
                 (QStringList{"2 1 2001 3 1350 0", "3 2 1002 4 60 0", "4 1 1001 2 25 1", "5 1 3001 1 20 1"}));
    }
}

void tst_order_editor::takenNumberIsRefused()
{
    doc_zakaz *editor = openEditor(-1);
    editor->recieveData("1001", "Болт М6", 1, 12.5);
    child<QSpinBox>(editor, "spinBox")->setValue(2);
    const QByteArray before = fileBytes(ordersPath());
    modal::SeenBox warning;
    modal::answerNextBox(&warning);
    click(editor, "okButton");
    QVERIFY2(warning.text.contains(QStringLiteral("Заказ №2 уже есть")), qPrintable(warning.text));
    QCOMPARE(fileBytes(ordersPath()), before);
    QVERIFY(editor->isVisible());
}

void tst_order_editor::deleteThenCloseChangesNothing()
{
    const QByteArray before = fileBytes(ordersPath());
    doc_zakaz *editor = openEditor(1);
    editor->recieveData("3001", "Шайба", 1, 20);
    auto *view = child<QTableView>(editor, "tableView");

    // "No" keeps the line and writes nothing.
    view->setCurrentIndex(view->model()->index(0, 4));
    modal::SeenBox question;
    modal::answerNextBox(&question); // the default button is No
    click(editor, "delButton");
    QCOMPARE(question.title, QStringLiteral("Вопрос"));
    QCOMPARE(question.text,
             QStringLiteral("Вы действительно хотите удалить строку?\nДанное действие отменить будет невозможно!"));
    QCOMPARE(shownLines(editor).size(), 3);

    for (int row : {0, 1}) { // a stored line, then the added one (now row 1)
        view->setCurrentIndex(view->model()->index(row, 4));
        modal::whenModal([](QWidget *box) { qobject_cast<QMessageBox *>(box)->button(QMessageBox::Yes)->click(); });
        click(editor, "delButton");
    }
    QCOMPARE(shownLines(editor), (QVector<ShownLine>{{"2001", 1, 450}}));
    QCOMPARE(fileBytes(ordersPath()), before); // a delete writes nothing

    // A number typed and confirmed with Enter is no save either.
    auto *number = child<QSpinBox>(editor, "spinBox");
    number->selectAll();
    QTest::keyClicks(number, QStringLiteral("77"));
    QTest::keyClick(number, Qt::Key_Return);
    QCOMPARE(number->value(), 77);

    // Closing asks about the changes; "Не сохранять" drops them.
    QPointer<doc_zakaz> guard(editor);
    modal::SeenBox question2;
    modal::answerNextBoxWith(QStringLiteral("Не сохранять"), &question2);
    click(editor, "closeButton");
    QCOMPARE(question2.text, QStringLiteral("Сохранить изменения в заказе №77?"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
    QCOMPARE(fileBytes(ordersPath()), before);
}

void tst_order_editor::deleteKeepsOtherChangesAndSaves()
{
    doc_zakaz *editor = openEditor(1);
    auto *view = child<QTableView>(editor, "tableView");
    QAbstractItemModel *model = view->model();
    QVERIFY(model->setData(model->index(1, 4), 7.0)); // Молоток 1 -> 7
    editor->recieveData("3001", "Шайба", 2, 20);
    view->setCurrentIndex(model->index(0, 4));
    modal::whenModal([](QWidget *box) { qobject_cast<QMessageBox *>(box)->button(QMessageBox::Yes)->click(); });
    click(editor, "delButton");
    model = view->model();
    QCOMPARE(shownLines(editor), (QVector<ShownLine>{{"2001", 7, 3150}, {"3001", 2, 40}}));
    QVERIFY(view->isColumnHidden(0) && view->isColumnHidden(1));

    click(editor, "okButton");
    QCOMPARE(storedLines(ordersPath()), (QStringList{"2 1 2001 7 3150 0", "3 2 1002 4 60 0", "4 1 3001 2 40 1"}));
}

void tst_order_editor::changedNumberCarriesTheLines()
{
    // An existing order renumbered: its lines, stored and new, move with it.
    doc_zakaz *editor = openEditor(1);
    editor->recieveData("3001", "Шайба", 1, 20);
    child<QSpinBox>(editor, "spinBox")->setValue(10);
    click(editor, "okButton");
    QCOMPARE(storedHeaders(ordersPath()), (QStringList{"2 2026-12-02 0", "3 2026-12-03 0", "10 2026-12-01 1"}));
    QCOMPARE(storedLines(ordersPath()),
             (QStringList{"1 10 1001 2 25 0", "2 10 2001 1 450 0", "3 2 1002 4 60 0", "4 10 3001 1 20 1"}));

    // A new order renumbered after its lines were added.
    editor = openEditor(-1);
    editor->recieveData("1001", "Болт М6", 1, 12.5);
    child<QSpinBox>(editor, "spinBox")->setValue(20);
    editor->recieveData("1002", "Болт М8", 1, 15);
    child<QSpinBox>(editor, "spinBox")->setValue(30);
    click(editor, "okButton");
    QCOMPARE(storedHeaders(ordersPath()).last(),
             QStringLiteral("30 %1 0").arg(QDate::currentDate().toString(Qt::ISODate)));
    QCOMPARE(storedLines(ordersPath()).mid(4), (QStringList{"5 30 1001 1 12.5 1", "6 30 1002 1 15 1"}));
}

void tst_order_editor::sentFlagWarns()
{
    const QByteArray before = fileBytes(ordersPath());
    doc_zakaz *editor = openEditor(1);
    auto *flag = child<QCheckBox>(editor, "sendStatusBox");
    for (const bool expected : {false, true}) {
        modal::SeenBox warning;
        modal::answerNextBox(&warning);
        QTest::mouseClick(flag, Qt::LeftButton);
        QVERIFY(warning.seen);
        QCOMPARE(warning.title, QStringLiteral("Внимание! Прочитайте обязательно"));
        QVERIFY(warning.text.endsWith(QStringLiteral("согласуйте это действие с Вашим менеджером ")));
        QCOMPARE(flag->isChecked(), expected);
    }
    QCOMPARE(fileBytes(ordersPath()), before); // the flag reaches the file only on saving
    modal::SeenBox third;
    modal::answerNextBox(&third);
    QTest::mouseClick(flag, Qt::LeftButton);
    click(editor, "okButton");
    QCOMPARE(storedHeaders(ordersPath()).first(), QStringLiteral("1 2026-12-01 0"));
}

void tst_order_editor::missingOrder()
{
    doc_zakaz *editor = openEditor(42);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Заказ №42 не найден"));
    QVERIFY(!child<QToolButton>(editor, "okButton")->isEnabled());
    QVERIFY(!child<QToolButton>(editor, "selectButton")->isEnabled());
    QVERIFY(child<QToolButton>(editor, "closeButton")->isEnabled());
}

void tst_order_editor::moneySlot()
{
    doc_zakaz *editor = openEditor(-1);
    QString words;
    QVERIFY(QMetaObject::invokeMethod(editor, "money", Q_RETURN_ARG(QString, words), Q_ARG(double, 122.04)));
    QCOMPARE(words, QStringLiteral("сто двадцать два рубля, 04 копейки "));
}

// An order entered with its largest sum in the middle comes back, and prints, in the order it
// was entered; every sum in kopecks, so the editor, the file, the list and the print form
// show one total.
void tst_order_editor::sameFiguresInEntryOrder()
{
    doc_zakaz *editor = openEditor(-1);
    auto *total = child<QLabel>(editor, "totalLabel");
    QTRY_COMPARE(total->text(), "Итого: " + QLocale().toString(0.0, 'f', 2));
    editor->recieveData("1001", "Болт М6", 2.5, 25.99); // 64.975 -> 64.98
    editor->recieveData("1002", "Болт М8", 1, 1234567.89);
    editor->recieveData("3001", "Шайба", 1.5, 3);
    const QString expected = "Итого: " + QLocale().toString(1234637.37, 'f', 2);
    QTRY_COMPARE(total->text(), expected);
    QAbstractItemModel *model = child<QTableView>(editor, "tableView")->model();
    QVERIFY(model->setData(model->index(2, 4), 2.5)); // 7.50 for 4.50: the total follows
    QTRY_COMPARE(total->text(), "Итого: " + QLocale().toString(1234640.37, 'f', 2));
    QVERIFY(model->setData(model->index(2, 4), 1.5));
    QTRY_COMPARE(total->text(), expected);
    click(editor, "okButton");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(storedLines(ordersPath()).mid(3),
             (QStringList{"4 4 1001 2.5 64.98 1", "5 4 1002 1 1234567.89 1", "6 4 3001 1.5 4.5 1"}));

    editor = openEditor(4);
    QCOMPARE(shownLines(editor),
             (QVector<ShownLine>{{"1001", 2.5, 64.98}, {"1002", 1, 1234567.89}, {"3001", 1.5, 4.5}}));
    QTRY_COMPARE(child<QLabel>(editor, "totalLabel")->text(), expected);

    fixtures::ScopedConnection connection(ordersPath());
    QSqlQuery list(connection.db());
    QVERIFY(list.exec(orders::listStatement()));
    QVERIFY(list.last());
    QCOMPARE(QLocale().toString(list.value(2).toDouble(), 'f', 2), expected.mid(7));
    QVector<orders::Line> lines;
    QVERIFY(orders::readLines(connection.db(), 4, &lines, nullptr));
    const PrintForm form(PrintForm::Dispatch, "4", "01.01.2027", lines, PartnerInfo());
    QCOMPARE(form.total(), 1234637.37);
    QCOMPARE(form.summary(), QStringLiteral("Всего наименований 3, на сумму 1234637.37 руб."));
}

// A quantity above 1,000,000,000 or a sum that is no finite number gets into no line.
void tst_order_editor::nonFiniteLinesRefused()
{
    doc_zakaz *editor = openEditor(2);
    QAbstractItemModel *model = child<QTableView>(editor, "tableView")->model();
    modal::SeenBox warning;
    modal::answerNextBox(&warning);
    editor->recieveData("3001", "Шайба", 1e9, 1e300);
    QVERIFY(warning.seen);
    QVERIFY2(warning.text.startsWith(QStringLiteral("Строка 2 (код 3001, Шайба): сумма")), qPrintable(warning.text));
    QCOMPARE(model->rowCount(), 1);

    QVERIFY(model->setData(model->index(0, 4), 1e9));
    QVERIFY(!model->setData(model->index(0, 4), 1e9 + 1));
    QCOMPARE(model->index(0, 6).data().toDouble(), 15e9);

    // A quantity whose sum at this price would be no finite number is refused, named.
    editor->recieveData("3001", "Шайба", 1, 1e300);
    QCOMPARE(model->rowCount(), 2);
    modal::SeenBox refused;
    modal::answerNextBox(&refused);
    QVERIFY(!model->setData(model->index(1, 4), 1e9));
    QTRY_VERIFY(refused.seen);
    QVERIFY2(refused.text.startsWith(QStringLiteral("Строка 2 (код 3001, Шайба): сумма")), qPrintable(refused.text));
    QCOMPARE(model->index(1, 4).data().toDouble(), 1.0);
    model->removeRow(1);

    // The save refuses such a line whatever brought it, and names it; the file stays as it was.
    const QByteArray before = fileBytes(ordersPath());
    orders::OrderDraft draft = editor->draft();
    draft.lines[0].quantity = 2e9;
    QString error;
    fixtures::ScopedConnection connection(ordersPath());
    QSqlDatabase db = connection.db();
    QVERIFY(!orders::saveOrder(db, draft, &error));
    QVERIFY2(error.contains(QStringLiteral("Строка 1 (код 1002, Болт М8): количество")), qPrintable(error));
    draft.lines[0].quantity = 1;
    draft.lines[0].summa = qInf();
    QVERIFY(!orders::saveOrder(db, draft, &error));
    QVERIFY2(error.contains(QStringLiteral("не является конечным числом")), qPrintable(error));
    QCOMPARE(fileBytes(ordersPath()), before);
}

// The main window opens the editor for a new order, for the current one and on a
// double click (also on a sent order), and rebuilds the list when it closes.
void tst_order_editor::listAfterClosing()
{
    // The window opens its own connections on the same files.
    m_files->handOverToMainWindow();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *list = child<QTableView>(&window, "tableView");
    QCOMPARE(list->model()->rowCount(), 3);

    // "Новый заказ": a line, "Сохранить"; the list shows the new order with its total.
    modal::whenModal([](QWidget *widget) {
        auto *editor = qobject_cast<doc_zakaz *>(widget);
        QVERIFY(editor);
        editor->recieveData("1001", "Болт М6", 3, 12.5);
        click(editor, "okButton");
    });
    click(&window, "newLinkButton");
    QCOMPARE(list->model()->rowCount(), 4);
    QCOMPARE(list->model()->index(3, 0).data().toInt(), 4);
    QCOMPARE(list->model()->index(3, 2).data().toDouble(), 37.5);

    // A double click on the sent order opens it; Escape asks, "Не сохранять" drops the change, and
    // the list is rebuilt with that order still current.
    QAbstractItemModel *before = list->model();
    QString title;
    modal::whenModal([&title](QWidget *widget) {
        title = widget->windowTitle();
        qobject_cast<doc_zakaz *>(widget)->recieveData("3001", "Шайба", 1, 20);
        modal::answerNextBoxWith(QStringLiteral("Не сохранять"));
        QTest::keyClick(widget, Qt::Key_Escape);
    });
    const QRect rect = list->visualRect(list->model()->index(0, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(title, QStringLiteral("Редактирование заказа №1 от 01.12.2026"));
    QVERIFY(list->model() != before);
    QCOMPARE(list->model()->index(0, 2).data().toDouble(), 475.0);
    QCOMPARE(list->currentIndex().row(), 0);
    QVERIFY(list->selectionModel()->isRowSelected(0, {}));
    QVERIFY(window.findChildren<doc_zakaz *>().isEmpty()); // nothing is left behind

    // "Редактировать заказ" on order 2: "Закрыть".
    title.clear();
    const QRect second = list->visualRect(list->model()->index(1, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    modal::whenModal([&title](QWidget *widget) {
        title = widget->windowTitle();
        click(widget, "closeButton");
    });
    click(&window, "editLinkButton");
    QCOMPARE(title, QStringLiteral("Редактирование заказа №2 от 02.12.2026"));
    QCOMPARE(list->model()->rowCount(), 4);

    // Enter in the list opens the current order, as a double click does.
    title.clear();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    list->setFocus();
    list->setCurrentIndex(list->model()->index(3, 1));
    modal::whenModal([&title](QWidget *widget) {
        title = widget->windowTitle();
        click(widget, "closeButton");
    });
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(title.startsWith(QStringLiteral("Редактирование заказа №4 от ")));
}

// "Закрыть", Escape, Enter on "Закрыть" and the frame close an unchanged editor at once; with
// changes they ask, and the answers keep the editor, drop the changes or save them.
void tst_order_editor::closingAsksAboutChanges()
{
    const QByteArray before = fileBytes(ordersPath());
    for (int way = 0; way < 4; ++way) {
        QPointer<doc_zakaz> editor = openEditor(way % 2 ? -1 : 2);
        editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor));
        QVERIFY(!editor->hasUnsavedChanges());
        if (way == 0) {
            click(editor, "closeButton");
        } else if (way == 1) {
            QTest::keyClick(editor, Qt::Key_Escape);
        } else if (way == 2) {
            child<QToolButton>(editor, "closeButton")->setFocus();
            QTest::keyClick(child<QToolButton>(editor, "closeButton"), Qt::Key_Return);
        } else {
            QVERIFY(editor->close());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(!editor || !editor->isVisible(), qPrintable(QString::number(way)));
        QVERIFY(!modal::visibleMessageBox());
        delete editor.data();
    }
    QCOMPARE(fileBytes(ordersPath()), before);

    // Escape on a changed order: the question, "Отмена" keeps everything.
    QPointer<doc_zakaz> editor = openEditor(2);
    editor->recieveData("3001", "Шайба", 1, 20);
    QStringList buttons;
    QString text;
    modal::whenModal([&](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        QVERIFY(box);
        text = box->text();
        QAbstractButton *cancel = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            buttons << button->text();
            if (button->text() == QStringLiteral("Отмена"))
                cancel = button;
        }
        QVERIFY(cancel);
        cancel->click();
    });
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(text, QStringLiteral("Сохранить изменения в заказе №2?"));
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Не сохранять", "Отмена", "Сохранить"}));
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(shownLines(editor).size(), 2);

    // The frame: "Не сохранять" closes without writing.
    modal::answerNextBoxWith(QStringLiteral("Не сохранять"));
    QVERIFY(editor->close());
    QVERIFY(!editor->isVisible());
    QCOMPARE(fileBytes(ordersPath()), before);
    delete editor.data();

    // "Закрыть" with a changed quantity: "Сохранить" saves and the editor goes.
    editor = openEditor(2);
    auto *view = child<QTableView>(editor, "tableView");
    view->model()->setData(view->model()->index(0, 4), 7);
    modal::answerNextBoxWith(QStringLiteral("Сохранить"));
    click(editor, "closeButton");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!editor);
    QCOMPARE(fixtures::queryRows(ordersPath(), "SELECT quantity, summa FROM orders_t WHERE parentid = 2"),
             QStringList{"7 105"});
}

// The title follows the number; Delete in the table asks about the current line; Ctrl+S saves.
void tst_order_editor::keyboard()
{
    QPointer<doc_zakaz> editor = openEditor(2);
    editor->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(editor));
    child<QSpinBox>(editor, "spinBox")->setValue(77);
    QCOMPARE(editor->windowTitle(), QStringLiteral("Редактирование заказа №77 от 02.12.2026"));
    QPointer<doc_zakaz> fresh = openEditor(-1);
    child<QSpinBox>(fresh, "spinBox")->setValue(9);
    QVERIFY(fresh->windowTitle().startsWith(QStringLiteral("Заказ новый №9 от ")));
    delete fresh.data();

    editor->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(editor));
    editor->recieveData("3001", "Шайба", 1, 20);
    auto *view = child<QTableView>(editor, "tableView");
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 4));
    QString question;
    modal::whenModal([&question](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        QVERIFY(box);
        question = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(question,
             QStringLiteral("Вы действительно хотите удалить строку?\nДанное действие отменить будет невозможно!"));
    QCOMPARE(shownLines(editor), (QVector<ShownLine>{{"3001", 1, 20}}));

    editor->activateWindow(); // the closed box left no active window offscreen
    QVERIFY(QTest::qWaitForWindowActive(editor));
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!editor);
    QCOMPARE(fixtures::queryRows(ordersPath(), "SELECT parentid, itemid FROM orders_t WHERE parentid IN (2, 77)"),
             QStringList{"77 3001"});
}

// "Подбор" without a usable catalogue says so in Russian and opens no picker.
void tst_order_editor::pickerWithoutCatalogue()
{
    doc_zakaz *editor = openEditor(2);
    QSqlDatabase catalogue = AppDatabases::instance().catalogueDb();
    catalogue.close();
    modal::SeenBox box;
    modal::answerNextBox(&box);
    click(editor, "selectButton");
    QVERIFY(box.seen);
    QVERIFY2(box.text.startsWith(QStringLiteral("Каталог товаров не загружен.")), qPrintable(box.text));
    QVERIFY(editor->findChildren<sp_tovar *>().isEmpty());
}

QTEST_MAIN(tst_order_editor)
#include "tst_order_editor.moc"
