#pragma once

#include <QString>

class QSqlDatabase;

// Deletes every catalogue folder that has no product anywhere below it, in one
// transaction. A folder that holds only sub-folders with products stays, and
// so do its sub-folders. Parent links that form a cycle are followed once.
// Returns the number of folders deleted, or -1 with the driver's text in error (for the
// debug line: the clean-up never troubles the customer).
int deleteEmptyFolders(QSqlDatabase &db, QString *error = nullptr);
