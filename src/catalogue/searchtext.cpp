/*
 * Byte-level helpers that mimic SQLite's LIKE: ASCII-only case folding, a test for the % and _
 * wildcards, and the longest wildcard-free run of a pattern.
 */
#include "catalogue/searchtext.h"

namespace catalogue
{

void foldAscii(QByteArray &bytes)
{
    for (char &c : bytes) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
}

bool isPattern(const QByteArray &needle)
{
    return needle.contains('%') || needle.contains('_');
}

QByteArray longestLiteral(const QByteArray &pattern)
{
    QByteArray longest;
    int start = 0;
    // Running to size() lets the run after the last wildcard count: "ab%cde" gives "cde". On a tie
    // the earlier run stays; an empty or all-wildcard pattern gives empty.
    for (int i = 0; i <= pattern.size(); ++i) {
        if (i == pattern.size() || pattern[i] == '%' || pattern[i] == '_') {
            if (i - start > longest.size())
                longest = pattern.mid(start, i - start);
            start = i + 1;
        }
    }
    return longest;
}

} // namespace catalogue
