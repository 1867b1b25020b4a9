#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// Rows of text cells read from a spreadsheet the customer saved: CSV (separated by
// semicolons, commas or tabs; UTF-8, UTF-16 with a byte-order mark, or Windows-1251)
// or the first sheet of an XLSX workbook. The format is told by the content, not by
// the file name. Files come from anywhere, so every reader is bounded: rows are read
// one at a time (a sheet that unpacks to at most 16 MB is unpacked whole first), cells
// past the last column a workbook may have are dropped, a cell keeps its first
// MaxCellChars characters, and a workbook part that unpacks past MaxUnpackedBytes or
// MaxUnpackRatio times its packed size is refused.
namespace orders
{

constexpr int MaxColumns = 16384;                      // column XFD, the last a workbook may have
constexpr int MaxCellChars = 1000;                     // no code or quantity is longer
constexpr qint64 MaxUnpackedBytes = 100 * 1024 * 1024; // one part of a workbook, unpacked
constexpr int MaxUnpackRatio = 200;                    // unpacked : packed, once past RatioFreeBytes
constexpr qint64 RatioFreeBytes = 8 * 1024 * 1024;     // small parts may pack as tightly as they like

struct TableRow {
    int number = 0;    // 1-based row number as a spreadsheet program shows it
    QStringList cells; // column A first; a missing cell is an empty text
};

struct TableFile {
    bool ok = true;
    QString errorText;      // Russian, for a message box
    QVector<TableRow> rows; // rows with at least one non-blank cell, in file order
};

// Where a streaming read puts its rows.
class TableSink
{
public:
    virtual ~TableSink() = default;
    // Each row with a non-blank cell among those kept, in file order. False ends the read.
    virtual bool addRow(const TableRow &row) = 0;
    // The columns to keep of the rows after the first (asked once the first row is in);
    // an empty list keeps them all. The others read as empty texts.
    virtual QVector<int> columns() const { return {}; }
};

// How far a read has come (done of total, in the units the reader counts); returning
// false cancels the read.
using ReadProgress = std::function<bool(qint64 done, qint64 total)>;

struct ReadStatus {
    bool ok = true;
    bool cancelled = false;
    QString errorText; // Russian, for a message box
};

// Reads path row by row into sink. On failure (unreadable file, damaged or oversized
// workbook, an old binary XLS) or cancel: ok false and the reason.
ReadStatus readTable(const QString &path, TableSink &sink, const ReadProgress &progress = {});

// Reads path whole, every column kept. On failure: ok false and the reason.
TableFile readTableFile(const QString &path);

// The CSV reader alone: quoted fields with doubled quotes and line breaks inside.
TableFile readCsv(const QByteArray &content);

// The XLSX reader alone.
TableFile readXlsx(const QString &path);

} // namespace orders
