/*
 * Makes Return and Enter click a focused tool button. A single filter is parented to root and
 * installed on each QToolButton found under root at the time of the call, so buttons added later
 * are not covered.
 */
#include "delegates/buttonkeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QToolButton>

namespace
{

class EnterPresses : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        auto *button = qobject_cast<QToolButton *>(watched);
        // The keypad Enter key carries KeypadModifier, which is why that modifier is masked out.
        // Any other modifier, such as Shift with Return, lets the key pass on untouched.
        if (!enter || !button || !button->isEnabled() || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        button->click();
        // The key is consumed here, so the button does not also get the press.
        return true;
    }
};

} // namespace

void pressWithEnter(QWidget *root)
{
    // The style draws no focus frame on a tool button (nor does a style sheet that draws the buttons).
    root->setStyleSheet(
        root->styleSheet() +
        QStringLiteral("\nQToolButton:focus { border: 2px solid rgb(51, 92, 146); border-radius: 3px; }"));
    auto *filter = new EnterPresses(root);
    for (QToolButton *button : root->findChildren<QToolButton *>())
        button->installEventFilter(filter);
}
