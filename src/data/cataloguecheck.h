#pragma once

#include <QString>

class QSqlDatabase;

// Whether the local catalogue can be used as it is. A file that another program
// holds locked past the driver's busy time-out is busy, never broken: it must
// not be replaced for that.
struct CatalogueCheck {
    enum Status { Usable, Busy, Unusable };
    Status status = Unusable;
    QString reason;         // Russian, for the customer; empty when usable
    QString technical;      // the driver's text, for the debug line
    bool integrity = false; // PRAGMA quick_check ran this time (and passed, when usable)
};

// Checks the open catalogue connection: table items readable and, unless the file
// is the one that passed last time (same size and modification time), SQLite's
// quick integrity check. A file that passes is remembered in a note beside it
// (db.sqlite.verified).
CatalogueCheck checkCatalogue(const QSqlDatabase &db);

// Size and modification time of the file as text; empty for a missing file.
QString catalogueFingerprint(const QString &path);
// Remembers the file at path, as it is now, as verified: the next check skips
// quick_check while it stays unchanged. Call after our own writes to a verified file.
void rememberVerifiedCatalogue(const QString &path);
// Forgets it: the next check of path verifies whatever file is there.
void forgetVerifiedCatalogue(const QString &path);
