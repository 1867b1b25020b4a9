#include "orders/tablefile.h"

#include "orders/ordertexts.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <unzip.h>

#include <cmath>
#include <memory>

namespace orders
{

namespace
{

constexpr qint64 ChunkBytes = 1024 * 1024; // a CSV file is read and decoded in pieces of this size
constexpr int CellsPerProgress = 4096;     // cells read between two looks at the progress handler

QString megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

bool isBlank(const QStringList &cells)
{
    for (const QString &cell : cells)
        if (!cell.trimmed().isEmpty())
            return false;
    return true;
}

// The columns a sink keeps, with every column kept until it has said otherwise.
class ColumnFilter
{
public:
    bool keeps(int column) const
    {
        if (column < 0 || column >= MaxColumns)
            return false;
        return m_all || (column < m_kept.size() && m_kept.at(column));
    }

    // Takes the sink's choice once, after its first row.
    void settle(const TableSink &sink)
    {
        if (m_settled)
            return;
        m_settled = true;
        const QVector<int> columns = sink.columns();
        if (columns.isEmpty())
            return;
        m_all = false;
        for (const int column : columns) {
            if (column < 0 || column >= MaxColumns)
                continue;
            if (m_kept.size() <= column)
                m_kept.resize(column + 1);
            m_kept[column] = true;
        }
    }

private:
    bool m_all = true;
    bool m_settled = false;
    QVector<bool> m_kept;
};

// Hands non-blank rows to the sink and keeps the column filter up to date.
class RowOutput
{
public:
    explicit RowOutput(TableSink &sink) : m_sink(sink) {}

    const ColumnFilter &filter() const { return m_filter; }

    // False when the sink wants no more rows.
    bool add(int number, const QStringList &cells)
    {
        if (isBlank(cells))
            return true;
        const bool more = m_sink.addRow(TableRow{number, cells});
        m_filter.settle(m_sink);
        return more;
    }

private:
    TableSink &m_sink;
    ColumnFilter m_filter;
};

// Sets cells[column] = text, growing the row as far as the column.
void putCell(QStringList &cells, int column, const QString &text)
{
    while (cells.size() <= column)
        cells << QString();
    cells[column] = text;
}

// UTF-16 and UTF-8 by their byte-order marks; otherwise UTF-8 when the bytes are
// valid UTF-8, else Windows-1251, which is what a spreadsheet saves "as text" there.
QString decode(const QByteArray &content)
{
    QString text;
    if (QTextCodec *unicode = QTextCodec::codecForUtfText(content, nullptr)) {
        text = unicode->toUnicode(content);
    } else {
        QTextCodec::ConverterState state;
        text = QTextCodec::codecForName("UTF-8")->toUnicode(content.constData(), content.size(), &state);
        if (state.invalidChars != 0 || state.remainingChars != 0)
            text = QTextCodec::codecForName("Windows-1251")->toUnicode(content);
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// The separator of the first line: a semicolon or a tab when there is one (a Russian
// spreadsheet writes decimal commas), a comma otherwise. decided is false when text
// ends before the first line does, so that more text could still change the answer.
QChar separatorOf(QStringView text, bool *decided = nullptr)
{
    bool quoted = false;
    bool tab = false;
    if (decided)
        *decided = true;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return tab ? QLatin1Char('\t') : QLatin1Char(',');
        else if (c == QLatin1Char(';'))
            return c;
        else if (c == QLatin1Char('\t'))
            tab = true;
    }
    if (decided)
        *decided = false;
    return tab ? QLatin1Char('\t') : QLatin1Char(',');
}

// CSV text fed in pieces of any size: quoted fields with doubled quotes and line breaks
// inside; a record is a row, numbered from 1.
class CsvParser
{
public:
    CsvParser(QChar separator, RowOutput &output) : m_separator(separator), m_output(output) {}

    // False when the sink wants no more rows.
    bool feed(QStringView text)
    {
        for (const QChar c : text) {
            if (!take(c))
                return false;
        }
        return true;
    }

    bool finish()
    {
        m_pendingQuote = false;
        m_quoted = false;
        if (!m_cellEmpty || !m_cells.isEmpty()) {
            endCell();
            return m_output.add(m_record, m_cells);
        }
        return true;
    }

private:
    bool take(QChar c)
    {
        if (m_pendingCr) {
            m_pendingCr = false;
            if (c == QLatin1Char('\n'))
                return true;
        }
        if (m_pendingQuote) {
            m_pendingQuote = false;
            if (c == QLatin1Char('"')) {
                append(c);
                return true;
            }
            m_quoted = false; // the quote closed the field: c is read as outside it
        }
        if (m_quoted) {
            if (c == QLatin1Char('"'))
                m_pendingQuote = true;
            else
                append(c);
            return true;
        }
        if (c == QLatin1Char('"') && m_cellBlank) {
            m_quoted = true;
            m_cell.clear();
            m_cellEmpty = true;
        } else if (c == m_separator) {
            endCell();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            m_pendingCr = c == QLatin1Char('\r');
            endCell();
            const bool more = m_output.add(m_record++, m_cells);
            m_cells.clear();
            m_column = 0;
            return more;
        } else {
            append(c);
        }
        return true;
    }

    void append(QChar c)
    {
        m_cellEmpty = false;
        if (!c.isSpace())
            m_cellBlank = false;
        if (m_output.filter().keeps(m_column) && m_cell.size() < MaxCellChars)
            m_cell += c;
    }

    void endCell()
    {
        if (m_output.filter().keeps(m_column))
            putCell(m_cells, m_column, m_cell);
        ++m_column;
        m_cell.clear();
        m_cellBlank = true;
        m_cellEmpty = true;
    }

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

// The codec of a CSV file, found by reading it through once without keeping it: the
// byte-order mark, else UTF-8 when every byte is valid UTF-8, else Windows-1251. False
// with the reason when it is no text or cannot be read.
bool sniffCodec(QFile &file, QTextCodec **codec, ReadStatus *status, const ReadProgress &progress, qint64 total)
{
    const QString name = QFileInfo(file.fileName()).fileName();
    const QByteArray head = file.peek(4);
    *codec = QTextCodec::codecForUtfText(head, nullptr);
    const bool marked = *codec != nullptr;
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    qint64 done = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(ChunkBytes);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            break;
        // Text has no zero bytes unless it is UTF-16, which carries its byte-order mark.
        if (!marked && chunk.contains('\0')) {
            status->ok = false;
            status->errorText = Texts::tr("Файл %1 не является таблицей CSV или XLSX.").arg(name);
            return false;
        }
        if (!marked && state.invalidChars == 0)
            utf8->toUnicode(chunk.constData(), chunk.size(), &state);
        done += chunk.size();
        if (progress && !progress(done, total)) {
            status->ok = false;
            status->cancelled = true;
            return false;
        }
    }
    if (file.error() != QFileDevice::NoError) {
        status->ok = false;
        status->errorText = Texts::tr("Не удалось прочитать файл %1: %2").arg(name, file.errorString());
        return false;
    }
    if (!marked)
        *codec = state.invalidChars == 0 && state.remainingChars == 0 ? utf8 : QTextCodec::codecForName("Windows-1251");
    return true;
}

ReadStatus readCsvFile(QFile &file, TableSink &sink, const ReadProgress &progress)
{
    ReadStatus status;
    const QString name = QFileInfo(file.fileName()).fileName();
    const qint64 size = file.size();
    const qint64 total = 2 * size; // looked through once for the codec, then read
    QTextCodec *codec = nullptr;
    if (!sniffCodec(file, &codec, &status, progress, total))
        return status;
    if (!file.seek(0)) {
        status.ok = false;
        status.errorText = Texts::tr("Не удалось прочитать файл %1: %2").arg(name, file.errorString());
        return status;
    }

    const std::unique_ptr<QTextDecoder> decoder(codec->makeDecoder());
    RowOutput output(sink);
    std::unique_ptr<CsvParser> parser;
    QString head; // text kept until the first line tells the separator
    bool first = true;
    qint64 done = size;
    auto parse = [&](QStringView text) {
        if (!parser) {
            head += text;
            bool decided = false;
            const QChar separator = separatorOf(head, &decided);
            if (!decided && head.size() < ChunkBytes && !file.atEnd())
                return true;
            parser = std::make_unique<CsvParser>(separator, output);
            QString all;
            all.swap(head); // head is empty from here on
            return parser->feed(all);
        }
        return parser->feed(text);
    };
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(ChunkBytes);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            break;
        QString text = decoder->toUnicode(chunk);
        if (first && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        first = false;
        if (!parse(text))
            return status;
        done += chunk.size();
        if (progress && !progress(done, total)) {
            status.ok = false;
            status.cancelled = true;
            return status;
        }
    }
    if (file.error() != QFileDevice::NoError) {
        status.ok = false;
        status.errorText = Texts::tr("Не удалось прочитать файл %1: %2").arg(name, file.errorString());
        return status;
    }
    if (!parser && !parse(QStringView()))
        return status;
    if (parser)
        parser->finish();
    return status;
}

// Column index of a cell reference ("B7" -> 1); -1 when there is none, MaxColumns
// when it lies past the last column a workbook may have.
int columnOf(QStringView reference)
{
    int column = 0;
    int letters = 0;
    for (const QChar c : reference) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            break;
        if (++letters > 3)
            return MaxColumns;
        column = column * 26 + (c.unicode() - 'A' + 1);
    }
    if (letters == 0)
        return -1;
    return qMin(column - 1, MaxColumns);
}

// A number cell as a customer typed it: whole numbers (codes) without ".0" or an exponent.
QString numberText(const QString &raw)
{
    bool ok = false;
    const double value = raw.toDouble(&ok);
    if (ok && std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return raw;
}

// The unpacked content of the open entry of an archive, as a device that refuses to
// give more than MaxUnpackedBytes, or more than MaxUnpackRatio times the packed size
// once past RatioFreeBytes: a small file that unpacks to gigabytes is refused early.
class EntryDevice : public QIODevice
{
public:
    enum Fault { None, TooBig, TooPacked, Damaged };

    EntryDevice(unzFile file, qint64 packed) : m_file(file), m_packed(packed) {}

    bool isSequential() const override { return true; }
    Fault fault() const { return m_fault; }
    qint64 unpacked() const { return m_unpacked; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_fault != None || m_end)
            return -1;
        const int want = static_cast<int>(qMin<qint64>(maxSize, 1 << 20));
        const int got = unzReadCurrentFile(m_file, data, static_cast<unsigned>(want));
        if (got < 0) {
            m_fault = Damaged;
            return -1;
        }
        if (got == 0) {
            m_end = true;
            return -1;
        }
        m_unpacked += got;
        if (m_unpacked > MaxUnpackedBytes) {
            m_fault = TooBig;
            return -1;
        }
        if (m_unpacked > RatioFreeBytes && m_unpacked > m_packed * MaxUnpackRatio) {
            m_fault = TooPacked;
            return -1;
        }
        return got;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    unzFile m_file;
    qint64 m_packed;
    qint64 m_unpacked = 0;
    bool m_end = false;
    Fault m_fault = None;
};

// An archive opened with minizip, closed with the object.
class Archive
{
public:
    explicit Archive(const QString &path)
        : m_file(unzOpen64(QFile::encodeName(path).constData())), m_name(QFileInfo(path).fileName())
    {
    }
    ~Archive()
    {
        if (m_file)
            unzClose(m_file);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    bool isOpen() const { return m_file != nullptr; }

    // Opens the entry for reading through the returned device; null when it is absent
    // or damaged, or when it says it unpacks past the limit (then limitText says so).
    std::unique_ptr<EntryDevice> open(const QString &entry, qint64 *declared = nullptr)
    {
        constexpr int caseInsensitive = 2;
        if (!m_file || unzLocateFile(m_file, entry.toUtf8().constData(), caseInsensitive) != UNZ_OK)
            return nullptr;
        unz_file_info64 info = {};
        if (unzGetCurrentFileInfo64(m_file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return nullptr;
        // What the archive declares is refused at once; what it hides, while reading.
        const bool tooBig = info.uncompressed_size > static_cast<ZPOS64_T>(MaxUnpackedBytes);
        const bool tooPacked = info.uncompressed_size > static_cast<ZPOS64_T>(RatioFreeBytes) &&
                               info.uncompressed_size > info.compressed_size * MaxUnpackRatio;
        if (tooBig || tooPacked) {
            m_limitText = limitText(tooBig ? EntryDevice::TooBig : EntryDevice::TooPacked);
            return nullptr;
        }
        if (unzOpenCurrentFile(m_file) != UNZ_OK)
            return nullptr;
        if (declared)
            *declared = static_cast<qint64>(info.uncompressed_size);
        auto device = std::make_unique<EntryDevice>(m_file, static_cast<qint64>(info.compressed_size));
        device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        return device;
    }

    // Ends reading the entry; false when it was damaged (CRC included) or past a limit.
    bool close(EntryDevice &device)
    {
        const int closed = unzCloseCurrentFile(m_file);
        if (device.fault() == EntryDevice::TooBig || device.fault() == EntryDevice::TooPacked)
            m_limitText = limitText(device.fault());
        return device.fault() == EntryDevice::None && closed == UNZ_OK;
    }

    // The entry's uncompressed content; false when it is absent, damaged or past a limit.
    bool read(const QString &entry, QByteArray *content)
    {
        content->clear();
        std::unique_ptr<EntryDevice> device = open(entry);
        if (!device)
            return false;
        char buffer[65536];
        qint64 got = 0;
        while ((got = device->read(buffer, sizeof buffer)) > 0)
            content->append(buffer, static_cast<int>(got));
        if (!close(*device)) {
            content->clear();
            return false;
        }
        return true;
    }

    // Why the last entry was refused for its size; empty when none was.
    QString limitText() const { return m_limitText; }

private:
    QString limitText(EntryDevice::Fault fault) const
    {
        if (fault == EntryDevice::TooBig)
            return Texts::tr(
                       "Книга %1 не загружена: в распакованном виде она больше %2 МБ (загружаются книги до %2 МБ).")
                .arg(m_name, megabytes(MaxUnpackedBytes));
        return Texts::tr("Книга %1 не загружена: она сжата больше чем в %2 раз, так сжимаются только повреждённые или "
                         "подложные файлы.")
            .arg(m_name)
            .arg(MaxUnpackRatio);
    }

    unzFile m_file;
    QString m_name;
    QString m_limitText;
};

// Appends text to the end of to, up to MaxCellChars characters in all.
void appendBounded(QString &to, const QString &text)
{
    if (to.size() < MaxCellChars)
        to += text.leftRef(MaxCellChars - to.size());
}

// All text of an element, <t> pieces of rich text joined, phonetic runs (<rPh>) left out.
QString elementText(QXmlStreamReader &xml)
{
    QString text;
    const QString endName = xml.name().toString();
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
    if (!device)
        return zip.limitText().isEmpty();
    *present = true;
    QXmlStreamReader xml(device.get());
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            *strings << elementText(xml);
    }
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
        if (xml.isStartElement() && xml.name() == QLatin1String("v"))
            value = xml.readElementText().left(MaxCellChars);
        else if (xml.isStartElement() && xml.name() == QLatin1String("is"))
            inlineText = elementText(xml);
    }
    if (type == QLatin1String("s")) {
        bool indexOk = false;
        const int index = value.toInt(&indexOk);
        return indexOk && index >= 0 && index < strings.size() ? strings.at(index) : QString();
    }
    if (type == QLatin1String("inlineStr"))
        return inlineText;
    if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("d"))
        return value;
    if (type == QLatin1String("b"))
        return value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return numberText(value);
}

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
    qint64 declared = 0;
    const std::unique_ptr<EntryDevice> sheet = zip.open(firstSheetPath(zip), &declared);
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
            if (++cellsRead % CellsPerProgress == 0 && progress && !progress(sheet->unpacked(), declared)) {
                status.ok = false;
                status.cancelled = true;
                return status;
            }
            const QXmlStreamAttributes attributes = xml.attributes();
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
        if (!xml.hasError())
            stopped = !output.add(rowNumber, cells);
    }
    if (stopped)
        return status;
    const bool closed = zip.close(*sheet);
    if (!zip.limitText().isEmpty())
        return fail(zip.limitText());
    if (xml.hasError())
        return fail(Texts::tr("Лист книги %1 повреждён: %2").arg(name, xml.errorString()));
    if (!closed)
        return fail(Texts::tr("Лист книги %1 повреждён.").arg(name));
    return status;
}

// Keeps every row it is given.
class AllRows : public TableSink
{
public:
    bool addRow(const TableRow &row) override
    {
        rows.append(row);
        return true;
    }
    QVector<TableRow> rows;
};

TableFile tableOf(const ReadStatus &status, AllRows &all)
{
    TableFile table;
    table.ok = status.ok;
    table.errorText = status.errorText;
    if (status.ok)
        table.rows = std::move(all.rows);
    return table;
}

} // namespace

TableFile readCsv(const QByteArray &content)
{
    const QString text = decode(content);
    AllRows all;
    RowOutput output(all);
    CsvParser parser(separatorOf(text), output);
    parser.feed(text);
    parser.finish();
    return tableOf(ReadStatus(), all);
}

TableFile readXlsx(const QString &path)
{
    AllRows all;
    const ReadStatus status = readXlsxFile(path, all, {});
    return tableOf(status, all);
}

ReadStatus readTable(const QString &path, TableSink &sink, const ReadProgress &progress)
{
    ReadStatus status;
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        status.ok = false;
        status.errorText = Texts::tr("Не удалось открыть файл %1: %2").arg(name, file.errorString());
        return status;
    }
    const QByteArray head = file.peek(8);
    if (head.startsWith("PK\x03\x04")) {
        file.close();
        return readXlsxFile(path, sink, progress);
    }
    if (head.startsWith("\xD0\xCF\x11\xE0")) {
        status.ok = false;
        status.errorText =
            Texts::tr("Файл %1 сохранён в старом формате XLS. Сохраните его как XLSX или CSV.").arg(name);
        return status;
    }
    return readCsvFile(file, sink, progress);
}

TableFile readTableFile(const QString &path)
{
    AllRows all;
    const ReadStatus status = readTable(path, all);
    return tableOf(status, all);
}

} // namespace orders
