#pragma once

#include <QString>

class QSqlDatabase;

// Whether the local catalogue can be used as it is. A file that another program
// holds locked past the driver's busy time-out is busy, never broken: it must
// not be replaced for that.
struct CatalogueCheck {
    enum Status { Usable, Busy, Unusable };
    Status status = Unusable;
    QString reason;            // Russian, for the customer; empty when usable
    QString technical;         // the driver's text, for the debug line
    bool integrityDue = false; // usable, but not the file that last passed the integrity check
};

// Checks that the open catalogue connection reads a table items, and whether the
// file still needs SQLite's integrity check: it does unless it is the file that
// passed last time (the same CatalogueFileKey, noted in db.sqlite.verified).
// Cheap: reads the schema only.
CatalogueCheck checkCatalogue(const QSqlDatabase &db);

// Runs PRAGMA quick_check on the open catalogue (about 30 ms per 100,000 products)
// and notes a file that passes as verified. Busy or Unusable with a reason otherwise.
CatalogueCheck checkCatalogueIntegrity(const QSqlDatabase &db);

// Notes the file at path, as it is now, as verified: checkCatalogue asks for no
// integrity check while it stays unchanged. Call after our own writes to a verified file.
void rememberVerifiedCatalogue(const QString &path);
// Forgets it: the next check of path verifies whatever file is there.
void forgetVerifiedCatalogue(const QString &path);

// Whether the file at path is, unchanged, the one our empty-folder clean-up last
// left (noted in db.sqlite.cleaned): cleaning it again would find nothing to delete,
// and reading a large catalogue through for that holds up every start.
bool isCleanedCatalogue(const QString &path);
// Notes the file at path, as it is now, as cleaned.
void rememberCleanedCatalogue(const QString &path);
