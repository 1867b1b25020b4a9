#pragma once

#include "orders/rowoutput.h"
#include "orders/tablerows.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string_view>

// The plain reading of a worksheet unpacked whole.
namespace orders::detail
{

class SheetTokens;

// A worksheet held whole and read without a general XML reader, when it keeps to what
// spreadsheet programs write: an optional UTF-8 declaration, elements with plain
// names and declared prefixes, text of allowed characters, rows of cells holding <v>,
// <f> and <is>. check() tells whether it does; read() then gives the rows the general
// reader gives. Anything else is left to the general reader.
class PlainSheet
{
public:
    explicit PlainSheet(const QByteArray &xml) : m_xml(xml) {}

    bool check() const;

    // The rows of a sheet check() accepted, as readXlsxFile's general reading gives them.
    ReadStatus read(RowOutput &output, const QStringList &strings, const ReadProgress &progress) const;

private:
    enum TextTarget { NoText, ValueText, PieceText };

    // The end of an element inside a cell: a <v>'s text becomes the value, a <t>'s is
    // added to the inline text.
    static void closeInCell(std::string_view local, int *depth, int *inlineDepth, int *phonetic, TextTarget *target,
                            const QString &piece, QString *value, QString *inlineText);

    // Hands the row over; false when the sink wants no more.
    static bool endRow(RowOutput &output, int number, const QStringList &cells, bool *inRow);

    // Whether a row's or cell's r and t attributes are plain: no blank, no reference.
    static bool plainAttributes(const SheetTokens &tokens);

    // A row number as QString::toInt reads it.
    static int numberOf(std::string_view text, bool *ok);

    // The column of a cell reference, as columnOf reads its text.
    static int columnOf(std::string_view reference);

    // The tokens after the byte-order mark and the declaration; m_declarationPlain
    // false when the declaration asks for more than version 1.0 in UTF-8.
    SheetTokens contentTokens() const;

    // version="1.0", then perhaps encoding="UTF-8" and standalone="yes" or "no".
    static bool plainDeclaration(std::string_view text);

    const QByteArray &m_xml;
    mutable bool m_declarationPlain = true;
};

} // namespace orders::detail
