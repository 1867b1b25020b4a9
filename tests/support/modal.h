#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

namespace modal
{

// Calls handler with the next modal widget that appears (polled from the event
// loop, so it works for exec() started after this call). Gives up after timeoutMs.
void whenModal(std::function<void(QWidget *)> handler, int timeoutMs = 10000);

// Records the title and text of the next message box and closes it with its default or first button.
struct SeenBox {
    QString title;
    QString text;
    bool seen = false;
};
void answerNextBox(SeenBox *seen, int timeoutMs = 10000);
// The same, closing it with the button whose text is buttonText (a test fails without one).
void answerNextBoxWith(const QString &buttonText, SeenBox *seen = nullptr, int timeoutMs = 10000);

// Finds a visible top-level QMessageBox, or null.
QMessageBox *visibleMessageBox();

// Closes a message box as a customer pressing Enter would: its default button, else OK,
// else its first button. Every helper here answers boxes through this one.
void answer(QMessageBox *box);

// While it lives, answers every message box that becomes the active modal widget and records
// its title, text and informative text, in order. A question (a box with a Yes button) takes
// the next of answers; any other box, and a question once answers are used up, is answered
// as answer() does.
class BoxRecorder : public QObject
{
public:
    explicit BoxRecorder(QList<QMessageBox::StandardButton> answers = {});
    QStringList titles;
    QStringList texts;
    QStringList details; // informative texts

private:
    QList<QMessageBox::StandardButton> m_answers;
    QTimer m_timer;
};

} // namespace modal
