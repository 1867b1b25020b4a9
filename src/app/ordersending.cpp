/*
 * Takes a send from the customer's question to its outcome. send refuses a bad or duplicate id,
 * asks through readyToSend, builds an OrderDispatch with the current supplier settings and
 * timeouts, wires its signals and starts it. Each running dispatch is kept in m_dispatches under
 * its order id until its finished signal removes it. confirmQuit cancels and deletes every
 * dispatch still running.
 */
#include "app/ordersending.h"

#include "base/logcategories.h"
#include "orders/ordersstore.h"

#include <QDateTime>
#include <QLocale>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>

OrderSending::OrderSending(QWidget *window) : QObject(window), m_window(window)
{
}

bool OrderSending::send(const QSqlDatabase &orders, int id)
{
    // readyToSend comes last, so no question is shown for an id that is invalid or already being
    // sent.
    if (id <= 0 || isSending(id) || !readyToSend(orders, id))
        return false;
    // Read at each send, so that a changed drop address counts without a restart.
    auto *dispatch = new OrderDispatch(orders, SupplierSettings::load(), this);
    dispatch->setStallTimeout(m_stallTimeoutMs);
    dispatch->setConfirmTimeout(m_confirmTimeoutMs);
    connect(dispatch, &OrderDispatch::progress, this, &OrderSending::progress);
    // The entry is removed before finished is emitted, so listeners already see isSending(id)
    // false; deleteLater is used because the dispatch is still inside its own signal.
    connect(dispatch, &OrderDispatch::finished, this, [this, dispatch, id](bool ok, const QString &reason) {
        m_dispatches.remove(id);
        dispatch->deleteLater();
        // Emitted before the modal warning, so the window resets its bar and buttons while the box
        // is open.
        emit finished(id, ok);
        if (!ok)
            QMessageBox::warning(m_window, tr("Заказ не отправлен"),
                                 tr("Заказ №%1 не отправлен поставщику.\n\nПричина: %2.\n\nЗаказ остался новым, его "
                                    "можно отправить ещё раз.")
                                     .arg(QString::number(id), reason));
    });
    // A dispatch that fails to start was never put in the hash and is deleted here, so its
    // finished never reaches the window.
    if (!dispatch->start(id)) {
        QMessageBox::warning(m_window, tr("Заказ не отправлен"), dispatch->errorString());
        delete dispatch;
        return false;
    }
    m_dispatches.insert(id, dispatch);
    return true;
}

// The question before a send, with what the order holds; an order that cannot be read or has no
// lines is refused with its reason.
bool OrderSending::readyToSend(const QSqlDatabase &orders, int id)
{
    const qint32 millis = qint32(QDateTime::currentMSecsSinceEpoch());
    qCDebug(lcDispatch) << "current time" << millis << QString::number(millis);

    int lines = 0;
    double total = 0;
    QString error;
    if (!orders::readTotals(orders, id, &lines, &total, &error)) {
        QMessageBox::warning(m_window, tr("Заказ не отправлен"),
                             tr("Не удалось прочитать заказ №%1.\n\nПричина: %2").arg(id).arg(error));
        return false;
    }
    // An order whose totals read fine but has no lines is refused, not sent.
    if (lines == 0) {
        QMessageBox::warning(m_window, tr("Заказ не отправлен"),
                             tr("Заказ №%1 пуст: в нём нет ни одной строки.\n\nДобавьте товары в заказ и отправьте "
                                "его снова.")
                                 .arg(id));
        return false;
    }
    const QString question = tr("Отправить поставщику заказ №%1?\n\nСтрок в заказе: %2, на сумму %3 руб.")
                                 .arg(id)
                                 .arg(lines)
                                 .arg(QLocale().toString(total, 'f', 2));
    return QMessageBox::question(m_window, tr("Завершить и отправить"), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

bool OrderSending::confirmQuit(const QString &title)
{
    if (m_dispatches.isEmpty())
        return true;
    QList<int> ids = m_dispatches.keys();
    // Sorted so the message lists numbers in ascending order, e.g. ids 12 and 5 give "№5, №12".
    std::sort(ids.begin(), ids.end());
    QStringList numbers;
    for (const int id : qAsConst(ids))
        numbers << QStringLiteral("№") + QString::number(id);
    const QString text = ids.size() == 1
                             ? tr("Идёт отправка заказа %1. Прервать отправку и выйти?").arg(numbers.first())
                             : tr("Идёт отправка заказов %1. Прервать отправку и выйти?").arg(numbers.join(", "));
    // No is the default button, so Enter keeps the program running.
    if (QMessageBox::question(m_window, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
        return false;
    for (OrderDispatch *dispatch : qAsConst(m_dispatches)) {
        // Disconnecting first keeps a finished signal from cancel() out of the lambda, which would
        // otherwise remove entries from m_dispatches during this loop.
        dispatch->disconnect(this);
        dispatch->cancel();
        delete dispatch;
    }
    m_dispatches.clear();
    return true;
}
