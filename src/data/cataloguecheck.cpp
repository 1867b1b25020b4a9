#include "data/cataloguecheck.h"

#include "data/databaseerror.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace
{

QString tr(const char *text)
{
    return QCoreApplication::translate("CatalogueCheck", text);
}

CatalogueCheck failed(const QSqlError &error)
{
    CatalogueCheck check;
    const dberror::Kind kind = dberror::classify(error);
    check.status = kind == dberror::Kind::Busy ? CatalogueCheck::Busy : CatalogueCheck::Unusable;
    check.reason = dberror::reason(kind);
    check.technical = dberror::technical(error);
    return check;
}

// The notes sit beside the catalogue, so the customer's config.ini is never written at start-up.
QString verifiedNotePath(const QString &cataloguePath)
{
    return cataloguePath + QStringLiteral(".verified");
}

QString cleanedNotePath(const QString &cataloguePath)
{
    return cataloguePath + QStringLiteral(".cleaned");
}

QString rememberedFingerprint(const QString &notePath)
{
    QFile note(notePath);
    if (!note.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(note.read(64)).trimmed();
}

// A note that cannot be written only means the next start does the work again.
void noteFingerprint(const QString &cataloguePath, const QString &notePath)
{
    const QString fingerprint = catalogueFingerprint(cataloguePath);
    if (fingerprint.isEmpty() || fingerprint == rememberedFingerprint(notePath))
        return;
    QSaveFile note(notePath);
    if (note.open(QIODevice::WriteOnly)) {
        note.write(fingerprint.toLatin1() + '\n');
        note.commit();
    }
}

bool isNoted(const QString &cataloguePath, const QString &notePath)
{
    const QString fingerprint = catalogueFingerprint(cataloguePath);
    return !fingerprint.isEmpty() && fingerprint == rememberedFingerprint(notePath);
}

} // namespace

QString catalogueFingerprint(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QString();
    return QString::number(info.size()) + QLatin1Char('/') + QString::number(info.lastModified().toMSecsSinceEpoch());
}

void rememberVerifiedCatalogue(const QString &path)
{
    noteFingerprint(path, verifiedNotePath(path));
}

void forgetVerifiedCatalogue(const QString &path)
{
    QFile::remove(verifiedNotePath(path));
}

bool isCleanedCatalogue(const QString &path)
{
    return isNoted(path, cleanedNotePath(path));
}

void rememberCleanedCatalogue(const QString &path)
{
    noteFingerprint(path, cleanedNotePath(path));
}

CatalogueCheck checkCatalogue(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return failed(db.lastError());

    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'items'")) ||
        !query.next())
        return failed(query.lastError());
    CatalogueCheck check;
    if (query.value(0).toInt() == 0) {
        check.reason = tr("в файле нет таблицы товаров");
        check.technical = QStringLiteral("no table items");
        return check;
    }
    check.status = CatalogueCheck::Usable;
    const QString path = db.databaseName();
    check.integrityDue = !isNoted(path, verifiedNotePath(path));
    return check;
}

CatalogueCheck checkCatalogueIntegrity(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return failed(db.lastError());
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next())
        return failed(query.lastError());
    const QString verdict = query.value(0).toString();
    CatalogueCheck check;
    if (verdict != QLatin1String("ok")) {
        check.reason = dberror::reason(dberror::Kind::Damaged);
        check.technical = QStringLiteral("quick_check: ") + verdict;
        return check;
    }
    query.finish();
    rememberVerifiedCatalogue(db.databaseName());
    check.status = CatalogueCheck::Usable;
    return check;
}
