#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Rows of text cells read from a spreadsheet the customer saved: CSV (separated by
// semicolons, commas or tabs; UTF-8, UTF-16 with a byte-order mark, or Windows-1251)
// or the first sheet of an XLSX workbook. The format is told by the content, not by
// the file name.
namespace orders
{

struct TableRow {
    int number = 0;    // 1-based row number as a spreadsheet program shows it
    QStringList cells; // column A first; a missing cell is an empty text
};

struct TableFile {
    bool ok = true;
    QString errorText;      // Russian, for a message box
    QVector<TableRow> rows; // rows with at least one non-blank cell, in file order
};

// Reads path. On failure (unreadable file, damaged workbook, an old binary XLS): ok
// false and the reason.
TableFile readTableFile(const QString &path);

// The CSV reader alone: quoted fields with doubled quotes and line breaks inside.
TableFile readCsv(const QByteArray &content);

// The XLSX reader alone.
TableFile readXlsx(const QString &path);

} // namespace orders
