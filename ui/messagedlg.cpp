/*
 * Builds a dialog with a label above a button box. A click on any button ends the dialog with that
 * button's role as the result of exec.
 */
#include "ui/messagedlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>

MessageDlg::MessageDlg(QWidget *parent)
    : QDialog(parent)
    , label(new QLabel(this))
    , buttonBox(new QDialogButtonBox(this))
{
    connect(buttonBox, SIGNAL(clicked(QAbstractButton *)), this, SLOT(clicked(QAbstractButton *)));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addSpacing(10);
    layout->addWidget(buttonBox);

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

void MessageDlg::addButton(const QString &text, QDialogButtonBox::ButtonRole role)
{
    buttonBox->addButton(text, role);
}

void MessageDlg::clicked(QAbstractButton *button)
{
    // The role's number becomes the result code, so YesRole, NoRole and RejectRole come back from
    // exec as they are.
    done(buttonBox->buttonRole(button));
}
