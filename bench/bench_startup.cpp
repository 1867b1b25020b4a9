// Start-up sequence: constructing the main window on a generated catalogue and
// orders file (registration check, both connections, empty-folder clean-up,
// staleness check, orders list, title), against the straightforward start-up
// work: the correlated DELETE on the unindexed catalogue and the orders list
// on an orders file without the index on orders_t(parentid).

#include "benchcontext.h"
#include "benchtable.h"

#include "app/mainwindow.h"
#include "catalogue/productindexregistry.h"
#include "data/cataloguecheck.h"
#include "orders/ordersstore.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlQueryModel>

#include <algorithm>
#include <memory>

namespace
{

const char *const describedCleanup =
    "DELETE FROM items WHERE id IN (SELECT it.id FROM items AS it WHERE it.isfolder=1 AND (SELECT COUNT(*) FROM "
    "items WHERE parentid = it.id AND isfolder = 0 )=0 ORDER BY it.id DESC)";

// The straightforward start-up work, once: the described clean-up and an unindexed orders list.
double describedStartupMs(const BenchContext &context, const QString &home, QString *error)
{
    const QString catalogue = home + QStringLiteral("/described-db.sqlite");
    const QString orders = home + QStringLiteral("/described-dbuser.sqlite");
    if (!copyFresh(context.cataloguePath, catalogue) || !copyFresh(context.ordersPath, orders)) {
        *error = QStringLiteral("cannot copy the generated files");
        return BenchTable::notMeasured;
    }
    {
        ScopedDatabase db(orders);
        db.exec(QStringLiteral("DROP INDEX IF EXISTS orders_t_parentid"));
    }
    return timeMs([&] {
        ScopedDatabase catalogueDb(catalogue);
        ScopedDatabase ordersDb(orders);
        catalogueDb.exec(QString::fromLatin1(describedCleanup));
        QSqlQueryModel model;
        model.setQuery(orders::listStatement(), ordersDb.db());
        while (model.canFetchMore())
            model.fetchMore();
    });
}

bool benchStartup(const BenchContext &context, BenchTable &table, QString *error)
{
    const QString home = context.workDir + QStringLiteral("/startup");
    QDir().mkpath(home);
    writeWindowSettings(home);
    const QByteArray previousHome = qgetenv("ZAKAZ_HOME");
    qputenv("ZAKAZ_HOME", home.toUtf8());

    bool copied = true;
    // Both files as generated, so that the next start meets a catalogue it has not seen.
    auto copyFreshFiles = [&] {
        copied = copied && copyFresh(context.cataloguePath, home + QStringLiteral("/db.sqlite")) &&
                 copyFresh(context.ordersPath, home + QStringLiteral("/dbuser.sqlite"));
    };
    int orderRows = -1;
    const double oursMs = medianMs(
        context.runs,
        [&] {
            auto window = std::make_unique<MainWindow>();
            if (auto *view = window->findChild<QAbstractItemView *>(QStringLiteral("tableView")))
                orderRows = view->model() ? view->model()->rowCount() : -1;
        },
        [&] {
            // The index build the last start began is stopped, so that runs do not pile up.
            catalogue::ProductIndexRegistry::instance().invalidate(home + QStringLiteral("/db.sqlite"));
            catalogue::ProductIndexRegistry::instance().waitForIdle();
            copyFreshFiles();
        });

    // The same files on the next starts: the clean-up of the first start left nothing to delete.
    int verifiedRows = -1;
    const double verifiedMs =
        copied ? medianMs(context.runs,
                          [&] {
                              auto window = std::make_unique<MainWindow>();
                              if (auto *view = window->findChild<QAbstractItemView *>(QStringLiteral("tableView")))
                                  verifiedRows = view->model() ? view->model()->rowCount() : -1;
                          })
               : BenchTable::notMeasured;

    // The integrity check a catalogue not seen before gets once the window is shown.
    const QString checked = home + QStringLiteral("/integrity-db.sqlite");
    bool integrityOk = true;
    const double integrityMs = medianMs(
        context.runs,
        [&] {
            ScopedDatabase db(checked);
            integrityOk = integrityOk && checkCatalogueIntegrity(db.db()).status == CatalogueCheck::Usable;
        },
        [&] { copied = copied && copyFresh(context.cataloguePath, checked); });

    // The window as the customer sees it: constructed, shown and painted, while the
    // picker's product index is read in the background; then how long until that is ready.
    auto &indexes = catalogue::ProductIndexRegistry::instance();
    std::unique_ptr<MainWindow> shown;
    QVector<double> indexReadyMs;
    QElapsedTimer sinceStart;
    auto showWindow = [&] {
        shown = std::make_unique<MainWindow>();
        shown->show();
        QCoreApplication::processEvents();
    };
    const double shownMs = medianMs(
        context.runs,
        [&] {
            sinceStart.start();
            showWindow();
        },
        [&] {
            if (shown) {
                const bool building = indexes.isBuilding();
                indexes.waitForIdle();
                if (building)
                    indexReadyMs << sinceStart.nsecsElapsed() / 1e6;
            }
            shown.reset();
            copyFreshFiles();
        });
    const bool building = indexes.isBuilding();
    indexes.waitForIdle();
    if (building)
        indexReadyMs << sinceStart.nsecsElapsed() / 1e6;
    shown.reset();
    std::sort(indexReadyMs.begin(), indexReadyMs.end());
    // The customer's usual start: the files of the day before, cleaned and verified then.
    const double shownAgainMs = medianMs(context.runs, showWindow, [&] { shown.reset(); });
    shown.reset();
    // The same without the index, to show what its thread takes from the window.
    indexes.setEnabled(false);
    const double shownWithoutIndexMs = medianMs(context.runs, showWindow, [&] {
        shown.reset();
        copyFreshFiles();
    });
    shown.reset();
    indexes.setEnabled(true);

    if (previousHome.isEmpty())
        qunsetenv("ZAKAZ_HOME");
    else
        qputenv("ZAKAZ_HOME", previousHome);

    if (!copied) {
        *error = QStringLiteral("cannot copy the generated files");
        return false;
    }
    if (!integrityOk) {
        *error = QStringLiteral("the generated catalogue failed the integrity check");
        return false;
    }
    if (orderRows != context.orders) {
        *error = QStringLiteral("start-up listed %1 orders, expected %2").arg(orderRows).arg(context.orders);
        return false;
    }
    const double describedMs = context.quick ? BenchTable::notMeasured : describedStartupMs(context, home, error);
    table.addRow(QStringLiteral("start-up sequence"), oursMs, describedMs,
                 QStringLiteral("main window constructed on a catalogue not seen before: clean-up, orders list of %1 "
                                "orders, title")
                     .arg(orderRows));
    table.addRow(QStringLiteral("start-up sequence, same files again"), verifiedMs, describedMs,
                 QStringLiteral("catalogue cleaned before, nothing to delete; %1 orders").arg(verifiedRows));
    table.addRow(QStringLiteral("integrity check after the window is shown"), integrityMs, BenchTable::notMeasured,
                 QStringLiteral("PRAGMA quick_check of a catalogue not seen before; none for a checked one"));
    table.addRow(QStringLiteral("window shown from start"), shownMs, BenchTable::notMeasured,
                 QStringLiteral("constructed, shown and painted; the picker's index is read meanwhile in a thread and "
                                "ready %1 ms after the start; without the index %2 ms")
                     .arg(indexReadyMs.isEmpty() ? QStringLiteral("?")
                                                 : QString::number(indexReadyMs.at(indexReadyMs.size() / 2), 'f', 0))
                     .arg(shownWithoutIndexMs, 0, 'f', 1));
    table.addRow(QStringLiteral("window shown, same files again"), shownAgainMs, BenchTable::notMeasured,
                 QStringLiteral("the usual start: catalogue cleaned and verified on an earlier start"));
    return true;
}

const BenchRegistration registration(20, "startup", &benchStartup);

} // namespace
