#include "data/cataloguecheck.h"

#include "data/appdir.h"
#include "data/databaseerror.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace
{

const char *const verifiedKey = "Catalogue/verified";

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

QString rememberedFingerprint()
{
    return QSettings(configFilePath(), QSettings::IniFormat).value(QLatin1String(verifiedKey)).toString();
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
    const QString fingerprint = catalogueFingerprint(path);
    if (fingerprint.isEmpty() || fingerprint == rememberedFingerprint())
        return;
    QSettings settings(configFilePath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(verifiedKey), fingerprint);
}

void forgetVerifiedCatalogue()
{
    QSettings settings(configFilePath(), QSettings::IniFormat);
    settings.remove(QLatin1String(verifiedKey));
}

CatalogueCheck checkCatalogue(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return failed(db.lastError());

    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'items'")) ||
        !query.next())
        return failed(query.lastError());
    if (query.value(0).toInt() == 0) {
        CatalogueCheck check;
        check.reason = tr("в файле нет таблицы товаров");
        check.technical = QStringLiteral("no table items");
        return check;
    }

    CatalogueCheck check;
    const QString path = db.databaseName();
    const QString fingerprint = catalogueFingerprint(path);
    if (fingerprint.isEmpty() || fingerprint != rememberedFingerprint()) {
        check.integrity = true;
        if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
            CatalogueCheck broken = failed(query.lastError());
            broken.integrity = true;
            return broken;
        }
        const QString verdict = query.value(0).toString();
        if (verdict != QLatin1String("ok")) {
            check.reason = dberror::reason(dberror::Kind::Damaged);
            check.technical = QStringLiteral("quick_check: ") + verdict;
            return check;
        }
        query.finish();
        rememberVerifiedCatalogue(path);
    }
    check.status = CatalogueCheck::Usable;
    return check;
}
