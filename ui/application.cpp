#include "ui/application.h"

#include "ui/mainwindow.h"

#include <QFileOpenEvent>

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool Application::forwardFileOpen(MainWindow *window, QEvent *event)
{
    if (event->type() != QEvent::FileOpen)
        return false;
    if (window)
        window->openImageFile(static_cast<QFileOpenEvent *>(event)->file());
    return true;
}

bool Application::event(QEvent *e)
{
    if (forwardFileOpen(mainWindow, e))
        return true;
    return QApplication::event(e);
}
