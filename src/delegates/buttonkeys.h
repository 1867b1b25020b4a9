#pragma once

class QWidget;

// Return and Enter press a focused tool button, as they press a push button of a
// dialog (autoDefault): for every QToolButton below root, now and not later.
void pressWithEnter(QWidget *root);
