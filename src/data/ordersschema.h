#pragma once

#include <QString>

class QSqlDatabase;

// Makes sure the two order tables and their index exist on an open orders
// connection; existing tables are never altered. Returns false with a message
// in error when a statement fails.
bool ensureOrdersSchema(QSqlDatabase &db, QString *error = nullptr);
