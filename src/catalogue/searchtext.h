#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstring>

namespace catalogue
{

// SQLite refuses LIKE patterns over 50,000 bytes; far below that the index still
// answers, above a short text the statement does (and fails as it always did).
constexpr int longestIndexedPattern = 1000;

// Lower-cases the ASCII letters of bytes, as SQLite's LIKE compares them.
void foldAscii(QByteArray &bytes);

// Bytes of the character starting at i, as SQLite's LIKE steps over it: a lead byte
// takes the continuation bytes after it.
inline size_t charLength(const char *s, size_t i, size_t n)
{
    size_t length = 1;
    if (static_cast<unsigned char>(s[i]) >= 0xC0) {
        while (i + length < n && (static_cast<unsigned char>(s[i + length]) & 0xC0) == 0x80)
            ++length;
    }
    return length;
}

// LIKE without ESCAPE on texts already folded: % any run, _ one character.
inline bool likeMatch(const char *s, size_t n, const char *p, size_t m)
{
    constexpr size_t none = size_t(-1);
    size_t si = 0;
    size_t pi = 0;
    size_t starP = none;
    size_t starS = 0;
    while (si < n) {
        if (starP == m)
            return true; // a trailing % takes the rest of the text
        if (pi < m && p[pi] == '%') {
            starP = ++pi;
            starS = si;
            continue;
        }
        if (pi < m && p[pi] == '_') {
            ++pi;
            si += charLength(s, si, n);
            continue;
        }
        if (pi < m) {
            const size_t length = charLength(p, pi, m);
            if (si + length <= n && std::memcmp(s + si, p + pi, length) == 0) {
                pi += length;
                si += length;
                continue;
            }
        }
        if (starP == none)
            return false;
        starS += charLength(s, starS, n);
        si = starS;
        pi = starP;
    }
    while (pi < m && p[pi] == '%')
        ++pi;
    return pi == m;
}

// Whether a word holds LIKE's wildcards, % or _.
bool isPattern(const QByteArray &needle);

// The longest run of a pattern without % and _: every text the pattern matches
// contains it as it is, so a plain scan for it finds every candidate.
QByteArray longestLiteral(const QByteArray &pattern);

} // namespace catalogue
