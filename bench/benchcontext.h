#pragma once

#include "cataloguegenerator.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>

class BenchTable;

// What every benchmark operation gets: the options and the generated files.
// The generated files are shared by all operations and must not be changed:
// an operation that writes works on a copy (copyToWork).
struct BenchContext {
    int products = 100000;
    int folders = 5000;
    int orders = 2000;
    int linesPerOrder = 10;
    int runs = 5;
    bool quick = false; // skip the slow straightforward variants

    QString workDir;                       // scratch directory, removed at exit
    QString cataloguePath;                 // generated db.sqlite: table items, no indexes
    QString ordersPath;                    // generated dbuser.sqlite: orders schema with its index
    CatalogueGenerator::Summary catalogue; // what the generated catalogue holds

    // Copies source into workDir under name (replacing an earlier copy); returns the
    // copy's path, or an empty string when the copy failed.
    QString copyToWork(const QString &source, const QString &name) const;
};

// One benchmark operation: adds its rows to the table. Returns false with a
// message in error when the work itself failed (zakaz-bench then exits non-zero).
using BenchOperation = bool (*)(const BenchContext &context, BenchTable &table, QString *error);

// Registers an operation at static-initialisation time. A benchmark source adds
// itself with one line at namespace scope, and CMake picks up every bench_*.cpp:
//   const BenchRegistration registration(40, "picker", &benchPicker); // in an anonymous namespace
// Operations run in ascending order of their number.
struct BenchRegistration {
    BenchRegistration(int order, const char *name, BenchOperation operation);

    struct Entry {
        int order;
        QString name;
        BenchOperation operation;
    };
    static QVector<Entry> all(); // sorted by order
};

// An SQLite connection of its own on a file, removed when it goes out of scope.
class ScopedDatabase
{
public:
    explicit ScopedDatabase(const QString &path);
    ~ScopedDatabase();
    ScopedDatabase(const ScopedDatabase &) = delete;
    ScopedDatabase &operator=(const ScopedDatabase &) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    QSqlDatabase &db() { return m_db; }
    QString connectionName() const { return m_name; }
    // Runs one statement; false with the driver's message in error on failure.
    bool exec(const QString &sql, QString *error = nullptr);

private:
    QString m_name;
    QSqlDatabase m_db;
};

// Writes config.ini in dir for a main window started on it: complete registration
// data and an unreachable supplier, so that it neither asks nor downloads.
void writeWindowSettings(const QString &dir);

// Replaces to with a fresh, writable copy of from; false when the copy failed.
bool copyFresh(const QString &from, const QString &to);
