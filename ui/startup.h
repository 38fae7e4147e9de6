#pragma once

#include <QStringList>

class MainWindow;
class QApplication;

// Starts the program in app: its names, the style sheet, the main window shown at its first or
// restored size, and the image named by the first of arguments after the program's own name,
// opened once the window is shown so that fitting it to the view sees the window's real size.
// The window deletes itself when it is closed.
MainWindow *startUp(QApplication &app, const QStringList &arguments);
