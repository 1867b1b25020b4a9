#include "catalogue/cataloguequeries.h"

#include "data/databaseerror.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QVariant>

#include <utility>

namespace catalogue
{

const char *const folderStatement = "SELECT id, parentid, descr FROM items WHERE isfolder=1";
const char *const topLevelStatement =
    "SELECT id, parentid,  descr, price, avail FROM items WHERE parentid = '' AND isfolder=0";
// parentid as text, the way the folder tree compares ids: in a column without type affinity an
// integer parent is not equal to the text of the folder's id.
const char *const folderProductsStatement = "SELECT id, parentid, descr, price, avail FROM items WHERE "
                                            "CAST(parentid AS TEXT) = :parent AND isfolder=0 ORDER BY descr ASC";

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
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const QString statement = QString::fromLatin1(folderStatement);
    if (!query.exec(statement)) {
        FolderTree tree;
        tree.statement = statement;
        tree.ok = false;
        tree.errorText = dberror::reason(query.lastError());
        tree.technical = dberror::technical(query.lastError());
        return tree;
    }
    QVector<FolderRow> rows;
    while (query.next())
        rows.append(FolderRow{query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    return arrangeFolderTree(rows, rootId);
}

FolderTree arrangeFolderTree(const QVector<FolderRow> &rows, const QString &rootId)
{
    FolderTree tree;
    tree.statement = QString::fromLatin1(folderStatement);

    // Folders grouped by parent id, each group in table order.
    QHash<QString, QVector<Row>> children;
    for (const FolderRow &row : rows)
        children[row.parent].append(Row{row.id, row.name});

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
        const auto below = children.constFind(row.id);
        if (below == children.constEnd() || below->isEmpty())
            continue;
        onPath.insert(row.id);
        stack.append(Frame{entry, &below.value(), 0}); // invalidates frame: not used after this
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

namespace
{

// Cyrillic letter and the Latin letter that looks the same.
constexpr std::pair<char16_t, char> lookAlikes[] = {{u'а', 'a'}, {u'в', 'b'}, {u'е', 'e'}, {u'к', 'k'},
                                                    {u'м', 'm'}, {u'н', 'h'}, {u'о', 'o'}, {u'р', 'p'},
                                                    {u'с', 'c'}, {u'т', 't'}, {u'у', 'y'}, {u'х', 'x'}};

} // namespace

QString wordGlob(const QString &word)
{
    // GLOB compares letters exactly, so a class gives each Latin letter its capital
    // (LIKE folds ASCII letters) and its Cyrillic twin; the search's own patterns and
    // GLOB's special characters are translated.
    QString glob = QStringLiteral("*");
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        if (u == '%') {
            glob += QLatin1Char('*');
        } else if (u == '_') {
            glob += QLatin1Char('?');
        } else if (u == '*' || u == '?' || u == '[') {
            glob += QLatin1Char('[') + c + QLatin1Char(']');
        } else if (u >= 'a' && u <= 'z') {
            glob += QLatin1Char('[') + c + c.toUpper();
            for (const auto &[cyrillic, latin] : lookAlikes) {
                if (latin == char(u))
                    glob += QChar(cyrillic);
            }
            glob += QLatin1Char(']');
        } else {
            glob += c;
        }
    }
    return glob + QLatin1Char('*');
}

QString foldLookAlikes(const QString &text)
{
    QString folded = text;
    for (QChar &c : folded) {
        if (c.unicode() < 0x0430 || c.unicode() > 0x0445)
            continue;
        for (const auto &[cyrillic, latin] : lookAlikes) {
            if (c.unicode() == cyrillic) {
                c = QLatin1Char(latin);
                break;
            }
        }
    }
    return folded;
}

QStringList searchWords(const QString &text)
{
    QStringList words;
    const QString lower = foldLookAlikes(text.toLower());
    int start = -1;
    for (int i = 0; i <= lower.size(); ++i) {
        const bool space = i == lower.size() || lower.at(i).isSpace();
        if (space && start >= 0) {
            words << lower.mid(start, i - start);
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

QString searchCode(const QString &text)
{
    return text.trimmed();
}

QString searchStatement(int words)
{
    QString statement = QStringLiteral("SELECT id, parentid, descr, price, avail FROM items WHERE isfolder=0 AND "
                                       "(CAST(id AS TEXT) = :code OR (searchd IS NOT NULL");
    for (int i = 0; i < words; ++i)
        statement += QStringLiteral(" AND searchd GLOB :w%1").arg(i);
    statement += QStringLiteral(")) ORDER BY CAST(id AS TEXT) = :code2 DESC, descr ASC");
    return statement;
}

QSqlQuery searchProducts(const QSqlDatabase &db, const QString &text)
{
    const QStringList words = searchWords(text);
    QSqlQuery query(db);
    if (!query.prepare(searchStatement(words.size())))
        return query;
    // A blank text is no code: NULL equals no id.
    const QString code = searchCode(text);
    const QVariant codeValue = code.isEmpty() ? QVariant(QVariant::String) : QVariant(code);
    query.bindValue(QStringLiteral(":code"), codeValue);
    query.bindValue(QStringLiteral(":code2"), codeValue);
    for (int i = 0; i < words.size(); ++i)
        query.bindValue(QStringLiteral(":w%1").arg(i), wordGlob(words.at(i)));
    query.exec();
    return query;
}

} // namespace catalogue
