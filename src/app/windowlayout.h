#pragma once

class QProgressBar;
class QWidget;

// The command panel's buttons as wide as the longest text needs (a long one touched the edges
// of its button): one column of equal buttons with the bar below them as wide, the panel
// growing with them.
void fitButtonsToTheirTexts(QWidget *panel, QProgressBar *bar);

// Moves window to the centre of the primary screen's free area.
void centreOnScreen(QWidget *window);
