#include "ui/application.h"
#include "ui/mainwindow.h"

#include <QFile>

int main(int argc, char **argv)
{
    Q_INIT_RESOURCE(resources);
    Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarvelo5"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvande"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarvelo"));

    auto *window = new MainWindow;
    app.mainWindow = window;

    QFile styleSheet(QStringLiteral(":/style.css"));
    if (styleSheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));

    // The first run fills the screen's work area; later runs come back where they were left.
    if (window->normalGeometry().isValid())
        window->show();
    else
        window->showMaximized();

    const int result = app.exec();

    // The window deletes itself on close only once control is back in an event loop, and with
    // it goes the open document, whose drawing threads and segmentation worker must stop
    // before the static objects they use are torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app.mainWindow;
    return result;
}
