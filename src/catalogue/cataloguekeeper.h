#pragma once

#include "data/cataloguecheck.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QUrl>
#include <QVector>

#include <optional>

class CatalogueDownload;

namespace catalogue
{

// How one catalogue download ended, in the customer's words and in the toolkit's.
struct DownloadResult {
    enum Outcome {
        Replaced,   // the new file is db.sqlite now
        Current,    // the server confirmed the file in use: nothing replaced
        Failed,     // nothing usable arrived: the old file stays
        Cancelled,  // the customer stopped it: the old file stays
        NotReplaced // a good file arrived but could not take the old one's place
    };
    Outcome outcome = Failed;
    QUrl url;
    QString reason;    // Russian, for the customer; empty when replaced
    QString technical; // the toolkit's or the driver's text, for the debug line
    bool replaced() const { return outcome == Replaced; }
    bool ok() const { return outcome == Replaced || outcome == Current; }
};

// What the start-up made of the catalogue.
struct StartReport {
    enum Outcome {
        Ready,       // checked, cleaned where needed, published, its index on the way
        Busy,        // another program holds the file: published as it is, unchecked and unchanged
        NoCatalogue, // no file with content after the downloads: nothing published
        Unusable     // a file that is no catalogue, and no download replaced it: nothing published
    };
    Outcome outcome = NoCatalogue;
    QVector<DownloadResult> failures; // the downloads that failed, in order
    QString technical;                // why the file is busy or unusable, for the debug line
};

// The life of the catalogue file db.sqlite in the application directory: it owns
// the connection "db" and runs every step between the file on disk and the windows
// that read it: opening, the schema and integrity checks, the refresh of a stale
// file, the empty-folder clean-up and its note, publishing to AppDatabases, the
// picker's index, and the downloads (with progress and cancel) that replace the file.
// Shows nothing: the window builds its boxes from the results. Lives in the GUI thread.
class CatalogueKeeper : public QObject
{
    Q_OBJECT
public:
    explicit CatalogueKeeper(QObject *parent = nullptr);
    ~CatalogueKeeper() override;

    // The start-up: registers the connection "db" on the application directory's
    // db.sqlite, downloads a missing or empty file from the first server (the
    // address read now), opens and checks the file (one that is no catalogue is
    // fetched again, a busy one is left alone), refreshes it from the second server
    // when older than today, cleans it, publishes it and starts its index.
    StartReport start();

    // Downloads url over db.sqlite in dir (the application directory when empty). On
    // success the catalogue is reopened on the new file, cleaned and published, its
    // index rebuilt; after a start-up that had no usable catalogue, the new one gets
    // the rest of the start-up. Otherwise the old file and connection stay as they were.
    DownloadResult download(const QUrl &url, const QString &dir = QString());
    // download() from the first catalogue server of config.ini [Supplier], read now.
    DownloadResult update();
    // update() for a catalogue found damaged: the whole file, whatever the server's validators say.
    DownloadResult repair();
    // When the file is older than today: a download from the second server
    // (read now). Nothing when the file is of today.
    std::optional<DownloadResult> refreshIfStale(const QString &file);
    // Ends a running download; it reports Cancelled and the old file stays.
    void cancelDownload();
    bool isDownloading() const { return m_download != nullptr; }

    // The deferred integrity check of a file not verified before (integrityDue()).
    // Usable when nothing was due; Busy or Unusable with the reason otherwise.
    CatalogueCheck checkIntegrity();
    bool integrityDue() const { return m_integrityDue; }

    // A usable catalogue was checked and published.
    bool isReady() const { return m_ready; }
    // The catalogue's date for the title, taken before the clean-up wrote the file.
    QDateTime catalogueDate() const { return m_date; }
    QSqlDatabase database() const { return m_db; }
    QString path() const;

    // Whether url names a supplier: a build made without one carries a placeholder on a
    // reserved name (*.invalid) that can never be reached.
    static bool hasSupplierAddress(const QUrl &url);
    // "Загрузка каталога: 12,3 из 45,6 МБ" (the total left out while unknown; a file under a
    // megabyte in КБ), in locale's numbers.
    static QString progressText(qint64 received, qint64 total, const QLocale &locale = QLocale());

signals:
    void downloadStarted(const QUrl &url);
    void downloadProgress(qint64 received, qint64 total);
    void downloadFinished(const catalogue::DownloadResult &result);
    // The file in use was replaced by a download, or became usable after a start-up without one.
    void catalogueChanged();

private:
    DownloadResult fetch(const QUrl &url, const QString &dir);
    void useCatalogue(StartReport *report);
    void cleanUp();
    bool open();
    void publish();

    QSqlDatabase m_db;
    CatalogueDownload *m_download = nullptr; // the running download, owned by fetch()
    QDateTime m_date;
    bool m_cancelled = false; // the running download was cancelled
    bool m_startupDone = false;
    bool m_ready = false;
    bool m_integrityDue = false;
};

} // namespace catalogue

Q_DECLARE_METATYPE(catalogue::DownloadResult)
