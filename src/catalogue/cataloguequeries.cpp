#include "catalogue/cataloguequeries.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QVariant>

namespace catalogue
{

const char *const folderStatement = "SELECT id, parentid, descr FROM items WHERE isfolder=1";
const char *const topLevelStatement =
    "SELECT id, parentid,  descr, price, avail FROM items WHERE parentid = '' AND isfolder=0";
// parentid as text, the way the folder tree compares ids: in a column without type affinity an
// integer parent is not equal to the text of the folder's id.
const char *const folderProductsStatement = "SELECT id, parentid, descr, price, avail FROM items WHERE "
                                            "CAST(parentid AS TEXT) = :parent AND isfolder=0 ORDER BY descr ASC";
const char *const searchStatement = "SELECT id, parentid, descr, price, avail FROM items WHERE searchd LIKE :pattern"
                                    " AND isfolder=0  ORDER BY descr ASC";

namespace
{

struct Row {
    QString id;
    QString name;
};

QSqlQuery run(const QSqlDatabase &db, const char *statement, const char *placeholder = nullptr,
              const QString &value = QString())
{
    QSqlQuery query(db);
    if (!query.prepare(QString::fromLatin1(statement)))
        return query;
    if (placeholder)
        query.bindValue(QString::fromLatin1(placeholder), value);
    query.exec();
    return query;
}

} // namespace

FolderTree loadFolderTree(const QSqlDatabase &db, const QString &rootId)
{
    FolderTree tree;
    tree.statement = QString::fromLatin1(folderStatement);

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(tree.statement)) {
        tree.ok = false;
        tree.errorText = query.lastError().text();
        return tree;
    }

    // Folders grouped by parent id, each group in table order.
    QHash<QString, QVector<Row>> children;
    while (query.next()) {
        const QString parent = query.value(1).toString();
        children[parent].append(Row{query.value(0).toString(), query.value(2).toString()});
    }

    // Depth-first with an explicit stack: a chain thousands deep costs heap, not stack.
    struct Frame {
        int entry;                // index in tree.folders, -1 for the root
        const QVector<Row> *rows; // the folder's sub-folders
        int next;                 // the next of them to visit
    };
    QSet<QString> onPath{rootId};
    QVector<Frame> stack;
    const auto rootRows = children.constFind(rootId);
    if (rootRows == children.constEnd())
        return tree;
    stack.append(Frame{-1, &rootRows.value(), 0});

    while (!stack.isEmpty()) {
        Frame &frame = stack.last();
        if (frame.next >= frame.rows->size()) {
            if (frame.entry >= 0)
                onPath.remove(tree.folders.at(frame.entry).id);
            stack.removeLast();
            continue;
        }
        const Row &row = frame.rows->at(frame.next++);
        const int parentEntry = frame.entry;
        tree.folders.append(FolderEntry{parentEntry, row.id, row.name});
        const int entry = tree.folders.size() - 1;
        if (onPath.contains(row.id))
            continue; // a cycle through duplicate ids: listed, not entered
        const auto rows = children.constFind(row.id);
        if (rows == children.constEnd() || rows->isEmpty())
            continue;
        onPath.insert(row.id);
        stack.append(Frame{entry, &rows.value(), 0}); // invalidates frame: not used after this
    }
    return tree;
}

QSqlQuery topLevelProducts(const QSqlDatabase &db)
{
    return run(db, topLevelStatement);
}

QSqlQuery folderProducts(const QSqlDatabase &db, const QString &folderId)
{
    // A null string would bind NULL, which equals nothing: an empty id means the empty text.
    return run(db, folderProductsStatement, ":parent", folderId.isNull() ? QStringLiteral("") : folderId);
}

QString searchPattern(const QString &text)
{
    return QLatin1Char('%') + text.toLower() + QLatin1Char('%');
}

QSqlQuery searchProducts(const QSqlDatabase &db, const QString &text)
{
    return run(db, searchStatement, ":pattern", searchPattern(text));
}

} // namespace catalogue
