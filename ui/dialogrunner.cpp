/*
 * Keeps one process-wide runner in a function-local static; runDialog calls it when set and falls
 * back to QDialog::exec.
 */
#include "ui/dialogrunner.h"

#include <QDialog>

namespace {

std::function<int(QDialog &)> &dialogRunner()
{
    static std::function<int(QDialog &)> runner;
    return runner;
}

} // namespace

int runDialog(QDialog &dialog)
{
    if (dialogRunner())
        return dialogRunner()(dialog);
    return dialog.exec();
}

void setDialogRunner(std::function<int(QDialog &)> runner)
{
    dialogRunner() = std::move(runner);
}
