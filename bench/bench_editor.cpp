// The order editor: opening it on a 1,000-line order, saving 1,000 new lines in
// one transaction against the table model's row-by-row autocommit, and the amount
// in words over a million amounts.

#include "benchcontext.h"
#include "benchtable.h"

#include "data/appdatabases.h"
#include "orders/amountinwords.h"
#include "orders/doc_zakaz.h"
#include "orders/ordersstore.h"

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRelationalTableModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace
{

// Both the opened order and the saved order have this many lines, and each check below compares
// against it.
const int bigOrderLines = 1000;

// Adds an order of bigOrderLines lines after the generated ones; returns its number.
int addBigOrder(ScopedDatabase &database, QString *error)
{
    // The header id continues one past the highest existing order, and line ids continue from the
    // highest line id, so the added rows never collide with the generated ones.
    const int order = orders::maxHeaderId(database.db()) + 1;
    int line = orders::maxLineId(database.db());
    // The explicit BEGIN and COMMIT put all 1,000 inserts into one transaction. Any failure
    // returns -1.
    if (!database.exec(QStringLiteral("BEGIN"), error) ||
        !database.exec(
            QStringLiteral("INSERT INTO orders_h (id, date, status) VALUES (%1, '2026-12-01', 0)").arg(order), error))
        return -1;
    QSqlQuery insert(database.db());
    insert.prepare(QStringLiteral("INSERT INTO orders_t (id, parentid, itemid, descr, quantity, price, summa, isnew) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, 0)"));
    for (int i = 0; i < bigOrderLines; ++i) {
        insert.addBindValue(++line);
        insert.addBindValue(order);
        insert.addBindValue(QString::number(100000 + i));
        insert.addBindValue(QStringLiteral("Саморез по дереву 4,2×%1").arg(i));
        insert.addBindValue(1 + i % 7);
        insert.addBindValue(12.5 + i % 40);
        // summa is quantity × price. For example, i = 8 gives quantity 2 and price 20.5, so summa
        // is 41.
        insert.addBindValue((1 + i % 7) * (12.5 + i % 40));
        if (!insert.exec()) {
            *error = insert.lastError().text();
            return -1;
        }
    }
    // The order number is returned only when COMMIT succeeds.
    return database.exec(QStringLiteral("COMMIT"), error) ? order : -1;
}

// The editor's opening as the straightforward way builds it: both table models,
// the lines table with every column sized to its contents.
void describedOpen(const QSqlDatabase &db, int order)
{
    QDialog dialog;
    auto *view = new QTableView(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(view);
    QSqlRelationalTableModel header(nullptr, db);
    header.setTable(QStringLiteral("orders_h"));
    header.select();
    // The fetchMore loop reads every header row, not just the first batch the model fetches.
    while (header.canFetchMore())
        header.fetchMore();
    QSqlRelationalTableModel lines(nullptr, db);
    lines.setTable(QStringLiteral("orders_t"));
    lines.setFilter(QStringLiteral("orders_t.parentid = %1").arg(order));
    lines.setSort(0, Qt::AscendingOrder); // in entry order, as every reading of lines is
    lines.select();
    while (lines.canFetchMore())
        lines.fetchMore();
    lines.setEditStrategy(QSqlTableModel::OnManualSubmit);
    view->setModel(&lines);
    // Hides the first two columns, which addBigOrder fills with the line id and the order id.
    view->hideColumn(0);
    view->hideColumn(1);
    // Sizing every column to its contents measures every cell of all 1,000 rows, which is the cost
    // this variant is meant to show.
    view->resizeColumnsToContents();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    dialog.resize(794, 604);
    dialog.show();
    // Lets the dialog lay out and paint before it is destroyed on return, so the timing includes
    // the first paint.
    QApplication::processEvents();
}

bool benchEditor(const BenchContext &context, BenchTable &table, QString *error)
{
    const QString path = context.copyToWork(context.ordersPath, QStringLiteral("orders-editor.sqlite"));
    ScopedDatabase database(path);
    if (path.isEmpty() || !database.isOpen()) {
        *error = QStringLiteral("cannot copy the orders file");
        return false;
    }
    const int order = addBigOrder(database, error);
    if (order < 0)
        return false;

    // The editor reads orders through AppDatabases, so the work copy becomes the orders
    // connection. Every exit below puts the previous connection back.
    const QSqlDatabase previousOrders = AppDatabases::instance().ordersDb();
    AppDatabases::instance().setOrdersDb(database.db());
    QWidget host;

    // Opening: construction, first layout and paint of the 1,000-line order.
    int shownLines = 0;
    // Each run builds, shows and paints a fresh editor, which is destroyed when the lambda ends.
    // Only the last run's row count is checked.
    const double openMs = medianMs(context.runs, [&] {
        doc_zakaz editor(order, &host);
        editor.show();
        QApplication::processEvents();
        shownLines = editor.findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount();
    });
    const double describedOpenMs = medianMs(context.runs, [&] { describedOpen(database.db(), order); });
    if (shownLines != bigOrderLines) {
        *error = QStringLiteral("the editor shows %1 lines of %2").arg(shownLines).arg(bigOrderLines);
        AppDatabases::instance().setOrdersDb(previousOrders);
        return false;
    }
    table.addRow(
        QStringLiteral("editor: open a %1-line order").arg(bigOrderLines), openMs, describedOpenMs,
        QStringLiteral("%1 orders in the file; described: columns sized to their contents").arg(context.orders + 1));

    // Saving a new order of 1,000 lines: the editor's save (one transaction) against
    // the table models' submitAll, one autocommitted INSERT per row.
    std::unique_ptr<doc_zakaz> editor;
    // Before each run, the setup lambda deletes any order after the big one (the previous run's
    // save) and fills a new editor (-1) with 1,000 lines. The timed part only invokes the save
    // slot by name.
    const double saveMs = medianMs(
        context.runs, [&] { QMetaObject::invokeMethod(editor.get(), "on_okButton_clicked"); },
        [&] {
            editor.reset();
            database.exec(QStringLiteral("DELETE FROM orders_t WHERE parentid > %1").arg(order));
            database.exec(QStringLiteral("DELETE FROM orders_h WHERE id > %1").arg(order));
            editor = std::make_unique<doc_zakaz>(-1, &host);
            for (int i = 0; i < bigOrderLines; ++i)
                editor->recieveData(QString::number(200000 + i), QStringLiteral("Дюбель %1").arg(i), 2, 3.5);
        });
    QSqlQuery count(database.db());
    // Because the deletes leave the big order as the highest id, the editor's save is expected
    // under order + 1.
    count.exec(QStringLiteral("SELECT COUNT(*) FROM orders_t WHERE parentid = %1").arg(order + 1));
    if (!count.next() || count.value(0).toInt() != bigOrderLines) {
        *error =
            QStringLiteral("the editor's save wrote %1 lines of %2").arg(count.value(0).toInt()).arg(bigOrderLines);
        AppDatabases::instance().setOrdersDb(previousOrders);
        return false;
    }

    double describedSaveMs = BenchTable::notMeasured;
    if (!context.quick) {
        std::unique_ptr<QSqlRelationalTableModel> lines;
        // Run once: every row waits for its own sync to disk.
        describedSaveMs = medianMs(
            1,
            [&] {
                // submitAll writes the pending rows, and the header row is inserted after them
                // with the same id the lines point to.
                lines->submitAll();
                database.exec(QStringLiteral("INSERT INTO orders_h (id, date, status) VALUES (%1, '2026-12-13', 0)")
                                  .arg(order + 1));
            },
            [&] {
                database.exec(QStringLiteral("DELETE FROM orders_t WHERE parentid > %1").arg(order));
                database.exec(QStringLiteral("DELETE FROM orders_h WHERE id > %1").arg(order));
                lines = std::make_unique<QSqlRelationalTableModel>(nullptr, database.db());
                lines->setTable(QStringLiteral("orders_t"));
                // The model starts with no rows, so it holds only the rows inserted below.
                lines->setFilter(QStringLiteral("orders_t.parentid = -1"));
                lines->select();
                lines->setEditStrategy(QSqlTableModel::OnManualSubmit);
                const int first = orders::maxLineId(database.db()) + 1;
                for (int i = 0; i < bigOrderLines; ++i) {
                    lines->insertRow(i);
                    // These values fill columns 0 to 6 in order. 7.0 is 2 × 3.5.
                    const QVariantList values{
                        first + i, order + 1, QString::number(200000 + i), QStringLiteral("Дюбель %1").arg(i), 2.0,
                        3.5,       7.0};
                    for (int column = 0; column < values.size(); ++column)
                        lines->setData(lines->index(i, column), values[column]);
                    // isnew is set by field name, not by position.
                    lines->setData(lines->index(i, lines->fieldIndex(QStringLiteral("isnew"))), 1);
                }
            });
    }
    // The editor is destroyed while its connection is still set, and only then is the previous one
    // restored.
    editor.reset();
    AppDatabases::instance().setOrdersDb(previousOrders);
    table.addRow(QStringLiteral("editor: save %1 new lines").arg(bigOrderLines), saveMs, describedSaveMs,
                 context.quick ? QStringLiteral("one transaction; described skipped (--quick)")
                               : QStringLiteral("one transaction vs. one autocommitted INSERT per row, run once"));

    // The amount in words over a million amounts.
    const int amounts = 1000000;
    qint64 letters = 0;
    const double moneyMs = medianMs(context.runs, [&] {
        // Reset on every run, so the note reports one run's character count.
        letters = 0;
        for (int i = 0; i < amounts; ++i)
            letters += orders::amountInWords(i * 1234.57).size();
    });
    table.addRow(QStringLiteral("money: %1 amounts").arg(amounts), moneyMs, BenchTable::notMeasured,
                 QStringLiteral("%1 characters written").arg(letters));
    return true;
}

const BenchRegistration registration(35, "editor", &benchEditor);

} // namespace
