// "Загрузить…" in the order editor: the lines of a 5,000-row file added to an open
// editor, whose lines model keeps its row count, against the same lines added row by
// row to a plain QSqlRelationalTableModel in a table view, which counts its pending
// rows anew on every call.

#include "benchcontext.h"
#include "benchtable.h"
#include "data/appdatabases.h"
#include "orders/doc_zakaz.h"
#include "orders/lineimport.h"

#include <QApplication>
#include <QSqlError>
#include <QSqlRelationalTableModel>
#include <QTableView>

namespace
{

constexpr int fileLines = 5000;

QVector<orders::ProductQuantity> someLines(const BenchContext &context)
{
    QVector<orders::ProductQuantity> lines;
    for (int i = 0; i < fileLines; ++i) {
        orders::ProductQuantity line;
        // Product ids cycle through the range after the folders. For example, 10 folders and 100
        // products with i = 105 give id 16. qMax keeps the modulo away from zero.
        line.product.id = QString::number(context.folders + 1 + i % qMax(1, context.products));
        line.product.name = QStringLiteral("Товар %1").arg(i);
        // Prices range from 10 to 109, availability from 0 to 49, and quantities from 1 to 7.
        line.product.price = 10 + i % 100;
        line.product.avail = double(i % 50);
        line.quantity = 1 + i % 7;
        lines << line;
    }
    return lines;
}

bool benchEditorLoad(const BenchContext &context, BenchTable &table, QString *error)
{
    const QString ordersPath = context.copyToWork(context.ordersPath, QStringLiteral("editor-dbuser.sqlite"));
    ScopedDatabase orders(ordersPath);
    ScopedDatabase catalogue(context.cataloguePath);
    if (!orders.isOpen() || !catalogue.isOpen()) {
        *error = QStringLiteral("cannot open the generated files");
        return false;
    }
    // The editor finds its connections through AppDatabases. Both are cleared again once the
    // timings are done.
    AppDatabases::instance().setOrdersDb(orders.db());
    AppDatabases::instance().setCatalogueDb(catalogue.db());
    const QVector<orders::ProductQuantity> lines = someLines(context);

    QWidget host;
    int rows = 0;
    // Each run adds all lines to a new editor, paints it and reads its draft's line count before
    // deleting it, so rows holds the last run's count.
    const double oursMs = medianMs(context.runs, [&] {
        auto *editor = new doc_zakaz(-1, &host);
        editor->resize(800, 600);
        editor->show();
        editor->addLines(lines);
        QApplication::processEvents(); // the view lays out and paints what it got
        rows = editor->draft().lines.size();
        delete editor;
    });

    // Seconds at this size: run once, not `runs` times.
    double plainMs = BenchTable::notMeasured;
    if (!context.quick) {
        QTableView view(&host);
        QSqlRelationalTableModel model(nullptr, orders.db());
        model.setTable(QStringLiteral("orders_t"));
        // The filter keeps the model empty at the start, so every row in it is one added here.
        model.setFilter(QStringLiteral("orders_t.parentid = -1"));
        model.select();
        model.setEditStrategy(QSqlTableModel::OnManualSubmit);
        view.setModel(&model);
        view.show();
        plainMs = timeMs([&] {
            int id = 1000000;
            for (const orders::ProductQuantity &line : lines) {
                // The row index comes from rowCount on every iteration, so each added line pays
                // for that call.
                const int row = model.rowCount();
                model.insertRow(row);
                // summa is quantity × price. For example, quantity 3 at price 12 gives 36.
                const QVariant values[] = {++id,
                                           -1,
                                           line.product.id,
                                           line.product.name,
                                           line.quantity,
                                           line.product.price,
                                           line.quantity * line.product.price};
                for (int column = 0; column < 7; ++column)
                    model.setData(model.index(row, column), values[column]);
            }
            // A single processEvents after all rows lets the view lay out and paint once, inside
            // the timing.
            QApplication::processEvents();
        });
    }
    AppDatabases::instance().setOrdersDb(QSqlDatabase());
    AppDatabases::instance().setCatalogueDb(QSqlDatabase());
    // Only the editor's count is checked. The plain model's result is not verified.
    if (rows != fileLines) {
        *error = QStringLiteral("the editor holds %1 lines, %2 were added").arg(rows).arg(fileLines);
        return false;
    }
    table.addRow(QStringLiteral("editor: add %1 loaded lines").arg(fileLines), oursMs, plainMs,
                 QStringLiteral("shown and painted; row count kept vs. a plain table model (run once)"));
    return true;
}

const BenchRegistration registration(71, "order-lines-editor", &benchEditorLoad);

} // namespace
