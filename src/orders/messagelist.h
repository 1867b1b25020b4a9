#pragma once

#include <QString>
#include <QStringList>

// Lists that go into a message box come from files and catalogues of any size: the box
// must still fit on the screen and open at once.
namespace orders
{

constexpr int MaxListed = 30;     // entries named in one message
constexpr int MaxEntryChars = 60; // characters of one entry; a longer one is cut and ends with "…"

// The first MaxListed entries, each cut to MaxEntryChars, joined with ", ", then " и ещё N"
// for the rest. total: how many there are in all when entries holds only some of them.
QString boundedList(const QStringList &entries, int total = -1);

} // namespace orders
