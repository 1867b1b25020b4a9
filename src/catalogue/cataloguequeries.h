#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVector>

// The catalogue picker's reads of table items. Every value is bound, so a quote
// in a folder id or a search text is an ordinary character, while % and _ in a
// search word keep their LIKE meaning.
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
    QString errorText; // why the statement failed, in Russian for the customer
    QString technical; // the driver's text and code, for the debug line
    QString statement; // the statement as sent
};

// The folders below rootId ("0" for the whole catalogue), read with one statement
// and arranged in memory: sub-folders in the order the table returns them, as
// deep as the data goes (no recursion per level). A folder whose id is already on
// the path from the root is listed but not entered again, so duplicate ids that
// form a cycle end there. On failure: ok false, an empty list and the reason.
FolderTree loadFolderTree(const QSqlDatabase &db, const QString &rootId = QStringLiteral("0"));

// A folder row of the tree statement, each column as the driver's value gives it as text.
struct FolderRow {
    QString id;
    QString parent;
    QString name;
};

// The tree loadFolderTree makes of the folder rows it reads, rows in table order.
FolderTree arrangeFolderTree(const QVector<FolderRow> &rows, const QString &rootId = QStringLiteral("0"));

// The statements of the product table. Each returns the executed query (active on
// success; on failure inactive, with lastError() set), ready for a QSqlQueryModel.
// Columns: 0 id, 1 parentid, 2 descr, 3 price, 4 avail.
QSqlQuery topLevelProducts(const QSqlDatabase &db);
QSqlQuery folderProducts(const QSqlDatabase &db, const QString &folderId);
// The products of every folder that a search text finds (see searchWords and
// searchCode): first the product whose code is the text, then those whose searchd
// holds every word of it, by name. An empty text lists every product with a searchd.
QSqlQuery searchProducts(const QSqlDatabase &db, const QString &text);

// The words of a search text as every road of the search compares them: in lower
// case, split at white space, Cyrillic letters that look like Latin ones replaced
// by their Latin twins (see foldLookAlikes). A product is found when its searchd,
// folded the same way, contains each word in any order; % and _ inside a word keep
// their LIKE meaning. Whatever the whole text as one LIKE pattern finds, the words find.
QStringList searchWords(const QString &text);
// text with the Cyrillic look-alikes а в е к м н о р с т у х replaced by the Latin
// a b e k m h o p c t y x. Only lower-case letters: the words are in lower case, and
// LIKE folds ASCII letters only, so a Cyrillic capital in searchd stays as it is.
QString foldLookAlikes(const QString &text);
// The product code a search text may be: the text without surrounding blanks,
// compared with the id as text. Empty for a blank text, which is no code.
QString searchCode(const QString &text);
// The search statement for a number of words, with :code, :code2 and :w0 ... bound
// by searchProducts (each word as wordGlob gives it).
QString searchStatement(int words);
// One word of searchWords as the GLOB pattern the statement matches searchd with: what
// LIKE '%word%' finds on searchd folded as the search folds it, without folding it.
QString wordGlob(const QString &word);

extern const char *const folderStatement;
extern const char *const topLevelStatement;
extern const char *const folderProductsStatement;

} // namespace catalogue
