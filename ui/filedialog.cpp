#include "ui/filedialog.h"

#include <QFileDialog>

static std::function<QString(FileDialogRequest &)> &fileDialogHandler()
{
    static std::function<QString(FileDialogRequest &)> handler;
    return handler;
}

QString getOpenFileName(
    QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (fileDialogHandler()) {
        FileDialogRequest request { false, caption, dir, filter, QString() };
        return fileDialogHandler()(request);
    }
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
    const QString &filter, QString *selectedFilter)
{
    if (fileDialogHandler()) {
        FileDialogRequest request { true, caption, dir, filter, *selectedFilter };
        const QString answer = fileDialogHandler()(request);
        *selectedFilter = request.selectedFilter;
        return answer;
    }
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
}

void setFileDialogHandler(std::function<QString(FileDialogRequest &)> handler)
{
    fileDialogHandler() = std::move(handler);
}
