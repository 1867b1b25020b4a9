#pragma once

#include "net/blockingfetch.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <memory>

class QSqlDatabase;
class QTemporaryFile;

// Fetches a fresh catalogue into a temporary file beside db.sqlite and, once it
// is complete and really a catalogue (an SQLite file with a table items),
// moves it over db.sqlite in one atomic step. Until then the old file is untouched.
class CatalogueDownload
{
public:
    CatalogueDownload(const QUrl &url, const QString &dir);
    ~CatalogueDownload();

    void setStallTimeout(int ms) { m_fetch.setStallTimeout(ms); }
    void setProgressHandler(BlockingFetch::Progress progress) { m_fetch.setProgressHandler(std::move(progress)); }
    // Ends a running fetch(); fetch() then fails.
    void cancel() { m_fetch.cancel(); }

    // Downloads and checks the file. False with reason() and errorString() set on any failure.
    bool fetch();
    // Replaces db.sqlite with the fetched file. False with reason() and errorString() set when it cannot.
    bool replaceTarget();

    QString targetPath() const { return m_targetPath; }
    // What went wrong, as the toolkit or the driver says it: for the debug line.
    QString errorString() const { return m_error; }
    // What went wrong, in Russian words for the customer.
    QString reason() const { return m_reason; }

    static QString fileName() { return QStringLiteral("db.sqlite"); }

private:
    QUrl m_url;
    QString m_targetPath;
    QString m_error;
    QString m_reason;
    BlockingFetch m_fetch;
    std::unique_ptr<QTemporaryFile> m_temporary;
};

// Checks that the file at path opens as SQLite, holds a table items and passes
// SQLite's quick integrity check. False with a Russian reason in error (and the
// driver's text in technical) otherwise.
bool isCatalogueFile(const QString &path, QString *error = nullptr, QString *technical = nullptr);

// A Russian reason for a failed transfer: no connection, a server error with its
// code, a stall, a full disk.
QString transferFailureReason(const BlockingFetch::Result &result, const QIODevice *sink);

// True when the open connection's file is SQLite and holds a table items.
bool hasItemsTable(const QSqlDatabase &db);

// True when the catalogue last modified at lastModified (local time) is older
// than today; a missing file (invalid time) counts as older.
bool isCatalogueStale(const QDateTime &lastModified, const QDate &today);
