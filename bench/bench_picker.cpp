// The catalogue picker: opening (folder tree and first list), a folder click,
// search keystrokes and the picker's memory, against the same work done as the
// straightforward way does it (one statement per folder for the tree, values
// pasted into the statements), and the sqlite3 shell running the same LIKE scan.

#include "benchcontext.h"
#include "benchtable.h"

#include "catalogue/sp_tovar.h"
#include "data/appdatabases.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTreeView>

#include <memory>

namespace
{

// Stands in for the order editor, which owns the picker.
class Receiver : public QDialog
{
    Q_OBJECT
public slots:
    void recieveData(QString, QString, double, double) {}
};

// A field of /proc/self/status in kB (VmRSS: resident now, VmHWM: peak); -1 when unknown.
qint64 statusKb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The folder tree the straightforward way: one statement per folder, the rows
// joined with "~~" and split again, recursing into every folder.
void describedTree(const QSqlDatabase &db, const QString &parentId, QStandardItem *parent)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id, descr FROM items WHERE parentid = :parent AND isfolder=1"));
    query.bindValue(QStringLiteral(":parent"), parentId);
    query.exec();
    QStringList rows;
    while (query.next())
        rows << query.value(0).toString() + QStringLiteral("~~") + query.value(1).toString();
    for (const QString &row : rows) {
        const QStringList parts = row.split(QStringLiteral("~~"));
        auto *name = new QStandardItem(parts.value(1));
        parent->appendRow({name, new QStandardItem(parts.value(0))});
        describedTree(db, parts.value(0), name);
    }
}

// The product list the straightforward way: a query model behind a sorting proxy.
struct DescribedList {
    QSqlQueryModel model;
    QSortFilterProxyModel proxy;
    DescribedList()
    {
        proxy.setDynamicSortFilter(true);
        proxy.setSourceModel(&model);
        proxy.sort(2, Qt::AscendingOrder);
    }
    void run(const QString &sql, const QSqlDatabase &db)
    {
        model.setQuery(sql, db);
        proxy.rowCount();
    }
};

QString describedFolderSql(const QString &id)
{
    return QStringLiteral("SELECT id, parentid, descr, price, avail FROM items WHERE parentid = '") + id +
           QStringLiteral("' AND isfolder=0 ORDER BY descr ASC");
}

QString describedSearchSql(const QString &text)
{
    return QStringLiteral("SELECT id, parentid, descr, price, avail FROM items WHERE searchd LIKE '%%1%'")
               .arg(text.toLower()) +
           QStringLiteral(" AND isfolder=0  ORDER BY descr ASC");
}

// The sqlite3 shell's own time for a statement, rows printed to /dev/null; -1 without the shell.
double shellMs(const QString &databasePath, const QString &sql, int runs)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        return BenchTable::notMeasured;
    QVector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess process;
        process.start(shell, {databasePath});
        process.write((QStringLiteral(".timer on\n.output /dev/null\n") + sql + QStringLiteral(";\n")).toUtf8());
        process.closeWriteChannel();
        if (!process.waitForFinished(60000))
            return BenchTable::notMeasured;
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Run Time: real ([0-9.]+)"))
                                                  .match(QString::fromUtf8(process.readAllStandardOutput()));
        if (!match.hasMatch())
            return BenchTable::notMeasured;
        times << match.captured(1).toDouble() * 1000.0;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// Keeps the picker's debug lines (the search statement on every keystroke) and
// the offscreen platform's notes out of the table's output while it is in scope.
class QuietPicker
{
public:
    QuietPicker() { s_previous = qInstallMessageHandler(&QuietPicker::handle); }
    ~QuietPicker() { qInstallMessageHandler(s_previous); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtDebugMsg || message.contains(QLatin1String("propagateSizeHints")))
            return;
        if (s_previous)
            s_previous(type, context, message);
    }
    static QtMessageHandler s_previous;
};
QtMessageHandler QuietPicker::s_previous = nullptr;

QString mb(qint64 kb)
{
    return kb < 0 ? QStringLiteral("?") : QString::number(kb / 1024.0, 'f', 1);
}

bool benchPicker(const BenchContext &context, BenchTable &table, QString *error)
{
    const QuietPicker quiet;
    ScopedDatabase catalogue(context.cataloguePath);
    if (!catalogue.isOpen()) {
        *error = QStringLiteral("cannot open the generated catalogue");
        return false;
    }
    const QSqlDatabase previousCatalogue = AppDatabases::instance().catalogueDb();
    AppDatabases::instance().setCatalogueDb(catalogue.db());
    const QByteArray previousHome = qgetenv("ZAKAZ_HOME");
    qputenv("ZAKAZ_HOME", context.workDir.toLocal8Bit()); // no config.ini there: built-in supplier defaults
    struct Restore {
        QSqlDatabase db;
        QByteArray home;
        ~Restore()
        {
            AppDatabases::instance().setCatalogueDb(db);
            if (home.isNull())
                qunsetenv("ZAKAZ_HOME");
            else
                qputenv("ZAKAZ_HOME", home);
        }
    } restore{previousCatalogue, previousHome};

    // The folder with the most products, for the folder click.
    QString bigFolder;
    int bigFolderProducts = 0;
    {
        QSqlQuery query(catalogue.db());
        query.exec(QStringLiteral("SELECT parentid, COUNT(*) AS n FROM items WHERE isfolder=0 AND parentid <> '' "
                                  "GROUP BY parentid ORDER BY n DESC LIMIT 1"));
        if (query.next()) {
            bigFolder = query.value(0).toString();
            bigFolderProducts = query.value(1).toInt();
        }
    }

    Receiver receiver;
    QPointer<sp_tovar> picker;
    auto closePicker = [&picker] {
        delete picker;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    auto openPicker = [&picker, &receiver] {
        picker = new sp_tovar(&receiver);
        picker->show();
        QCoreApplication::processEvents();
    };

    const qint64 rssBefore = statusKb("VmRSS");
    const double openMs = medianMs(context.runs, openPicker, closePicker);
    const int folders = picker->findChild<QTreeView *>(QStringLiteral("treeView"))->model()->rowCount() > 0
        ? [&] {
              int count = 0;
              const QAbstractItemModel *model = picker->findChild<QTreeView *>(QStringLiteral("treeView"))->model();
              QVector<QModelIndex> pending{QModelIndex()};
              while (!pending.isEmpty()) {
                  const QModelIndex parent = pending.takeLast();
                  for (int row = 0; row < model->rowCount(parent); ++row) {
                      ++count;
                      pending << model->index(row, 0, parent);
                  }
              }
              return count;
          }()
        : 0;
    if (folders != context.catalogue.folders) {
        *error = QStringLiteral("the picker's tree holds %1 folders, the catalogue %2")
                     .arg(folders)
                     .arg(context.catalogue.folders);
        return false;
    }

    // Folder click.
    auto *tree = picker->findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *tableView = picker->findChild<QTableView *>(QStringLiteral("tableView"));
    auto *search = picker->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    const QModelIndexList found = tree->model()->match(tree->model()->index(0, 1), Qt::DisplayRole, bigFolder, 1,
                                                       Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) {
        *error = QStringLiteral("folder %1 is not in the picker's tree").arg(bigFolder);
        return false;
    }
    const QModelIndex folderIndex = found.first().siblingAtColumn(0);
    const double clickMs = medianMs(context.runs, [&] {
        picker->on_treeView_clicked(folderIndex);
        QCoreApplication::processEvents();
    });
    const int clickRows = tableView->model()->rowCount();

    // Search keystrokes: the customer types "болт" letter by letter, then clears the field.
    const QStringList keystrokes{QStringLiteral("б"), QStringLiteral("бо"), QStringLiteral("бол"),
                                 QStringLiteral("болт")};
    QVector<double> keystrokeMs;
    for (const QString &text : keystrokes) {
        keystrokeMs << medianMs(
            context.runs,
            [&] {
                search->setText(text);
                QCoreApplication::processEvents();
            },
            [&] { search->setText(text.left(text.size() - 1)); });
    }
    const double clearMs = medianMs(
        context.runs,
        [&] {
            search->clear();
            QCoreApplication::processEvents();
        },
        [&] { search->setText(QStringLiteral("болт")); });
    search->setText(QStringLiteral("болт"));
    QSqlQuery count(catalogue.db());
    count.exec(QStringLiteral("SELECT COUNT(*) FROM items WHERE searchd LIKE '%болт%' AND isfolder=0"));
    const int searchMatches = count.next() ? count.value(0).toInt() : -1;

    const qint64 rssAfterUse = statusKb("VmRSS");
    // The whole catalogue listed and scrolled to its end: every row fetched.
    search->clear();
    while (tableView->model()->canFetchMore(QModelIndex()))
        tableView->model()->fetchMore(QModelIndex());
    tableView->verticalScrollBar()->setValue(tableView->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const int allRows = tableView->model()->rowCount();
    const qint64 rssAllRows = statusKb("VmRSS");
    closePicker();

    // The straightforward way.
    double describedOpenMs = BenchTable::notMeasured;
    if (!context.quick) {
        // One statement per folder on an unindexed table: tens of seconds at full size, run once.
        describedOpenMs = timeMs([&] {
            QStandardItemModel folderModel;
            describedTree(catalogue.db(), QStringLiteral("0"), folderModel.invisibleRootItem());
            DescribedList list;
            list.run(QStringLiteral("SELECT id, parentid,  descr, price, avail FROM items WHERE parentid = '' AND "
                                    "isfolder=0"),
                     catalogue.db());
        });
    }
    DescribedList described;
    const double describedClickMs =
        medianMs(context.runs, [&] { described.run(describedFolderSql(bigFolder), catalogue.db()); });
    QVector<double> describedKeystrokeMs;
    for (const QString &text : keystrokes)
        describedKeystrokeMs << medianMs(context.runs,
                                         [&] { described.run(describedSearchSql(text), catalogue.db()); });
    const double describedClearMs =
        medianMs(context.runs, [&] { described.run(describedSearchSql(QString()), catalogue.db()); });

    table.addRow(QStringLiteral("picker: open (tree + first list)"), openMs, describedOpenMs,
                 QStringLiteral("%1 folders read with one statement; as described: one statement per folder%2")
                     .arg(folders)
                     .arg(context.quick ? QStringLiteral(" (skipped, --quick)") : QStringLiteral(", run once")));
    table.addRow(QStringLiteral("picker: folder click"), clickMs, describedClickMs,
                 QStringLiteral("folder with %1 products (%2 rows shown); both scan the table: no index on parentid")
                     .arg(bigFolderProducts)
                     .arg(clickRows));
    for (int i = 0; i < keystrokes.size(); ++i) {
        const QString shellNote = [&] {
            const double shell = shellMs(context.cataloguePath, describedSearchSql(keystrokes[i]), context.runs);
            return shell < 0 ? QStringLiteral("sqlite3 shell: not available")
                             : QStringLiteral("sqlite3 shell, same LIKE scan: %1 ms").arg(shell, 0, 'f', 1);
        }();
        table.addRow(QStringLiteral("picker: search keystroke \"%1\"").arg(keystrokes[i]), keystrokeMs[i],
                     describedKeystrokeMs[i],
                     shellNote +
                         (i == keystrokes.size() - 1 ? QStringLiteral("; %1 matches").arg(searchMatches) : QString()));
    }
    table.addRow(
        QStringLiteral("picker: search field cleared"), clearMs, describedClearMs,
        QStringLiteral("all %1 products sorted by name; the first batch is fetched").arg(context.catalogue.products));
    table.addNote(QStringLiteral("picker memory: %1 MB resident before, %2 MB after opening, clicks and searches "
                                 "(+%3 MB), %4 MB with all %5 rows of the catalogue fetched (+%6 MB); peak %7 MB")
                      .arg(mb(rssBefore), mb(rssAfterUse), mb(rssAfterUse - rssBefore), mb(rssAllRows))
                      .arg(allRows)
                      .arg(mb(rssAllRows - rssBefore), mb(statusKb("VmHWM"))));
    return true;
}

const BenchRegistration registration(40, "picker", &benchPicker);

} // namespace

#include "bench_picker.moc"
