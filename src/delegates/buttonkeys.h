#pragma once

class QWidget;

// Return and Enter press a focused tool button, as they press a push button of a
// dialog (autoDefault), and the focused one is framed so that the keyboard's place
// shows: for every QToolButton below root, now and not later.
void pressWithEnter(QWidget *root);
