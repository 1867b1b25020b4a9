/*
 * Lets a test answer message boxes that the code under test opens with exec(), which blocks the
 * test's own flow until the box closes. whenModal schedules timer callbacks on the event loop,
 * which keeps running inside exec(), and hands the first active modal widget to a handler.
 * answerNextBox and answerNextBoxWith build on it for one box, while BoxRecorder polls for as long
 * as it lives. Each of them falls back to answer() to close a box.
 */
#include "support/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace modal
{

void whenModal(std::function<void(QWidget *)> handler, int timeoutMs)
{
    // The clock and the poll function are shared pointers, so the lambda copied into each
    // singleShot sees one start time and can reschedule itself.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [handler, clock, timeoutMs, poll]() {
        // Polls every 10 ms; the first time any modal widget is active, the handler runs once and
        // polling stops.
        if (QWidget *widget = QApplication::activeModalWidget()) {
            handler(widget);
            *poll = nullptr; // break the self-reference
            return;
        }
        // Past the time-out the handler never runs, and the warning is the only trace.
        if (clock->elapsed() > timeoutMs) {
            qWarning("modal::whenModal: no modal widget appeared");
            *poll = nullptr;
            return;
        }
        // Schedules a copy of the current function; once either branch above has cleared *poll,
        // nothing is queued again.
        QTimer::singleShot(10, *poll);
    };
    // A zero delay still defers the first check to the event loop, so whenModal can be called
    // right before the code that calls exec().
    QTimer::singleShot(0, *poll);
}

void answerNextBox(SeenBox *seen, int timeoutMs)
{
    whenModal(
        [seen](QWidget *widget) {
            // A modal widget that is not a QMessageBox is left open, and seen stays unchanged.
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box) {
                qWarning() << "modal::answerNextBox: the modal widget is a" << widget->metaObject()->className();
                return;
            }
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->seen = true;
            answer(box);
        },
        timeoutMs);
}

void answerNextBoxWith(const QString &buttonText, SeenBox *seen, int timeoutMs)
{
    whenModal(
        [seen, buttonText](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box) {
                qWarning() << "modal::answerNextBoxWith: the modal widget is a" << widget->metaObject()->className();
                return;
            }
            if (seen) {
                seen->title = box->windowTitle();
                seen->text = box->text();
                seen->seen = true;
            }
            for (QAbstractButton *button : box->buttons()) {
                // Ampersands mark mnemonics in button text and are stripped, so "&Yes" matches
                // "Yes".
                if (button->text().remove(QLatin1Char('&')) == buttonText) {
                    button->click();
                    return;
                }
            }
            qWarning() << "modal::answerNextBoxWith: no button" << buttonText << "in" << box->text();
            // With no matching button the box is still closed through answer(), so the test does
            // not hang inside exec().
            answer(box);
        },
        timeoutMs);
}

void answer(QMessageBox *box)
{
    // Chooses the default button first, then the OK button, then the first button in the box's
    // list; a box with no buttons is closed directly.
    QAbstractButton *button = box->defaultButton();
    if (!button)
        button = box->button(QMessageBox::Ok);
    if (!button && !box->buttons().isEmpty())
        button = box->buttons().first();
    if (button)
        button->click();
    else
        box->close();
}

BoxRecorder::BoxRecorder(QList<QMessageBox::StandardButton> answers) : m_answers(std::move(answers))
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            titles << box->windowTitle();
            texts << box->text();
            details << box->informativeText();
            // Only a box with a Yes button consumes an answer; if that standard button is missing
            // from the box, the answer is still used up and the box falls through to answer().
            if (box->button(QMessageBox::Yes) && !m_answers.isEmpty()) {
                if (QAbstractButton *button = box->button(m_answers.takeFirst())) {
                    button->click();
                    return;
                }
            }
            answer(box);
        }
    });
    m_timer.start();
}

QMessageBox *visibleMessageBox()
{
    // Walks the top-level widgets instead of asking for the active modal one, so a box shown
    // without exec() is found too.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace modal
