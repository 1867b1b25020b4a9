#pragma once

#include <QString>

#include <functional>

class QWidget;
class QMessageBox;

namespace modal {

// Calls handler with the next modal widget that appears (polled from the event
// loop, so it works for exec() started after this call). Gives up after timeoutMs.
void whenModal(std::function<void(QWidget *)> handler, int timeoutMs = 10000);

// Records the title and text of the next message box and closes it with its default or first button.
struct SeenBox
{
    QString title;
    QString text;
    bool seen = false;
};
void answerNextBox(SeenBox *seen, int timeoutMs = 10000);

// Finds a visible top-level QMessageBox, or null.
QMessageBox *visibleMessageBox();

} // namespace modal
