#include "ui/mainwindow.h"

#include <QSettings>

// The file commands, the recent files and the stored settings of the window.

void MainWindow::open() { }

bool MainWindow::saveAs()
{
    return false;
}

void MainWindow::copyToClipboard() { }

void MainWindow::openFromClipboard() { }

void MainWindow::openRecentFile() { }

void MainWindow::addFileToRecentFileList(const QString &) { }

void MainWindow::clearRecentFilesList() { }

bool MainWindow::closeImage()
{
    return true;
}

void MainWindow::saveMask() { }

void MainWindow::loadMask() { }

void MainWindow::saveAlphaMask() { }

void MainWindow::loadProject() { }

void MainWindow::saveProject() { }

void MainWindow::openImageFile(const QString &) { }

bool MainWindow::askToSaveChanges()
{
    return true;
}

bool MainWindow::writeResultFile(const QString &, int)
{
    return false;
}

void MainWindow::rememberCurrentFile(const QString &, bool) { }

void MainWindow::refreshRecentFileMenu() { }

QString MainWindow::displayFileName(const QString &) const
{
    return QString();
}

QString MainWindow::defaultFolder() const
{
    return QString();
}

int MainWindow::defaultFormat() const
{
    return 2;
}

void MainWindow::readWindowGeometry(QSettings &) { }

void MainWindow::writeWindowGeometry(QSettings &) { }

void MainWindow::readCustomColors(QSettings &) { }

void MainWindow::writeCustomColors(QSettings &) { }
