// The order editor's code row, "Загрузить…" and stock marks, and "Повторить заказ"
// of the main window, on real order and catalogue files.

#include "app/mainwindow.h"
#include "data/appdatabases.h"
#include "orders/doc_zakaz.h"
#include "orders/stockdelegate.h"

#include "support/editorfiles.h"
#include "support/fixtures.h"
#include "support/modal.h"
#include "support/widgets.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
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

// The editor's lines as "code name quantity price sum".
QStringList shownLines(QWidget *editor)
{
    QStringList lines;
    const QAbstractItemModel *model = child<QTableView>(editor, "tableView")->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList fields;
        for (int column = 2; column <= 6; ++column)
            fields << model->index(row, column).data().toString();
        lines << fields.join(QLatin1Char(' '));
    }
    return lines;
}

QStringList storedLines(const QString &path, int order)
{
    return fixtures::queryRows(
        path,
        QStringLiteral("SELECT itemid, descr, quantity, price, summa FROM orders_t WHERE parentid = %1 ORDER BY id")
            .arg(order));
}

// Order 1 was sent with Болт М6 at last year's price and a product the catalogue
// has dropped since; order 2 is new.
const QVector<QVector<QVariant>> someHeaders{{1, "2025-12-01", 1}, {2, "2026-12-02", 0}};
const QVector<fixtures::OrderLine> someLines{{1, 1, "1001", "Болт М6", 2, 11, 22},
                                             {2, 1, "7777", "Снятый товар", 1, 450, 450},
                                             {3, 1, "1002", "Болт М8", 60, 15, 900},
                                             {4, 2, "1002", "Болт М8", 4, 15, 60}};

} // namespace

class tst_orderlines_gui : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void codeEntry_data();
    void codeEntry();
    void scannerTypesCodesAndEnter();
    void loadFromFile();
    void loadCancelled();
    void stockMarks();
    void repeatFromMainWindow();
    void busyOrdersFileOpensNothing_data();
    void busyOrdersFileOpensNothing();

private:
    doc_zakaz *openEditor(int id);
    QString ordersPath() const { return m_files->ordersPath(); }

    std::unique_ptr<EditorFiles> m_files;
};

void tst_orderlines_gui::init()
{
    m_files = std::make_unique<EditorFiles>(
        someHeaders, someLines,
        QVector<fixtures::Item>{folder("10", "0", "Крепёж"), product("1001", "10", "Болт М6", 12.5, 100),
                                product("1002", "10", "Болт М8", 15, 50), product(3001, "", "Шайба", 20, 10)});
    QVERIFY(m_files->isReady());
}

void tst_orderlines_gui::cleanup()
{
    m_files.reset();
    QVERIFY(!modal::visibleMessageBox());
}

doc_zakaz *tst_orderlines_gui::openEditor(int id)
{
    auto *editor = new doc_zakaz(id, m_files->host());
    editor->show();
    return editor;
}

void tst_orderlines_gui::codeEntry_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("quantity"); // typed into the box beside; empty: left at 1
    QTest::addColumn<QString>("how");      // "enter" in the code, "button", "enter in quantity"
    QTest::addColumn<QString>("line");     // empty: nothing added
    QTest::addColumn<QString>("message");

    QTest::newRow("known, Enter") << "1001"
                                  << ""
                                  << "enter"
                                  << "1001 Болт М6 1 12.5 12.5"
                                  << "Добавлено: Болт М6, 1.00";
    QTest::newRow("quantity typed, Enter there") << "1002"
                                                 << "2.5"
                                                 << "enter in quantity"
                                                 << "1002 Болт М8 2.5 15 37.5"
                                                 << "Добавлено: Болт М8, 2.50";
    QTest::newRow("the other decimal separator") << "1002"
                                                 << "2,5"
                                                 << "enter in quantity"
                                                 << "1002 Болт М8 2.5 15 37.5"
                                                 << "Добавлено: Болт М8, 2.50";
    QTest::newRow("button, integer id in the catalogue") << " 3001 "
                                                         << "3"
                                                         << "button"
                                                         << "3001 Шайба 3 20 60"
                                                         << "Добавлено: Шайба, 3.00";
    QTest::newRow("unknown") << "9999"
                             << "5"
                             << "enter"
                             << ""
                             << "Код 9999 не найден в каталоге";
    QTest::newRow("a folder's id") << "10"
                                   << ""
                                   << "button"
                                   << ""
                                   << "Код 10 не найден в каталоге";
}

void tst_orderlines_gui::codeEntry()
{
    QFETCH(QString, code);
    QFETCH(QString, quantity);
    QFETCH(QString, how);
    QFETCH(QString, line);
    QFETCH(QString, message);

    doc_zakaz *editor = openEditor(2);
    auto *codeEdit = child<QLineEdit>(editor, "codeEdit");
    auto *quantityBox = child<QDoubleSpinBox>(editor, "codeQuantityBox");
    QTest::keyClicks(codeEdit, code);
    if (!quantity.isEmpty()) {
        quantityBox->selectAll();
        QTest::keyClicks(quantityBox, quantity);
    }
    if (how == QLatin1String("enter"))
        QTest::keyClick(codeEdit, Qt::Key_Return);
    else if (how == QLatin1String("enter in quantity"))
        QTest::keyClick(quantityBox, Qt::Key_Enter);
    else
        QTest::mouseClick(child<QToolButton>(editor, "codeAddButton"), Qt::LeftButton);

    QStringList expected{QStringLiteral("1002 Болт М8 4 15 60")};
    if (!line.isEmpty())
        expected << line;
    QCOMPARE(shownLines(editor), expected);
    // The quantity in the message as the locale writes numbers ("2,50" in Russian).
    message.replace(QLatin1Char('.'), QLocale().decimalPoint());
    QCOMPARE(child<QLabel>(editor, "codeMessageLabel")->text(), message);
    // A line added leaves the row ready for the next code; a refused code stays to be corrected.
    QCOMPARE(codeEdit->text(), line.isEmpty() ? code : QString());
    QCOMPARE(quantityBox->value(), line.isEmpty() && !quantity.isEmpty() ? quantity.toDouble() : 1.0);
    QVERIFY(!modal::visibleMessageBox());

    // Typing again clears the message.
    QTest::keyClick(codeEdit, Qt::Key_1);
    QVERIFY(child<QLabel>(editor, "codeMessageLabel")->text().isEmpty());
}

void tst_orderlines_gui::scannerTypesCodesAndEnter()
{
    doc_zakaz *editor = openEditor(-1);
    QApplication::setActiveWindow(editor);
    auto *codeEdit = child<QLineEdit>(editor, "codeEdit");
    // The code field is reached from the keyboard (Alt+К, the label's buddy), then the scanner types.
    QCOMPARE(child<QLabel>(editor, "label_4")->buddy(), codeEdit);
    codeEdit->setFocus();
    for (const char *code : {"1001", "3001", "9999", "1001"}) {
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(code));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (QString::fromLatin1(code) == QLatin1String("9999"))
            codeEdit->clear(); // the customer clears the refused code by hand
    }
    QCOMPARE(QApplication::focusWidget(), codeEdit);
    QCOMPARE(shownLines(editor),
             (QStringList{QStringLiteral("1001 Болт М6 1 12.5 12.5"), QStringLiteral("3001 Шайба 1 20 20"),
                          QStringLiteral("1001 Болт М6 1 12.5 12.5")}));

    // Nothing is stored before "Сохранить"; then the lines are the order's.
    QVERIFY(storedLines(ordersPath(), 3).isEmpty());
    QTest::mouseClick(child<QToolButton>(editor, "okButton"), Qt::LeftButton);
    QCOMPARE(storedLines(ordersPath(), 3).size(), 3);
}

void tst_orderlines_gui::loadFromFile()
{
    const QString path = m_files->filePath(QStringLiteral("заказ.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Код;Количество\n1001;2\n9999;1\n3001;много\n1002;1,5\n");
    }
    doc_zakaz *editor = openEditor(2);
    auto *view = child<QTableView>(editor, "tableView");
    // The lines model keeps its row count between changes: the tester checks it against every signal.
    QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    modal::SeenBox seen;
    modal::whenModal([&](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        QVERIFY2(dialog, widget->metaObject()->className());
        modal::answerNextBox(&seen);
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
    });
    QTest::mouseClick(child<QToolButton>(editor, "loadButton"), Qt::LeftButton);
    QTRY_VERIFY(seen.seen);
    QCOMPARE(seen.title, QStringLiteral("Загрузка из файла заказ.csv"));
    QCOMPARE(seen.text, QStringLiteral("Добавлено строк: 2.\nНет в каталоге кодов (1): 9999.\n"
                                       "Пропущено строк с неверным количеством (1): строки 4."));
    QCOMPARE(shownLines(editor),
             (QStringList{QStringLiteral("1002 Болт М8 4 15 60"), QStringLiteral("1001 Болт М6 2 12.5 25"),
                          QStringLiteral("1002 Болт М8 1.5 15 22.5")}));

    // A file that cannot be read: a warning, the lines unchanged.
    modal::SeenBox warning;
    modal::whenModal([&](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        QVERIFY(dialog);
        modal::answerNextBox(&warning);
        dialog->selectFile(m_files->filePath(QStringLiteral("db.sqlite")));
        static_cast<QDialog *>(dialog)->accept();
    });
    QTest::mouseClick(child<QToolButton>(editor, "loadButton"), Qt::LeftButton);
    QTRY_VERIFY(warning.seen);
    QCOMPARE(warning.title, QStringLiteral("Загрузка из файла db.sqlite"));
    QCOMPARE(warning.text, QStringLiteral("Файл db.sqlite не является таблицей CSV или XLSX."));
    QCOMPARE(shownLines(editor).size(), 3);

    // Deleting a loaded line and the stored one: the count follows.
    for (const int row : {1, 0}) {
        view->setCurrentIndex(view->model()->index(row, 4));
        modal::whenModal(
            [](QWidget *widget) { qobject_cast<QMessageBox *>(widget)->button(QMessageBox::Yes)->click(); });
        QTest::mouseClick(child<QToolButton>(editor, "delButton"), Qt::LeftButton);
    }
    QCOMPARE(shownLines(editor), QStringList{QStringLiteral("1002 Болт М8 1.5 15 22.5")});
    QCOMPARE(editor->draft().lines.size(), 1);
}

void tst_orderlines_gui::loadCancelled()
{
    // With the catalogue held by another program the load waits for it: long enough for
    // the progress window, whose "Отмена" leaves the order as it was.
    const QString path = m_files->filePath(QStringLiteral("заказ.csv"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1001;2\n1002;1\n");
    }
    doc_zakaz *editor = openEditor(2);
    const QStringList before = shownLines(editor);
    fixtures::ExclusiveLock lock(m_files->filePath(QStringLiteral("db.sqlite")));
    QVERIFY(lock.isHeld());
    QString label;
    QString cancelText;
    bool cancelled = false;
    modal::whenModal([&](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        QVERIFY(dialog);
        modal::whenModal([&](QWidget *progressWidget) {
            auto *progress = qobject_cast<QProgressDialog *>(progressWidget);
            QVERIFY2(progress, progressWidget->metaObject()->className());
            label = progress->labelText();
            auto *cancel = progress->findChild<QPushButton *>();
            QVERIFY(cancel);
            cancelText = cancel->text();
            cancel->click();
            cancelled = true;
        });
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
    });
    QTest::mouseClick(child<QToolButton>(editor, "loadButton"), Qt::LeftButton);
    QVERIFY(cancelled);
    QCOMPARE(label, QStringLiteral("Чтение файла заказ.csv…"));
    QCOMPARE(cancelText, QStringLiteral("Отмена"));
    QVERIFY(!modal::visibleMessageBox());
    QCOMPARE(shownLines(editor), before);
}

void tst_orderlines_gui::stockMarks()
{
    // Order 1 asks for 60 of Болт М8, 50 are in stock; Болт М6 has enough.
    doc_zakaz *editor = openEditor(1);
    auto *view = child<QTableView>(editor, "tableView");
    auto *delegate = qobject_cast<StockDelegate *>(view->itemDelegateForColumn(4));
    QVERIFY(delegate);
    const QAbstractItemModel *model = view->model();
    QCOMPARE(model->index(2, 2).data().toString(), QStringLiteral("1002"));
    QVERIFY(!delegate->exceeds(model->index(0, 4)));
    QVERIFY(delegate->exceeds(model->index(2, 4)));
    QVERIFY(!delegate->exceeds(model->index(1, 4))); // not in the catalogue: stock unknown
    QCOMPARE(delegate->toolTip(model->index(0, 4)),
             QStringLiteral("Остаток на складе: ") + QLocale().toString(100.0, 'f', 2));
    QCOMPARE(delegate->toolTip(model->index(2, 4)), QStringLiteral("Остаток на складе: ") +
                                                        QLocale().toString(50.0, 'f', 2) +
                                                        QStringLiteral("\nЗаказано больше, чем есть на складе."));
    QVERIFY(delegate->toolTip(model->index(1, 4)).isEmpty());

    // What the customer sees: the short line's quantity on the warning colour, the other not.
    view->clearSelection();
    view->setCurrentIndex(model->index(0, 3));
    view->clearSelection();
    const QImage picture = view->viewport()->grab().toImage();
    auto groundOf = [&](int row) {
        const QRect cell = view->visualRect(model->index(row, 4));
        return QColor(picture.pixel(cell.left() + 24, cell.top() + 2));
    };
    QCOMPARE(groundOf(2), StockDelegate::shortageColour());
    QVERIFY(groundOf(0) != StockDelegate::shortageColour());

    // Lowering the quantity takes the mark away; saving is never blocked by it.
    QVERIFY(const_cast<QAbstractItemModel *>(model)->setData(model->index(2, 4), 50.0));
    QVERIFY(!delegate->exceeds(model->index(2, 4)));
    QVERIFY(const_cast<QAbstractItemModel *>(model)->setData(model->index(2, 4), 70.0));
    QTest::mouseClick(child<QToolButton>(editor, "okButton"), Qt::LeftButton);
    QCOMPARE(storedLines(ordersPath(), 1).last(), QStringLiteral("1002 Болт М8 70 15 1050"));
}

void tst_orderlines_gui::repeatFromMainWindow()
{
    // The window opens its own connections on the same files.
    m_files->handOverToMainWindow();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *list = child<QTableView>(&window, "tableView");
    auto *repeat = child<QToolButton>(&window, "repeatLinkButton");
    QCOMPARE(list->model()->rowCount(), 2);
    QVERIFY(!repeat->isEnabled()); // no row chosen yet

    // The sent order: edit and send stay off, repeat comes on.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 1)).center());
    QVERIFY(repeat->isEnabled());
    QVERIFY(!child<QToolButton>(&window, "editLinkButton")->isEnabled());

    // The dropped product is named in one message; the editor holds a new order with
    // today's prices. Closing it stores nothing.
    modal::SeenBox missing;
    QStringList lines;
    QString title;
    modal::whenModal([&](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        QVERIFY2(box, widget->metaObject()->className());
        missing.title = box->windowTitle();
        missing.text = box->text();
        auto *editor = qobject_cast<doc_zakaz *>(box->parentWidget());
        QVERIFY(editor);
        title = editor->windowTitle();
        lines = shownLines(editor);
        box->button(QMessageBox::Ok)->click();
        modal::whenModal([](QWidget *widget) {
            modal::answerNextBoxWith(QStringLiteral("Не сохранять")); // the repeated lines are a change
            QTest::mouseClick(child<QToolButton>(widget, "closeButton"), Qt::LeftButton);
        });
    });
    QTest::mouseClick(repeat, Qt::LeftButton);
    QCOMPARE(missing.text, QStringLiteral("Нет в каталоге: Снятый товар (код 7777)"));
    QVERIFY(title.startsWith(QStringLiteral("Заказ новый №3 от ")));
    QCOMPARE(lines, (QStringList{QStringLiteral("1001 Болт М6 2 12.5 25"), QStringLiteral("1002 Болт М8 60 15 900")}));
    QCOMPARE(list->model()->rowCount(), 2);
    QVERIFY(storedLines(ordersPath(), 3).isEmpty());

    // Again, and "Сохранить": order 3 is stored, new, at today's prices; order 1 is untouched.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 1)).center());
    modal::whenModal([&](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        QVERIFY(box);
        box->button(QMessageBox::Ok)->click();
        modal::whenModal(
            [](QWidget *widget) { QTest::mouseClick(child<QToolButton>(widget, "okButton"), Qt::LeftButton); });
    });
    QTest::mouseClick(repeat, Qt::LeftButton);
    QCOMPARE(list->model()->rowCount(), 3);
    QCOMPARE(list->model()->index(2, 0).data().toInt(), 3);
    QCOMPARE(list->model()->index(2, 3).data().toInt(), 0);
    QCOMPARE(storedLines(ordersPath(), 3),
             (QStringList{QStringLiteral("1001 Болт М6 2 12.5 25"), QStringLiteral("1002 Болт М8 60 15 900")}));
    QCOMPARE(storedLines(ordersPath(), 1).first(), QStringLiteral("1001 Болт М6 2 11 22"));
    // The list was rebuilt with the order just saved current, its buttons on.
    QCOMPARE(list->currentIndex().row(), 2);
    QVERIFY(repeat->isEnabled());
    QVERIFY(child<QToolButton>(&window, "editLinkButton")->isEnabled());
    QVERIFY(child<QToolButton>(&window, "sendLinkButton")->isEnabled());
}

void tst_orderlines_gui::busyOrdersFileOpensNothing_data()
{
    QTest::addColumn<QString>("command"); // a button of the main window, or "double click"
    QTest::newRow("Новый заказ") << "newLinkButton";
    QTest::newRow("Редактировать") << "editLinkButton";
    QTest::newRow("Повторить заказ") << "repeatLinkButton";
    QTest::newRow("double click") << "double click";
}

void tst_orderlines_gui::busyOrdersFileOpensNothing()
{
    // Another program holds the orders file: the command says why and opens nothing
    // (once it crashed on the empty lines); with the file free, the same command works.
    QFETCH(QString, command);
    m_files->handOverToMainWindow();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *list = child<QTableView>(&window, "tableView");
    const QPoint order2 = list->visualRect(list->model()->index(1, 1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, order2);
    auto run = [&] {
        if (command == QLatin1String("double click"))
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, order2);
        else
            QTest::mouseClick(child<QToolButton>(&window, command.toLatin1().constData()), Qt::LeftButton);
    };

    {
        fixtures::ExclusiveLock lock(ordersPath());
        QVERIFY(lock.isHeld());
        modal::BoxRecorder boxes;
        run();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains(QStringLiteral("файл занят другой программой")),
                 qPrintable(boxes.texts.first()));
        QVERIFY(window.findChildren<doc_zakaz *>().isEmpty());
    }

    QString opened;
    modal::whenModal([&](QWidget *widget) {
        auto *editor = qobject_cast<doc_zakaz *>(widget);
        QVERIFY2(editor, widget->metaObject()->className());
        opened = editor->windowTitle();
        if (editor->hasUnsavedChanges()) // a repeated order's lines
            modal::answerNextBoxWith(QStringLiteral("Не сохранять"));
        QTest::mouseClick(child<QToolButton>(editor, "closeButton"), Qt::LeftButton);
    });
    run();
    QVERIFY2(opened.startsWith(command == QLatin1String("newLinkButton") || command == QLatin1String("repeatLinkButton")
                                   ? QStringLiteral("Заказ новый №3")
                                   : QStringLiteral("Редактирование заказа №2")),
             qPrintable(opened));
}

QTEST_MAIN(tst_orderlines_gui)
#include "tst_orderlines_gui.moc"
