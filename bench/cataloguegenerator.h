#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Writes synthetic supplier files for benchmarks: a catalogue db.sqlite (table
// items as the supplier publishes it, without indexes) and an orders file
// dbuser.sqlite (our orders schema). The same shape and seed give the same files.
//
// The catalogue's folder tree has top folders (parentid "0"), folders that hold
// only folders, a few deep chains (the deepest 50 folders deep, products only at
// its bottom), empty folders and an empty sub-tree, products with Cyrillic
// building and hardware names in the leaves (some also in inner folders), and a
// few top-level products with the empty text as parentid. Ids are decimal text:
// folders 1..F, products F+1..F+N.
class CatalogueGenerator
{
public:
    struct Shape {
        int products = 100000;
        int folders = 5000;
        quint32 seed = 20240611;
    };

    // What was written, for notes and sanity checks.
    struct Summary {
        int folders = 0;
        int products = 0;
        int topFolders = 0;
        int topLevelProducts = 0;   // parentid ''
        int emptyFolders = 0;       // no product anywhere below
        int foldersOnlyFolders = 0; // sub-folders but no direct product, with a product somewhere below
        int deepestChain = 0;       // folders in the deepest chain
        int maxDepth = 0;           // depth of the deepest folder, top folders at 1
    };

    explicit CatalogueGenerator(const Shape &shape);
    CatalogueGenerator() : CatalogueGenerator(Shape{}) {}

    // Replaces path with a new catalogue. Returns false with a message in error on failure.
    bool writeCatalogue(const QString &path, QString *error = nullptr);

    // Replaces path with a new orders file: orders headers (ids 1..orders, dates over
    // the last two years, most sent) with linesPerOrder lines each, referring to
    // products of this catalogue. The index on orders_t(parentid) is created as the
    // program creates it. Returns false with a message in error on failure.
    bool writeOrders(const QString &path, int orders = 2000, int linesPerOrder = 10, QString *error = nullptr);

    const Summary &summary() const { return m_summary; }

private:
    struct Node {
        int id;
        int parent; // 0: top folder
        int depth;
        bool keepEmpty;
        bool chainInner;
        int children = 0;
        int products = 0;
    };
    struct Product {
        QString id;
        QString parentid;
        QString descr;
        double price;
        double avail;
    };

    void build();

    Shape m_shape;
    QVector<Node> m_nodes; // folder id i at index i - 1
    QVector<Product> m_products;
    Summary m_summary;
};
