#pragma once

#include <QColor>
#include <QString>

class QDialog;
class QWidget;

// Runs the program's modal dialogs: the file dialogs, the colour dialog and every dialog of our
// own that is run with exec(). Tests install a provider of their own that answers at once, so
// that no modal dialog ever waits for a user.
class DialogProvider
{
public:
    virtual ~DialogProvider() = default;

    virtual QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
        const QString &filter);
    // selectedFilter holds the filter to preselect and receives the one the user ended with.
    virtual QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
        const QString &filter, QString *selectedFilter);
    // An invalid colour when the user cancels.
    virtual QColor getColor(const QColor &initial, QWidget *parent);
    // dialog->exec(); the result of the dialog.
    virtual int exec(QDialog *dialog);

    // The provider in use: the real dialogs unless a test installed its own.
    static DialogProvider &instance();
    // Not owned; null brings the real dialogs back.
    static void setInstance(DialogProvider *provider);
};
