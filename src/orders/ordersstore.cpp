/*
 * Reads and writes the orders file: order headers in orders_h, their lines in orders_t and the
 * state of each order's send in orders_dispatch. saveOrder checks the lines first, then opens a
 * transaction and lets write() carry out every statement through one Writer, which prepares the
 * line statements once and keeps the first error. Any failed step rolls the whole save back, so
 * the file never keeps half a save. The line columns are addressed by position, their names read
 * from the file, and isnew by name. Failures come back as the customer's text from reason(), while
 * the driver's text goes to the debug log.
 */
#include "orders/ordersstore.h"

#include "base/logcategories.h"
#include "data/databaseerror.h"
#include "orders/linemoney.h"
#include "orders/ordertexts.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

namespace orders
{

namespace
{

// Runs sql and takes the first column of its last row. A failed query or no row gives 0, and so
// does the NULL that MAX returns over an empty table.
int maxId(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.last())
        return 0;
    return query.value(0).toInt();
}

// Why the orders file failed, in the customer's words (a busy file, a damaged one...); the
// driver's text goes to the debug line.
QString reason(const QSqlError &error)
{
    qCDebug(lcOrders) << "orders file:" << dberror::technical(error);
    return dberror::reason(error);
}

QString reason(const QSqlQuery &query)
{
    return reason(query.lastError());
}

// The statements of one save. The names of the line columns are read from the file:
// the columns are addressed by position (0 id ... 6 summa) and isnew by name.
class Writer
{
public:
    // Holds a reference to db, so it must not outlive the connection it was built on.
    explicit Writer(QSqlDatabase &db) : m_db(db) {}

    // Needs at least seven columns and an isnew column. The insert binds id, parent, itemid,
    // descr, quantity, price and summa in that order and writes isnew as 1. The update sets
    // columns 1 to 6 of the row whose column 0 matches.
    bool prepareLineStatements()
    {
        const QSqlRecord record = m_db.record(QStringLiteral("orders_t"));
        if (record.count() < 7 || record.indexOf(QStringLiteral("isnew")) < 0) {
            m_error = Texts::tr("В базе заказов нет таблицы строк заказа orders_t с нужными столбцами.");
            return false;
        }
        QStringList names;
        for (int column = 0; column < 7; ++column)
            names << m_db.driver()->escapeIdentifier(record.fieldName(column), QSqlDriver::FieldName);
        const QString isnew = m_db.driver()->escapeIdentifier(QStringLiteral("isnew"), QSqlDriver::FieldName);

        m_insertLine = QSqlQuery(m_db);
        m_updateLine = QSqlQuery(m_db);
        const bool prepared =
            m_insertLine.prepare(QStringLiteral("INSERT INTO orders_t (%1, %2) VALUES (?, ?, ?, ?, ?, ?, ?, 1)")
                                     .arg(names.join(QStringLiteral(", ")), isnew)) &&
            m_updateLine.prepare(QStringLiteral("UPDATE orders_t SET %2 = ?, %3 = ?, %4 = ?, %5 = ?, %6 = ?, %7 = ? "
                                                "WHERE %1 = ?")
                                     .arg(names[0], names[1], names[2], names[3], names[4], names[5], names[6]));
        // Since && stops early, a failed insert leaves the update unprepared, so the insert's
        // error is taken when it has one.
        if (!prepared)
            m_error = reason(m_insertLine.lastError().isValid() ? m_insertLine : m_updateLine);
        return prepared;
    }

    // Prepares sql anew on every call and binds values in list order. rowsAffected is written only
    // when the statement succeeds.
    bool run(const QString &sql, const QVariantList &values, int *rowsAffected = nullptr)
    {
        QSqlQuery query(m_db);
        if (!query.prepare(sql)) {
            m_error = reason(query);
            return false;
        }
        for (const QVariant &value : values)
            query.addBindValue(value);
        return exec(query, rowsAffected);
    }

    bool exec(QSqlQuery &query, int *rowsAffected = nullptr)
    {
        if (!query.exec()) {
            m_error = reason(query);
            return false;
        }
        if (rowsAffected)
            *rowsAffected = query.numRowsAffected();
        return true;
    }

    // A failed prepare shows up as a failed exec. When exec succeeds but gives no row, the error
    // is taken from the query instead.
    bool headerExists(int id, bool *exists)
    {
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM orders_h WHERE id = ?"));
        query.addBindValue(id);
        if (!exec(query) || !query.next()) {
            if (m_error.isEmpty())
                m_error = reason(query);
            return false;
        }
        *exists = query.value(0).toInt() > 0;
        return true;
    }

    // Binding is positional and must follow the prepared text: an insert takes the id first, an
    // update takes it last for its WHERE. A stored line that updates no row was deleted elsewhere.
    // parentId is the header's new number.
    bool writeLine(const Line &line, int parentId)
    {
        QSqlQuery &query = line.stored ? m_updateLine : m_insertLine;
        const QVariantList values{parentId, line.itemid, line.descr, line.quantity, line.price, line.summa};
        if (!line.stored)
            query.addBindValue(line.id);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (line.stored)
            query.addBindValue(line.id);
        int affected = 0;
        if (!exec(query, &affected))
            return false;
        if (line.stored && affected != 1) {
            m_error = Texts::tr("Строка %1 этого заказа больше не найдена в базе заказов.").arg(line.id);
            return false;
        }
        return true;
    }

    // MAX over an empty table still gives one row holding NULL, so id becomes 0 and the call
    // succeeds.
    bool maxLineId(int *id)
    {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("SELECT MAX(id) FROM orders_t")) || !query.next()) {
            m_error = reason(query);
            return false;
        }
        *id = query.value(0).toInt();
        return true;
    }

    QString error() const { return m_error; }
    void setError(const QString &error) { m_error = error; }

private:
    QSqlDatabase &m_db;
    QSqlQuery m_insertLine;
    QSqlQuery m_updateLine;
    QString m_error;
};

// Compares the lines in order, field by field, and ignores stored. The doubles must match exactly,
// so values must come back from the file unchanged.
bool sameLines(const QVector<Line> &a, const QVector<Line> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const Line &x = a.at(i);
        const Line &y = b.at(i);
        if (x.id != y.id || x.itemid != y.itemid || x.descr != y.descr || x.quantity != y.quantity ||
            x.price != y.price || x.summa != y.summa)
            return false;
    }
    return true;
}

// The steps run in this order: a check that the number is free for a new or renumbered order, then
// the statements are prepared, then the header is written, removed lines are deleted, lines move
// to the new number, and last each line is inserted or updated.
bool write(QSqlDatabase &db, const OrderDraft &order, Writer &writer)
{
    const Header &header = order.header;
    // An originalId of -1 marks an order that has never been saved.
    const bool isNew = order.originalId == -1;
    const bool renumbered = !isNew && header.id != order.originalId;
    if (isNew || renumbered) {
        bool exists = false;
        if (!writer.headerExists(header.id, &exists))
            return false;
        if (exists) {
            writer.setError(Texts::tr("Заказ №%1 уже есть в базе заказов. Укажите другой номер.").arg(header.id));
            return false;
        }
    }
    if (!writer.prepareLineStatements())
        return false;

    const QString date = header.date.toString(Qt::ISODate);
    if (isNew) {
        if (!writer.run(QStringLiteral("INSERT INTO orders_h (id, date, status) VALUES (?, ?, ?)"),
                        {header.id, date, header.status}))
            return false;
    } else {
        // The lines now in the file must equal those read when the editor opened. Otherwise
        // another program changed them, and this save would overwrite its work.
        if (order.linesAtOpen) {
            QVector<Line> stored;
            QString why;
            if (!readLines(db, order.originalId, &stored, &why)) {
                writer.setError(why);
                return false;
            }
            if (!sameLines(stored, *order.linesAtOpen)) {
                writer.setError(
                    Texts::tr("Строки заказа №%1 изменены другой программой после того, как заказ был открыт "
                              "здесь: сохранение стёрло бы те изменения. Закройте окно без сохранения и "
                              "откройте заказ снова.")
                        .arg(order.originalId));
                return false;
            }
        }
        int affected = 0;
        if (!writer.run(QStringLiteral("UPDATE orders_h SET id = ?, date = ?, status = ? WHERE id = ?"),
                        {header.id, date, header.status, order.originalId}, &affected))
            return false;
        // Zero rows means the header is gone, even though the update itself succeeded.
        if (affected != 1) {
            writer.setError(Texts::tr("Заказ №%1 больше не найден в базе заказов.").arg(order.originalId));
            return false;
        }
        // The parent column has no fixed name, so its name is taken from position 1 in the file.
        const QString parentColumn =
            db.driver()->escapeIdentifier(db.record(QStringLiteral("orders_t")).fieldName(1), QSqlDriver::FieldName);
        // The delete also matches the parent, so an id that now belongs to another order's line is
        // left alone.
        for (const int id : order.removedLineIds) {
            if (!writer.run(QStringLiteral("DELETE FROM orders_t WHERE id = ? AND %1 = ?").arg(parentColumn),
                            {id, order.originalId}))
                return false;
        }
        // Lines of the order stay with it under its new number.
        if (renumbered && !writer.run(QStringLiteral("UPDATE orders_t SET %1 = ? WHERE %1 = ?").arg(parentColumn),
                                      {header.id, order.originalId}))
            return false;
    }
    // Ids of added lines are taken here, inside the transaction: taken when the editor
    // opened, another program's lines could have taken them meanwhile.
    int lastId = 0;
    // Example: with MAX(id) at 40, two added lines get 41 and 42, while stored lines keep their
    // ids.
    if (!writer.maxLineId(&lastId))
        return false;
    // Each line is a copy, so the ids given here are never written back into order.lines.
    for (Line line : order.lines) {
        if (!line.stored)
            line.id = ++lastId;
        if (!writer.writeLine(line, header.id))
            return false;
    }
    return true;
}

} // namespace

// Gives one row per header. The subquery's sum is NULL for an order without lines.
QString listStatement()
{
    return QStringLiteral("SELECT head.id, head.date, (SELECT SUM(summa) FROM orders_t WHERE parentid=head.id), "
                          "status FROM orders_h AS head");
}

// Gives 0 both for an empty table and for a failed query.
int maxHeaderId(const QSqlDatabase &db)
{
    return maxId(db, QStringLiteral("SELECT MAX(id) FROM orders_h"));
}

int maxLineId(const QSqlDatabase &db)
{
    return maxId(db, QStringLiteral("SELECT MAX(id) FROM orders_t"));
}

// Unlike the one above, this reports a failure. It takes the query's error, or the connection's
// when the query has none. An empty table gives 0 and true.
bool maxHeaderId(const QSqlDatabase &db, int *id, QSqlError *error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT MAX(id) FROM orders_h")) || !query.next()) {
        if (error)
            *error = query.lastError().isValid() ? query.lastError() : db.lastError();
        return false;
    }
    *id = query.value(0).toInt();
    return true;
}

// lines is cleared at the start and again on any failure, so a caller never sees part of an order.
// The lines come back sorted by id.
bool readLines(const QSqlDatabase &db, int orderId, QVector<Line> *lines, QString *error)
{
    lines->clear();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Columns 2 to 6 have no fixed names in the orders file, only fixed positions.
    if (!query.prepare(QStringLiteral("SELECT * FROM orders_t WHERE parentid = ? ORDER BY id"))) {
        if (error)
            *error = Texts::tr("Не удалось прочитать строки заказа №%1: %2").arg(orderId).arg(reason(query));
        return false;
    }
    query.addBindValue(orderId);
    // A table with fewer than seven columns has no error of its own, so a fixed text explains it.
    if (!query.exec() || query.record().count() < 7) {
        if (error)
            *error = Texts::tr("Не удалось прочитать строки заказа №%1: %2")
                         .arg(orderId)
                         .arg(query.lastError().isValid() ? reason(query)
                                                          : Texts::tr("в таблице orders_t меньше семи столбцов"));
        return false;
    }
    while (query.next()) {
        Line line;
        line.id = query.value(0).toInt();
        line.itemid = query.value(2).toString();
        line.descr = query.value(3).toString();
        line.quantity = query.value(4).toDouble();
        line.price = query.value(5).toDouble();
        line.summa = query.value(6).toDouble();
        line.stored = true;
        lines->append(line);
    }
    // Catches an error that arrives while the rows are being stepped through, after exec has
    // succeeded.
    if (query.lastError().isValid()) {
        if (error)
            *error = Texts::tr("Не удалось прочитать строки заказа №%1: %2").arg(orderId).arg(reason(query));
        lines->clear();
        return false;
    }
    return true;
}

// The message is the title, a newline, then the reason. linesFault is checked before the file is
// touched at all.
bool saveOrder(QSqlDatabase &db, const OrderDraft &order, QString *error)
{
    const QString title = Texts::tr("Не удалось сохранить заказ №%1.").arg(order.header.id);
    auto fail = [&](const QString &why) {
        if (error)
            *error = title + QLatin1Char('\n') + why;
        return false;
    };
    const QString fault = linesFault(order.lines);
    if (!fault.isEmpty())
        return fail(fault);
    if (!db.isOpen())
        return fail(Texts::tr("База заказов не открыта."));
    if (!db.transaction())
        return fail(reason(db.lastError()));

    Writer writer(db);
    if (!write(db, order, writer)) {
        // The rollback undoes the header, the deleted lines and the written lines together.
        db.rollback();
        return fail(writer.error());
    }
    if (!db.commit()) {
        const QString why = reason(db.lastError());
        // After a failed commit the transaction is rolled back, so no changes stay pending.
        db.rollback();
        return fail(why);
    }
    return true;
}

// error must not be null. False with an empty error means there is no such order; false with text
// means the query failed.
bool readHeader(const QSqlDatabase &db, int id, Header *header, QString *error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id, date, status FROM orders_h WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        *error = reason(query);
        return false;
    }
    error->clear();
    if (!query.next())
        return false;
    header->id = query.value(0).toInt();
    header->date = query.value(1).toDate();
    header->status = query.value(2).toInt();
    return true;
}

// error must not be null. An order without lines gives 0 lines and, since SQLite's TOTAL returns
// 0.0 over no rows, a total of 0.0.
bool readTotals(const QSqlDatabase &db, int id, int *lines, double *total, QString *error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT COUNT(*), TOTAL(summa) FROM orders_t WHERE parentid = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next()) {
        *error = reason(query);
        return false;
    }
    *lines = query.value(0).toInt();
    *total = query.value(1).toDouble();
    return true;
}

// Gives a default record both when the order has no row and when the query fails; only a filled
// error tells the two apart. sent is true when the sent column holds any value.
DispatchRecord dispatchRecord(const QSqlDatabase &db, int id, QString *error)
{
    DispatchRecord record;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT filename, partname, size, sent FROM orders_dispatch WHERE orderid = ?"));
    query.addBindValue(id);
    if (!query.exec()) {
        if (error)
            *error = reason(query);
        return record;
    }
    if (query.next()) {
        record.fileName = query.value(0).toString();
        record.partName = query.value(1).toString();
        record.size = query.value(2).toLongLong();
        record.sent = !query.value(3).isNull();
    }
    return record;
}

// sent is always written as NULL, so the record counts as unsent until markSent stamps it.
bool recordDispatch(QSqlDatabase &db, int id, const DispatchRecord &record, QString *error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO orders_dispatch (orderid, filename, partname, size, sent) "
                                 "VALUES (?, ?, ?, ?, NULL)"));
    query.addBindValue(id);
    // Empty names are stored as empty texts, not NULL.
    query.addBindValue(record.fileName.isNull() ? QString(QLatin1String("")) : record.fileName);
    query.addBindValue(record.partName.isNull() ? QString(QLatin1String("")) : record.partName);
    query.addBindValue(record.size);
    if (query.exec())
        return true;
    *error = Texts::tr("Не удалось записать сведения об отправке заказа №%1: %2").arg(id).arg(reason(query));
    return false;
}

// Removes the order's send record, so dispatchRecord gives a default one afterwards.
bool forgetDispatch(QSqlDatabase &db, int id, QString *error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM orders_dispatch WHERE orderid = ?"));
    query.addBindValue(id);
    if (query.exec())
        return true;
    *error = Texts::tr("Не удалось удалить сведения об отправке заказа №%1: %2").arg(id).arg(reason(query));
    return false;
}

// Sets status 1 and stamps sent in one transaction, so the two are never seen apart. If the header
// is gone, both are rolled back. An order without a dispatch row still succeeds, with only its
// status set.
bool markSent(QSqlDatabase &db, int id, QString *error)
{
    const auto fail = [&](const QSqlQuery &query) {
        *error = Texts::tr("Не удалось отметить заказ №%1 отправленным: %2").arg(id).arg(reason(query));
        db.rollback();
        return false;
    };
    if (!db.transaction()) {
        *error = Texts::tr("Не удалось отметить заказ №%1 отправленным: %2").arg(id).arg(reason(db.lastError()));
        return false;
    }
    QSqlQuery status(db);
    status.prepare(QStringLiteral("UPDATE orders_h SET status = 1 WHERE id = ?"));
    status.addBindValue(id);
    if (!status.exec())
        return fail(status);
    if (status.numRowsAffected() != 1) {
        *error = Texts::tr("Заказа №%1 больше нет в базе заказов.").arg(id);
        db.rollback();
        return false;
    }
    QSqlQuery record(db);
    // datetime('now') is SQLite's current time in UTC.
    record.prepare(QStringLiteral("UPDATE orders_dispatch SET sent = datetime('now') WHERE orderid = ?"));
    record.addBindValue(id);
    if (!record.exec())
        return fail(record);
    if (!db.commit()) {
        *error = Texts::tr("Не удалось отметить заказ №%1 отправленным: %2").arg(id).arg(reason(db.lastError()));
        db.rollback();
        return false;
    }
    return true;
}

} // namespace orders
