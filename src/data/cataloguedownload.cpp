#include "data/cataloguedownload.h"

#include "data/databaseerror.h"
#include "data/mappedreads.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUuid>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("CatalogueDownload", text);
}

// Runs the checks on a private read-only connection that is gone when this returns.
bool checkCatalogue(const QString &connectionName, const QString &path, QString *error, QString *technical)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        *error = tr("полученный файл не открывается как база данных");
        *technical = dberror::technical(db.lastError());
        return false;
    }
    mapForReading(db);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"))) {
        *error = tr("полученный файл не является базой данных каталога");
        *technical = dberror::technical(query.lastError());
        return false;
    }
    if (!hasItemsTable(db)) {
        *error = tr("в полученной базе данных нет таблицы товаров");
        *technical = QStringLiteral("no table items");
        return false;
    }
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next() ||
        query.value(0).toString() != QLatin1String("ok")) {
        *error = tr("полученная база данных повреждена");
        *technical = QStringLiteral("quick_check: ") +
                     (query.isActive() ? query.value(0).toString() : dberror::technical(query.lastError()));
        return false;
    }
    return true;
}

} // namespace

bool hasItemsTable(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'items'")) &&
           query.next() && query.value(0).toInt() > 0;
}

bool isCatalogueFile(const QString &path, QString *error, QString *technical)
{
    QString reason;
    QString driverText;
    const QString connectionName = QStringLiteral("catalogue-check-") + QUuid::createUuid().toString();
    const bool ok = checkCatalogue(connectionName, path, &reason, &driverText);
    QSqlDatabase::removeDatabase(connectionName);
    if (error)
        *error = reason;
    if (technical)
        *technical = driverText;
    return ok;
}

QString transferFailureReason(const BlockingFetch::Result &result, const QIODevice *sink)
{
    if (result.cancelled)
        return tr("загрузка отменена");
    if (result.stalled)
        return tr("сервер перестал передавать данные");
    if (result.writeFailed) {
        const auto *file = qobject_cast<const QFileDevice *>(sink);
        if (file && file->error() == QFileDevice::ResourceError)
            return tr("на диске нет свободного места");
        return tr("не удалось записать файл в каталог программы");
    }
    if (result.httpStatus >= 400)
        return tr("сервер ответил ошибкой %1").arg(result.httpStatus);
    switch (result.networkError) {
    case QNetworkReply::NoError:
        return tr("передача оборвалась, файл получен не полностью");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return tr("адрес сервера в настройках неверен");
    case QNetworkReply::HostNotFoundError:
        return tr("сервер не найден, нет подключения к интернету");
    case QNetworkReply::RemoteHostClosedError:
        if (result.bytes > 0)
            return tr("передача оборвалась, файл получен не полностью");
        return tr("нет связи с сервером");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return tr("нет связи с сервером");
    case QNetworkReply::SslHandshakeFailedError:
        return tr("не удалось установить защищённое соединение с сервером");
    default:
        break;
    }
    return tr("ошибка сервера");
}

bool isCatalogueStale(const QDateTime &lastModified, const QDate &today)
{
    return !lastModified.isValid() || lastModified.toLocalTime().date() < today;
}

CatalogueDownload::CatalogueDownload(const QUrl &url, const QString &dir)
    : m_url(url), m_targetPath(dir + QLatin1Char('/') + fileName())
{
}

CatalogueDownload::~CatalogueDownload() = default;

bool CatalogueDownload::fetch()
{
    m_error.clear();
    m_reason.clear();
    m_temporary = std::make_unique<QTemporaryFile>(m_targetPath + QStringLiteral(".XXXXXX.part"));
    if (!m_temporary->open()) {
        m_error = tr("Не удалось создать временный файл в каталоге программы: %1").arg(m_temporary->errorString());
        m_reason = m_temporary->error() == QFileDevice::ResourceError
                       ? tr("на диске нет свободного места")
                       : tr("не удалось создать временный файл в каталоге программы");
        m_temporary.reset();
        return false;
    }

    const BlockingFetch::Result result = m_fetch.run(m_url, m_temporary.get());
    if (!result.ok) {
        m_error = result.errorString;
        m_reason = transferFailureReason(result, m_temporary.get());
        m_temporary.reset();
        return false;
    }
    if (!m_temporary->flush()) {
        m_error = tr("Не удалось записать файл: %1").arg(m_temporary->errorString());
        m_reason = m_temporary->error() == QFileDevice::ResourceError
                       ? tr("на диске нет свободного места")
                       : tr("не удалось записать файл в каталог программы");
        m_temporary.reset();
        return false;
    }
    m_temporary->close();

    if (!isCatalogueFile(m_temporary->fileName(), &m_reason, &m_error)) {
        m_temporary.reset();
        return false;
    }
    return true;
}

bool CatalogueDownload::replaceTarget()
{
    if (!m_temporary) {
        m_error = tr("Нет загруженного файла.");
        m_reason = tr("файл не загружен");
        return false;
    }
    const QByteArray from = QFile::encodeName(m_temporary->fileName());
    const QByteArray to = QFile::encodeName(m_targetPath);
    // rename() replaces the target atomically: a reader sees the old file or the new one, never a mix.
    if (std::rename(from.constData(), to.constData()) != 0) {
        m_error = tr("Не удалось заменить файл базы данных %1: %2")
                      .arg(m_targetPath, QString::fromLocal8Bit(std::strerror(errno)));
        m_reason = tr("файл базы данных занят другой программой или защищён от записи");
        m_temporary.reset();
        return false;
    }
    m_temporary->setAutoRemove(false);
    m_temporary.reset();
    QFile::setPermissions(m_targetPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}
