// Orders list: the list's query fetched completely through QSqlQueryModel, on
// the orders file with our index on orders_t(parentid) and on the same file
// without it.

#include "benchcontext.h"
#include "benchtable.h"

#include "orders/ordersstore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>

namespace
{

// Median time to fill a query model with every row of the list; rows gets the row count.
double timeOrdersList(const BenchContext &context, ScopedDatabase &database, int *rows, QString *error)
{
    // The lambda builds a fresh model on each call, so every timed run reads the statement from
    // the start. rows and error keep only what the last call left, and error is written only when
    // the model reports one.
    return medianMs(context.runs, [&] {
        QSqlQueryModel model;
        model.setQuery(orders::listStatement(), database.db());
        // The model reads its result in batches as a view asks for them. Looping until
        // canFetchMore is false reads every row, so the time covers the whole list and not only
        // the first batch.
        while (model.canFetchMore())
            model.fetchMore();
        *rows = model.rowCount();
        if (model.lastError().isValid())
            *error = model.lastError().text();
    });
}

// Times the list on the orders file as it is, then on a work copy whose index is dropped. Any
// failure to open, drop or agree on rows returns false with error set.
bool benchOrdersList(const BenchContext &context, BenchTable &table, QString *error)
{
    int oursRows = 0;
    double oursMs = 0;
    {
        // The inner scope ends this connection before the copy is taken and opened.
        ScopedDatabase ours(context.ordersPath);
        if (!ours.isOpen()) {
            *error = ours.db().lastError().text();
            return false;
        }
        oursMs = timeOrdersList(context, ours, &oursRows, error);
    }

    // The index is dropped only on the copy, so the orders file keeps it for other benches.
    const QString plainPath = context.copyToWork(context.ordersPath, QStringLiteral("orders-without-index.sqlite"));
    int plainRows = 0;
    double plainMs = 0;
    {
        ScopedDatabase plain(plainPath);
        // DROP INDEX runs only when the copy opened. If exec left error empty, the driver's last
        // error is used instead.
        if (!plain.isOpen() || !plain.exec(QStringLiteral("DROP INDEX orders_t_parentid"), error)) {
            if (error->isEmpty())
                *error = plain.db().lastError().text();
            return false;
        }
        plainMs = timeOrdersList(context, plain, &plainRows, error);
    }
    // An error from the indexed run did not stop the bench at once, so it is caught here together
    // with the plain run's.
    if (!error->isEmpty())
        return false;
    // Both runs must list every order. With 500 orders, for example, both counts must be 500, so
    // the index changes only the speed and not the result.
    if (oursRows != context.orders || plainRows != context.orders) {
        *error = QStringLiteral("the orders list has %1 rows with the index and %2 without, the file has %3 orders")
                     .arg(oursRows)
                     .arg(plainRows)
                     .arg(context.orders);
        return false;
    }
    // The lines figure is derived: 500 orders at 4 lines per order gives 2000.
    table.addRow(QStringLiteral("orders list"), oursMs, plainMs,
                 QStringLiteral("%1 orders, %2 lines; with vs. without index on orders_t(parentid, summa)")
                     .arg(context.orders)
                     .arg(context.orders * context.linesPerOrder));
    return true;
}

const BenchRegistration registration(30, "orders-list", &benchOrdersList);

} // namespace
