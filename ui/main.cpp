#include "ui/application.h"
#include "ui/mainwindow.h"
#include "ui/startup.h"

int main(int argc, char **argv)
{
    Q_INIT_RESOURCE(resources);
    Application app(argc, argv);
    app.mainWindow = startUp(app, QCoreApplication::arguments());

    const int result = app.exec();

    // The window deletes itself on close only once control is back in an event loop, and with
    // it goes the open document, whose drawing threads and segmentation worker must stop
    // before the static objects they use are torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app.mainWindow;
    return result;
}
