/*
 * Identifies one state of a catalogue file and keeps that identity as a one-line note beside it.
 * of() reads the file's size, modification and metadata-change times, and on Unix its inode.
 * noteText() turns those into the note's line, isNotedIn() compares it with an existing note, and
 * noteIn() writes a note only when it differs.
 */
#include "data/cataloguefilekey.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace
{

QByteArray readNote(const QString &notePath)
{
    QFile note(notePath);
    if (!note.open(QIODevice::ReadOnly))
        return QByteArray();
    // At most 128 bytes are read, so a longer or differently shaped note simply fails to match.
    return note.read(128).trimmed();
}

} // namespace

CatalogueFileKey CatalogueFileKey::of(const QString &path)
{
    CatalogueFileKey key;
    const QFileInfo info(path);
    key.path = info.absoluteFilePath();
    // A missing path or a directory keeps size -1, so exists() is false and both note methods
    // refuse the key.
    if (!info.isFile())
        return key;
    key.size = info.size();
    key.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    key.changedMs = info.metadataChangeTime().toMSecsSinceEpoch();
#ifdef Q_OS_UNIX
    // A file put in place by a rename is another inode, even within the same millisecond.
    struct stat status;
    if (::stat(QFile::encodeName(key.path).constData(), &status) == 0)
        key.inode = quint64(status.st_ino);
#endif
    return key;
}

bool CatalogueFileKey::operator==(const CatalogueFileKey &other) const
{
    return path == other.path && size == other.size && modifiedMs == other.modifiedMs && changedMs == other.changedMs &&
           inode == other.inode;
}

QByteArray CatalogueFileKey::noteText() const
{
    if (!exists())
        return QByteArray();
    return QByteArray::number(size) + '/' + QByteArray::number(modifiedMs) + '/' + QByteArray::number(changedMs) + '/' +
           QByteArray::number(inode);
}

bool CatalogueFileKey::isNotedIn(const QString &notePath) const
{
    return exists() && readNote(notePath) == noteText();
}

// A note that cannot be written only means the next start does the work again.
bool CatalogueFileKey::noteIn(const QString &notePath) const
{
    if (!exists())
        return false;
    if (isNotedIn(notePath))
        return true;
    QSaveFile note(notePath);
    // QSaveFile writes a temporary file and commit() renames it over the note, so a reader never
    // sees half a line.
    return note.open(QIODevice::WriteOnly) && note.write(noteText() + '\n') >= 0 && note.commit();
}
