/*
 * A fast reader for worksheet XML, limited to markup it can read exactly as a general XML reader
 * would. SheetTokens cuts the bytes into start tags, end tags and text without copying, as views
 * into the buffer. check() walks those tokens once and accepts the sheet only when every token is
 * plain and the structure is row, c, then v, f or is with t inside. read() walks the same tokens
 * again and passes each row's cells to a RowOutput, relying on what check() accepted.
 * contentTokens() skips a byte-order mark and the XML declaration and records whether the
 * declaration is plain, which check() reads after calling it.
 */
#include "orders/xlsxplainsheet.h"

#include "orders/xlsxcells.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace orders::detail
{

// The markup of a worksheet held whole, one tag or text at a time: start and end tags
// with plain ASCII names and their attributes, and the text between them. Anything
// else (a comment, CDATA, a processing instruction, a DOCTYPE) is Other.
class SheetTokens
{
public:
    // Other covers anything outside the subset as well as broken markup; both callers stop at the
    // first Other.
    enum Kind { StartTag, EndTag, Text, End, Other };
    struct Attribute {
        std::string_view name;
        std::string_view value; // as written, references not replaced
    };

    // The views in name, text and attributes point into this buffer, which must outlive them; each
    // call to next() replaces them.
    SheetTokens(const char *begin, const char *end) : m_begin(begin), m_at(begin), m_end(end) {}

    Kind next()
    {
        if (m_at == m_end)
            return End;
        // A text token runs up to the next '<' or to the end, so it never holds a '<' and may be
        // whitespace only.
        if (*m_at != '<') {
            const char *start = m_at;
            m_at = static_cast<const char *>(std::memchr(m_at, '<', size_t(m_end - m_at)));
            if (!m_at)
                m_at = m_end;
            text = std::string_view(start, size_t(m_at - start));
            return Text;
        }
        // A '!' or '?' after '<' is not a name start, so comments, CDATA, declarations and
        // processing instructions all fail in readName() and come back as Other.
        ++m_at;
        if (m_at == m_end)
            return Other;
        // An end tag is its name, optional whitespace and '>': any attribute makes it Other.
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
            // Each attribute must follow whitespace, so `<c r="A1"t="s">` is Other even though
            // both attributes are well formed.
            const bool spaced = skipSpace();
            if (m_at == m_end)
                return Other;
            if (*m_at == '>') {
                ++m_at;
                selfClosing = false;
                return StartTag;
            }
            if (*m_at == '/') {
                // The '/' of a self-closing tag must be directly followed by '>'.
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
            // The value ends at the next matching quote, so the other kind of quote may appear
            // inside it.
            const char quote = *m_at++;
            const auto *close = static_cast<const char *>(std::memchr(m_at, quote, size_t(m_end - m_at)));
            if (!close)
                return Other;
            attribute.value = std::string_view(m_at, size_t(close - m_at));
            // A '<' inside a value is rejected here, so the general reader decides about that tag.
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
        // Splits at the first colon; readName() allows at most one.
        const size_t colon = qualified.find(':');
        return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    }

    // The value of the attribute of that (qualified) name; false when there is none.
    bool attribute(std::string_view wanted, std::string_view *value) const
    {
        // Matches the qualified name exactly, so asking for "r" does not find "x:r"; with
        // duplicates the first one wins.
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
    // Only ASCII names are read, so an element or attribute with any other name makes next()
    // return Other.
    static bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

    // A name of ASCII letters, digits, '.', '-' and '_', with at most one prefix.
    bool readName(std::string_view *out)
    {
        const char *start = m_at;
        // At most two parts: "x:row" is read, but "a:b:c" and "a:" fail because a name start must
        // follow each colon.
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

    // Space, tab, LF and CR count as whitespace; the result says whether any was skipped, which
    // next() needs for attributes.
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

namespace
{

// Whether c may stand in an XML document (C0 and C1 controls are left to the general reader).
bool plainCharacter(char32_t c)
{
    // Leaves out CR, DEL and the C1 range 0x7F to 0x9F, the surrogates 0xD800 to 0xDFFF, and
    // 0xFFFE and 0xFFFF.
    return c == 0x9 || c == 0xA || (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of a character reference or one of the five entities at text[at] ('&'),
// its character in *c; 0 when it is none of them.
size_t referenceAt(std::string_view text, size_t at, char32_t *c)
{
    // A reference must close within 12 bytes; "&#x10FFFF;" needs 10. For "&amp;" at 0 the
    // semicolon is at 4, the name is "amp" and the result is 5.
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
        // Checking before the multiply keeps value within 0x10FFFF * 16 + 15, so it cannot
        // overflow; "&#65;" gives 'A' with length 5.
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
    // Walks the bytes once: printable ASCII with its references and "]]>" checked, tab and LF,
    // then UTF-8 sequences decoded and checked.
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
            // "]]>" may not stand in character data, so text containing it is left to the general
            // reader.
            if (c == '>' && i >= 2 && bytes[i - 1] == ']' && bytes[i - 2] == ']')
                return false;
            ++i;
            continue;
        }
        if (c == '\t' || c == '\n') {
            ++i;
            continue;
        }
        // Rejects control characters including CR and DEL, continuation bytes used as a lead, the
        // overlong leads 0xC0 and 0xC1, and leads past 0xF4 that would exceed U+10FFFF.
        if (c < 0xC2 || c > 0xF4)
            return false; // a control character, a carriage return, a stray or overlong byte
        const int length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + size_t(length) > size)
            return false;
        // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        char32_t value = c & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            if ((bytes[i + size_t(k)] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (bytes[i + size_t(k)] & 0x3F);
        }
        // Rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Encoded surrogates such as
        // ED A0 80 (0xD800) fail plainCharacter().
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
    // Expects text that plainText() accepted, so every '&' begins a known reference of nonzero
    // length and from always moves past it; "a&lt;b" becomes "a<b".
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

} // namespace

// Sets no cell data; it only decides whether read() may be used instead of the general reader.
bool PlainSheet::check() const
{
    // contentTokens() sets m_declarationPlain, so it must run before the test below.
    SheetTokens tokens = contentTokens();
    if (!m_declarationPlain)
        return false;
    // The name is kept with its prefix so the end tag can be matched exactly; prefixes restores
    // the scope when the element closes.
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
    // An unprefixed name is always accepted, since default namespaces are not tracked; the "xml"
    // prefix is always bound.
    auto declared = [&prefixes](std::string_view qualified) {
        const size_t colon = qualified.find(':');
        if (colon == std::string_view::npos)
            return true;
        const std::string_view prefix = qualified.substr(0, colon);
        return prefix == "xml" || std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end();
    };
    // The element at depth has ended (its end tag, or a self-closing tag): the states it opened end with it.
    auto closed = [&](int depth) {
        // Each state remembers the depth of the element that opened it, so closing that depth
        // resets it to -1.
        for (int *opened : {&textDepth, &inlineDepth, &cellDepth, &rowDepth}) {
            if (*opened == depth)
                *opened = -1;
        }
        // Depth 0 is the root; once it closes, any further start tag fails and End becomes
        // acceptable.
        if (depth == 0)
            rootDone = true;
    };
    for (;;) {
        switch (tokens.next()) {
        case SheetTokens::End:
            // The end is valid only after a root was read and every element was closed.
            return rootDone && open.empty();
        case SheetTokens::Other:
            return false;
        case SheetTokens::Text:
            if (open.empty()) {
                // Outside the root, only space, tab and LF may appear; a CR or any other character
                // rejects the sheet.
                if (tokens.text.find_first_not_of(" \t\n") != std::string_view::npos)
                    return false;
            } else if (!plainText(tokens.text)) {
                return false;
            }
            break;
        case SheetTokens::EndTag: {
            // The end tag must match the innermost open start tag exactly, prefix included.
            if (open.empty() || open.back().name != tokens.name)
                return false;
            // Drops the prefixes declared by the element that ends.
            prefixes.resize(open.back().prefixes);
            open.pop_back();
            closed(int(open.size()));
            break;
        }
        case SheetTokens::StartTag: {
            // textDepth set means the open element is a v, f or t, which may hold text only.
            if (rootDone || textDepth >= 0)
                return false; // a second root; an element inside a value
            const size_t before = prefixes.size();
            // Prefix declarations are collected before any name is checked, so an element may use
            // a prefix it declares itself. Two attributes with the same local name also reject the
            // sheet.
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
                    // An empty namespace and rebinding "xml" or "xmlns" are left to the general
                    // reader.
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
            // Outside a row, any element is allowed and the first "row" opens one. Inside it every
            // child must be a c; inside a c only v, f or is; inside is, t holds text and is, c,
            // row and v are refused.
            if (rowDepth < 0) {
                if (local == "row") {
                    rowDepth = depth;
                    // The r and t attributes of rows and cells must be free of whitespace and
                    // references, so read() can take their bytes as they are.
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
            // A self-closing tag opens and closes at once: `<row r="3"/>` sets rowDepth, and
            // closed() clears it again.
            if (tokens.selfClosing) {
                prefixes.resize(before);
                closed(depth);
            } else {
                open.push_back(Open{tokens.name, before});
            }
            break;
        }
        }
    }
}

// Tracks less than check() and assumes the structure it accepted; it stops at End or Other, and
// sets status only when the progress callback cancels.
ReadStatus PlainSheet::read(RowOutput &output, const QStringList &strings, const ReadProgress &progress) const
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
    // 0 means the next end tag closes the c itself.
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
        // Text goes into piece only while a v, or a t outside rPh, is open; text of f and rPh is
        // dropped.
        if (kind == SheetTokens::Text) {
            if (target != NoText)
                piece += textOf(tokens.text);
            continue;
        }
        const std::string_view local = SheetTokens::localName(tokens.name);
        if (kind == SheetTokens::StartTag) {
            // Before a row, every other element, such as the sheet's root, is skipped.
            if (!inRow) {
                if (local != "row")
                    continue;
                std::string_view number;
                bool ok = false;
                // A missing or unreadable r gives the previous number plus one: after r="5", a row
                // without r is 6, and a first row without r is 1.
                const int parsed = tokens.attribute("r", &number) ? numberOf(number, &ok) : 0;
                rowNumber = ok ? parsed : rowNumber + 1;
                cells.clear();
                nextColumn = 0;
                inRow = true;
                // A self-closing row is passed on at once with no cells; false from the output
                // stops the reading.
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
                // Columns count from 0; a cell without a readable reference takes the column after
                // the previous cell.
                column = tokens.attribute("r", &reference) ? columnOf(reference) : -1;
                if (column < 0)
                    column = nextColumn;
                nextColumn = qMin(column + 1, MaxColumns);
                // A cell the filter drops is still read through so the depth counts stay right,
                // but it yields nothing.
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
            // Counted before the checks, so an is directly inside the c gets inlineDepth 1.
            ++depth;
            // Outside is, only v collects text, into value. Inside is, each t outside an rPh
            // collects text, so phonetic runs stay out of the cell.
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
            // A self-closing child closes at once: `<v/>` sets target, then leaves value empty.
            if (tokens.selfClosing)
                closeInCell(local, &depth, &inlineDepth, &phonetic, &target, piece, &value, &inlineText);
            continue;
        }
        // An end tag.
        if (!inRow)
            continue;
        // Outside a cell, only the row's end tag matters: it passes the cells collected so far.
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

// A v or t that collected text hands it over: the value is cut to MaxCellChars and inline pieces
// are appended through appendBounded(). Otherwise an rPh ending inside is lowers phonetic, or the
// is itself ends when depth equals inlineDepth.
void PlainSheet::closeInCell(std::string_view local, int *depth, int *inlineDepth, int *phonetic, TextTarget *target,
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
    // Every element closed inside the cell lowers the depth, whichever branch ran.
    --*depth;
}

// inRow is cleared before add() so the next start tag looks for a row again.
bool PlainSheet::endRow(RowOutput &output, int number, const QStringList &cells, bool *inRow)
{
    *inRow = false;
    return output.add(number, cells);
}

// r="A 1" or t="&#115;" makes the sheet not plain.
bool PlainSheet::plainAttributes(const SheetTokens &tokens)
{
    for (const char *name : {"r", "t"}) {
        std::string_view value;
        if (tokens.attribute(name, &value) && value.find_first_of(" \t\n&") != std::string_view::npos)
            return false;
    }
    return true;
}

int PlainSheet::numberOf(std::string_view text, bool *ok)
{
    // Up to nine digits cannot overflow int (999999999 < 2^31), so "007" gives 7 directly. Longer
    // or signed text goes through QString::toInt(), which sets ok; eleven digits fail.
    if (!text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string_view::npos) {
        int number = 0;
        for (const char d : text)
            number = number * 10 + (d - '0');
        *ok = true;
        return number;
    }
    return textOf(text).toInt(ok);
}

// Reads the leading capital letters in base 26 and counts from 0: "A" gives 0, "AA" gives 26, and
// "XFD" gives 16383 (16384 - 1). Four letters or more give MaxColumns; no capital letter gives -1.
int PlainSheet::columnOf(std::string_view reference)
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

SheetTokens PlainSheet::contentTokens() const
{
    const char *begin = m_xml.constData();
    const char *end = begin + m_xml.size();
    // Skips the UTF-8 byte-order mark.
    if (end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
        begin += 3;
    m_declarationPlain = true;
    // The declaration runs to its first '>', which must follow '?'; otherwise no tokens are given
    // and check() fails.
    if (end - begin >= 5 && std::memcmp(begin, "<?xml", 5) == 0) {
        const auto *close = static_cast<const char *>(std::memchr(begin, '>', size_t(end - begin)));
        if (!close || close[-1] != '?') {
            m_declarationPlain = false;
            return SheetTokens(end, end);
        }
        // A processing instruction such as "<?xml-stylesheet ...?>" also lands here and fails,
        // since no whitespace follows "<?xml".
        m_declarationPlain = plainDeclaration(std::string_view(begin + 5, size_t(close - 1 - begin - 5)));
        begin = close + 1;
    }
    return SheetTokens(begin, end);
}

// Accepts version, encoding and standalone in that order, each after whitespace, with no space
// around '='; encoding and standalone may be left out. ` version="1.0" encoding="UTF-8"` passes,
// while ` encoding="UTF-8"` fails because the version comes first.
bool PlainSheet::plainDeclaration(std::string_view text)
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
        // Empty text, or text ending before any pair was read, yields false because the version is
        // required.
        if (at == text.size())
            return next > 0;
        if (!spaced)
            return false;
        const size_t equals = text.find('=', at);
        if (equals == std::string_view::npos)
            return false;
        const std::string_view name = text.substr(at, equals - at);
        // Moving next forward skips optional pseudo-attributes; a name repeated or out of order
        // runs next to 3 and fails.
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

} // namespace orders::detail
