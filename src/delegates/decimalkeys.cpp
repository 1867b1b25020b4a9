/*
 * Rewrites a typed "." or "," into the spin box's own locale separator. It does this by sending a
 * copy of the key event in which only the text is replaced.
 */
#include "delegates/decimalkeys.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace
{

class DecimalKeyFilter : public QObject
{
public:
    // Parenting the filter to the box means the filter is deleted with the box.
    DecimalKeyFilter(QAbstractSpinBox *box) : QObject(box), m_box(box) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        const QString separator = m_box->locale().decimalPoint();
        const QString typed = key->text();
        // The test typed == separator also ends recursion. The replaced event goes back through
        // this same filter, and this time it passes. For example, with the separator ",", a typed
        // "." is sent again as ",".
        if ((typed != QLatin1String(".") && typed != QLatin1String(",")) || typed == separator)
            return QObject::eventFilter(watched, event);
        QKeyEvent replaced(QEvent::KeyPress, key->key(), key->modifiers(), separator, key->isAutoRepeat(),
                           ushort(key->count()));
        // The original event is consumed. Only the rewritten copy reaches the watched widget.
        QCoreApplication::sendEvent(watched, &replaced);
        return true;
    }

private:
    QAbstractSpinBox *m_box;
};

} // namespace

void acceptEitherDecimalSeparator(QAbstractSpinBox *box)
{
    // Keys reach the box, or its line edit when that has the focus.
    auto *filter = new DecimalKeyFilter(box);
    box->installEventFilter(filter);
    // One filter serves both the box and its line edit.
    if (auto *edit = box->findChild<QLineEdit *>())
        edit->installEventFilter(filter);
}
