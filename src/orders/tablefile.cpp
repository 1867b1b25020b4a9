#include "orders/tablefile.h"

#include "orders/ordertexts.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <unzip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace orders
{

namespace
{

constexpr qint64 ChunkBytes = 1024 * 1024;           // a CSV file is read and decoded in pieces of this size
constexpr int CellsPerProgress = 4096;               // cells read between two looks at the progress handler
constexpr qint64 PlainSheetBytes = 16 * 1024 * 1024; // a sheet up to this size may be unpacked whole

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
    // Digits alone, no leading zero, fewer than sixteen: already as they would be written.
    const int size = raw.size();
    if (size > 0 && size < 16 && (raw.at(0) != QLatin1Char('0') || size == 1) &&
        std::all_of(raw.begin(), raw.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return raw;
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

    // The entry's content when it unpacks whole, undamaged and within limit bytes;
    // false otherwise, and then nothing is said about why: the entry is read again.
    bool readWhole(const QString &entry, qint64 limit, QByteArray *content)
    {
        content->clear();
        const QString limitBefore = m_limitText;
        qint64 declared = 0;
        std::unique_ptr<EntryDevice> device = open(entry, &declared);
        m_limitText = limitBefore;
        if (!device)
            return false;
        bool whole = declared <= limit;
        if (whole)
            content->reserve(int(declared));
        char buffer[65536];
        qint64 got = 0;
        while (whole && (got = device->read(buffer, sizeof buffer)) > 0) {
            whole = content->size() + got <= limit;
            if (whole)
                content->append(buffer, static_cast<int>(got));
        }
        const int closed = unzCloseCurrentFile(m_file);
        if (!whole || device->fault() != EntryDevice::None || closed != UNZ_OK) {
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

// What a cell gives once its <v> and <is> are read: the text of its type.
QString cellValue(const QString &type, const QString &value, const QString &inlineText, const QStringList &strings)
{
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
    return cellValue(type, value, inlineText, strings);
}

// The markup of a worksheet held whole, one tag or text at a time: start and end tags
// with plain ASCII names and their attributes, and the text between them. Anything
// else (a comment, CDATA, a processing instruction, a DOCTYPE) is Other.
class SheetTokens
{
public:
    enum Kind { StartTag, EndTag, Text, End, Other };
    struct Attribute {
        std::string_view name;
        std::string_view value; // as written, references not replaced
    };

    SheetTokens(const char *begin, const char *end) : m_begin(begin), m_at(begin), m_end(end) {}

    Kind next()
    {
        if (m_at == m_end)
            return End;
        if (*m_at != '<') {
            const char *start = m_at;
            m_at = static_cast<const char *>(std::memchr(m_at, '<', size_t(m_end - m_at)));
            if (!m_at)
                m_at = m_end;
            text = std::string_view(start, size_t(m_at - start));
            return Text;
        }
        ++m_at;
        if (m_at == m_end)
            return Other;
        if (*m_at == '/') {
            ++m_at;
            if (!readName(&name))
                return Other;
            skipSpace();
            if (m_at == m_end || *m_at != '>')
                return Other;
            ++m_at;
            return EndTag;
        }
        if (!readName(&name))
            return Other;
        attributes.clear();
        for (;;) {
            const bool spaced = skipSpace();
            if (m_at == m_end)
                return Other;
            if (*m_at == '>') {
                ++m_at;
                selfClosing = false;
                return StartTag;
            }
            if (*m_at == '/') {
                if (m_end - m_at < 2 || m_at[1] != '>')
                    return Other;
                m_at += 2;
                selfClosing = true;
                return StartTag;
            }
            Attribute attribute;
            if (!spaced || !readName(&attribute.name))
                return Other;
            skipSpace();
            if (m_at == m_end || *m_at != '=')
                return Other;
            ++m_at;
            skipSpace();
            if (m_at == m_end || (*m_at != '"' && *m_at != '\''))
                return Other;
            const char quote = *m_at++;
            const auto *close = static_cast<const char *>(std::memchr(m_at, quote, size_t(m_end - m_at)));
            if (!close)
                return Other;
            attribute.value = std::string_view(m_at, size_t(close - m_at));
            if (attribute.value.find('<') != std::string_view::npos)
                return Other;
            m_at = close + 1;
            attributes.push_back(attribute);
        }
    }

    // Where the reading is, in bytes from the start.
    qint64 offset() const { return m_at - m_begin; }

    // The local part of a name: after its prefix.
    static std::string_view localName(std::string_view qualified)
    {
        const size_t colon = qualified.find(':');
        return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    }

    // The value of the attribute of that (qualified) name; false when there is none.
    bool attribute(std::string_view wanted, std::string_view *value) const
    {
        for (const Attribute &attribute : attributes) {
            if (attribute.name == wanted) {
                *value = attribute.value;
                return true;
            }
        }
        return false;
    }

    std::string_view name; // of a tag, with its prefix
    bool selfClosing = false;
    std::vector<Attribute> attributes;
    std::string_view text;

private:
    static bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

    // A name of ASCII letters, digits, '.', '-' and '_', with at most one prefix.
    bool readName(std::string_view *out)
    {
        const char *start = m_at;
        for (int part = 0; part < 2; ++part) {
            if (m_at == m_end || !isNameStart(*m_at))
                return false;
            while (m_at != m_end && isNameChar(*m_at))
                ++m_at;
            if (m_at == m_end || *m_at != ':')
                break;
            if (part == 1)
                return false;
            ++m_at;
        }
        *out = std::string_view(start, size_t(m_at - start));
        return true;
    }

    bool skipSpace()
    {
        const char *start = m_at;
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
        return m_at != start;
    }

    const char *m_begin;
    const char *m_at;
    const char *m_end;
};

// Whether c may stand in an XML document (C0 and C1 controls are left to the general reader).
bool plainCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of a character reference or one of the five entities at text[at] ('&'),
// its character in *c; 0 when it is none of them.
size_t referenceAt(std::string_view text, size_t at, char32_t *c)
{
    const size_t semicolon = text.find(';', at);
    if (semicolon == std::string_view::npos || semicolon - at > 12)
        return 0;
    const std::string_view name = text.substr(at + 1, semicolon - at - 1);
    const std::pair<std::string_view, char32_t> named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto &entity : named) {
        if (name == entity.first) {
            *c = entity.second;
            return name.size() + 2;
        }
    }
    if (name.size() < 2 || name[0] != '#')
        return 0;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty())
        return 0;
    char32_t value = 0;
    for (const char d : digits) {
        int digit = -1;
        if (d >= '0' && d <= '9')
            digit = d - '0';
        else if (hex && d >= 'a' && d <= 'f')
            digit = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F')
            digit = d - 'A' + 10;
        if (digit < 0 || value > 0x10FFFF)
            return 0;
        value = value * (hex ? 16 : 10) + char32_t(digit);
    }
    // A carriage return, a control character or a value past Unicode: the general reader decides.
    if (!plainCharacter(value))
        return 0;
    *c = value;
    return name.size() + 2;
}

// Whether text is character data the general reader reads as this reader does: valid
// UTF-8 of allowed characters, no carriage return, no "]]>", references known.
bool plainText(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c >= 0x20 && c < 0x7F) {
            if (c == '&') {
                char32_t ignored = 0;
                const size_t length = referenceAt(text, i, &ignored);
                if (length == 0)
                    return false;
                i += length;
                continue;
            }
            if (c == '>' && i >= 2 && bytes[i - 1] == ']' && bytes[i - 2] == ']')
                return false;
            ++i;
            continue;
        }
        if (c == '\t' || c == '\n') {
            ++i;
            continue;
        }
        if (c < 0xC2 || c > 0xF4)
            return false; // a control character, a carriage return, a stray or overlong byte
        const int length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + size_t(length) > size)
            return false;
        char32_t value = c & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            if ((bytes[i + size_t(k)] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (bytes[i + size_t(k)] & 0x3F);
        }
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (value < least || !plainCharacter(value))
            return false;
        i += size_t(length);
    }
    return true;
}

// Text already found plain, its references replaced.
QString textOf(std::string_view text)
{
    if (text.find('&') == std::string_view::npos)
        return QString::fromUtf8(text.data(), int(text.size()));
    QString result;
    size_t from = 0;
    for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', from)) {
        result += QString::fromUtf8(text.data() + from, int(at - from));
        char32_t c = 0;
        const size_t length = referenceAt(text, at, &c);
        result += QString::fromUcs4(&c, 1);
        from = at + length;
    }
    result += QString::fromUtf8(text.data() + from, int(text.size() - from));
    return result;
}

// A worksheet held whole and read without a general XML reader, when it keeps to what
// spreadsheet programs write: an optional UTF-8 declaration, elements with plain
// names and declared prefixes, text of allowed characters, rows of cells holding <v>,
// <f> and <is>. check() tells whether it does; read() then gives the rows the general
// reader gives. Anything else is left to the general reader.
class PlainSheet
{
public:
    explicit PlainSheet(const QByteArray &xml) : m_xml(xml) {}

    bool check() const
    {
        SheetTokens tokens = contentTokens();
        if (!m_declarationPlain)
            return false;
        struct Open {
            std::string_view name;
            size_t prefixes; // declared prefixes in scope before this element
        };
        std::vector<Open> open;
        std::vector<std::string_view> prefixes;
        bool rootDone = false;
        int rowDepth = -1;    // depth of the open <row>, or -1
        int cellDepth = -1;   // of the open <c>
        int inlineDepth = -1; // of the open <is>
        int textDepth = -1;   // of an open element that may hold text alone (<v>, <f>, <t>)
        auto declared = [&prefixes](std::string_view qualified) {
            const size_t colon = qualified.find(':');
            if (colon == std::string_view::npos)
                return true;
            const std::string_view prefix = qualified.substr(0, colon);
            return prefix == "xml" || std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end();
        };
        for (;;) {
            switch (tokens.next()) {
            case SheetTokens::End:
                return rootDone && open.empty();
            case SheetTokens::Other:
                return false;
            case SheetTokens::Text:
                if (open.empty()) {
                    if (tokens.text.find_first_not_of(" \t\n") != std::string_view::npos)
                        return false;
                } else if (!plainText(tokens.text)) {
                    return false;
                }
                break;
            case SheetTokens::EndTag: {
                if (open.empty() || open.back().name != tokens.name)
                    return false;
                const int depth = int(open.size()) - 1;
                prefixes.resize(open.back().prefixes);
                open.pop_back();
                if (depth == textDepth)
                    textDepth = -1;
                if (depth == inlineDepth)
                    inlineDepth = -1;
                if (depth == cellDepth)
                    cellDepth = -1;
                if (depth == rowDepth)
                    rowDepth = -1;
                if (open.empty())
                    rootDone = true;
                break;
            }
            case SheetTokens::StartTag: {
                if (rootDone || textDepth >= 0)
                    return false; // a second root; an element inside a value
                const size_t before = prefixes.size();
                for (size_t i = 0; i < tokens.attributes.size(); ++i) {
                    const SheetTokens::Attribute &attribute = tokens.attributes[i];
                    if (!plainText(attribute.value))
                        return false;
                    for (size_t j = 0; j < i; ++j) {
                        if (SheetTokens::localName(tokens.attributes[j].name) == SheetTokens::localName(attribute.name))
                            return false;
                    }
                    if (attribute.name.substr(0, 6) == "xmlns:") {
                        const std::string_view prefix = attribute.name.substr(6);
                        if (attribute.value.empty() || prefix == "xml" || prefix == "xmlns")
                            return false;
                        prefixes.push_back(prefix);
                    }
                }
                if (!declared(tokens.name))
                    return false;
                for (const SheetTokens::Attribute &attribute : tokens.attributes) {
                    if (attribute.name.substr(0, 6) != "xmlns:" && !declared(attribute.name))
                        return false;
                }
                const int depth = int(open.size());
                const std::string_view local = SheetTokens::localName(tokens.name);
                if (rowDepth < 0) {
                    if (local == "row") {
                        rowDepth = depth;
                        if (!plainAttributes(tokens))
                            return false;
                    }
                } else if (cellDepth < 0) {
                    if (local != "c" || !plainAttributes(tokens))
                        return false;
                    cellDepth = depth;
                } else if (inlineDepth < 0) {
                    if (local == "v" || local == "f")
                        textDepth = depth;
                    else if (local == "is")
                        inlineDepth = depth;
                    else
                        return false;
                } else if (local == "t") {
                    textDepth = depth;
                } else if (local == "is" || local == "c" || local == "row" || local == "v") {
                    return false;
                }
                if (tokens.selfClosing) {
                    prefixes.resize(before);
                    if (depth == textDepth)
                        textDepth = -1;
                    if (depth == inlineDepth)
                        inlineDepth = -1;
                    if (depth == cellDepth)
                        cellDepth = -1;
                    if (depth == rowDepth)
                        rowDepth = -1;
                    if (open.empty())
                        rootDone = true;
                } else {
                    open.push_back(Open{tokens.name, before});
                }
                break;
            }
            }
        }
    }

    // The rows of a sheet check() accepted, as readXlsxFile's general reading gives them.
    ReadStatus read(RowOutput &output, const QStringList &strings, const ReadProgress &progress) const
    {
        ReadStatus status;
        SheetTokens tokens = contentTokens();
        const qint64 total = m_xml.size();
        int rowNumber = 0;
        int cellsRead = 0;
        QStringList cells;
        bool inRow = false;
        int nextColumn = 0;
        // The open cell: its column, whether it is kept, its type; what its <v> and <is> held.
        bool inCell = false;
        bool keptCell = false;
        int column = 0;
        QString type;
        QString value;
        QString inlineText;
        int inlineDepth = -1;       // depth of the open <is> below the cell, or -1
        int phonetic = 0;           // open <rPh> in it
        int depth = 0;              // below the open cell
        TextTarget target = NoText; // what the open <v> or <t> gives its text to
        QString piece;
        auto endCell = [&] {
            if (keptCell)
                putCell(cells, column, cellValue(type, value, inlineText, strings));
            inCell = false;
        };
        for (;;) {
            const SheetTokens::Kind kind = tokens.next();
            if (kind == SheetTokens::End || kind == SheetTokens::Other)
                return status;
            if (kind == SheetTokens::Text) {
                if (target != NoText)
                    piece += textOf(tokens.text);
                continue;
            }
            const std::string_view local = SheetTokens::localName(tokens.name);
            if (kind == SheetTokens::StartTag) {
                if (!inRow) {
                    if (local != "row")
                        continue;
                    std::string_view number;
                    bool ok = false;
                    const int parsed = tokens.attribute("r", &number) ? numberOf(number, &ok) : 0;
                    rowNumber = ok ? parsed : rowNumber + 1;
                    cells.clear();
                    nextColumn = 0;
                    inRow = true;
                    if (tokens.selfClosing && !endRow(output, rowNumber, cells, &inRow))
                        return status;
                    continue;
                }
                if (!inCell) {
                    // A <c>, as check() made sure.
                    if (++cellsRead % CellsPerProgress == 0 && progress && !progress(tokens.offset(), total)) {
                        status.ok = false;
                        status.cancelled = true;
                        return status;
                    }
                    std::string_view reference;
                    column = tokens.attribute("r", &reference) ? columnOf(reference) : -1;
                    if (column < 0)
                        column = nextColumn;
                    nextColumn = qMin(column + 1, MaxColumns);
                    keptCell = output.filter().keeps(column);
                    std::string_view typeText;
                    type = tokens.attribute("t", &typeText) ? textOf(typeText) : QString();
                    value = QString();
                    inlineText = QString();
                    inlineDepth = -1;
                    phonetic = 0;
                    depth = 0;
                    inCell = true;
                    if (tokens.selfClosing)
                        endCell();
                    continue;
                }
                ++depth;
                if (inlineDepth < 0) {
                    if (local == "v") {
                        target = ValueText;
                        piece = QString();
                    } else if (local == "is") {
                        inlineDepth = depth;
                        inlineText = QString();
                        phonetic = 0;
                    }
                } else if (local == "rPh") {
                    ++phonetic;
                } else if (local == "t" && phonetic == 0) {
                    target = PieceText;
                    piece = QString();
                }
                if (tokens.selfClosing)
                    closeInCell(local, &depth, &inlineDepth, &phonetic, &target, piece, &value, &inlineText);
                continue;
            }
            // An end tag.
            if (!inRow)
                continue;
            if (!inCell) {
                if (local == "row" && !endRow(output, rowNumber, cells, &inRow))
                    return status;
                continue;
            }
            if (depth == 0) {
                endCell();
                continue;
            }
            closeInCell(local, &depth, &inlineDepth, &phonetic, &target, piece, &value, &inlineText);
        }
    }

private:
    enum TextTarget { NoText, ValueText, PieceText };

    // The end of an element inside a cell: a <v>'s text becomes the value, a <t>'s is
    // added to the inline text.
    static void closeInCell(std::string_view local, int *depth, int *inlineDepth, int *phonetic, TextTarget *target,
                            const QString &piece, QString *value, QString *inlineText)
    {
        if (*target != NoText && (local == "v" || local == "t")) {
            if (*target == ValueText)
                *value = piece.left(MaxCellChars);
            else
                appendBounded(*inlineText, piece);
            *target = NoText;
        } else if (*inlineDepth >= 0 && local == "rPh") {
            --*phonetic;
        } else if (*depth == *inlineDepth) {
            *inlineDepth = -1;
        }
        --*depth;
    }

    // Hands the row over; false when the sink wants no more.
    static bool endRow(RowOutput &output, int number, const QStringList &cells, bool *inRow)
    {
        *inRow = false;
        return output.add(number, cells);
    }

    // Whether a row's or cell's r and t attributes are plain: no blank, no reference.
    static bool plainAttributes(const SheetTokens &tokens)
    {
        for (const char *name : {"r", "t"}) {
            std::string_view value;
            if (tokens.attribute(name, &value) && value.find_first_of(" \t\n&") != std::string_view::npos)
                return false;
        }
        return true;
    }

    // A row number as QString::toInt reads it.
    static int numberOf(std::string_view text, bool *ok)
    {
        if (!text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string_view::npos) {
            int number = 0;
            for (const char d : text)
                number = number * 10 + (d - '0');
            *ok = true;
            return number;
        }
        return textOf(text).toInt(ok);
    }

    // The column of a cell reference, as columnOf reads its text.
    static int columnOf(std::string_view reference)
    {
        int column = 0;
        int letters = 0;
        for (const char c : reference) {
            if (c < 'A' || c > 'Z')
                break;
            if (++letters > 3)
                return MaxColumns;
            column = column * 26 + (c - 'A' + 1);
        }
        if (letters == 0)
            return -1;
        return qMin(column - 1, MaxColumns);
    }

    // The tokens after the byte-order mark and the declaration; m_declarationPlain
    // false when the declaration asks for more than version 1.0 in UTF-8.
    SheetTokens contentTokens() const
    {
        const char *begin = m_xml.constData();
        const char *end = begin + m_xml.size();
        if (end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
            begin += 3;
        m_declarationPlain = true;
        if (end - begin >= 5 && std::memcmp(begin, "<?xml", 5) == 0) {
            const auto *close = static_cast<const char *>(std::memchr(begin, '>', size_t(end - begin)));
            if (!close || close[-1] != '?') {
                m_declarationPlain = false;
                return SheetTokens(end, end);
            }
            m_declarationPlain = plainDeclaration(std::string_view(begin + 5, size_t(close - 1 - begin - 5)));
            begin = close + 1;
        }
        return SheetTokens(begin, end);
    }

    // version="1.0", then perhaps encoding="UTF-8" and standalone="yes" or "no".
    static bool plainDeclaration(std::string_view text)
    {
        const std::pair<std::string_view, std::vector<std::string_view>> expected[] = {
            {"version", {"1.0"}}, {"encoding", {"UTF-8", "utf-8"}}, {"standalone", {"yes", "no"}}};
        size_t at = 0;
        auto skipSpace = [&] {
            const size_t start = at;
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n'))
                ++at;
            return at != start;
        };
        size_t next = 0;
        while (true) {
            const bool spaced = skipSpace();
            if (at == text.size())
                return next > 0;
            if (!spaced)
                return false;
            const size_t equals = text.find('=', at);
            if (equals == std::string_view::npos)
                return false;
            const std::string_view name = text.substr(at, equals - at);
            while (next < 3 && expected[next].first != name) {
                if (next == 0)
                    return false; // the version comes first
                ++next;
            }
            if (next == 3 || equals + 1 >= text.size())
                return false;
            const char quote = text[equals + 1];
            const size_t close = text.find(quote, equals + 2);
            if ((quote != '"' && quote != '\'') || close == std::string_view::npos)
                return false;
            const std::string_view value = text.substr(equals + 2, close - equals - 2);
            const auto &allowed = expected[next].second;
            if (std::find(allowed.begin(), allowed.end(), value) == allowed.end())
                return false;
            ++next;
            at = close + 1;
        }
    }

    const QByteArray &m_xml;
    mutable bool m_declarationPlain = true;
};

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
    if (zip.readWhole(sheetPath, PlainSheetBytes, &whole)) {
        const PlainSheet plain(whole);
        if (plain.check()) {
            RowOutput output(sink);
            return plain.read(output, strings, progress);
        }
    }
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
