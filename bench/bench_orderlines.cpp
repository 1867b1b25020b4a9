// Order lines from elsewhere: a file of 5,000 rows loaded into lines (CSV and
// XLSX), a code typed into the editor, an order repeated. Ours finds the codes in
// the product index (and, before it is ready, a file's codes with one scan of
// items); the straightforward way runs one statement per code, each a scan of the
// unindexed table.

#include "benchcontext.h"
#include "benchtable.h"
#include "catalogue/productindexregistry.h"
#include "orders/lineimport.h"
#include "orders/productlookup.h"
#include "orders/repeatorder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <xlsxwriter.h>

#include <algorithm>

namespace
{

constexpr int fileRows = 5000;
constexpr int unknownRows = 50;   // codes that are not in the catalogue
constexpr int sampledCodes = 100; // the straightforward way is timed on these and scaled

struct FileRow {
    QString code;
    QString quantity;
};

// Product codes of the generated catalogue (ids F+1..F+N), a few unknown ones.
QVector<FileRow> fileContent(const BenchContext &context)
{
    QRandomGenerator random(7);
    QVector<FileRow> rows;
    for (int i = 0; i < fileRows; ++i) {
        const int id =
            i < unknownRows ? 900000000 + i : context.folders + 1 + int(random.bounded(quint32(context.products)));
        rows.append(FileRow{QString::number(id), QStringLiteral("%1,5").arg(1 + int(random.bounded(20u)))});
    }
    return rows;
}

bool writeCsv(const QString &path, const QVector<FileRow> &rows)
{
    QByteArray content = "Код;Количество\r\n";
    for (const FileRow &row : rows)
        content += row.code.toUtf8() + ';' + row.quantity.toUtf8() + "\r\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool writeXlsx(const QString &path, const QVector<FileRow> &rows)
{
    lxw_workbook *workbook = workbook_new(QFile::encodeName(path).constData());
    if (!workbook)
        return false;
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    worksheet_write_string(sheet, 0, 0, "Код", nullptr);
    worksheet_write_string(sheet, 0, 1, "Количество", nullptr);
    for (int i = 0; i < rows.size(); ++i) {
        worksheet_write_number(sheet, i + 1, 0, rows.at(i).code.toDouble(), nullptr);
        worksheet_write_string(sheet, i + 1, 1, rows.at(i).quantity.toUtf8().constData(), nullptr);
    }
    return workbook_close(workbook) == LXW_NO_ERROR;
}

// One statement per code, the id pasted in as the catalogue picker's statements do.
double perCodeMs(ScopedDatabase &catalogue, const QStringList &codes, int *found)
{
    *found = 0;
    return timeMs([&] {
        for (const QString &code : codes) {
            QSqlQuery query(catalogue.db());
            query.exec(QStringLiteral("SELECT id, descr, price, avail FROM items WHERE id = '") + code +
                       QStringLiteral("' AND isfolder=0"));
            if (query.next())
                ++*found;
        }
    });
}

bool benchOrderLines(const BenchContext &context, BenchTable &table, QString *error)
{
    ScopedDatabase catalogue(context.cataloguePath);
    if (!catalogue.isOpen()) {
        *error = catalogue.db().lastError().text();
        return false;
    }
    const QVector<FileRow> rows = fileContent(context);
    const QString csvPath = QDir(context.workDir).filePath(QStringLiteral("lines.csv"));
    const QString xlsxPath = QDir(context.workDir).filePath(QStringLiteral("lines.xlsx"));
    if (!writeCsv(csvPath, rows) || !writeXlsx(xlsxPath, rows)) {
        *error = QStringLiteral("cannot write the files to load");
        return false;
    }

    // The straightforward way on a sample of the codes, scaled to the whole file.
    double describedMs = BenchTable::notMeasured;
    if (!context.quick) {
        QStringList sample;
        for (int i = unknownRows; i < unknownRows + sampledCodes && i < rows.size(); ++i)
            sample << rows.at(i).code;
        int found = 0;
        describedMs = perCodeMs(catalogue, sample, &found) * rows.size() / sample.size();
    }

    // Ours finds the codes in the product index, ready as it is once the program has started;
    // before it is, the statements answer: both are shown.
    auto &indexes = catalogue::ProductIndexRegistry::instance();
    auto withoutIndex = [&indexes](const std::function<void()> &work) {
        indexes.setEnabled(false);
        work();
        indexes.setEnabled(true);
    };
    const QString code = rows.at(unknownRows).code; // a code typed into the editor
    QHash<QString, double> statementMs;
    ScopedDatabase ordersDb(context.ordersPath);
    withoutIndex([&] {
        for (const QString &path : {csvPath, xlsxPath})
            statementMs[path] = medianMs(context.runs, [&] { orders::importLinesFromFile(catalogue.db(), path); });
        statementMs[code] = medianMs(context.runs, [&] { orders::findProduct(catalogue.db(), code, nullptr); });
        if (context.orders > 0)
            statementMs[QString()] =
                medianMs(context.runs, [&] { orders::repeatOrder(ordersDb.db(), catalogue.db(), 1); });
    });
    indexes.prepare(context.cataloguePath);
    indexes.waitForIdle();
    if (!catalogue::ProductIndexRegistry::readyIndex(context.cataloguePath)) {
        *error = QStringLiteral("the product index of the generated catalogue was not built");
        return false;
    }
    auto beforeIndex = [&statementMs](const QString &key) {
        return QStringLiteral("; before the index is ready %1 ms").arg(statementMs.value(key), 0, 'f', 1);
    };

    for (const QString &path : {csvPath, xlsxPath}) {
        orders::LineImport result;
        const double cpuStart = processCpuMs();
        const double oursMs =
            medianMs(context.runs, [&] { result = orders::importLinesFromFile(catalogue.db(), path); });
        const double cpuMs = (processCpuMs() - cpuStart) / std::max(1, context.runs);
        if (!result.ok) {
            *error = result.errorText;
            return false;
        }
        if (result.unknownCodes.size() != unknownRows || result.dataRows != fileRows) {
            *error = QStringLiteral("%1: %2 rows read, %3 unknown codes")
                         .arg(path)
                         .arg(result.dataRows)
                         .arg(result.unknownCodes.size());
            return false;
        }
        const bool xlsx = path.endsWith(QLatin1String(".xlsx"));
        table.addRow(QStringLiteral("load %1 rows, %2").arg(fileRows).arg(xlsx ? "XLSX" : "CSV"), oursMs, describedMs,
                     QStringLiteral("CPU %1 ms a run; ").arg(cpuMs, 0, 'f', 1) +
                         QStringLiteral("%1 lines, %2 unknown codes; read, codes found in the index vs. one statement "
                                        "per code%3")
                             .arg(result.lines.size())
                             .arg(unknownRows)
                             .arg(describedMs < 0 ? QStringLiteral(" (skipped, --quick)")
                                                  : QStringLiteral(" (timed on %1 codes, scaled)").arg(sampledCodes)) +
                         beforeIndex(path));
    }

    // A code typed into the editor.
    bool found = false;
    const double codeMs = medianMs(context.runs, [&] { found = orders::findProduct(catalogue.db(), code, nullptr); });
    int foundPlain = 0;
    const double plainCodeMs = medianMs(context.runs, [&] { perCodeMs(catalogue, {code}, &foundPlain); });
    if (!found || foundPlain != 1) {
        *error = QStringLiteral("code %1 not found").arg(code);
        return false;
    }
    table.addRow(QStringLiteral("code entry"), codeMs, plainCodeMs,
                 QStringLiteral("one code in %1 products; compared as text, found in the index vs. id = 'code'")
                         .arg(context.products) +
                     beforeIndex(code));

    // An order repeated: its lines read and looked up together.
    if (context.orders > 0) {
        orders::RepeatedOrder repeated;
        const double repeatMs =
            medianMs(context.runs, [&] { repeated = orders::repeatOrder(ordersDb.db(), catalogue.db(), 1); });
        if (!repeated.ok) {
            *error = repeated.errorText;
            return false;
        }
        QStringList codes;
        for (const orders::ProductQuantity &line : repeated.lines)
            codes << line.product.id;
        int perLine = 0;
        const double perLineMs = context.quick ? BenchTable::notMeasured : perCodeMs(catalogue, codes, &perLine);
        table.addRow(QStringLiteral("repeat an order"), repeatMs, perLineMs,
                     QStringLiteral("%1 lines, %2 missing; found in the index vs. one statement per line")
                             .arg(repeated.lines.size())
                             .arg(repeated.missing.size()) +
                         beforeIndex(QString()));
    }
    return true;
}

const BenchRegistration registration(70, "order-lines", &benchOrderLines);

} // namespace
