#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The cell values of a worksheet, shared by its two readers.
namespace orders::detail
{

constexpr int CellsPerProgress = 4096; // cells read between two looks at the progress handler

// Column index of a cell reference ("B7" -> 1); -1 when there is none, MaxColumns
// when it lies past the last column a workbook may have.
int columnOf(QStringView reference);

// A number cell as a customer typed it: whole numbers (codes) without ".0" or an exponent.
QString numberText(const QString &raw);

// Appends text to the end of to, up to MaxCellChars characters in all.
void appendBounded(QString &to, const QString &text);

// What a cell gives once its <v> and <is> are read: the text of its type.
QString cellValue(const QString &type, const QString &value, const QString &inlineText, const QStringList &strings);

} // namespace orders::detail
