#pragma once

#include "orders/orderdispatch.h"

#include <QHash>
#include <QObject>
#include <QSqlDatabase>

class QWidget;

// "Завершить и отправить" from the question to the outcome: asks the customer about the order,
// runs one OrderDispatch per order being sent, and asks before a quit cuts the sends short.
// The boxes it shows belong to the window given; what the window shows meanwhile (the bar, the
// status bar, the list) follows the signals.
class OrderSending : public QObject
{
    Q_OBJECT

public:
    explicit OrderSending(QWidget *window);

    // How long an upload may go without a byte moving before it counts as failed, and how long
    // the drop may take to confirm it (tests shorten both).
    void setStallTimeout(int ms) { m_stallTimeoutMs = ms; }
    void setConfirmTimeout(int ms) { m_confirmTimeoutMs = ms; }

    bool isSending(int id) const { return m_dispatches.contains(id); }

    // Asks whether to send order id of the orders file (its lines and total in the question; an empty order is
    // refused) and starts the send. True once the send runs: finished() follows.
    bool send(const QSqlDatabase &orders, int id);

    // True when nothing is being sent, or the customer agreed (asked in a box titled title) to cut the sends short
    // (they are cancelled then: each order stays new). False when the program is to go on.
    bool confirmQuit(const QString &title);

signals:
    void progress(qint64 bytesSent, qint64 bytesTotal);
    // Once per send that started, before a failure's reason is shown in a box.
    void finished(int id, bool ok);

private:
    bool readyToSend(const QSqlDatabase &orders, int id);

    QWidget *m_window;
    QHash<int, OrderDispatch *> m_dispatches; // sends running, by order id
    int m_stallTimeoutMs = OrderDispatch::DefaultStallTimeoutMs;
    int m_confirmTimeoutMs = OrderDispatch::DefaultConfirmTimeoutMs;
};
