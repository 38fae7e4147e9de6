/*
 * Default implementations that show Qt's static file and colour dialogs and run dialog->exec(). A
 * process-wide pointer lets instance() hand out either an installed provider or a built-in one.
 */
#include "ui/dialogprovider.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>

static DialogProvider *installed = nullptr;

QString DialogProvider::getOpenFileName(
    QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString DialogProvider::getSaveFileName(QWidget *parent, const QString &caption,
    const QString &dir, const QString &filter, QString *selectedFilter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
}

QColor DialogProvider::getColor(const QColor &initial, QWidget *parent)
{
    return QColorDialog::getColor(initial, parent);
}

int DialogProvider::exec(QDialog *dialog)
{
    return dialog->exec();
}

DialogProvider &DialogProvider::instance()
{
    // Built on first use and returned whenever no provider is installed.
    static DialogProvider real;
    return installed ? *installed : real;
}

void DialogProvider::setInstance(DialogProvider *provider)
{
    installed = provider;
}
