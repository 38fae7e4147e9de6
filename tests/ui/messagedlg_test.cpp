/*
 * Checks that MessageDlg's exec() returns the role of the clicked button, and QDialog::Rejected
 * when Escape closes it. Each case builds a fresh dialog with the same three buttons. It runs the
 * dialog through execDialog with a callback that clicks the named button or presses Escape while
 * the dialog is open, then compares the returned code.
 */
#include "ui/messagedlg.h"

#include "support/execdialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The unsaved-changes question: exec() tells which button ended it.
TEST(MessageDlgTest, ReturnsTheRoleOfTheClickedButton)
{
    struct Case
    {
        const char *button; // null: Escape
        int result;
    };
    const Case cases[] = {
        { "Yes", QDialogButtonBox::YesRole },
        { "No", QDialogButtonBox::NoRole },
        { "Cancel", QDialogButtonBox::RejectRole },
        // Escape ends the dialog as QDialog does, with 0; callers read it as cancel.
        { nullptr, QDialog::Rejected },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button ? c.button : "Escape");
        MessageDlg dialog;
        dialog.label->setText("The image has been modified.\nDo you want to save your changes?");
        dialog.addButton("Yes", QDialogButtonBox::YesRole);
        dialog.addButton("No", QDialogButtonBox::NoRole);
        dialog.addButton("Cancel", QDialogButtonBox::RejectRole);
        // The click loop below finds buttons by their text, so without all three buttons a case
        // could end with no click made.
        ASSERT_EQ(dialog.buttonBox->buttons().size(), 3);

        const int result = execDialog(dialog, [&] {
            if (!c.button) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
                return;
            }
            // The match is on the exact label text, so each case's name must equal the string
            // passed to addButton.
            for (QAbstractButton *button : dialog.buttonBox->buttons())
                if (button->text() == c.button)
                    button->click();
        });
        EXPECT_EQ(result, c.result);
    }
}

} // namespace
