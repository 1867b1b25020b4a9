#pragma once

#include "orders/orderline.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <optional>

class QSqlError;

// The statements on the orders file (dbuser.sqlite) in one place: the orders
// list, the next numbers, the lines of one order and the save of one order.
namespace orders
{

// The orders list: number, date, total (NULL for an order without lines) and status of every order.
QString listStatement();

// MAX(id) of orders_h / orders_t; 0 for an empty table or a failed query.
int maxHeaderId(const QSqlDatabase &db);
int maxLineId(const QSqlDatabase &db);
// MAX(id) of orders_h in *id (0 for an empty table); false with the driver's error when
// the query failed (a busy file after its time-out, for one).
bool maxHeaderId(const QSqlDatabase &db, int *id, QSqlError *error);

struct Header {
    int id = 0;
    QDate date;
    int status = 0; // 0 new, 1 sent
};

// One order as the editor holds it. Every line is saved under header.id.
struct OrderDraft {
    int originalId = -1; // the number the order is stored under; -1 for a new order
    Header header;
    QVector<Line> lines;         // the lines as they stand; an added line's id is a placeholder
    QVector<int> removedLineIds; // stored lines the customer deleted
    // The order's stored lines as the editor read them. When given, a save that finds
    // other lines in the file (another program changed them meanwhile) is refused.
    std::optional<QVector<Line>> linesAtOpen;
};

// The lines of order orderId in the order they were entered (ORDER BY id), each marked
// stored; the columns are read by position, as the file fixes them (0 id ... 6 summa).
// False with a Russian reason in error when the statement fails; lines is then empty.
bool readLines(const QSqlDatabase &db, int orderId, QVector<Line> *lines, QString *error);

// Writes the order in one transaction: the header (inserted, or updated and
// renumbered together with its stored lines), the deleted lines, the lines. Added
// lines get their ids inside the transaction, after the largest id in the file.
// Returns false with a Russian message in error when anything fails, a line has a
// quantity above the limit or a sum that is no finite number, or the stored lines are
// no longer those of order.linesAtOpen; the file is then exactly as before.
bool saveOrder(QSqlDatabase &db, const OrderDraft &order, QString *error);

// The header of order id. False when there is no such order (error left empty) or the read failed
// (error set).
bool readHeader(const QSqlDatabase &db, int id, Header *header, QString *error);

// How many lines order id has and their total (the sum of the line sums). False with the reason in
// error when the read fails.
bool readTotals(const QSqlDatabase &db, int id, int *lines, double *total, QString *error);

// What the drop was last told about an order's send (table orders_dispatch): the name the
// file takes there (empty while it has none), the temporary name it travels under and its size.
struct DispatchRecord {
    QString fileName;
    QString partName;
    qint64 size = -1;
    bool sent = false; // the send was confirmed and the order marked sent
    bool isValid() const { return !fileName.isEmpty() || !partName.isEmpty(); }
};

// The record of order id; an invalid record when there is none or the read failed (error set then).
DispatchRecord dispatchRecord(const QSqlDatabase &db, int id, QString *error = nullptr);
// Writes (or replaces) the record of order id. False with the reason in error when it fails.
bool recordDispatch(QSqlDatabase &db, int id, const DispatchRecord &record, QString *error);
// Removes the record of order id. False with the reason in error when it fails.
bool forgetDispatch(QSqlDatabase &db, int id, QString *error);
// Marks order id sent (status 1) and its record confirmed, in one transaction. False with a
// Russian reason in error when it fails; the file is then as before.
bool markSent(QSqlDatabase &db, int id, QString *error);

} // namespace orders
