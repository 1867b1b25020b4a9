/*
 * Reads the first worksheet of an XLSX archive into a table sink, row by row. readXlsxFile loads
 * the shared strings, then finds the first sheet's path through workbook.xml and its relations. A
 * sheet that readWhole gives within PlainSheetBytes and that passes PlainSheet::check() is read by
 * PlainSheet; any other is streamed here through QXmlStreamReader, cell by cell through cellText
 * and cellValue, into RowOutput. RowOutput filters columns and may stop the reading. At each
 * failure point the archive's limit message, when it has one, is reported before the generic
 * damage message.
 */
#include "orders/xlsxsheetreader.h"

#include "orders/ordertexts.h"
#include "orders/rowoutput.h"
#include "orders/xlsxarchive.h"
#include "orders/xlsxcells.h"
#include "orders/xlsxplainsheet.h"

#include <QFileInfo>
#include <QXmlStreamReader>

#include <memory>

namespace orders::detail
{

namespace
{

constexpr qint64 PlainSheetBytes = 16 * 1024 * 1024; // a sheet up to this size may be unpacked whole

// All text of an element, <t> pieces of rich text joined, phonetic runs (<rPh>) left out.
QString elementText(QXmlStreamReader &xml)
{
    QString text;
    // The loop stops at the first end tag with the starting element's name, such as </si> or
    // </is>, and leaves the reader on it.
    const QString endName = xml.name().toString();
    // Depth of open <rPh> runs: a <t> is taken only at depth 0, so the text of a phonetic run is
    // left out.
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("rPh"))
            ++phonetic;
        else if (xml.isEndElement() && xml.name() == QLatin1String("rPh"))
            --phonetic;
        else if (xml.isStartElement() && xml.name() == QLatin1String("t") && phonetic == 0)
            appendBounded(text, xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else if (xml.isEndElement() && xml.name() == endName)
            break;
    }
    return text;
}

// The shared strings, each cut at MaxCellChars; false when the part is damaged or too big.
bool readSharedStrings(Archive &zip, QStringList *strings, bool *present)
{
    *present = false;
    std::unique_ptr<EntryDevice> device = zip.open(QStringLiteral("xl/sharedStrings.xml"));
    // An absent part is no error and leaves the strings empty, unless the archive refused it for
    // passing a limit, which limitText then reports.
    if (!device)
        return zip.limitText().isEmpty();
    *present = true;
    QXmlStreamReader xml(device.get());
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            *strings << elementText(xml);
    }
    // Both the archive's close and the parse must succeed; a parse error after some <si> were
    // already read still fails the read.
    return zip.close(*device) && !xml.hasError();
}

// The worksheet of the first sheet of the workbook, as a path inside the archive.
QString firstSheetPath(Archive &zip)
{
    QString fallback = QStringLiteral("xl/worksheets/sheet1.xml");
    QByteArray workbook;
    QByteArray relations;
    if (!zip.read(QStringLiteral("xl/workbook.xml"), &workbook) ||
        !zip.read(QStringLiteral("xl/_rels/workbook.xml.rels"), &relations))
        return fallback;

    QString relationId;
    QXmlStreamReader book(workbook);
    while (!book.atEnd() && relationId.isEmpty()) {
        book.readNext();
        if (book.isStartElement() && book.name() == QLatin1String("sheet")) {
            // The relation id is the namespaced attribute named id (r:id in usual markup); only
            // the first <sheet> counts, since the outer loop ends once relationId is set.
            for (const QXmlStreamAttribute &attribute : book.attributes())
                if (attribute.name() == QLatin1String("id") && !attribute.namespaceUri().isEmpty())
                    relationId = attribute.value().toString();
        }
    }
    if (relationId.isEmpty())
        return fallback;

    QXmlStreamReader rels(relations);
    while (!rels.atEnd()) {
        rels.readNext();
        if (rels.isStartElement() && rels.name() == QLatin1String("Relationship") &&
            rels.attributes().value(QLatin1String("Id")) == relationId) {
            QString target = rels.attributes().value(QLatin1String("Target")).toString();
            // Targets are taken as relative to xl/ unless absolute: "/xl/worksheets/s.xml" and
            // "worksheets/s.xml" both give "xl/worksheets/s.xml".
            if (target.startsWith(QLatin1Char('/')))
                return target.mid(1);
            return QStringLiteral("xl/") + target;
        }
    }
    return fallback;
}

// The value of one <c> element, the reader on its start tag; the reader ends on its end tag.
QString cellText(QXmlStreamReader &xml, const QString &type, const QStringList &strings)
{
    QString value;
    QString inlineText;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("c"))
            break;
        // Only the last <v> is kept, cut at MaxCellChars; cellValue then combines the type, value,
        // inline text and shared strings.
        if (xml.isStartElement() && xml.name() == QLatin1String("v"))
            value = xml.readElementText().left(MaxCellChars);
        else if (xml.isStartElement() && xml.name() == QLatin1String("is"))
            inlineText = elementText(xml);
    }
    return cellValue(type, value, inlineText, strings);
}

} // namespace

ReadStatus readXlsxFile(const QString &path, TableSink &sink, const ReadProgress &progress)
{
    ReadStatus status;
    const QString name = QFileInfo(path).fileName();
    auto fail = [&status](const QString &text) {
        status.ok = false;
        status.errorText = text;
        return status;
    };
    Archive zip(path);
    if (!zip.isOpen())
        return fail(Texts::tr("Файл %1 не является книгой XLSX или повреждён.").arg(name));

    QStringList strings;
    bool sharedPresent = false;
    if (!readSharedStrings(zip, &strings, &sharedPresent)) {
        if (!zip.limitText().isEmpty())
            return fail(zip.limitText());
        return fail(Texts::tr("Книга %1 повреждена: не читаются её строки.").arg(name));
    }
    const QString sheetPath = firstSheetPath(zip);
    // A sheet of a common size is unpacked whole and, when its markup is plain, read
    // without the general reader; any other is read as it unpacks.
    QByteArray whole;
    // When readWhole gives no sheet within PlainSheetBytes, or check() rejects its markup, the
    // streaming path below reads it instead.
    if (zip.readWhole(sheetPath, PlainSheetBytes, &whole)) {
        // PlainSheet keeps a reference to whole, which stays alive here until read() returns.
        const PlainSheet plain(whole);
        if (plain.check()) {
            RowOutput output(sink);
            return plain.read(output, strings, progress);
        }
    }
    // Frees the unpacked copy before the sheet is unpacked again as a stream.
    whole = QByteArray();
    qint64 declared = 0;
    const std::unique_ptr<EntryDevice> sheet = zip.open(sheetPath, &declared);
    if (!sheet) {
        if (!zip.limitText().isEmpty())
            return fail(zip.limitText());
        return fail(Texts::tr("В книге %1 не найден лист с данными.").arg(name));
    }

    RowOutput output(sink);
    QXmlStreamReader xml(sheet.get());
    int rowNumber = 0;
    int cellsRead = 0;
    bool stopped = false;
    QStringList cells;
    while (!xml.atEnd() && !stopped) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("row"))
            continue;
        bool ok = false;
        const int number = xml.attributes().value(QLatin1String("r")).toInt(&ok);
        // A row without a readable r follows the previous one: r="5" and then a row with no r give
        // 5 and 6.
        rowNumber = ok ? number : rowNumber + 1;
        cells.clear();
        // The row's cells, up to its end tag.
        int nextColumn = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && xml.name() == QLatin1String("row"))
                break;
            if (!xml.isStartElement() || xml.name() != QLatin1String("c"))
                continue;
            // Every CellsPerProgress-th cell reports the unpacked bytes against the declared size;
            // a false from progress ends the read with ok false and cancelled true.
            if (++cellsRead % CellsPerProgress == 0 && progress && !progress(sheet->unpacked(), declared)) {
                status.ok = false;
                status.cancelled = true;
                return status;
            }
            const QXmlStreamAttributes attributes = xml.attributes();
            // A cell without a usable reference takes the column after the previous cell, e.g. 3
            // after 2; nextColumn is capped at MaxColumns.
            int column = columnOf(attributes.value(QLatin1String("r")));
            if (column < 0)
                column = nextColumn;
            nextColumn = qMin(column + 1, MaxColumns);
            // Beyond the last column a workbook may have, or a column the reader does not want.
            if (!output.filter().keeps(column)) {
                xml.skipCurrentElement();
                continue;
            }
            putCell(cells, column, cellText(xml, attributes.value(QLatin1String("t")).toString(), strings));
        }
        // A row cut off by a parse error is not handed over; the outer loop then ends and the
        // error is reported below.
        if (!xml.hasError())
            stopped = !output.add(rowNumber, cells);
    }
    // A sink that asked to stop ends the read as a success, without closing or checking the entry.
    if (stopped)
        return status;
    // The close result is taken first but reported last, after any limit text and parse error.
    const bool closed = zip.close(*sheet);
    if (!zip.limitText().isEmpty())
        return fail(zip.limitText());
    if (xml.hasError())
        return fail(Texts::tr("Лист книги %1 повреждён: %2").arg(name, xml.errorString()));
    if (!closed)
        return fail(Texts::tr("Лист книги %1 повреждён.").arg(name));
    return status;
}

} // namespace orders::detail
