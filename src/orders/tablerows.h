#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// What a read of a spreadsheet gives and where it goes: the rows, the sink a streaming read
// fills, its progress and its outcome, and the bounds every reader keeps (see tablefile.h).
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

} // namespace orders
