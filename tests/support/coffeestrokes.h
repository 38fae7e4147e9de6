#pragma once

#include "support/viewinput.h"
#include "ui/mainwindow.h"
#include "ui/sliderspinbox.h"

#include <QAction>
#include <QSlider>

// Marks the sample coffee photo through the main window as a user would: green over the cup
// and saucer, red around them; five strokes.
inline void markCoffeeCup(MainWindow *window)
{
    LayersView *view = window->sourceView;
    window->markerSizeBox->slider->setValue(12);
    window->foregroundAction->trigger();
    dragThroughView(view, { { 230, 110 }, { 350, 140 }, { 300, 240 } });
    dragThroughView(view, { { 150, 280 }, { 250, 335 }, { 400, 300 } });
    window->backgroundAction->trigger();
    dragThroughView(view, { { 20, 40 }, { 120, 30 }, { 60, 200 }, { 30, 380 } });
    dragThroughView(view, { { 530, 30 }, { 575, 300 }, { 520, 385 } });
    dragThroughView(view, { { 120, 395 }, { 480, 395 } });
}
