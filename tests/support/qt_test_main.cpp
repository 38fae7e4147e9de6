// Entry point of the Qt-based test programs: an offscreen QApplication and
// settings kept in a temporary folder, so that no test touches the user's.
#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The user interface's tests run in the program's own application object, which keeps
// exceptions away from the event loop.
#ifdef TARVELO_UI_APPLICATION
#include "ui/application.h"
using TestApplication = Application;
#else
using TestApplication = QApplication;
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);

    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    // Headless runs (CI, ctest's test discovery) have no session runtime folder.
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());

    TestApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvande");
    QCoreApplication::setApplicationName("Tarvelo5");
    return RUN_ALL_TESTS();
}
