// The catalogue picker: building its product index, opening (folder tree and first
// list), a folder click, search keystrokes and the picker's memory, with the index
// and on the picker's statements, against the same work done as the straightforward
// way does it (one statement per folder for the tree, values pasted into the
// statements), and the sqlite3 shell running the same LIKE scan.

#include "benchcontext.h"
#include "benchtable.h"

#include "catalogue/cataloguequeries.h"
#include "catalogue/productindex.h"
#include "catalogue/productindexregistry.h"
#include "catalogue/productlistmodel.h"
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

#include <ctime>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <functional>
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

// Starts the peak (VmHWM) afresh, so that it tells about what follows alone; false where
// the system cannot.
bool resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

QString mb(qint64 kb)
{
    return kb < 0 ? QStringLiteral("?") : QString::number(kb / 1024.0, 'f', 1);
}

// The median wall time of work (as medianMs) and the median processor time this
// thread spent on it: the second stays near the work's own cost when other
// programs load the machine.
struct Timed {
    double wallMs = 0;
    double cpuMs = 0;
};

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

Timed medianTimed(int runs, const std::function<void()> &work, const std::function<void()> &prepare = {})
{
    QVector<double> cpu;
    const double wall = medianMs(
        runs,
        [&] {
            const double start = threadCpuMs();
            work();
            cpu << threadCpuMs() - start;
        },
        prepare);
    std::sort(cpu.begin(), cpu.end());
    const int middle = cpu.size() / 2;
    return Timed{wall, cpu.size() % 2 ? cpu[middle] : (cpu[middle - 1] + cpu[middle]) / 2.0};
}

// What the picker costs on one catalogue, with its index or with its statements.
struct PickerFigures {
    Timed open;
    Timed click;
    int clickRows = 0;
    QVector<Timed> keystrokes;
    Timed clear;
    qint64 rssAfterUse = -1; // kB, after opening, a click and the searches
    int allRows = 0;
    qint64 rssAllRows = -1; // kB, with every product of the catalogue listed and fetched
};

const QStringList keystrokes{QStringLiteral("б"), QStringLiteral("бо"), QStringLiteral("бол"), QStringLiteral("болт")};

int countFolders(const QAbstractItemModel *model)
{
    int count = 0;
    QVector<QModelIndex> pending{QModelIndex()};
    while (!pending.isEmpty()) {
        const QModelIndex parent = pending.takeLast();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            ++count;
            pending << model->index(row, 0, parent);
        }
    }
    return count;
}

// Opens the picker, clicks the folder, types "болт" letter by letter and clears the
// field, each timed as a median; with fetchAll, lists and fetches the whole catalogue.
bool measurePicker(const BenchContext &context, const QString &bigFolder, bool fetchAll, PickerFigures *figures,
                   QString *error)
{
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
    struct Closer {
        std::function<void()> close;
        ~Closer() { close(); }
    } closer{closePicker};

    figures->open = medianTimed(context.runs, openPicker, closePicker);
    auto *tree = picker->findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *tableView = picker->findChild<QTableView *>(QStringLiteral("tableView"));
    auto *search = picker->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    const int folders = countFolders(tree->model());
    if (folders != context.catalogue.folders) {
        *error = QStringLiteral("the picker's tree holds %1 folders, the catalogue %2")
                     .arg(folders)
                     .arg(context.catalogue.folders);
        return false;
    }

    const QModelIndexList found = tree->model()->match(tree->model()->index(0, 1), Qt::DisplayRole, bigFolder, 1,
                                                       Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) {
        *error = QStringLiteral("folder %1 is not in the picker's tree").arg(bigFolder);
        return false;
    }
    const QModelIndex folderIndex = found.first().siblingAtColumn(0);
    figures->click = medianTimed(context.runs, [&] {
        picker->on_treeView_clicked(folderIndex);
        QCoreApplication::processEvents();
    });
    figures->clickRows = tableView->model()->rowCount();

    // Each letter timed after the text before it, as the customer types them, in a
    // picker opened afresh: the picker remembers the results of the texts it saw.
    for (const QString &text : keystrokes) {
        figures->keystrokes << medianTimed(
            context.runs,
            [&] {
                search->setText(text);
                QCoreApplication::processEvents();
            },
            [&] {
                closePicker();
                openPicker();
                search = picker->findChild<QLineEdit *>(QStringLiteral("lineEdit"));
                tableView = picker->findChild<QTableView *>(QStringLiteral("tableView"));
                search->setText(text.left(text.size() - 1));
                QCoreApplication::processEvents();
            });
    }
    figures->clear = medianTimed(
        context.runs,
        [&] {
            search->clear();
            QCoreApplication::processEvents();
        },
        [&] { search->setText(QStringLiteral("болт")); });
    search->setText(QStringLiteral("болт"));
    QCoreApplication::processEvents();
    figures->rssAfterUse = statusKb("VmRSS");

    if (fetchAll) {
        search->clear();
        while (tableView->model()->canFetchMore(QModelIndex()))
            tableView->model()->fetchMore(QModelIndex());
        tableView->verticalScrollBar()->setValue(tableView->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        figures->allRows = tableView->model()->rowCount();
        figures->rssAllRows = statusKb("VmRSS");
    }
    return true;
}

// The rowids the picker's search statement lists, in its order, to check the index against.
QVector<qint64> statementRowids(const QSqlDatabase &db, const QString &text)
{
    const QStringList words = catalogue::searchWords(text);
    QString sql = catalogue::searchStatement(words.size());
    sql.replace(QStringLiteral("SELECT id, parentid, descr, price, avail"), QStringLiteral("SELECT rowid"));
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(sql);
    const QString code = catalogue::searchCode(text);
    const QVariant codeValue = code.isEmpty() ? QVariant(QVariant::String) : QVariant(code);
    query.bindValue(QStringLiteral(":code"), codeValue);
    query.bindValue(QStringLiteral(":code2"), codeValue);
    for (int i = 0; i < words.size(); ++i)
        query.bindValue(QStringLiteral(":w%1").arg(i), catalogue::wordGlob(words.at(i)));
    query.exec();
    QVector<qint64> rowids;
    while (query.next())
        rowids << query.value(0).toLongLong();
    return rowids;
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
    auto &indexes = catalogue::ProductIndexRegistry::instance();
    struct Restore {
        QSqlDatabase db;
        QByteArray home;
        ~Restore()
        {
            catalogue::ProductIndexRegistry::instance().setEnabled(true);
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

    // The program holds the index of one catalogue file: one an earlier operation built
    // (the start-up's copy) is dropped, and the memory it held given back.
    indexes.setEnabled(false);
    indexes.setEnabled(true);
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    const bool peakReset = resetPeak();
    const qint64 rssBefore = statusKb("VmRSS");
    // The index, built as at start-up: in the registry's thread, the caller waiting here.
    indexes.setEnabled(true);
    const double buildCpuStart = processCpuMs();
    const double buildMs = timeMs([&] {
        indexes.prepare(context.cataloguePath);
        indexes.waitForIdle();
    });
    const double buildCpuMs = processCpuMs() - buildCpuStart;
    std::shared_ptr<const catalogue::ProductIndex> built = indexes.indexFor(context.cataloguePath);
    if (!built) {
        *error = QStringLiteral("the registry built no product index");
        return false;
    }
    const int indexedProducts = built->size();
    const qint64 indexBytes = built->memoryBytes();
    // The index finds what the statement finds, in its order.
    for (const QString &text : keystrokes + QStringList{QString(), QStringLiteral("м8"), QStringLiteral("б_лт"),
                                                        QStringLiteral("болт м8"), QStringLiteral("8х60 болт")}) {
        QVector<qint64> indexed;
        for (int position : built->search(text))
            indexed << built->rowid(position);
        if (indexed != statementRowids(catalogue.db(), text)) {
            *error = QStringLiteral("the index and the statement disagree on \"%1\"").arg(text);
            return false;
        }
    }
    built.reset();

    PickerFigures ours;
    if (!measurePicker(context, bigFolder, true, &ours, error))
        return false;
    const qint64 peakWithIndex = statusKb("VmHWM");

    // The picker as it runs until the index is ready: its statements.
    indexes.setEnabled(false);
    PickerFigures statements;
    if (!measurePicker(context, bigFolder, false, &statements, error))
        return false;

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
    QSqlQuery count(catalogue.db());
    count.exec(QStringLiteral("SELECT COUNT(*) FROM items WHERE searchd LIKE '%болт%' AND isfolder=0"));
    const int searchMatches = count.next() ? count.value(0).toInt() : -1;

    auto onStatements = [](const Timed &time) {
        return QStringLiteral("picker on its statements %1 ms").arg(time.wallMs, 0, 'f', 1);
    };
    auto cpu = [](const Timed &time) { return QStringLiteral("CPU %1 ms; ").arg(time.cpuMs, 0, 'f', 1); };
    table.addRow(QStringLiteral("product index: build (background thread)"), buildMs, BenchTable::notMeasured,
                 QStringLiteral("CPU %1 ms in all threads; %2 products, %3 MB; until it is ready the picker runs "
                                "its statements")
                     .arg(buildCpuMs, 0, 'f', 1)
                     .arg(indexedProducts)
                     .arg(mb(indexBytes / 1024)));
    table.addRow(QStringLiteral("picker: open (tree + first list)"), ours.open.wallMs, describedOpenMs,
                 cpu(ours.open) +
                     QStringLiteral("%1 folders from the index; %2; as described: one statement per folder%3")
                         .arg(context.catalogue.folders)
                         .arg(onStatements(statements.open))
                         .arg(context.quick ? QStringLiteral(" (skipped, --quick)") : QStringLiteral(", run once")));
    table.addRow(QStringLiteral("picker: folder click"), ours.click.wallMs, describedClickMs,
                 cpu(ours.click) + QStringLiteral("folder with %1 products (%2 rows shown); %3; as described: the "
                                                  "LIKE-free scan")
                                       .arg(bigFolderProducts)
                                       .arg(ours.clickRows)
                                       .arg(onStatements(statements.click)));
    for (int i = 0; i < keystrokes.size(); ++i) {
        const QString shellNote = [&] {
            const double shell = shellMs(context.cataloguePath, describedSearchSql(keystrokes[i]), context.runs);
            return shell < 0 ? QStringLiteral("sqlite3 shell: not available")
                             : QStringLiteral("sqlite3 shell, same LIKE scan: %1 ms").arg(shell, 0, 'f', 1);
        }();
        table.addRow(QStringLiteral("picker: search keystroke \"%1\"").arg(keystrokes[i]), ours.keystrokes[i].wallMs,
                     describedKeystrokeMs[i],
                     cpu(ours.keystrokes[i]) + onStatements(statements.keystrokes[i]) + QStringLiteral("; ") +
                         shellNote +
                         (i == keystrokes.size() - 1 ? QStringLiteral("; %1 matches").arg(searchMatches) : QString()));
    }
    table.addRow(QStringLiteral("picker: search field cleared"), ours.clear.wallMs, describedClearMs,
                 cpu(ours.clear) + QStringLiteral("all %1 products sorted by name; the first batch is read; %2")
                                       .arg(context.catalogue.products)
                                       .arg(onStatements(statements.clear)));
    table.addRow(QStringLiteral("picker: all products listed, scrolled to the end"), BenchTable::notMeasured,
                 BenchTable::notMeasured,
                 QStringLiteral("peak resident %1 MB %2; %3 MB resident after; the rows are read as shown, the last "
                                "%4 batches kept")
                     .arg(mb(peakWithIndex))
                     .arg(peakReset ? QStringLiteral("from the index build on") : QStringLiteral("of the whole run"))
                     .arg(mb(ours.rssAllRows))
                     .arg(catalogue::ProductListModel::keptPages));
    table.addNote(QStringLiteral("picker memory: %1 MB resident before the index, %2 MB after building it, opening "
                                 "the picker, a click and searches (+%3 MB); %4 MB with all %5 rows of the catalogue "
                                 "listed and fetched (+%6 MB); peak %7 MB")
                      .arg(mb(rssBefore), mb(ours.rssAfterUse), mb(ours.rssAfterUse - rssBefore), mb(ours.rssAllRows))
                      .arg(ours.allRows)
                      .arg(mb(ours.rssAllRows - rssBefore), mb(statusKb("VmHWM"))));
    return true;
}

const BenchRegistration registration(40, "picker", &benchPicker);

} // namespace

#include "bench_picker.moc"
