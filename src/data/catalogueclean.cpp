/*
 * Removes catalogue folders that have no product below them. It reads the ids of folders that
 * directly hold products, then reads every folder row. folderIdsToKeep walks up the parent links
 * from the product holders, and every folder row whose id was not reached is deleted by rowid
 * inside one transaction. Nothing is written when every folder is kept.
 */
#include "data/catalogueclean.h"

#include "data/databaseerror.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>

namespace
{

struct Folder {
    // The rowid names the exact row to delete, even when several folder rows share one id.
    qint64 rowid;
    QString id;
    QString parentid;
};

bool fail(const QSqlQuery &query, QString *error)
{
    if (error)
        *error = dberror::technical(query.lastError());
    return false;
}

// Ids of the folders that directly hold at least one product.
bool readProductParents(QSqlDatabase &db, QSet<QString> *parents, QString *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // DISTINCT keeps the set small: one entry per parent, however many products sit in it.
    if (!query.exec(QStringLiteral("SELECT DISTINCT parentid FROM items WHERE isfolder = 0")))
        return fail(query, error);
    while (query.next())
        parents->insert(query.value(0).toString());
    return true;
}

bool readFolders(QSqlDatabase &db, QVector<Folder> *folders, QString *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT rowid, id, parentid FROM items WHERE isfolder = 1")))
        return fail(query, error);
    while (query.next())
        folders->append(Folder{query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString()});
    return true;
}

// Marks every folder id that has a product somewhere below it: walk up from each
// folder that holds products. An id seen before ends the walk, which also stops cycles.
QSet<QString> folderIdsToKeep(const QVector<Folder> &folders, const QSet<QString> &productParents)
{
    // For each folder id, the parents of every row that carries it.
    QHash<QString, QVector<QString>> parentsOf; // duplicate ids may have several parents
    for (const Folder &folder : folders)
        parentsOf[folder.id].append(folder.parentid);

    QSet<QString> keep;
    // Example: folder B with parent A, and A with parent "". A product in B starts the walk at B.
    // B is kept and A pushed; A is kept and "" pushed; "" is no folder id and is skipped. Result:
    // {A, B}.
    QVector<QString> pending(productParents.cbegin(), productParents.cend());
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        // An id that is not a folder, such as the root's parent, ends that branch.
        if (keep.contains(id) || !parentsOf.contains(id))
            continue;
        keep.insert(id);
        for (const QString &parent : parentsOf.value(id))
            pending.append(parent);
    }
    return keep;
}

} // namespace

int deleteEmptyFolders(QSqlDatabase &db, QString *error)
{
    QSet<QString> productParents;
    QVector<Folder> folders;
    // Either read failing leaves its driver text in error and deletes nothing.
    if (!readProductParents(db, &productParents, error) || !readFolders(db, &folders, error))
        return -1;

    const QSet<QString> keep = folderIdsToKeep(folders, productParents);
    QVector<qint64> doomed;
    // Keeping is decided by id, so every row that shares a kept id stays.
    for (const Folder &folder : folders) {
        if (!keep.contains(folder.id))
            doomed.append(folder.rowid);
    }
    // Nothing to delete returns 0 without opening a transaction.
    if (doomed.isEmpty())
        return 0;

    if (!db.transaction()) {
        if (error)
            *error = dberror::technical(db.lastError());
        return -1;
    }
    QSqlQuery remove(db);
    // One prepared statement serves every row.
    remove.prepare(QStringLiteral("DELETE FROM items WHERE rowid = ?"));
    for (qint64 rowid : doomed) {
        remove.addBindValue(rowid);
        if (!remove.exec()) {
            fail(remove, error);
            // Any failed delete rolls back the whole transaction, so no folder is deleted at all.
            db.rollback();
            return -1;
        }
    }
    if (!db.commit()) {
        if (error)
            *error = dberror::technical(db.lastError());
        // The rollback after a failed commit leaves the connection out of the open transaction.
        db.rollback();
        return -1;
    }
    // Counts rows, so two rows sharing a deleted id count as two.
    return doomed.size();
}
