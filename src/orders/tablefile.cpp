/*
 * Reads spreadsheet files into TableSinks. readTable looks at the first bytes and hands the open
 * file to the CSV reader or the path to the XLSX reader. The whole-file functions pass an AllRows
 * sink that keeps every row. tableOf then turns those rows and the read's status into a TableFile.
 */
#include "orders/tablefile.h"

#include "orders/csvreader.h"
#include "orders/ordertexts.h"
#include "orders/rowoutput.h"
#include "orders/xlsxsheetreader.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace orders
{

using detail::CsvParser;
using detail::RowOutput;

namespace
{

// Keeps every row it is given.
class AllRows : public TableSink
{
public:
    bool addRow(const TableRow &row) override
    {
        rows.append(row);
        return true;
    }
    QVector<TableRow> rows;
};

TableFile tableOf(const ReadStatus &status, AllRows &all)
{
    TableFile table;
    table.ok = status.ok;
    table.errorText = status.errorText;
    // Rows are kept only on success, so a failed or cancelled read gives none, even if some rows
    // were already delivered.
    if (status.ok)
        table.rows = std::move(all.rows);
    return table;
}

} // namespace

TableFile readCsv(const QByteArray &content)
{
    const QString text = detail::decode(content);
    AllRows all;
    RowOutput output(all);
    CsvParser parser(detail::separatorOf(text), output);
    // The text is fed in one piece and then finished; the parser reports no status here, so this
    // result is always ok.
    parser.feed(text);
    parser.finish();
    return tableOf(ReadStatus(), all);
}

TableFile readXlsx(const QString &path)
{
    AllRows all;
    const ReadStatus status = detail::readXlsxFile(path, all, {});
    return tableOf(status, all);
}

ReadStatus readTable(const QString &path, TableSink &sink, const ReadProgress &progress)
{
    ReadStatus status;
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        status.ok = false;
        status.errorText = Texts::tr("Не удалось открыть файл %1: %2").arg(name, file.errorString());
        return status;
    }
    // peek leaves the bytes unread, so the CSV reader still starts at the first byte. A ZIP start
    // is read as an XLSX workbook by path, after this handle is closed.
    const QByteArray head = file.peek(8);
    if (head.startsWith("PK\x03\x04")) {
        file.close();
        return detail::readXlsxFile(path, sink, progress);
    }
    if (head.startsWith("\xD0\xCF\x11\xE0")) {
        status.ok = false;
        status.errorText =
            Texts::tr("Файл %1 сохранён в старом формате XLS. Сохраните его как XLSX или CSV.").arg(name);
        return status;
    }
    return detail::readCsvFile(file, sink, progress);
}

TableFile readTableFile(const QString &path)
{
    AllRows all;
    const ReadStatus status = readTable(path, all);
    return tableOf(status, all);
}

} // namespace orders
