#pragma once

#include <QSqlDatabase>
#include <QString>

class QSqlError;

// Makes sure the two order tables and their index exist on an open orders
// connection and hold the columns the program names; existing tables are never
// altered. Returns false with a message in error (and the driver's error in
// sqlError) when a statement fails; the file is then left as it was.
bool ensureOrdersSchema(QSqlDatabase &db, QString *error = nullptr, QSqlError *sqlError = nullptr);

// Opens the orders file at path as the connection "dbuser" and makes sure of its tables. The
// connection is returned open, or with the failure in error (it stays in the registry either way).
QSqlDatabase openOrdersDatabase(const QString &path, QSqlError *error);
