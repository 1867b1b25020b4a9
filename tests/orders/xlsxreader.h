#pragma once

#include <QJsonObject>
#include <QString>

// Reads an XLSX file back through openpyxl (xlsx_dump.py beside this file) and
// returns what its first sheet holds: cells, merges, row heights, column widths.
// An empty object (and a failed test) when the reader cannot run.
QJsonObject readWorkbook(const QString &path);

// Shorthands over readWorkbook()'s result.
QJsonObject cellOf(const QJsonObject &book, const QString &cell);
QString textOf(const QJsonObject &book, const QString &cell);
