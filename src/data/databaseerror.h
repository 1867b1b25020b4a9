#pragma once

#include <QString>

class QSqlError;

// What went wrong with an SQLite file, told to the customer in Russian. The
// driver's own text (English) belongs in a debug line, not in a message box.
namespace dberror
{

enum class Kind {
    None,
    Busy,        // another program holds the file locked
    NotDatabase, // the file is not SQLite at all
    Damaged,     // SQLite, but pages are damaged or missing
    DiskFull,
    CannotOpen, // a directory, no rights, a missing directory
    ReadOnly,
    WrongLayout, // a table or column the statement needs is missing
    Rejected,    // the file's own rules refused the change (a key taken, a trigger)
    Other,
};

// Sorts a driver error by its SQLite result code (the driver's native code).
Kind classify(const QSqlError &error);

// A short Russian reason for kind, in lower case, without a final full stop.
QString reason(Kind kind);
QString reason(const QSqlError &error);

// The error's texts and code as one line for the debug output.
QString technical(const QSqlError &error);

} // namespace dberror
