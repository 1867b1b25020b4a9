#include "data/cataloguedownload.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QTemporaryFile>
#include <QUuid>

#include <cstdio>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("CatalogueDownload", text);
}

// Runs the checks on a private read-only connection that is gone when this returns.
bool checkCatalogue(const QString &connectionName, const QString &path, QString *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        *error = tr("Файл не открывается как база данных: %1").arg(db.lastError().text());
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"))) {
        *error = tr("Полученный файл не является базой данных: %1").arg(query.lastError().text());
        return false;
    }
    if (!hasItemsTable(db)) {
        *error = tr("В полученной базе данных нет таблицы товаров (items).");
        return false;
    }
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()
        || query.value(0).toString() != QLatin1String("ok")) {
        *error = tr("Полученная база данных повреждена.");
        return false;
    }
    return true;
}

} // namespace

bool hasItemsTable(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'items'"))
        && query.next() && query.value(0).toInt() > 0;
}

bool isCatalogueFile(const QString &path, QString *error)
{
    QString reason;
    const QString connectionName = QStringLiteral("catalogue-check-") + QUuid::createUuid().toString();
    const bool ok = checkCatalogue(connectionName, path, &reason);
    QSqlDatabase::removeDatabase(connectionName);
    if (error)
        *error = reason;
    return ok;
}

bool isCatalogueStale(const QDateTime &lastModified, const QDate &today)
{
    return !lastModified.isValid() || lastModified.toLocalTime().date() < today;
}

CatalogueDownload::CatalogueDownload(const QUrl &url, const QString &dir)
    : m_url(url)
    , m_targetPath(dir + QLatin1Char('/') + fileName())
{
}

CatalogueDownload::~CatalogueDownload() = default;

bool CatalogueDownload::fetch()
{
    m_error.clear();
    m_temporary = std::make_unique<QTemporaryFile>(m_targetPath + QStringLiteral(".XXXXXX.part"));
    if (!m_temporary->open()) {
        m_error = tr("Не удалось создать временный файл в каталоге программы: %1").arg(m_temporary->errorString());
        m_temporary.reset();
        return false;
    }

    const BlockingFetch::Result result = m_fetch.run(m_url, m_temporary.get());
    if (!result.ok) {
        m_error = result.errorString;
        m_temporary.reset();
        return false;
    }
    if (!m_temporary->flush()) {
        m_error = tr("Не удалось записать файл: %1").arg(m_temporary->errorString());
        m_temporary.reset();
        return false;
    }
    m_temporary->close();

    if (!isCatalogueFile(m_temporary->fileName(), &m_error)) {
        m_temporary.reset();
        return false;
    }
    return true;
}

bool CatalogueDownload::replaceTarget()
{
    if (!m_temporary) {
        m_error = tr("Нет загруженного файла.");
        return false;
    }
    const QByteArray from = QFile::encodeName(m_temporary->fileName());
    const QByteArray to = QFile::encodeName(m_targetPath);
    // rename() replaces the target atomically: a reader sees the old file or the new one, never a mix.
    if (std::rename(from.constData(), to.constData()) != 0) {
        m_error = tr("Не удалось заменить файл базы данных %1.").arg(m_targetPath);
        m_temporary.reset();
        return false;
    }
    m_temporary->setAutoRemove(false);
    m_temporary.reset();
    QFile::setPermissions(m_targetPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}
