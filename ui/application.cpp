/*
 * Routes the system's file-open events to the main window and catches exceptions that escape event
 * handlers, turning them into messages that are shown after the failing event has returned.
 */
#include "ui/application.h"

#include "model/jobmessages.h"
#include "ui/mainwindow.h"

#include <QDebug>
#include <QFileOpenEvent>
#include <QMetaObject>

#include <new>

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool Application::forwardFileOpen(MainWindow *window, QEvent *event)
{
    if (event->type() != QEvent::FileOpen)
        return false;
    // The event is consumed even when there is no window, so QApplication never handles it.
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

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc &) {
        reportLater(outOfMemoryMessage());
    } catch (...) {
        reportLater(somethingWentWrongMessage());
    }
    // After an exception the event counts as unhandled.
    return false;
}

void Application::reportLater(const QString &message)
{
    // Not at once: the failed event may be a paint or a mouse move, inside which a modal box
    // must not open.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            // The window may have closed before the queued call runs; the message then goes to the
            // log.
            if (mainWindow)
                mainWindow->showMessage(message);
            else
                qWarning().noquote() << message;
        },
        Qt::QueuedConnection);
}
