#include "ui/startup.h"

#include "ui/mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTimer>

MainWindow *startUp(QApplication &app, const QStringList &arguments)
{
    QCoreApplication::setApplicationName(QStringLiteral("Tarvelo5"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvande"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarvelo"));

    auto *window = new MainWindow;

    QFile styleSheet(QStringLiteral(":/style.css"));
    if (styleSheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));

    // The first run fills the screen's work area; later runs come back where they were left.
    if (window->normalGeometry().isValid()) {
        window->show();
    } else {
        // Sized to the work area as well, for desktops whose window manager ignores the state.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            window->setGeometry(screen->availableGeometry());
        window->showMaximized();
    }

    // Further arguments are ignored. QCoreApplication::arguments() decodes the path with the
    // locale's codec, so names outside ASCII arrive intact.
    if (arguments.size() > 1) {
        const QString fileName = arguments.at(1);
        QTimer::singleShot(0, window, [window, fileName] { window->openImageFile(fileName); });
    }
    return window;
}
