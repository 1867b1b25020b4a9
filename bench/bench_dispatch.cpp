// The orders list rebuilt after a send: the order marked sent on the window's own
// connection and MainWindow's list filled again and painted (shown offscreen), at the
// generated number of orders. The window makes its index on orders_t(parentid) at
// start-up, so there is no unindexed variant to set beside it (see "orders list").

#include "benchcontext.h"
#include "benchtable.h"

#include "app/mainwindow.h"
#include "data/appdatabases.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace
{

// Median time of marking one more order sent and rebuilding the list, in a window on home.
double timeListAfterSend(const BenchContext &context, const QString &home, QString *error)
{
    if (!copyFresh(context.cataloguePath, home + QStringLiteral("/db.sqlite")) ||
        !copyFresh(context.ordersPath, home + QStringLiteral("/dbuser.sqlite"))) {
        *error = QStringLiteral("cannot copy the generated files");
        return BenchTable::notMeasured;
    }
    const QByteArray previousHome = qgetenv("ZAKAZ_HOME");
    qputenv("ZAKAZ_HOME", home.toUtf8());
    double ms = BenchTable::notMeasured;
    {
        MainWindow window;
        window.show();
        QCoreApplication::processEvents();
        int id = 0;
        int rows = -1;
        ms = medianMs(context.runs, [&] {
            // The window's own connection, as the send does it.
            QSqlQuery query(AppDatabases::instance().ordersDb());
            query.prepare(QStringLiteral("UPDATE orders_h SET status = 1 WHERE id = ?"));
            query.addBindValue(++id);
            if (!query.exec())
                *error = query.lastError().text();
            QMetaObject::invokeMethod(&window, "updateOrders");
            QCoreApplication::processEvents();
            if (auto *view = window.findChild<QAbstractItemView *>(QStringLiteral("tableView")))
                rows = view->model() ? view->model()->rowCount() : -1;
        });
        if (error->isEmpty() && rows != context.orders)
            *error = QStringLiteral("the list shows %1 orders, the file has %2").arg(rows).arg(context.orders);
    }
    if (previousHome.isEmpty())
        qunsetenv("ZAKAZ_HOME");
    else
        qputenv("ZAKAZ_HOME", previousHome);
    return ms;
}

bool benchListAfterSend(const BenchContext &context, BenchTable &table, QString *error)
{
    const QString home = context.workDir + QStringLiteral("/dispatch");
    QDir().mkpath(home);
    writeWindowSettings(home);
    const double oursMs = timeListAfterSend(context, home, error);
    if (!error->isEmpty())
        return false;
    table.addRow(QStringLiteral("list rebuilt after a send"), oursMs, BenchTable::notMeasured,
                 QStringLiteral("%1 orders: status set, list filled and painted (target 10 ms)").arg(context.orders));
    return true;
}

const BenchRegistration registration(75, "list-after-send", &benchListAfterSend);

} // namespace
