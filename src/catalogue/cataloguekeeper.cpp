#include "catalogue/cataloguekeeper.h"

#include "base/logcategories.h"
#include "catalogue/productindexregistry.h"
#include "data/appdatabases.h"
#include "data/appdir.h"
#include "data/catalogueclean.h"
#include "data/cataloguedownload.h"
#include "data/cataloguevalidators.h"
#include "data/mappedreads.h"
#include "profile/suppliersettings.h"

#include <QFileInfo>

#include <algorithm>

namespace catalogue
{

CatalogueKeeper::CatalogueKeeper(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<catalogue::DownloadResult>();
}

CatalogueKeeper::~CatalogueKeeper()
{
    cancelDownload();
    m_db.close();
}

QString CatalogueKeeper::path() const
{
    return zakaz::appFilePath(CatalogueDownload::fileName());
}

StartReport CatalogueKeeper::start()
{
    StartReport report;
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), AppDatabases::catalogueConnection());
    const QString file = path();
    m_db.setDatabaseName(file);

    // A missing file is fetched; the size is read again after every download, so a download
    // that worked is never reported as failed. A download the customer cancelled is not repeated.
    const QUrl firstServer = SupplierSettings::load().catalogueUrl;
    bool cancelled = false;
    const auto fetchFirst = [&] {
        const DownloadResult result = fetch(firstServer, zakaz::appDir());
        cancelled = result.outcome == DownloadResult::Cancelled;
        if (!result.ok())
            report.failures.append(result);
    };
    if (!QFileInfo(file).isFile())
        fetchFirst();
    qint64 size = QFileInfo(file).size();
    if (size == 0 && !cancelled) {
        fetchFirst();
        size = QFileInfo(file).size();
    }

    if (!m_db.isOpen())
        open();
    if (!QFileInfo(file).isFile()) {
        qCDebug(lcCatalogue) << "[!] Database File does not exist";
    } else if (size == 0) {
        // Every download failed and the driver made an empty file: nothing to clean or list.
        qCDebug(lcCatalogue) << "[+] Connected to Database File";
    } else {
        useCatalogue(&report);
    }
    m_startupDone = true;
    return report;
}

// The part of the start-up that needs a catalogue: check it (a file that is no catalogue
// is fetched again, a busy one is left alone), refresh it when stale, clean and publish it.
// Runs again after a download that repaired a catalogue the start-up could not use.
void CatalogueKeeper::useCatalogue(StartReport *report)
{
    CatalogueCheck check = checkCatalogue(m_db);
    if (check.status == CatalogueCheck::Unusable) {
        qCDebug(lcCatalogue) << "catalogue cannot be used:" << check.technical;
        m_db.close();
        CatalogueValidators::forget(m_db.databaseName()); // the server must send the whole file, not "not modified"
        const DownloadResult result = fetch(SupplierSettings::load().catalogueUrl, zakaz::appDir());
        if (!result.replaced()) {
            report->failures.append(result);
            report->outcome = StartReport::Unusable;
            report->technical = check.technical;
            return;
        }
        check = checkCatalogue(m_db);
        if (check.status == CatalogueCheck::Unusable) {
            qCDebug(lcCatalogue) << "downloaded catalogue cannot be used:" << check.technical;
            report->outcome = StartReport::Unusable;
            report->technical = check.technical;
            return;
        }
    }
    qCDebug(lcCatalogue) << "[+] Connected to Database File";
    m_integrityDue = check.integrityDue;

    const QString file = m_db.databaseName();
    if (check.status == CatalogueCheck::Busy) {
        qCDebug(lcCatalogue) << "catalogue busy:" << check.technical;
        report->outcome = StartReport::Busy;
        report->technical = check.technical;
        m_date = QFileInfo(file).lastModified();
    } else {
        const std::optional<DownloadResult> refresh = refreshIfStale(file);
        if (refresh && !refresh->ok())
            report->failures.append(*refresh);
        // The title uses the file's own date, taken before the clean-up writes it.
        m_date = QFileInfo(file).lastModified();
        cleanUp();
        report->outcome = StartReport::Ready;
    }
    m_ready = true;
    publish();
}

std::optional<DownloadResult> CatalogueKeeper::refreshIfStale(const QString &file)
{
    const QDateTime modified = QFileInfo(file).lastModified();
    qCDebug(lcCatalogue) << "Catalogue date:" << modified.date() << "today:" << QDate::currentDate();
    if (!isCatalogueStale(file, QDate::currentDate()))
        return std::nullopt;
    return fetch(SupplierSettings::load().mirrorUrl, zakaz::appDir());
}

DownloadResult CatalogueKeeper::update()
{
    // Read at each download, so that a changed supplier address counts without a restart.
    return download(SupplierSettings::load().catalogueUrl, zakaz::appDir());
}

DownloadResult CatalogueKeeper::repair()
{
    CatalogueValidators::forget(path());
    return update();
}

DownloadResult CatalogueKeeper::download(const QUrl &url, const QString &dir)
{
    DownloadResult result = fetch(url, dir);
    // After a start-up without a usable catalogue, a repaired one gets the rest of the start-up.
    if (result.replaced() && m_startupDone && !m_ready) {
        StartReport report;
        useCatalogue(&report);
        if (m_ready)
            emit catalogueChanged();
    }
    return result;
}

DownloadResult CatalogueKeeper::fetch(const QUrl &url, const QString &dir)
{
    DownloadResult result;
    result.url = url;
    if (!hasSupplierAddress(url)) {
        // A build without a supplier: there is nobody to ask.
        result.reason = tr("адрес каталога поставщика не задан");
        result.technical = QStringLiteral("no catalogue address in config.ini [Supplier]: ") + url.toString();
        qCDebug(lcCatalogue) << "catalogue download failed:" << result.technical;
        emit downloadFinished(result);
        return result;
    }
    CatalogueDownload download(url, dir.isEmpty() ? zakaz::appDir() : dir);
    download.setProgressHandler([this](qint64 received, qint64 total) { emit downloadProgress(received, total); });
    m_download = &download;
    m_cancelled = false;
    emit downloadStarted(url);
    const bool fetched = download.fetch();
    m_download = nullptr;
    if (!fetched) {
        result.outcome = m_cancelled ? DownloadResult::Cancelled : DownloadResult::Failed;
        result.reason = download.reason();
        result.technical = download.errorString();
        qCDebug(lcCatalogue) << "catalogue download failed:" << result.technical;
        emit downloadFinished(result);
        return result;
    }
    qCDebug(lcCatalogue) << "Успешно";
    if (download.notModified()) {
        // The server confirmed the file we have: it counts as today's, nothing is replaced.
        qCDebug(lcCatalogue) << "catalogue not modified on the server";
        result.outcome = DownloadResult::Current;
        emit downloadFinished(result);
        return result;
    }

    // Closed around the replacement, so that no connection keeps reading the old file.
    const bool wasOpen = m_db.isOpen();
    m_db.close();
    const bool replaced = download.replaceTarget();
    if (replaced) {
        ProductIndexRegistry::instance().invalidate(download.targetPath());
        rememberVerifiedCatalogue(download.targetPath()); // the download ran the integrity check
        m_integrityDue = false;
    }
    if (wasOpen || replaced) {
        if (open() && m_ready) {
            if (replaced) {
                m_date = QFileInfo(m_db.databaseName()).lastModified();
                cleanUp();
            }
            publish();
        }
    }
    if (!replaced) {
        result.outcome = DownloadResult::NotReplaced;
        result.reason = download.reason();
        result.technical = download.errorString();
        qCDebug(lcCatalogue) << "catalogue replacement failed:" << result.technical;
        emit downloadFinished(result);
        return result;
    }
    result.outcome = DownloadResult::Replaced;
    emit downloadFinished(result);
    if (m_ready)
        emit catalogueChanged();
    return result;
}

void CatalogueKeeper::cancelDownload()
{
    if (!m_download)
        return;
    m_cancelled = true;
    m_download->cancel();
}

CatalogueCheck CatalogueKeeper::checkIntegrity()
{
    CatalogueCheck check;
    check.status = CatalogueCheck::Usable;
    if (!m_integrityDue || !m_db.isOpen())
        return check;
    m_integrityDue = false;
    check = checkCatalogueIntegrity(m_db);
    if (check.status != CatalogueCheck::Usable)
        qCDebug(lcCatalogue) << "catalogue integrity check:" << check.technical;
    return check;
}

void CatalogueKeeper::cleanUp()
{
    const QString file = m_db.databaseName();
    if (isCleanedCatalogue(file))
        return;
    QString error;
    if (deleteEmptyFolders(m_db, &error) < 0) {
        qCDebug(lcCatalogue) << "empty folder clean-up failed:" << error;
        return;
    }
    rememberCleanedCatalogue(file);
    // Our own clean-up keeps a verified file sound: no need to check it again next time.
    if (!m_integrityDue)
        rememberVerifiedCatalogue(file);
}

bool CatalogueKeeper::open()
{
    if (!m_db.open())
        return false;
    mapForReading(m_db);
    return true;
}

void CatalogueKeeper::publish()
{
    AppDatabases::instance().setCatalogueDb(m_db);
    // The picker's product index is read in the background; no window waits for it.
    ProductIndexRegistry::instance().prepare(m_db.databaseName());
}

bool CatalogueKeeper::hasSupplierAddress(const QUrl &url)
{
    const QString host = url.host();
    return url.isValid() && !host.isEmpty() && host != QLatin1String("invalid") &&
           !host.endsWith(QLatin1String(".invalid"));
}

QString CatalogueKeeper::progressText(qint64 received, qint64 total, const QLocale &locale)
{
    // A catalogue under a megabyte is counted in kilobytes, so that its progress shows.
    const bool small = std::max(received, total) < 1024 * 1024;
    const auto amount = [&locale, small](qint64 bytes) {
        return small ? locale.toString((bytes + 1023) / 1024) : locale.toString(double(bytes) / (1024 * 1024), 'f', 1);
    };
    if (total > 0)
        return small ? tr("Загрузка каталога: %1 из %2 КБ").arg(amount(received), amount(total))
                     : tr("Загрузка каталога: %1 из %2 МБ").arg(amount(received), amount(total));
    return small ? tr("Загрузка каталога: %1 КБ").arg(amount(received))
                 : tr("Загрузка каталога: %1 МБ").arg(amount(received));
}

} // namespace catalogue
