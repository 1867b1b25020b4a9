// Empty-folder clean-up at start-up: deleteEmptyFolders against the one
// DELETE statement with a correlated COUNT per folder on the unindexed table.

#include "benchcontext.h"
#include "benchtable.h"
#include "data/catalogueclean.h"

#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace
{

// For each folder the inner SELECT counts the items whose parentid is that folder and whose
// isfolder is 0, so a folder holding only subfolders also counts as empty; every folder with a
// count of 0 is deleted.
const char *const describedCleanup =
    "DELETE FROM items WHERE id IN (SELECT it.id FROM items AS it WHERE it.isfolder=1 AND (SELECT COUNT(*) FROM "
    "items WHERE parentid = it.id AND isfolder = 0 )=0 ORDER BY it.id DESC)";

// A fresh copy of the generated catalogue with an open connection on it.
std::unique_ptr<ScopedDatabase> freshCopy(const BenchContext &context, QString *error)
{
    // An empty path means the copy failed. Every call writes the same work file name, so each
    // fresh copy overwrites the previous one.
    const QString path = context.copyToWork(context.cataloguePath, QStringLiteral("cleanup-db.sqlite"));
    if (path.isEmpty()) {
        *error = QStringLiteral("cannot copy the catalogue");
        return nullptr;
    }
    auto database = std::make_unique<ScopedDatabase>(path);
    if (!database->isOpen()) {
        *error = database->db().lastError().text();
        return nullptr;
    }
    return database;
}

bool benchCleanup(const BenchContext &context, BenchTable &table, QString *error)
{
    std::unique_ptr<ScopedDatabase> database;
    int deleted = 0;
    const double oursMs = medianMs(
        context.runs,
        [&] {
            // Once a copy has failed (null database) or a run has returned a negative count, later
            // runs do nothing, so the first error text stays in place.
            if (database && deleted >= 0)
                deleted = deleteEmptyFolders(database->db(), error);
        },
        [&] {
            // The second lambda swaps in an uncleaned copy, so each timed run deletes from the
            // full catalogue rather than from one already cleaned.
            database.reset(); // closes the previous copy before it is replaced
            database = freshCopy(context, error);
        });
    // Releases the last connection before the statement's run below copies the catalogue over the
    // same file again.
    database.reset();
    if (deleted < 0 || !error->isEmpty())
        return false;
    // The generator's count of empty folders is the expected answer. For example, 30 generated
    // against 29 deleted fails the bench and reports both numbers.
    if (deleted != context.catalogue.emptyFolders) {
        *error = QStringLiteral("deleteEmptyFolders deleted %1 folders, the catalogue has %2 without products")
                     .arg(deleted)
                     .arg(context.catalogue.emptyFolders);
        return false;
    }

    double describedMs = BenchTable::notMeasured;
    int describedDeleted = -1;
    // With --quick, describedMs stays notMeasured and describedDeleted stays -1, and the note
    // below tests for that.
    if (!context.quick) {
        // Tens of seconds at full size: measured once, not `runs` times.
        database = freshCopy(context, error);
        if (!database)
            return false;
        QSqlQuery query(database->db());
        bool ok = false;
        describedMs = timeMs([&] { ok = query.exec(QString::fromLatin1(describedCleanup)); });
        if (!ok) {
            *error = query.lastError().text();
            return false;
        }
        // Rows affected by the statement go only into the note. They are not checked against the
        // catalogue.
        describedDeleted = query.numRowsAffected();
    }

    QString note = QStringLiteral("deletes %1 folders").arg(deleted);
    if (describedDeleted >= 0)
        note += QStringLiteral("; the statement deletes %1 (folders without direct products), run once")
                    .arg(describedDeleted);
    else
        note += QStringLiteral("; statement skipped (--quick)");
    table.addRow(QStringLiteral("empty-folder clean-up"), oursMs, describedMs, note);
    return true;
}

const BenchRegistration registration(10, "cleanup", &benchCleanup);

} // namespace
