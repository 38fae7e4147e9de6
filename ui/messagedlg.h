#pragma once

#include <QDialog>
#include <QDialogButtonBox>

class QAbstractButton;
class QLabel;

// The program's one message and question box; exec() returns the role of the clicked button.
// Escape and the close button end it through QDialog::reject with 0, the accept role's number,
// so a caller that asks a question must treat every answer but its own buttons' roles as cancel.
class MessageDlg : public QDialog
{
    Q_OBJECT

public:
    explicit MessageDlg(QWidget *parent = nullptr);

    void addButton(const QString &text, QDialogButtonBox::ButtonRole role);

    // Callers set the message on the label directly.
    QLabel *label;
    QDialogButtonBox *buttonBox;

public slots:
    void clicked(QAbstractButton *button);
};
