/*
 * Routes modal dialogs and colour picking through replaceable handlers: each setter stores a
 * function in a function-local static, and the callers use it when one is set, otherwise the real
 * Qt dialog.
 */
#include "model/modaldialog.h"

#include <QColorDialog>
#include <QDialog>

namespace {

std::function<int(QDialog &)> &modalDialogHandler()
{
    static std::function<int(QDialog &)> handler;
    return handler;
}

std::function<QColor(const QColor &)> &colorDialogHandler()
{
    static std::function<QColor(const QColor &)> handler;
    return handler;
}

} // namespace

int execModal(QDialog &dialog)
{
    // An empty std::function tests false, so setting an empty handler brings back the real dialog.
    if (modalDialogHandler())
        return modalDialogHandler()(dialog);
    return dialog.exec();
}

void setModalDialogHandler(std::function<int(QDialog &)> handler)
{
    modalDialogHandler() = std::move(handler);
}

QColor chooseColor(const QColor &initial, QWidget *parent, const QString &title)
{
    if (colorDialogHandler())
        return colorDialogHandler()(initial);
    return QColorDialog::getColor(initial, parent, title);
}

void setColorDialogHandler(std::function<QColor(const QColor &)> handler)
{
    colorDialogHandler() = std::move(handler);
}
