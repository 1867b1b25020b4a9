#pragma once

#include "orders/tablerows.h"

#include <QByteArray>
#include <QString>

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
