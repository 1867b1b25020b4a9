#pragma once

#include "orders/tablerows.h"

#include <QString>

// The XLSX reader: the first sheet of a workbook, row by row.
namespace orders::detail
{

// Reads the first sheet of the workbook at path into sink. A sheet of up to 16 MB in
// plain markup is read whole without the general XML reader, any other as it unpacks.
// On failure (not a workbook, damaged, past a limit) or cancel: ok false and the reason.
ReadStatus readXlsxFile(const QString &path, TableSink &sink, const ReadProgress &progress);

} // namespace orders::detail
