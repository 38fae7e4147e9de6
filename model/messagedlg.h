#pragma once

#include <QDialog>
#include <QDialogButtonBox>

class QAbstractButton;
class QLabel;

// The program's one message and question box; exec() returns the role of the clicked button.
// It lives with the model because the layers report their errors through it.
class MessageDlg : public QDialog
{
    Q_OBJECT

public:
    explicit MessageDlg(QWidget *parent = nullptr);

    void addButton(const QString &text, QDialogButtonBox::ButtonRole role);

    // Callers set the message on the label directly.
    QLabel *label;
    QDialogButtonBox *buttonBox;

    // Escape and the close button answer like a button of the reject role, which callers read as
    // "cancel"; QDialog's own 0 is the number of the accept role.
    void reject() override;

public slots:
    void clicked(QAbstractButton *button);
};
