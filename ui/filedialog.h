#pragma once

#include <QString>

#include <functional>

class QWidget;

// What a file dialog was asked: tests read it and answer in its place.
struct FileDialogRequest
{
    bool save = false;
    QString caption;
    QString dir;
    QString filter;
    // A save dialog's preselected filter; a handler may change it to the filter "chosen".
    QString selectedFilter;
};

// QFileDialog::getOpenFileName with default options, or the installed handler's answer.
QString getOpenFileName(
    QWidget *parent, const QString &caption, const QString &dir, const QString &filter);

// A save dialog, or the installed handler's answer, with the chosen filter's first suffix
// added to a name that has none. selectedFilter holds the filter to preselect and receives the
// one the user ended with. An existing file is returned only once the user has agreed to
// replace it; an empty name means nothing is to be saved.
QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
    const QString &filter, QString *selectedFilter);

// Makes both functions ask handler instead of showing a dialog, so that no test waits for a
// user; an empty answer is a cancelled dialog. An empty handler restores the dialogs.
void setFileDialogHandler(std::function<QString(FileDialogRequest &request)> handler);
