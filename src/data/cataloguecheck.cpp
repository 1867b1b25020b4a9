/*
 * Checks whether the open catalogue can be used, and keeps note files beside it to remember which
 * file passed SQLite's quick_check and which file the empty-folder clean-up last left. Each note
 * holds a CatalogueFileKey of the file as it was. The file counts as remembered while the key of
 * the file now matches that note. checkCatalogue is the cheap schema check and reports through
 * integrityDue whether checkCatalogueIntegrity still has to run. The integrity check writes the
 * verified note when the file passes.
 */
#include "data/cataloguecheck.h"

#include "data/cataloguefilekey.h"
#include "data/databaseerror.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace
{

struct Texts {
    // Gives the free functions here tr() with the CatalogueCheck translation context.
    Q_DECLARE_TR_FUNCTIONS(CatalogueCheck)
};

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

} // namespace

void rememberVerifiedCatalogue(const QString &path)
{
    CatalogueFileKey::of(path).noteIn(verifiedNotePath(path));
}

void forgetVerifiedCatalogue(const QString &path)
{
    QFile::remove(verifiedNotePath(path));
}

bool isCleanedCatalogue(const QString &path)
{
    return CatalogueFileKey::of(path).isNotedIn(cleanedNotePath(path));
}

void rememberCleanedCatalogue(const QString &path)
{
    CatalogueFileKey::of(path).noteIn(cleanedNotePath(path));
}

CatalogueCheck checkCatalogue(const QSqlDatabase &db)
{
    // A connection that did not open reports the error left by its open attempt.
    if (!db.isOpen())
        return failed(db.lastError());

    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'items'")) ||
        !query.next())
        return failed(query.lastError());
    CatalogueCheck check;
    // A file without an items table keeps the default status Unusable.
    if (query.value(0).toInt() == 0) {
        check.reason = Texts::tr("в файле нет таблицы товаров");
        check.technical = QStringLiteral("no table items");
        return check;
    }
    check.status = CatalogueCheck::Usable;
    const QString path = db.databaseName();
    // The check is due when the note is missing or holds the key of a different or changed file.
    check.integrityDue = !CatalogueFileKey::of(path).isNotedIn(verifiedNotePath(path));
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
    // quick_check returns the single row "ok" for a sound file. Otherwise each row describes a
    // problem, and only the first is kept in technical.
    if (verdict != QLatin1String("ok")) {
        check.reason = dberror::reason(dberror::Kind::Damaged);
        check.technical = QStringLiteral("quick_check: ") + verdict;
        return check;
    }
    // Ends the statement before the note is written.
    query.finish();
    rememberVerifiedCatalogue(db.databaseName());
    check.status = CatalogueCheck::Usable;
    return check;
}
