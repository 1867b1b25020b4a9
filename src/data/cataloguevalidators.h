#pragma once

#include "net/blockingfetch.h"

#include <QByteArray>
#include <QDate>
#include <QString>

// What the server said about the catalogue it sent: the validators that let the next
// request ask "changed since?" or "the rest of this very file", kept in a small note
// of our own beside the file they describe (db.sqlite.validators for the working
// catalogue, db.sqlite.partial.validators for a transfer that was cut).
struct CatalogueValidators {
    QByteArray etag;         // as the server sent it, quotes and a weak W/ included
    QByteArray lastModified; // the HTTP date as the server sent it
    QByteArray encoding;     // the Content-Encoding of the bytes kept: empty or gzip
    qint64 length = -1;      // the whole file's length as it travels, when the server said it
    QDate confirmed;         // the working catalogue: the day the server last said it is current

    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
    // The validator an If-Range may carry: a strong entity tag, else the date; empty when
    // neither is there (a weak tag alone cannot promise the same bytes).
    QByteArray rangeValidator() const;

    // The validators of an answer. Values that could not be sent back as they are
    // (line breaks, over 512 bytes) are left out.
    static CatalogueValidators of(const BlockingFetch::Result &result);
    // The note at notePath; empty when there is none or it cannot be read.
    static CatalogueValidators read(const QString &notePath);
    // Writes the note in one step; false when it cannot (the next request then simply
    // asks for the whole file).
    bool write(const QString &notePath) const;

    // Drops the note of the working catalogue at cataloguePath: its next download asks
    // for the whole file whatever the server holds (for a file found broken).
    static void forget(const QString &cataloguePath);

    // Where the notes of the catalogue at cataloguePath live.
    static QString notePath(const QString &cataloguePath);
    static QString partialPath(const QString &cataloguePath);
    static QString partialNotePath(const QString &cataloguePath);
};
