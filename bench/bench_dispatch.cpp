// The orders list rebuilt after a send: the order marked sent on the window's own
// connection and MainWindow's list filled again and painted (shown offscreen), at the
// generated number of orders. The window makes its index on orders_t(parentid) at
// start-up, so there is no unindexed variant to set beside it (see "orders list").
//
// The dispatch of a 1,000-line order to the demo supplier's FTP drop (demo/servers.py) on
// this machine: print, upload under a temporary name, SIZE compared, renamed, marked sent;
// in the clear and over TLS.

#include "benchcontext.h"
#include "benchtable.h"

#include "app/mainwindow.h"
#include "data/appdatabases.h"
#include "data/ordersschema.h"
#include "orders/orderdispatch.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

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

// The demo supplier's servers writing their [Supplier] group into home/config.ini; stopped when this goes.
class DemoDrop
{
public:
    ~DemoDrop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool start(const QString &root, const QString &home, bool tls, QString *error)
    {
        const QString python = qEnvironmentVariable("ZAKAZ_PYTHON", QStringLiteral("/usr/bin/python3"));
        const QString state = root + QStringLiteral("/state.json");
        QStringList arguments{QStringLiteral(ZAKAZ_SOURCE_DIR "/demo/servers.py"),
                              QStringLiteral("--www"),
                              root + QStringLiteral("/www"),
                              QStringLiteral("--ftp-root"),
                              root + QStringLiteral("/ftp"),
                              QStringLiteral("--config"),
                              home + QStringLiteral("/config.ini"),
                              QStringLiteral("--state"),
                              state};
        if (tls)
            arguments << QStringLiteral("--ftp-tls") << root + QStringLiteral("/tls");
        QDir().mkpath(root + QStringLiteral("/www"));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(python, arguments);
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo(state).size() && waited.elapsed() < 30000 && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(100);
        if (!QFileInfo(state).size()) {
            *error =
                QStringLiteral("the demo supplier's drop did not start: ") + QString::fromUtf8(m_process.readAll());
            return false;
        }
        return true;
    }

private:
    QProcess m_process;
};

// Median time of sending one more 1,000-line order to the drop, from start() to finished().
double timeDispatch(const BenchContext &context, bool tls, QString *error)
{
    QTemporaryDir root;
    const QString home = root.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    writeWindowSettings(home);
    const QByteArray previousHome = qgetenv("ZAKAZ_HOME");
    qputenv("ZAKAZ_HOME", home.toUtf8());
    double ms = BenchTable::notMeasured;
    {
        DemoDrop drop;
        ScopedDatabase orders(home + QStringLiteral("/dbuser.sqlite"));
        QString schemaError;
        if (!drop.start(root.path(), home, tls, error) || !ensureOrdersSchema(orders.db(), &schemaError)) {
            if (error->isEmpty())
                *error = schemaError;
        } else {
            // One order per run and one to warm up, 1,000 lines each.
            const int count = context.runs + 1;
            orders.db().transaction();
            QSqlQuery insert(orders.db());
            for (int id = 1; id <= count; ++id) {
                insert.prepare(QStringLiteral("INSERT INTO orders_h (id, date, status) VALUES (?, '2026-12-07', 0)"));
                insert.addBindValue(id);
                insert.exec();
                insert.prepare(QStringLiteral("INSERT INTO orders_t (parentid, itemid, descr, quantity, price, summa) "
                                              "VALUES (?, ?, ?, ?, ?, ?)"));
                for (int line = 0; line < 1000; ++line) {
                    insert.addBindValue(id);
                    insert.addBindValue(QString::number(100000 + line * 7919 % 900000));
                    insert.addBindValue(QStringLiteral("Товар %1 «%2»").arg(line).arg(line * 104729 % 1000003));
                    insert.addBindValue(line % 17 + 1);
                    insert.addBindValue(line % 251 + 0.25);
                    insert.addBindValue((line % 17 + 1) * (line % 251 + 0.25));
                    insert.exec();
                }
            }
            orders.db().commit();

            const SupplierSettings supplier = SupplierSettings::load();
            int next = 0;
            const auto send = [&] {
                OrderDispatch dispatch(orders.db(), supplier);
                QEventLoop loop;
                bool sent = false;
                QString reason;
                QObject::connect(&dispatch, &OrderDispatch::finished, &loop, [&](bool ok, const QString &why) {
                    sent = ok;
                    reason = why;
                    loop.quit();
                });
                if (!dispatch.start(++next)) {
                    *error = dispatch.errorString();
                    return;
                }
                QTimer::singleShot(30000, &loop, &QEventLoop::quit);
                loop.exec();
                if (!sent && error->isEmpty())
                    *error = QStringLiteral("order %1 not sent: %2").arg(next).arg(reason);
            };
            send(); // the first start of the drop's handlers is not the customer's wait
            ms = medianMs(context.runs, send);
        }
    }
    if (previousHome.isEmpty())
        qunsetenv("ZAKAZ_HOME");
    else
        qputenv("ZAKAZ_HOME", previousHome);
    return ms;
}

bool benchDispatch(const BenchContext &context, BenchTable &table, QString *error)
{
    const double clearMs = timeDispatch(context, false, error);
    if (!error->isEmpty())
        return false;
    table.addRow(QStringLiteral("dispatch of a 1,000-line order"), clearMs, BenchTable::notMeasured,
                 QStringLiteral("print, upload, SIZE, rename, mark sent to the local drop (target 200 ms)"));
    const double tlsMs = timeDispatch(context, true, error);
    if (!error->isEmpty())
        return false;
    table.addRow(QStringLiteral("the same over TLS"), tlsMs, BenchTable::notMeasured,
                 QStringLiteral("AUTH TLS, certificate checked against the drop's own authority"));
    return true;
}

const BenchRegistration dispatchRegistration(76, "dispatch", &benchDispatch);

} // namespace
