#pragma once

#include <QString>

class QSqlDatabase;
class QSqlError;

// Makes sure the two order tables and their index exist on an open orders
// connection and hold the columns the program names; existing tables are never
// altered. Returns false with a message in error (and the driver's error in
// sqlError) when a statement fails; the file is then left as it was.
bool ensureOrdersSchema(QSqlDatabase &db, QString *error = nullptr, QSqlError *sqlError = nullptr);
