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

    // Downloads and checks the file. False with errorString() set on any failure.
    bool fetch();
    // Replaces db.sqlite with the fetched file. False with errorString() set when it cannot.
    bool replaceTarget();

    QString targetPath() const { return m_targetPath; }
    QString errorString() const { return m_error; }

    static QString fileName() { return QStringLiteral("db.sqlite"); }

private:
    QUrl m_url;
    QString m_targetPath;
    QString m_error;
    BlockingFetch m_fetch;
    std::unique_ptr<QTemporaryFile> m_temporary;
};

// Checks that the file at path opens as SQLite, holds a table items and passes
// SQLite's quick integrity check. False with a Russian reason in error otherwise.
bool isCatalogueFile(const QString &path, QString *error = nullptr);

// True when the open connection's file is SQLite and holds a table items.
bool hasItemsTable(const QSqlDatabase &db);

// True when the catalogue last modified at lastModified (local time) is older
// than today; a missing file (invalid time) counts as older.
bool isCatalogueStale(const QDateTime &lastModified, const QDate &today);
