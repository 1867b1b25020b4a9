/*
 * Turns an answer's ETag, Last-Modified and Content-Encoding into values that can be sent back,
 * and keeps them in a note with the full length and a confirmation date. Each field takes one line
 * in the form "key value". A field absent from the note keeps its default, and the path helpers
 * derive each note's name from the catalogue path.
 */
#include "data/cataloguevalidators.h"

#include <QFile>
#include <QSaveFile>

namespace
{

constexpr int longestValue = 512;

bool isSendable(const QByteArray &value)
{
    // Keeps only values that can go back into a request header line: non-empty, at most 512 bytes,
    // with no CR, LF or NUL.
    return !value.isEmpty() && value.size() <= longestValue && !value.contains('\r') && !value.contains('\n') &&
           !value.contains('\0');
}

QByteArray sendable(const QByteArray &value)
{
    const QByteArray trimmed = value.trimmed();
    return isSendable(trimmed) ? trimmed : QByteArray();
}

} // namespace

QByteArray CatalogueValidators::rangeValidator() const
{
    // Example: an etag of "abc" with its quotes is returned, while W/"abc" falls through to
    // lastModified, which may itself be empty.
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return lastModified;
}

CatalogueValidators CatalogueValidators::of(const BlockingFetch::Result &result)
{
    CatalogueValidators validators;
    validators.etag = sendable(result.header("ETag"));
    validators.lastModified = sendable(result.header("Last-Modified"));
    validators.encoding = sendable(result.header("Content-Encoding")).toLower();
    // identity means the bytes carry no encoding, so it is stored as empty.
    if (validators.encoding == "identity")
        validators.encoding.clear();
    return validators;
}

CatalogueValidators CatalogueValidators::read(const QString &notePath)
{
    CatalogueValidators validators;
    QFile note(notePath);
    if (!note.open(QIODevice::ReadOnly))
        return validators;
    const QByteArray content = note.read(4 * longestValue);
    for (const QByteArray &line : content.split('\n')) {
        const int space = line.indexOf(' ');
        // A line without a space, or one that starts with a space, has no key and is skipped;
        // unknown keys are ignored as well.
        if (space <= 0)
            continue;
        const QByteArray key = line.left(space);
        const QByteArray value = sendable(line.mid(space + 1));
        // Values pass through sendable() again, so a hand-edited note cannot bring a line break
        // into a header. An empty length gives -1, and a non-numeric one becomes 0 through
        // toLongLong().
        if (key == "etag")
            validators.etag = value;
        else if (key == "last-modified")
            validators.lastModified = value;
        else if (key == "encoding")
            validators.encoding = value;
        else if (key == "length")
            validators.length = value.isEmpty() ? -1 : value.toLongLong();
        else if (key == "confirmed")
            validators.confirmed = QDate::fromString(QString::fromLatin1(value), Qt::ISODate);
    }
    return validators;
}

bool CatalogueValidators::write(const QString &notePath) const
{
    QByteArray content;
    if (!etag.isEmpty())
        content += "etag " + etag + '\n';
    if (!lastModified.isEmpty())
        content += "last-modified " + lastModified + '\n';
    if (!encoding.isEmpty())
        content += "encoding " + encoding + '\n';
    if (length >= 0)
        content += "length " + QByteArray::number(length) + '\n';
    if (confirmed.isValid())
        content += "confirmed " + confirmed.toString(Qt::ISODate).toLatin1() + '\n';
    QSaveFile note(notePath);
    // Only a complete write is committed; otherwise the old note stays in place.
    return note.open(QIODevice::WriteOnly) && note.write(content) == content.size() && note.commit();
}

void CatalogueValidators::forget(const QString &cataloguePath)
{
    QFile::remove(notePath(cataloguePath));
}

QString CatalogueValidators::notePath(const QString &cataloguePath)
{
    return cataloguePath + QStringLiteral(".validators");
}

QString CatalogueValidators::partialPath(const QString &cataloguePath)
{
    return cataloguePath + QStringLiteral(".partial");
}

QString CatalogueValidators::partialNotePath(const QString &cataloguePath)
{
    return partialPath(cataloguePath) + QStringLiteral(".validators");
}
