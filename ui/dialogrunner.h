#pragma once

#include <functional>

class QDialog;

// Runs a modal dialog and returns its result. Tests install a runner of their own that looks at
// the dialog and answers it, so that no test waits in a real modal loop.
int runDialog(QDialog &dialog);

// Null restores QDialog::exec.
void setDialogRunner(std::function<int(QDialog &)> runner);
