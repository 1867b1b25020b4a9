#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVector>

// The catalogue picker's reads of table items. Every value is bound, so a quote
// in a folder id or a search text is an ordinary character, while % and _ in a
// search text keep their LIKE meaning.
namespace catalogue
{

// One folder of the tree, in depth-first order: a folder always comes after its parent.
struct FolderEntry {
    int parent = -1; // index of the parent folder in FolderTree::folders, -1 under the root
    QString id;
    QString name;
};

struct FolderTree {
    QVector<FolderEntry> folders;
    bool ok = true;
    QString errorText; // the driver's message when the statement failed
    QString statement; // the statement as sent
};

// The folders below rootId ("0" for the whole catalogue), read with one statement
// and arranged in memory: sub-folders in the order the table returns them, as
// deep as the data goes (no recursion per level). A folder whose id is already on
// the path from the root is listed but not entered again, so duplicate ids that
// form a cycle end there. On failure: ok false, an empty list and the error text.
FolderTree loadFolderTree(const QSqlDatabase &db, const QString &rootId = QStringLiteral("0"));

// The statements of the product table. Each returns the executed query (active on
// success; on failure inactive, with lastError() set), ready for a QSqlQueryModel.
// Columns: 0 id, 1 parentid, 2 descr, 3 price, 4 avail.
QSqlQuery topLevelProducts(const QSqlDatabase &db);
QSqlQuery folderProducts(const QSqlDatabase &db, const QString &folderId);
// Products of every folder whose searchd contains text in lower case, by name.
QSqlQuery searchProducts(const QSqlDatabase &db, const QString &text);

// The LIKE pattern of a search: the text in lower case between two %.
QString searchPattern(const QString &text);

extern const char *const folderStatement;
extern const char *const topLevelStatement;
extern const char *const folderProductsStatement;
extern const char *const searchStatement;

} // namespace catalogue
