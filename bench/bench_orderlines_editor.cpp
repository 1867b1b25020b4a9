// "Загрузить…" in the order editor: a file of 5,000 rows read and its lines added
// to an open editor, ours (the view held still while the rows go in) against the
// same lines added one by one through recieveData, as the picker adds them.

#include "benchcontext.h"
#include "benchtable.h"
#include "data/appdatabases.h"
#include "orders/doc_zakaz.h"
#include "orders/lineimport.h"

#include <QApplication>
#include <QSqlError>

namespace {

constexpr int fileLines = 5000;

QVector<orders::LineDraft> someLines(const BenchContext &context)
{
    QVector<orders::LineDraft> lines;
    for (int i = 0; i < fileLines; ++i) {
        orders::LineDraft line;
        line.product.id = QString::number(context.folders + 1 + i % qMax(1, context.products));
        line.product.name = QStringLiteral("Товар %1").arg(i);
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
    AppDatabases::instance().setOrdersDb(orders.db());
    AppDatabases::instance().setCatalogueDb(catalogue.db());
    const QVector<orders::LineDraft> lines = someLines(context);

    QWidget host;
    int rows = 0;
    auto run = [&](bool ours) {
        return medianMs(context.runs, [&] {
            auto *editor = new doc_zakaz(-1, &host);
            editor->resize(800, 600);
            editor->show();
            if (ours) {
                editor->addLines(lines);
            } else {
                for (const orders::LineDraft &line : lines)
                    editor->recieveData(line.product.id, line.product.name, line.quantity, line.product.price);
            }
            QApplication::processEvents(); // the view lays out and paints what it got
            rows = editor->draft().lines.size();
            delete editor;
        });
    };
    const double oursMs = run(true);
    const int oursRows = rows;
    const double plainMs = context.quick ? BenchTable::notMeasured : run(false);
    AppDatabases::instance().setOrdersDb(QSqlDatabase());
    AppDatabases::instance().setCatalogueDb(QSqlDatabase());
    if (oursRows != fileLines) {
        *error = QStringLiteral("the editor holds %1 lines, %2 were added").arg(oursRows).arg(fileLines);
        return false;
    }
    table.addRow(QStringLiteral("editor: add %1 loaded lines").arg(fileLines), oursMs, plainMs,
                 QStringLiteral("shown and painted; view held still vs. recieveData per line"));
    return true;
}

const BenchRegistration registration(71, "order-lines-editor", &benchEditorLoad);

} // namespace
