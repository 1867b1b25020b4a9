#pragma once

#include "orders/rowoutput.h"
#include "orders/tablerows.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

class QFile;

// The CSV reader: the text's codec and separator, and the records parsed into rows.
namespace orders::detail
{

// UTF-16 and UTF-8 by their byte-order marks; otherwise UTF-8 when the bytes are
// valid UTF-8, else Windows-1251, which is what a spreadsheet saves "as text" there.
QString decode(const QByteArray &content);

// The separator of the first line: a semicolon or a tab when there is one (a Russian
// spreadsheet writes decimal commas), a comma otherwise. decided is false when text
// ends before the first line does, so that more text could still change the answer.
QChar separatorOf(QStringView text, bool *decided = nullptr);

// CSV text fed in pieces of any size: quoted fields with doubled quotes and line breaks
// inside; a record is a row, numbered from 1.
class CsvParser
{
public:
    CsvParser(QChar separator, RowOutput &output) : m_separator(separator), m_output(output) {}

    // False when the sink wants no more rows.
    bool feed(QStringView text);

    bool finish();

private:
    bool take(QChar c);
    void append(QChar c);
    void endCell();

    QChar m_separator;
    RowOutput &m_output;
    QStringList m_cells;
    QString m_cell;
    int m_column = 0;
    int m_record = 1;
    bool m_quoted = false;
    bool m_pendingQuote = false; // a quote inside a quoted field: closes it, or is the first of two
    bool m_pendingCr = false;    // a CR ended the row: a LF right after it belongs to it
    bool m_cellBlank = true;     // nothing but blanks in the cell so far
    bool m_cellEmpty = true;     // nothing at all in the cell so far
};

// Reads an open CSV file into sink, in pieces, its codec found first. On failure or
// cancel: ok false and the reason.
ReadStatus readCsvFile(QFile &file, TableSink &sink, const ReadProgress &progress);

} // namespace orders::detail
