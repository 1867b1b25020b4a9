/*
 * Builds the short list text that boundedList's header describes: line breaks become spaces, long
 * entries are cut, and a tail counts the rest.
 */
#include "orders/messagelist.h"

#include "orders/ordertexts.h"

namespace orders
{

QString boundedList(const QStringList &entries, int total)
{
    // A total below the number of entries, as the default -1, is raised to it, so the tail counts
    // only entries not shown.
    if (total < entries.size())
        total = entries.size();
    QStringList shown;
    for (int i = 0; i < entries.size() && i < MaxListed; ++i) {
        QString entry = entries.at(i);
        // Line breaks in an entry would break the message's own lines.
        entry.replace(QLatin1Char('\n'), QLatin1Char(' '));
        entry.replace(QLatin1Char('\r'), QLatin1Char(' '));
        if (entry.size() > MaxEntryChars)
            entry = entry.left(MaxEntryChars - 1) + QChar(0x2026);
        shown << entry;
    }
    QString text = shown.join(QStringLiteral(", "));
    if (total > shown.size())
        text += Texts::tr(" и ещё %1").arg(total - shown.size());
    return text;
}

} // namespace orders
