/*
 * Builds a seeded folder tree and product list in memory at construction, then writes them out on
 * request, as a catalogue file with one keyless items table and as an orders file whose lines
 * refer to the generated products. build draws every random choice from a QRandomGenerator seeded
 * with m_shape.seed, so equal shapes give equal trees. Each writer draws from its own generator
 * derived from the same seed. Folder ids run from 1 to the folder count, and product ids continue
 * after them. The folder with id n is m_nodes[n - 1], which build, the summary pass and the
 * writers all rely on.
 */
#include "cataloguegenerator.h"

#include "benchcontext.h"
#include "data/ordersschema.h"

#include <QDate>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

// A product description joins the noun with one of its sizes, plus an optional qualifier and an
// article number.
struct Goods {
    const char *noun;
    QVector<const char *> sizes;
};

const QVector<Goods> &goods()
{
    static const QVector<Goods> list{
        {"Саморез по дереву", {"3,5x25", "3,5x35", "4,2x51", "4,8x76"}},
        {"Саморез по металлу", {"3,5x9,5", "4,2x16", "4,2x25"}},
        {"Шуруп универсальный", {"4x30", "5x50", "6x80"}},
        {"Гвоздь строительный", {"2x40", "3x70", "4x100", "5x150"}},
        {"Дюбель распорный", {"6x30", "8x40", "10x60"}},
        {"Болт с шестигранной головкой", {"М6x40", "М8x60", "М10x80", "М12x100"}},
        {"Гайка шестигранная", {"М6", "М8", "М10", "М12"}},
        {"Шайба плоская", {"М6", "М8", "М10"}},
        {"Анкерный болт", {"8x60", "10x100", "12x120"}},
        {"Краска фасадная", {"0,9 л", "2,7 л", "9 л"}},
        {"Эмаль ПФ-115", {"0,8 кг", "1,9 кг", "20 кг"}},
        {"Грунтовка глубокого проникновения", {"1 л", "5 л", "10 л"}},
        {"Шпатлёвка финишная", {"5 кг", "20 кг"}},
        {"Клей плиточный", {"5 кг", "25 кг"}},
        {"Герметик силиконовый", {"280 мл", "300 мл"}},
        {"Пена монтажная", {"500 мл", "750 мл"}},
        {"Кисть плоская", {"25 мм", "50 мм", "75 мм"}},
        {"Валик малярный", {"180 мм", "250 мм"}},
        {"Шпатель стальной", {"60 мм", "100 мм", "250 мм"}},
        {"Молоток слесарный", {"300 г", "500 г", "800 г"}},
        {"Отвёртка крестовая", {"PH1", "PH2", "PH3"}},
        {"Ключ гаечный рожковый", {"8x10", "13x17", "17x19"}},
        {"Уровень строительный", {"40 см", "60 см", "100 см"}},
        {"Рулетка измерительная", {"3 м", "5 м", "10 м"}},
        {"Перчатки рабочие", {"размер 9", "размер 10"}},
        {"Лента малярная", {"25 мм x 50 м", "48 мм x 50 м"}},
        {"Труба полипропиленовая", {"20 мм", "25 мм", "32 мм"}},
        {"Уголок стальной", {"25x25", "40x40", "50x50"}},
        {"Профиль для гипсокартона", {"ПП 60x27", "ПН 28x27"}},
        {"Лист гипсокартонный", {"9,5 мм", "12,5 мм"}},
        {"Цемент М500", {"25 кг", "50 кг"}},
        {"Смесь штукатурная гипсовая", {"5 кг", "30 кг"}},
        {"Плитка керамическая", {"20x30", "30x60"}},
        {"Затирка для швов", {"2 кг", "5 кг"}},
        {"Кабель медный ВВГ", {"3x1,5", "3x2,5"}},
        {"Розетка двойная", {"с заземлением", "без заземления"}},
        {"Выключатель одноклавишный", {"накладной", "встраиваемый"}},
        {"Лампа светодиодная", {"7 Вт", "10 Вт", "15 Вт"}},
        {"Кран шаровой", {"1/2\"", "3/4\"", "1\""}},
        {"Смеситель для кухни", {"однорычажный", "двухвентильный"}},
        {"Хомут червячный", {"12-20 мм", "16-27 мм"}},
        {"Сверло по металлу", {"3 мм", "6 мм", "8 мм"}},
        {"Бур по бетону", {"6x110", "8x160", "10x210"}},
        {"Диск отрезной", {"125x1,2", "230x2,5"}},
        {"Петля дверная", {"75 мм", "100 мм"}},
        {"Замок врезной", {"цилиндровый", "сувальдный"}},
        {"Утеплитель минераловатный", {"50 мм", "100 мм"}},
        {"Плёнка пароизоляционная", {"1,6x50 м"}},
        {"Лопата штыковая", {"с черенком", "без черенка"}},
        {"Ведро оцинкованное", {"10 л", "12 л"}},
    };
    return list;
}

const QVector<const char *> &qualifiers()
{
    // Three of the nine entries are empty, so one product in three gets no qualifier.
    static const QVector<const char *> list{
        "", "", "", "эконом", "стандарт", "профи", "упак. 10 шт.", "упак. 100 шт.", "ГОСТ"};
    return list;
}

// The top folders take these names in turn. Ids past the end of the list also get a number suffix.
const QVector<const char *> &categories()
{
    static const QVector<const char *> list{
        "Крепёж",      "Инструмент",    "Электрика",        "Сантехника",        "Лакокрасочные материалы",
        "Сухие смеси", "Отделка",       "Кровля",           "Металлопрокат",     "Садовый инвентарь",
        "Хозтовары",   "Спецодежда",    "Клеи и герметики", "Двери и фурнитура", "Освещение",
        "Вентиляция",  "Теплоизоляция", "Пиломатериалы"};
    return list;
}

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// Always returns false, so callers can return its result directly.
bool fail(const QSqlQuery &query, QString *error)
{
    if (error)
        *error = query.lastError().text();
    return false;
}

// A new, empty SQLite file at path with an open connection, or null with a message in error.
std::unique_ptr<ScopedDatabase> openFresh(const QString &path, QString *error)
{
    QFile::remove(path);
    // The journal is removed too, so SQLite does not find a leftover journal beside the new file.
    QFile::remove(path + QStringLiteral("-journal"));
    auto database = std::make_unique<ScopedDatabase>(path);
    if (!database->isOpen()) {
        if (error)
            *error = QStringLiteral("cannot open ") + path + QStringLiteral(": ") + database->db().lastError().text();
        return nullptr;
    }
    // Generation speed only: a half-written file is simply generated again.
    if (!database->exec(QStringLiteral("PRAGMA journal_mode = OFF"), error) ||
        !database->exec(QStringLiteral("PRAGMA synchronous = OFF"), error))
        return nullptr;
    return database;
}

// begin and commit put the driver's message into error when one is given.
bool begin(ScopedDatabase &database, QString *error)
{
    if (database.db().transaction())
        return true;
    if (error)
        *error = database.db().lastError().text();
    return false;
}

bool commit(ScopedDatabase &database, QString *error)
{
    if (database.db().commit())
        return true;
    if (error)
        *error = database.db().lastError().text();
    return false;
}

} // namespace

CatalogueGenerator::CatalogueGenerator(const Shape &shape) : m_shape(shape)
{
    // Negative counts are treated as zero. The whole tree is built here once, so the writers only
    // read m_nodes and m_products.
    m_shape.products = std::max(0, m_shape.products);
    m_shape.folders = std::max(0, m_shape.folders);
    build();
}

void CatalogueGenerator::build()
{
    QRandomGenerator rng(m_shape.seed);
    const int folderCount = m_shape.folders;
    // Ids are consecutive from 1, so a parent with id p is m_nodes[p - 1]. Top folders have depth
    // 1 and each child has its parent's depth plus one. Adding a child also raises its parent's
    // children count, which later separates leaves from inner folders.
    auto addFolder = [this](int parent, bool keepEmpty, bool chainInner) {
        const int id = m_nodes.size() + 1;
        const int depth = parent ? m_nodes[parent - 1].depth + 1 : 1;
        m_nodes.append(Node{id, parent, depth, keepEmpty, chainInner});
        if (parent)
            ++m_nodes[parent - 1].children;
        return id;
    };

    // Top folders hold only folders.
    const int topCount = std::min(folderCount, std::clamp(folderCount / 100, 3, 50));
    for (int i = 0; i < topCount; ++i)
        addFolder(0, false, false);

    // Deep chains: the first two end in a folder of products, the last is empty throughout.
    QVector<int> stockedChainBottoms;
    const QVector<int> chainLengths{50, 20, 8};
    // Each chain is capped at a quarter of the folders left after the top ones. With 5000 folders
    // the lengths stay 50, 20 and 8. With 40 folders, (40 - 3) / 4 = 9 gives 9, 9 and 8. The loop
    // stops at the first length below 2. Chains hang under top folders 1, 2 and 3 in turn, and
    // every level but the bottom is marked chainInner, so only the bottom of a stocked chain takes
    // products.
    for (int c = 0; c < chainLengths.size() && topCount > 0; ++c) {
        const int length = std::min(chainLengths[c], (folderCount - topCount) / 4);
        if (length < 2)
            break;
        const bool empty = c == chainLengths.size() - 1;
        int parent = c % topCount + 1;
        for (int level = 0; level < length; ++level)
            parent = addFolder(parent, empty, level < length - 1);
        if (!empty)
            stockedChainBottoms.append(parent);
        m_summary.deepestChain = std::max(m_summary.deepestChain, length);
    }

    // The rest: a random tree under the top folders, about 2% of it empty leaves.
    const int remaining = folderCount - m_nodes.size();
    QVector<bool> emptyFlags(std::max(0, remaining), false);
    // About one in fifty, and at least 2 once there are 4 or more. With 5000 folders, 50 top
    // folders and 78 chain folders leave 4872, of which 97 are kept empty.
    const int emptyCount = remaining >= 4 ? std::max(2, remaining / 50) : 0;
    for (int i = 0; i < emptyCount; ++i)
        emptyFlags[i] = true;
    // Shuffling spreads the empty leaves at random positions across the tree instead of making
    // them the first folders added.
    std::shuffle(emptyFlags.begin(), emptyFlags.end(), rng);
    QVector<int> openParents; // folders that may take sub-folders
    for (int id = 1; id <= topCount; ++id)
        openParents.append(id);
    // Each folder picks a parent uniformly from openParents. Empty leaves and folders at depth 6
    // never join it, so this random part of the tree stays within depth 6, while the chains go
    // deeper.
    for (int i = 0; i < remaining; ++i) {
        const int parent = openParents[rng.bounded(openParents.size())];
        const int id = addFolder(parent, emptyFlags[i], false);
        if (!emptyFlags[i] && m_nodes[id - 1].depth < 6)
            openParents.append(id);
    }

    // Where products go: leaves mostly, some inner folders, a few at the top level.
    QVector<int> leaves;
    QVector<int> inner;
    // Kept-empty and chain-inner folders never receive products. A folder without children is a
    // leaf, and this includes the bottoms of stocked chains. A folder with children that is not at
    // the top is inner, so top folders hold only folders.
    for (const Node &node : qAsConst(m_nodes)) {
        if (node.keepEmpty || node.chainInner)
            continue;
        if (node.children == 0)
            leaves.append(node.id);
        else if (node.parent != 0)
            inner.append(node.id);
    }
    const int productCount = m_shape.products;
    // One product in 500, at least one, stays at the top level: 100000 products give 200. With no
    // leaves at all, every product goes to the top level.
    int topLevel = productCount > 0 ? std::max(1, productCount / 500) : 0;
    if (leaves.isEmpty())
        topLevel = productCount;

    m_products.reserve(productCount);
    for (int i = 0; i < productCount; ++i) {
        int parent = 0;
        // After the top-level products, the next 20 per stocked chain bottom go to those bottoms
        // in turn. With 2 bottoms, products 200 to 239 alternate between them. The rest go to a
        // random inner folder 5% of the time and otherwise to a random leaf.
        if (i >= topLevel) {
            const int k = i - topLevel;
            if (k < stockedChainBottoms.size() * 20)
                parent = stockedChainBottoms[k % stockedChainBottoms.size()];
            else if (!inner.isEmpty() && rng.bounded(100) < 5)
                parent = inner[rng.bounded(inner.size())];
            else
                parent = leaves[rng.bounded(leaves.size())];
        }
        const Goods &g = goods()[rng.bounded(goods().size())];
        QString descr = utf8(g.noun) + QLatin1Char(' ') + utf8(g.sizes[rng.bounded(g.sizes.size())]);
        const QString qualifier = utf8(qualifiers()[rng.bounded(qualifiers().size())]);
        if (!qualifier.isEmpty())
            descr += QLatin1Char(' ') + qualifier;
        descr += QStringLiteral(", арт. ") + QString::number(10000 + i);
        // The price is drawn in cents between 100 and 4999999, giving 1.00 to 49999.99.
        const double price = rng.bounded(100, 5000000) / 100.0;
        // One product in five is out of stock. The others get 1 to 999, and one in ten of those
        // gets an extra half unit.
        const double avail = rng.bounded(100) < 20 ? 0.0 : rng.bounded(1, 1000) + (rng.bounded(10) == 0 ? 0.5 : 0.0);
        // Empty text, not NULL: the picker lists top-level products with parentid = ''.
        m_products.append(Product{QString::number(folderCount + 1 + i),
                                  parent ? QString::number(parent) : QStringLiteral(""), descr, price, avail});
        if (parent)
            ++m_nodes[parent - 1].products;
    }

    // Summary: a child always has a larger id than its parent, so one backward pass sums sub-trees.
    QVector<int> below(m_nodes.size(), 0);
    // Walking ids downwards handles each folder after all its descendants, so below[i] is complete
    // before it is added to the parent. A folder 3 under folder 1 with 4 products adds 4 to
    // below[0].
    for (int i = m_nodes.size() - 1; i >= 0; --i) {
        below[i] += m_nodes[i].products;
        if (m_nodes[i].parent)
            below[m_nodes[i].parent - 1] += below[i];
    }
    m_summary.folders = m_nodes.size();
    m_summary.products = productCount;
    m_summary.topFolders = topCount;
    m_summary.topLevelProducts = topLevel;
    for (int i = 0; i < m_nodes.size(); ++i) {
        const Node &node = m_nodes[i];
        // A folder counts as empty when nothing is below it at any depth. It counts as holding
        // only folders when products lie below it but none directly in it.
        if (below[i] == 0)
            ++m_summary.emptyFolders;
        else if (node.products == 0 && node.children > 0)
            ++m_summary.foldersOnlyFolders;
        m_summary.maxDepth = std::max(m_summary.maxDepth, node.depth);
    }
}

bool CatalogueGenerator::writeCatalogue(const QString &path, QString *error)
{
    // Folders are written first and products after, all through one prepared statement in a single
    // transaction.
    const std::unique_ptr<ScopedDatabase> database = openFresh(path, error);
    if (!database)
        return false;
    // Like the supplier's file: no key, no index.
    if (!database->exec(QStringLiteral("CREATE TABLE items (id, parentid, descr TEXT, price REAL, avail REAL, "
                                       "isfolder INTEGER, searchd TEXT)"),
                        error))
        return false;

    QSqlDatabase &db = database->db();
    if (!begin(*database, error))
        return false;
    {
        QSqlQuery insert(db);
        if (!insert.prepare(QStringLiteral("INSERT INTO items (id, parentid, descr, price, avail, isfolder, searchd) "
                                           "VALUES (?, ?, ?, ?, ?, ?, ?)")))
            return fail(insert, error);
        // A generator of its own, derived from the seed, gives the same folder names on every
        // write of the same shape, without touching build's draws.
        QRandomGenerator rng(m_shape.seed ^ 0x5eed);
        for (const Node &node : qAsConst(m_nodes)) {
            QString descr;
            if (node.parent == 0) {
                // With 18 categories, folder 19 is named after the first category with " 2"
                // appended, from (19 - 1) % 18 = 0 and (19 - 1) / 18 + 1 = 2.
                descr = utf8(categories()[(node.id - 1) % categories().size()]);
                if (node.id > categories().size())
                    descr += QLatin1Char(' ') + QString::number((node.id - 1) / categories().size() + 1);
            } else if (node.chainInner || node.keepEmpty) {
                descr = QStringLiteral("Раздел уровня ") + QString::number(node.depth) + QStringLiteral(", №") +
                        QString::number(node.id);
            } else {
                descr = utf8(goods()[rng.bounded(goods().size())].noun) + QStringLiteral(" — группа ") +
                        QString::number(node.id);
            }
            insert.bindValue(0, QString::number(node.id));
            // A folder with no parent is stored with parentid "0", while a top-level product keeps
            // the empty text set in build.
            insert.bindValue(1, node.parent ? QString::number(node.parent) : QStringLiteral("0"));
            insert.bindValue(2, descr);
            insert.bindValue(3, 0.0);
            insert.bindValue(4, 0.0);
            insert.bindValue(5, 1);
            // searchd holds the lower-cased description, both for folders and for products.
            insert.bindValue(6, descr.toLower());
            if (!insert.exec())
                return fail(insert, error);
        }
        for (const Product &product : qAsConst(m_products)) {
            insert.bindValue(0, product.id);
            insert.bindValue(1, product.parentid);
            insert.bindValue(2, product.descr);
            insert.bindValue(3, product.price);
            insert.bindValue(4, product.avail);
            insert.bindValue(5, 0);
            insert.bindValue(6, product.descr.toLower());
            if (!insert.exec())
                return fail(insert, error);
        }
    }
    return commit(*database, error);
}

bool CatalogueGenerator::writeOrders(const QString &path, int orders, int linesPerOrder, QString *error)
{
    const std::unique_ptr<ScopedDatabase> database = openFresh(path, error);
    if (!database)
        return false;
    QSqlDatabase &db = database->db();
    // ensureOrdersSchema creates the tables before the transaction starts, so a schema failure
    // leaves no partial inserts.
    if (!ensureOrdersSchema(db, error))
        return false;
    if (!begin(*database, error))
        return false;
    {
        QRandomGenerator rng(m_shape.seed ^ 0x04de5);
        QSqlQuery header(db);
        QSqlQuery line(db);
        if (!header.prepare(QStringLiteral("INSERT INTO orders_h (id, date, status) VALUES (?, ?, ?)")))
            return fail(header, error);
        if (!line.prepare(QStringLiteral("INSERT INTO orders_t (id, parentid, itemid, descr, quantity, price, summa, "
                                         "isnew) VALUES (?, ?, ?, ?, ?, ?, ?, 0)")))
            return fail(line, error);
        const QDate first = QDate::currentDate().addDays(-730);
        int lineId = 0;
        for (int order = 1; order <= orders; ++order) {
            header.bindValue(0, order);
            // Order dates are spread evenly over the 730 days up to today. With 2000 orders, order
            // 1000 falls 365 days after the first day and order 2000 on today.
            header.bindValue(1, first.addDays(qint64(730) * order / std::max(1, orders)).toString(Qt::ISODate));
            // The last twentieth of the orders get status 0 and the rest get 1: with 2000 orders,
            // orders 1901 to 2000 get 0.
            header.bindValue(2, order > orders - orders / 20 ? 0 : 1);
            if (!header.exec())
                return fail(header, error);
            // With no products there is nothing to refer to, so the orders get headers only.
            for (int i = 0; i < linesPerOrder && !m_products.isEmpty(); ++i) {
                const Product &product = m_products[rng.bounded(m_products.size())];
                const double quantity = rng.bounded(1, 50);
                line.bindValue(0, ++lineId);
                line.bindValue(1, order);
                line.bindValue(2, product.id);
                line.bindValue(3, product.descr);
                line.bindValue(4, quantity);
                line.bindValue(5, product.price);
                // The price has cents and the quantity is whole, so rounding to cents only removes
                // floating-point error: 3 × 19.99 is stored as 59.97.
                line.bindValue(6, std::round(quantity * product.price * 100.0) / 100.0);
                if (!line.exec())
                    return fail(line, error);
            }
        }
    }
    return commit(*database, error);
}
