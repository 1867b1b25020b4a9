/*
 * Sizes the command panel and places windows: all tool buttons in the panel and the progress bar
 * get one common width, the panel widens to hold it, and a window is centred on the primary
 * screen's free area.
 */
#include "app/windowlayout.h"

#include <QGuiApplication>
#include <QLayout>
#include <QProgressBar>
#include <QScreen>
#include <QToolButton>

void fitButtonsToTheirTexts(QWidget *panel, QProgressBar *bar)
{
    constexpr int padding = 24;
    const QList<QToolButton *> buttons = panel->findChildren<QToolButton *>();
    // The bar's current minimum is the floor, so a repeated call never narrows the column.
    int widest = bar->minimumWidth();
    for (QToolButton *button : buttons)
        widest = qMax(widest, button->fontMetrics().horizontalAdvance(button->text()) + padding);
    for (QToolButton *button : buttons)
        button->setMinimumWidth(widest);
    bar->setMinimumWidth(widest);
    bar->setMaximumWidth(widest);
    // The layout's margins and the panel's 20-pixel border on the right.
    const QMargins margins = panel->layout()->contentsMargins();
    const int width = widest + margins.left() + margins.right() + 20;
    // The panel only ever grows here; one already wide enough keeps its limits.
    if (width > panel->maximumWidth()) {
        panel->setMinimumWidth(width);
        panel->setMaximumWidth(width);
    }
}

void centreOnScreen(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint centre = screen->availableGeometry().center();
    window->move(centre.x() - window->width() / 2, centre.y() - window->height() / 2);
}
