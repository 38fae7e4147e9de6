#include "ui/filedialog.h"

#include "model/modaldialog.h"
#include "ui/filenames.h"
#include "ui/messagedlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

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

// The save dialog's answer as the user gave it, the suffix not yet completed.
static QString askSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
    const QString &filter, QString *selectedFilter)
{
    if (fileDialogHandler()) {
        FileDialogRequest request { true, caption, dir, filter, *selectedFilter };
        const QString answer = fileDialogHandler()(request);
        *selectedFilter = request.selectedFilter;
        return answer;
    }
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The question about an existing file comes once the name is complete (below): a native
    // dialog asks before Qt adds the default suffix, and only about the name it was given.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    // The dialog shows the suffix that a name typed without one will get.
    const auto followFilter = [&dialog](const QString &nameFilter) {
        dialog.setDefaultSuffix(filterSuffix(nameFilter));
    };
    followFilter(dialog.selectedNameFilter());
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followFilter);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().value(0);
}

// Asks whether the existing fileName may be replaced; true only for "Yes".
static bool confirmReplace(QWidget *parent, const QString &fileName)
{
    MessageDlg question(parent);
    question.label->setText(
        QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
            .arg(QFileInfo(fileName).fileName()));
    question.addButton(QFileDialog::tr("Yes"), QDialogButtonBox::YesRole);
    question.addButton(QFileDialog::tr("No"), QDialogButtonBox::NoRole);
    // Enter keeps the file: replacing it must be chosen.
    if (auto *no = qobject_cast<QPushButton *>(question.buttonBox->buttons().value(1)))
        no->setDefault(true);
    return execModal(question) == QDialogButtonBox::YesRole;
}

QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
    const QString &filter, QString *selectedFilter)
{
    const QStringList filters = filter.split(";;");
    QString start = dir;
    for (;;) {
        const QString answer = askSaveFileName(parent, caption, start, filter, selectedFilter);
        if (answer.isEmpty())
            return QString();
        const QString chosen = filters.contains(*selectedFilter) ? *selectedFilter : filters.at(0);
        const QString fileName = withFilterSuffix(answer, chosen);
        // Whichever way the suffix was completed, an existing file is replaced only when the
        // user says so; "No" goes back to the dialog at that name.
        if (!QFileInfo(fileName).isFile() || confirmReplace(parent, fileName))
            return fileName;
        start = fileName;
    }
}

void setFileDialogHandler(std::function<QString(FileDialogRequest &)> handler)
{
    fileDialogHandler() = std::move(handler);
}
