#pragma once

#include <QApplication>
#include <QPointer>

class MainWindow;

// The program's application object: hands the system's file-open requests to the main window.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int &argc, char **argv);

    // Opens the file of a file-open request in window; a request that comes while there is no
    // window (before it is made, or after it has closed) is dropped.
    static bool forwardFileOpen(MainWindow *window, QEvent *event);

    // Guarded: the window deletes itself when it closes, and requests may still come after it.
    QPointer<MainWindow> mainWindow;

    // Delivers every event; an exception that a handler lets out is reported to the user and
    // goes no further, since Qt's event loop cannot pass one through.
    bool notify(QObject *receiver, QEvent *event) override;

protected:
    bool event(QEvent *e) override;

private:
    // Shows the message in the window once the event that failed has ended.
    void reportLater(const QString &message);
};
