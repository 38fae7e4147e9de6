#pragma once

#include "model/modaldialog.h"

#include <QColor>
#include <QDialog>

#include <functional>

// Answers every modal dialog that the code under test runs through execModal with action,
// while the object lives; action ends the dialog (a click, done) and the dialog's result is
// what execModal returns. A dialog that action leaves open answers -2.
class DialogAnswer
{
public:
    explicit DialogAnswer(std::function<void(QDialog &)> action)
    {
        setModalDialogHandler([action](QDialog &dialog) {
            dialog.setResult(-2);
            action(dialog);
            return dialog.result();
        });
    }
    ~DialogAnswer() { setModalDialogHandler(nullptr); }
    DialogAnswer(const DialogAnswer &) = delete;
    DialogAnswer &operator=(const DialogAnswer &) = delete;
};

// Answers every colour dialog with the colour that answer gives for the initial colour (an
// invalid colour cancels), while the object lives.
class ColorDialogAnswer
{
public:
    explicit ColorDialogAnswer(std::function<QColor(const QColor &)> answer)
    {
        setColorDialogHandler(std::move(answer));
    }
    ~ColorDialogAnswer() { setColorDialogHandler(nullptr); }
    ColorDialogAnswer(const ColorDialogAnswer &) = delete;
    ColorDialogAnswer &operator=(const ColorDialogAnswer &) = delete;
};

// Runs dialog as the program does, through execModal, with action answering it.
inline int execDialog(QDialog &dialog, const std::function<void()> &action)
{
    const DialogAnswer answer([&action](QDialog &) { action(); });
    return execModal(dialog);
}
