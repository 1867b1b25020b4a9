// zakaz-bench: generates a synthetic catalogue and orders file, runs every
// registered operation (bench_*.cpp) and prints one table of median times.

#include "benchcontext.h"
#include "benchtable.h"
#include "cataloguegenerator.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace
{

// Flushes right away, so each line shows before the next long operation starts rather than when
// the buffer fills.
void say(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Adds the newline itself, so each complaint is one line on standard error.
void complain(const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

// On glibc, malloc_trim(0) hands freed heap pages back to the system so resident-memory figures
// drop; on other C libraries this does nothing.
void releaseFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Leaves *value as it was when the option is absent, so the default already in the context stands.
// Otherwise the text must parse as an int no smaller than minimum: "--runs 0" with minimum 1
// prints "--runs needs a whole number of at least 1" and returns false.
bool readCount(const QCommandLineParser &parser, const QCommandLineOption &option, int minimum, int *value)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const int number = parser.value(option).toInt(&ok);
    if (!ok || number < minimum) {
        complain(QStringLiteral("--%1 needs a whole number of at least %2").arg(option.names().first()).arg(minimum));
        return false;
    }
    *value = number;
    return true;
}

} // namespace

// Reads the counts into a BenchContext, picks a work directory, generates or reuses the two files
// and prints a summary line. It then runs each registered operation allowed by --only and prints
// the table. It exits with 2 on a bad number and 1 on a setup or operation failure.
int main(int argc, char *argv[])
{
    // Operations may build widgets (the picker) but never show them.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A QApplication rather than a QCoreApplication, because operations may build widgets; the
    // offscreen platform chosen above lets it start without a display.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zakaz-bench"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times our way of doing each operation against the straightforward way, on a generated catalogue."));
    parser.addHelpOption();
    const QCommandLineOption productsOption(QStringLiteral("products"), QStringLiteral("Products in the catalogue."),
                                            QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption foldersOption(QStringLiteral("folders"), QStringLiteral("Folders in the catalogue."),
                                           QStringLiteral("F"), QStringLiteral("5000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per measurement (median)."),
                                        QStringLiteral("R"), QStringLiteral("5"));
    const QCommandLineOption ordersOption(QStringLiteral("orders"), QStringLiteral("Orders in the orders file."),
                                          QStringLiteral("N"), QStringLiteral("2000"));
    const QCommandLineOption linesOption(QStringLiteral("lines"), QStringLiteral("Lines per order."),
                                         QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption quickOption(QStringLiteral("quick"),
                                         QStringLiteral("Skip the slow straightforward variants."));
    const QCommandLineOption onlyOption(QStringLiteral("only"),
                                        QStringLiteral("Run only the operations whose name contains TEXT."),
                                        QStringLiteral("TEXT"));
    const QCommandLineOption keepOption(
        QStringLiteral("keep"),
        QStringLiteral("Keep the generated files in DIR instead of a temporary one; a later run with the same "
                       "shape reuses them."),
        QStringLiteral("DIR"));
    parser.addOptions(
        {productsOption, foldersOption, runsOption, ordersOption, linesOption, quickOption, onlyOption, keepOption});
    // process() answers --help itself and exits on an unknown option, so the code below sees only
    // valid option names.
    parser.process(app);

    BenchContext context;
    // Stops at the first bad count with exit code 2. Runs must be at least 1 because a median
    // needs a sample; the other counts may be 0.
    if (!readCount(parser, productsOption, 0, &context.products) ||
        !readCount(parser, foldersOption, 0, &context.folders) || !readCount(parser, runsOption, 1, &context.runs) ||
        !readCount(parser, ordersOption, 0, &context.orders) ||
        !readCount(parser, linesOption, 0, &context.linesPerOrder))
        return 2;
    context.quick = parser.isSet(quickOption);

    // Declared outside the branch so that, without --keep, the directory and the generated files
    // live until main returns and are removed then.
    QTemporaryDir temporary;
    if (parser.isSet(keepOption)) {
        temporary.setAutoRemove(false);
        // A relative DIR is resolved against the current directory; mkpath also succeeds when the
        // directory already exists.
        context.workDir = QDir(parser.value(keepOption)).absolutePath();
        if (!QDir().mkpath(context.workDir)) {
            complain(QStringLiteral("cannot create ") + context.workDir);
            return 1;
        }
    } else {
        if (!temporary.isValid()) {
            complain(QStringLiteral("cannot create a temporary directory: ") + temporary.errorString());
            return 1;
        }
        context.workDir = temporary.path();
    }
    // Fixed names inside the work directory; the reuse check below relies on finding them at the
    // same paths.
    context.cataloguePath = QDir(context.workDir).filePath(QStringLiteral("generated-db.sqlite"));
    context.ordersPath = QDir(context.workDir).filePath(QStringLiteral("generated-dbuser.sqlite"));

    CatalogueGenerator::Shape shape;
    shape.products = context.products;
    shape.folders = context.folders;
    // Shared by both writes and by the check after the block: any text here means generation
    // failed. writeOrders runs only if writeCatalogue succeeded.
    QString error;
    double generateMs = 0;
    bool reused = false;
    {
        // Scoped to this block so its in-memory rows are freed before releaseFreeMemory below.
        CatalogueGenerator generator(shape);
        // Files kept by an earlier run of the same shape are reused: a million products take a while to write.
        const QString stampPath = QDir(context.workDir).filePath(QStringLiteral("generated-shape.txt"));
        // Records every parameter that shapes the two files, so any change to products, folders,
        // seed, orders or lines makes the stamp differ and forces regeneration.
        const QByteArray stamp = QStringLiteral("products %1 folders %2 seed %3 orders %4 lines %5\n")
                                     .arg(shape.products)
                                     .arg(shape.folders)
                                     .arg(shape.seed)
                                     .arg(context.orders)
                                     .arg(context.linesPerOrder)
                                     .toUtf8();
        QFile stampFile(stampPath);
        // Reuse needs all of these: --keep set, both files present, and a stamp byte-identical to
        // the current one. Short-circuiting means the stamp file is opened only when the earlier
        // conditions hold.
        reused = parser.isSet(keepOption) && QFile::exists(context.cataloguePath) &&
                 QFile::exists(context.ordersPath) && stampFile.open(QIODevice::ReadOnly) &&
                 stampFile.readAll() == stamp;
        stampFile.close();
        if (!reused) {
            // Removed before regenerating, so a failed or interrupted run leaves no stamp and a
            // later run won't reuse half-written files.
            QFile::remove(stampPath);
            generateMs = timeMs([&] {
                if (generator.writeCatalogue(context.cataloguePath, &error))
                    generator.writeOrders(context.ordersPath, context.orders, context.linesPerOrder, &error);
            });
            // Written only after both files succeeded and only with --keep; opening WriteOnly
            // truncates any old content.
            if (error.isEmpty() && parser.isSet(keepOption) && stampFile.open(QIODevice::WriteOnly))
                stampFile.write(stamp);
        }
        // Copied out before the generator is destroyed at the end of the block.
        context.catalogue = generator.summary();
    }
    if (!error.isEmpty()) {
        complain(QStringLiteral("generating the files failed: ") + error);
        return 1;
    }
    // The generator's rows are gone: give their memory back so the resident figures show the program alone.
    releaseFreeMemory();
    const CatalogueGenerator::Summary &summary = context.catalogue;
    say(QStringLiteral("Catalogue: %1 products (%2 at the top level), %3 folders (%4 top, %5 holding only folders, "
                       "%6 without any product below, deepest chain %7, depth %8); orders: %9 x %10 lines; "
                       "%11. Median of %12 runs.\n\n")
            .arg(summary.products)
            .arg(summary.topLevelProducts)
            .arg(summary.folders)
            .arg(summary.topFolders)
            .arg(summary.foldersOnlyFolders)
            .arg(summary.emptyFolders)
            .arg(summary.deepestChain)
            .arg(summary.maxDepth)
            .arg(context.orders)
            .arg(context.linesPerOrder)
            .arg(reused ? QStringLiteral("files reused from ") + context.workDir
                        : QStringLiteral("generated in %1 ms").arg(generateMs, 0, 'f', 0))
            .arg(context.runs));

    BenchTable table;
    bool failed = false;
    // A case-sensitive substring match on each registered name; an empty value runs them all.
    const QString only = parser.value(onlyOption);
    for (const BenchRegistration::Entry &entry : BenchRegistration::all()) {
        if (!only.isEmpty() && !entry.name.contains(only))
            continue;
        QString operationError;
        // A failing operation is reported and the loop goes on, so the table still shows the
        // others; the exit code becomes 1.
        if (!entry.operation(context, table, &operationError)) {
            complain(entry.name + QStringLiteral(": ") + operationError);
            failed = true;
        }
    }
    say(table.render());
    return failed ? 1 : 0;
}
