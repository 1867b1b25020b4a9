#pragma once

#include <QByteArray>
#include <QString>

// What identifies one state of a catalogue file: a download that replaces the file, or
// the start-up clean-up that writes it, gives another key. The picker's index is kept
// for one key, and each note beside the file (verified, cleaned) holds the key of the
// state it speaks of.
struct CatalogueFileKey {
    QString path; // absolute
    qint64 size = -1;
    qint64 modifiedMs = 0;
    qint64 changedMs = 0;
    quint64 inode = 0;

    // The key of the file at path now; size -1 when there is no such file.
    static CatalogueFileKey of(const QString &path);
    bool exists() const { return size >= 0; }
    bool operator==(const CatalogueFileKey &other) const;
    bool operator!=(const CatalogueFileKey &other) const { return !(*this == other); }

    // The key without its path, as a note beside the file keeps it: one line of
    // "size/modified/changed/inode". Empty for a missing file.
    QByteArray noteText() const;
    // Whether the note at notePath names this state of the file. A note of another
    // form (an older one held only size and modification time) names none: what it
    // vouched for is done once more and noted anew.
    bool isNotedIn(const QString &notePath) const;
    // Writes noteText() to notePath, unless the note says so already. False when the
    // file is missing or the note cannot be written.
    bool noteIn(const QString &notePath) const;
};
