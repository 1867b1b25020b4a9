#pragma once

#include "orders/repeatorder.h"
#include "orders/tablefile.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

// "Загрузить…": order lines from a spreadsheet with a code column and a quantity column.
namespace orders
{

// At most this many different codes are taken from one file: an order of more lines
// is no order, and the lines of a larger file would not fit in memory.
constexpr int MaxImportCodes = 20000;

struct LineImport {
    bool ok = true;
    bool cancelled = false; // the read was cancelled: nothing else is set
    QString errorText;      // Russian, for a message box: the file could not be read
    // One line per known code, at the catalogue's name and price, in the order the codes
    // first appear; the quantities of a code listed on several rows are added up.
    QVector<ProductQuantity> lines;
    QStringList unknownCodes;     // each once, in file order
    QVector<int> badQuantityRows; // row numbers whose quantity is not a number above zero, the first 1000
    int badQuantityCount = 0;     // all of them
    // Row numbers whose quantity, alone or added to the rows of the same code above it,
    // is above MaxQuantity (linemoney.h), the first 1000; and the count of all of them.
    QVector<int> tooLargeRows;
    int tooLargeCount = 0;
    int dataRows = 0; // rows read, the header row not counted
};

// Which columns hold the code and the quantity. A first row naming them ("Код",
// "Артикул"; "Количество", "Кол-во") is a header and says where they are; otherwise
// the code is in column A and the quantity in column B, and a first row whose code
// is unknown and whose quantity is no number is taken for a header and skipped.
// An empty quantity cell means 1, as in the code field.
LineImport importLines(const QSqlDatabase &catalogueDb, const TableFile &table);

// importLines on a file read row by row: only the code and quantity columns are kept,
// and per code only its total, so the file may be far larger than memory. progress is
// as readTable's. On a file that cannot be read or holds more than MaxImportCodes
// different codes: ok false and the reason; on cancel: cancelled, ok false.
LineImport importLinesFromFile(const QSqlDatabase &catalogueDb, const QString &path, const ReadProgress &progress = {});

// A quantity as a customer writes it: "2,5", "2.5", "1 200"; false when it is no number.
bool parseQuantity(const QString &text, double *quantity);

// One message for the customer: how many lines were added, which codes were not
// found, how many rows had a quantity that is no number.
QString importSummaryText(const LineImport &result);

} // namespace orders
