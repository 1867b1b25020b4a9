/*
 * Reads a CSV file in two passes over pieces of one megabyte. sniffCodec reads the whole file once
 * to choose the codec. readCsvFile then rewinds and decodes piece by piece with one QTextDecoder.
 * It holds the text until separatorOf can settle the separator, then feeds everything to a
 * CsvParser one character at a time. The parser is a state machine over quotes, doubled quotes and
 * CR/LF pairs that may be split between pieces. It hands each finished record to RowOutput, whose
 * filter decides which columns' text is kept. Progress counts both passes against twice the file
 * size; decode() makes the same codec choice for bytes already in memory.
 */
#include "orders/csvreader.h"

#include "orders/ordertexts.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <memory>

namespace orders::detail
{

namespace
{

constexpr qint64 ChunkBytes = 1024 * 1024; // a CSV file is read and decoded in pieces of this size

// The codec of a CSV file, found by reading it through once without keeping it: the
// byte-order mark, else UTF-8 when every byte is valid UTF-8, else Windows-1251. False
// with the reason when it is no text or cannot be read.
bool sniffCodec(QFile &file, QTextCodec **codec, ReadStatus *status, const ReadProgress &progress, qint64 total)
{
    const QString name = QFileInfo(file.fileName()).fileName();
    // peek leaves the file position where it is, so the mark is read again with the first piece
    // below.
    const QByteArray head = file.peek(4);
    *codec = QTextCodec::codecForUtfText(head, nullptr);
    const bool marked = *codec != nullptr;
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    qint64 done = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(ChunkBytes);
        // An empty read with an error stops the loop; the check after the loop reports it.
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            break;
        // Text has no zero bytes unless it is UTF-16, which carries its byte-order mark.
        if (!marked && chunk.contains('\0')) {
            status->ok = false;
            status->errorText = Texts::tr("Файл %1 не является таблицей CSV или XLSX.").arg(name);
            return false;
        }
        // The converter state carries an unfinished UTF-8 sequence from one piece into the next,
        // so a character split at a piece boundary does not count as invalid. Once one invalid
        // byte is seen, UTF-8 is ruled out and no further checking is done.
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
    // A nonzero remainingChars means the file ends inside a UTF-8 sequence, which also rules UTF-8
    // out.
    if (!marked)
        *codec = state.invalidChars == 0 && state.remainingChars == 0 ? utf8 : QTextCodec::codecForName("Windows-1251");
    return true;
}

} // namespace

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
    // A byte-order mark decoded as U+FEFF is dropped so that the first cell does not begin with
    // it.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Only characters outside quotes count, so a line break inside a quoted field does not end the
// first line. A semicolon wins at once, even after a tab has been seen, and a tab wins over a
// comma. For example, "a\tb;c\n" gives ';' and "a\tb\n" gives a tab.
QChar separatorOf(QStringView text, bool *decided)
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
    // No line end was found, so the answer is provisional.
    if (decided)
        *decided = false;
    return tab ? QLatin1Char('\t') : QLatin1Char(',');
}

bool CsvParser::feed(QStringView text)
{
    for (const QChar c : text) {
        if (!take(c))
            return false;
    }
    return true;
}

bool CsvParser::finish()
{
    // At the end of input, an unclosed quote or a quote still waiting for its pair no longer
    // matters.
    m_pendingQuote = false;
    m_quoted = false;
    // A last record with no line break after it is still written when it has any character or
    // earlier cells. An empty line after the final break adds no row.
    if (!m_cellEmpty || !m_cells.isEmpty()) {
        endCell();
        return m_output.add(m_record, m_cells);
    }
    return true;
}

bool CsvParser::take(QChar c)
{
    // For CR LF, the CR has already ended the row, so the LF is swallowed; a lone CR ends a row by
    // itself.
    if (m_pendingCr) {
        m_pendingCr = false;
        if (c == QLatin1Char('\n'))
            return true;
    }
    // Inside quotes, two quotes in a row give one quote character. A single quote followed by
    // anything else closes the field, and that character falls through to be read as unquoted.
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
    // A quote opens a quoted field only when the cell has held nothing but blanks, and those
    // blanks are dropped. A quote later in a cell is kept as text, so a"b stays a"b.
    if (c == QLatin1Char('"') && m_cellBlank) {
        m_quoted = true;
        m_cell.clear();
        m_cellEmpty = true;
    } else if (c == m_separator) {
        endCell();
    } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
        m_pendingCr = c == QLatin1Char('\r');
        endCell();
        // The record number moves on even when the sink refuses the row; a false result from add
        // stops the feed.
        const bool more = m_output.add(m_record++, m_cells);
        m_cells.clear();
        m_column = 0;
        return more;
    } else {
        append(c);
    }
    return true;
}

void CsvParser::append(QChar c)
{
    m_cellEmpty = false;
    if (!c.isSpace())
        m_cellBlank = false;
    // Text of columns the filter drops is not stored, and a kept cell stops growing at
    // MaxCellChars; blankness and emptiness are tracked either way.
    if (m_output.filter().keeps(m_column) && m_cell.size() < MaxCellChars)
        m_cell += c;
}

void CsvParser::endCell()
{
    if (m_output.filter().keeps(m_column))
        putCell(m_cells, m_column, m_cell);
    // The column counter moves on for every cell, kept or not, so column indices stay those of the
    // file.
    ++m_column;
    m_cell.clear();
    m_cellBlank = true;
    m_cellEmpty = true;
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

    // The decoder keeps its state between pieces, so a multibyte character split between two reads
    // decodes whole.
    const std::unique_ptr<QTextDecoder> decoder(codec->makeDecoder());
    RowOutput output(sink);
    std::unique_ptr<CsvParser> parser;
    QString head; // text kept until the first line tells the separator
    bool first = true;
    // The codec pass already counted size bytes of progress.
    qint64 done = size;
    auto parse = [&](QStringView text) {
        if (!parser) {
            head += text;
            bool decided = false;
            const QChar separator = separatorOf(head, &decided);
            // Waits for more text while the first line is unfinished, unless head has reached
            // ChunkBytes characters or the file has ended; then the provisional separator is used.
            if (!decided && head.size() < ChunkBytes && !file.atEnd())
                return true;
            parser = std::make_unique<CsvParser>(separator, output);
            QString all;
            // Once the separator is known, everything held back is fed in one go.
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
        // Only the start of the first decoded piece can carry the mark.
        if (first && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        first = false;
        // False here means the sink wants no more rows, and status keeps ok.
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
    // For an empty file no piece was parsed; this call creates the parser on empty text, so finish
    // runs and adds no row.
    if (!parser && !parse(QStringView()))
        return status;
    if (parser)
        parser->finish();
    return status;
}

} // namespace orders::detail
