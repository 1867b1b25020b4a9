#pragma once

#include "data/cataloguevalidators.h"
#include "net/blockingfetch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QUrl>

class QFile;
class QFileDevice;
class QSqlDatabase;

// Fetches a fresh catalogue beside db.sqlite and, once it is complete and really a
// catalogue (an SQLite file with a table items), moves it over db.sqlite in one atomic
// step. Until then the old file is untouched.
//
// The transfer is cheap when nothing changed: the validators the server gave for the
// working file (db.sqlite.validators) go with the request, and "not modified" keeps the
// file and notes it as confirmed today. The body travels compressed when the server
// offers gzip. A transfer that is cut keeps what arrived (db.sqlite.partial, with its
// validators) and the next one asks only for the rest; a server that cannot, or whose
// file changed meanwhile, sends the whole file again.
class CatalogueDownload
{
    Q_DECLARE_TR_FUNCTIONS(CatalogueDownload)

public:
    enum class Outcome {
        Failed,      // reason() says why; db.sqlite untouched
        Downloaded,  // a whole, checked file waits for replaceTarget()
        NotModified, // the server confirmed the working file; nothing to replace
    };

    CatalogueDownload(const QUrl &url, const QString &dir);
    ~CatalogueDownload();

    void setStallTimeout(int ms) { m_fetch.setStallTimeout(ms); }
    // received and total count the whole file as it travels (compressed when it is),
    // including the part an earlier, cut transfer brought.
    void setProgressHandler(BlockingFetch::Progress progress) { m_progress = std::move(progress); }
    // Whether the request carries the working file's validators (on by default). Off for
    // a working file known to be broken: the server must not answer "not modified" then.
    void setConditional(bool conditional) { m_conditional = conditional; }
    // Ends a running fetch(); fetch() then fails.
    void cancel() { m_fetch.cancel(); }

    // Asks the server. True when a new file is ready (Downloaded) or the working one is
    // current (NotModified); false with reason() and errorString() set on any failure.
    bool fetch();
    // Replaces db.sqlite with the fetched file and notes its validators; does nothing and
    // succeeds after NotModified. False with reason() and errorString() set when it cannot.
    bool replaceTarget();

    Outcome outcome() const { return m_outcome; }
    bool notModified() const { return m_outcome == Outcome::NotModified; }
    // Bytes an earlier, cut transfer had brought that this one continued from; 0 when the
    // whole file came now.
    qint64 resumedFrom() const { return m_resumedFrom; }
    // Bytes of the answer as they travelled (header fields about, body exactly), for the
    // benchmark.
    qint64 transferredBytes() const { return m_transferred; }

    QString targetPath() const { return m_targetPath; }
    // What went wrong, as the toolkit or the driver says it: for the debug line.
    QString errorString() const { return m_error; }
    // What went wrong, in Russian words for the customer.
    QString reason() const { return m_reason; }

    static QString fileName() { return QStringLiteral("db.sqlite"); }

private:
    bool fail(const QString &error, const QString &reason);
    bool finishBody(QFile &partial, const QByteArray &encoding);

    QUrl m_url;
    QString m_targetPath;
    QString m_error;
    QString m_reason;
    BlockingFetch m_fetch;
    BlockingFetch::Progress m_progress;
    bool m_conditional = true;
    Outcome m_outcome = Outcome::Failed;
    qint64 m_resumedFrom = 0;
    qint64 m_transferred = 0;
    QString m_readyPath; // the whole, checked file until it replaces db.sqlite
    CatalogueValidators m_readyValidators;
};

// Whether the catalogue at path needs asking the server again: its file is older than
// today and the server has not confirmed it today either.
bool isCatalogueStale(const QString &path, const QDate &today);

// Checks that the file at path opens as SQLite, holds a table items and passes
// SQLite's quick integrity check. False with a Russian reason in error (and the
// driver's text in technical) otherwise.
bool isCatalogueFile(const QString &path, QString *error = nullptr, QString *technical = nullptr);

// A Russian reason for a file in the program's directory that refused bytes: a full
// disk or any other refusal.
QString fileWriteReason(const QFileDevice &file);

// True when the open connection's file is SQLite and holds a table items.
bool hasItemsTable(const QSqlDatabase &db);

// True when the catalogue last modified at lastModified (local time) is older
// than today; a missing file (invalid time) counts as older.
bool isCatalogueStale(const QDateTime &lastModified, const QDate &today);
