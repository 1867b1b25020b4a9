/*
 * Transliterates a string one character at a time through a table, built once, from lowercase
 * Cyrillic letters to Latin spellings; createValidWebFileName looks up each character's lowercase
 * form, and a character with no entry is copied unchanged.
 */
#include "app/webfilename.h"

#include <QHash>

namespace
{

const QHash<QChar, QString> &transliteration()
{
    // C++ initialises this static once, on the first call, and does so thread-safely.
    static const QHash<QChar, QString> table = [] {
        const char *pairs[][2] = {{"а", "a"},  {"б", "b"},  {"в", "v"},  {"г", "g"},  {"д", "d"}, {"е", "e"},
                                  {"ё", "jo"}, {"ж", "zh"}, {"з", "z"},  {"и", "i"},  {"й", "j"}, {"к", "k"},
                                  {"л", "l"},  {"м", "m"},  {"н", "n"},  {"о", "o"},  {"п", "p"}, {"р", "r"},
                                  {"с", "s"},  {"т", "t"},  {"у", "u"},  {"ф", "f"},  {"х", "h"}, {"ц", "c"},
                                  {"ч", "ch"}, {"ш", "sh"}, {"щ", "w"},  {"ъ", "#"},  {"ы", "y"}, {"ь", "'"},
                                  {"э", "e"},  {"ю", "ju"}, {"я", "ja"}, {"є", "je"}, {"і", "i"}, {"ї", "i'"}};
        QHash<QChar, QString> map;
        for (const auto &pair : pairs)
            map.insert(QString::fromUtf8(pair[0]).at(0), QString::fromUtf8(pair[1]));
        return map;
    }();
    return table;
}

} // namespace

QString createValidWebFileName(const QString &str)
{
    QString result;
    for (const QChar ch : str) {
        const QChar lower = ch.toLower();
        const auto it = transliteration().constFind(lower);
        if (it == transliteration().constEnd())
            result += ch;
        else
            result += (ch == lower) ? it.value() : it.value().toUpper();
    }
    return result;
}
