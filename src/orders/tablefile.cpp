#include "orders/tablefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <unzip.h>

#include <cmath>

namespace orders
{

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("orders", text);
}

bool isBlank(const QStringList &cells)
{
    for (const QString &cell : cells)
        if (!cell.trimmed().isEmpty())
            return false;
    return true;
}

void addRow(TableFile &table, int number, const QStringList &cells)
{
    if (!isBlank(cells))
        table.rows.append(TableRow{number, cells});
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
// spreadsheet writes decimal commas), a comma otherwise.
QChar separatorOf(const QString &text)
{
    bool quoted = false;
    bool tab = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char('\n'))
            break;
        else if (c == QLatin1Char(';'))
            return c;
        else if (c == QLatin1Char('\t'))
            tab = true;
    }
    return tab ? QLatin1Char('\t') : QLatin1Char(',');
}

// Column index of a cell reference ("B7" -> 1); -1 when there is none.
int columnOf(QStringView reference)
{
    int column = 0;
    int letters = 0;
    for (const QChar c : reference) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            break;
        column = column * 26 + (c.unicode() - 'A' + 1);
        ++letters;
    }
    return letters == 0 ? -1 : column - 1;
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

// An archive opened with minizip, closed with the object.
class Archive
{
public:
    explicit Archive(const QString &path) : m_file(unzOpen64(QFile::encodeName(path).constData())) {}
    ~Archive()
    {
        if (m_file)
            unzClose(m_file);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    bool isOpen() const { return m_file != nullptr; }

    // The entry's uncompressed content; false when it is absent or damaged (CRC included).
    bool read(const QString &name, QByteArray *content)
    {
        content->clear();
        constexpr int caseInsensitive = 2;
        if (!m_file || unzLocateFile(m_file, name.toUtf8().constData(), caseInsensitive) != UNZ_OK ||
            unzOpenCurrentFile(m_file) != UNZ_OK)
            return false;
        char buffer[65536];
        int got = 0;
        while ((got = unzReadCurrentFile(m_file, buffer, sizeof buffer)) > 0)
            content->append(buffer, got);
        const int closed = unzCloseCurrentFile(m_file);
        return got == 0 && closed == UNZ_OK;
    }

private:
    unzFile m_file;
};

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
            text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else if (xml.isEndElement() && xml.name() == endName)
            break;
    }
    return text;
}

bool readSharedStrings(const QByteArray &content, QStringList *strings)
{
    QXmlStreamReader xml(content);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            *strings << elementText(xml);
    }
    return !xml.hasError();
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

} // namespace

TableFile readCsv(const QByteArray &content)
{
    TableFile table;
    const QString text = decode(content);
    const QChar separator = separatorOf(text);

    QStringList cells;
    QString cell;
    bool quoted = false;
    int record = 1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"') && cell.trimmed().isEmpty()) {
            quoted = true;
            cell.clear();
        } else if (c == separator) {
            cells << cell;
            cell.clear();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            cells << cell;
            cell.clear();
            addRow(table, record++, cells);
            cells.clear();
        } else {
            cell += c;
        }
    }
    if (!cell.isEmpty() || !cells.isEmpty()) {
        cells << cell;
        addRow(table, record, cells);
    }
    return table;
}

TableFile readXlsx(const QString &path)
{
    TableFile table;
    Archive zip(path);
    if (!zip.isOpen()) {
        table.ok = false;
        table.errorText = tr("Файл %1 не является книгой XLSX или повреждён.").arg(QFileInfo(path).fileName());
        return table;
    }

    QStringList strings;
    QByteArray content;
    if (zip.read(QStringLiteral("xl/sharedStrings.xml"), &content) && !readSharedStrings(content, &strings)) {
        table.ok = false;
        table.errorText = tr("Книга %1 повреждена: не читаются её строки.").arg(QFileInfo(path).fileName());
        return table;
    }
    if (!zip.read(firstSheetPath(zip), &content)) {
        table.ok = false;
        table.errorText = tr("В книге %1 не найден лист с данными.").arg(QFileInfo(path).fileName());
        return table;
    }

    QXmlStreamReader xml(content);
    int rowNumber = 0;
    QStringList cells;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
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
                const QXmlStreamAttributes attributes = xml.attributes();
                int column = columnOf(attributes.value(QLatin1String("r")));
                if (column < 0)
                    column = nextColumn;
                nextColumn = column + 1;
                const QString type = attributes.value(QLatin1String("t")).toString();
                QString value;
                QString inlineText;
                while (!xml.atEnd()) {
                    xml.readNext();
                    if (xml.isEndElement() && xml.name() == QLatin1String("c"))
                        break;
                    if (xml.isStartElement() && xml.name() == QLatin1String("v"))
                        value = xml.readElementText();
                    else if (xml.isStartElement() && xml.name() == QLatin1String("is"))
                        inlineText = elementText(xml);
                }
                QString text;
                if (type == QLatin1String("s")) {
                    bool indexOk = false;
                    const int index = value.toInt(&indexOk);
                    if (indexOk && index >= 0 && index < strings.size())
                        text = strings.at(index);
                } else if (type == QLatin1String("inlineStr")) {
                    text = inlineText;
                } else if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("d")) {
                    text = value;
                } else if (type == QLatin1String("b")) {
                    text = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                } else {
                    text = numberText(value);
                }
                if (column >= 16384)
                    continue; // beyond the last column a workbook may have
                while (cells.size() <= column)
                    cells << QString();
                cells[column] = text;
            }
            addRow(table, rowNumber, cells);
        }
    }
    if (xml.hasError()) {
        table.ok = false;
        table.errorText = tr("Лист книги %1 повреждён: %2").arg(QFileInfo(path).fileName(), xml.errorString());
        table.rows.clear();
    }
    return table;
}

TableFile readTableFile(const QString &path)
{
    TableFile table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        table.ok = false;
        table.errorText = tr("Не удалось открыть файл %1: %2").arg(QFileInfo(path).fileName(), file.errorString());
        return table;
    }
    const QByteArray head = file.peek(8);
    if (head.startsWith("PK\x03\x04")) {
        file.close();
        return readXlsx(path);
    }
    if (head.startsWith("\xD0\xCF\x11\xE0")) {
        table.ok = false;
        table.errorText = tr("Файл %1 сохранён в старом формате XLS. Сохраните его как XLSX или CSV.")
                              .arg(QFileInfo(path).fileName());
        return table;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        table.ok = false;
        table.errorText = tr("Не удалось прочитать файл %1: %2").arg(QFileInfo(path).fileName(), file.errorString());
        return table;
    }
    // Text has no zero bytes unless it is UTF-16, which carries its byte-order mark.
    if (content.contains('\0') && !QTextCodec::codecForUtfText(content, nullptr)) {
        table.ok = false;
        table.errorText = tr("Файл %1 не является таблицей CSV или XLSX.").arg(QFileInfo(path).fileName());
        return table;
    }
    return readCsv(content);
}

} // namespace orders
