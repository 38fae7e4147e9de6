#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// Every modal dialog of the program runs through these two functions, so that tests can answer
// a dialog instead of waiting on a real one.

// Runs dialog.exec() and returns its result, or asks the installed handler instead.
int execModal(QDialog &dialog);

// Makes execModal hand the dialog to handler, which answers it (clicks a button, calls done)
// and returns the result; an empty handler restores exec().
void setModalDialogHandler(std::function<int(QDialog &)> handler);

// QColorDialog::getColor with the given initial colour, parent and title, no options; an
// invalid colour when it is cancelled. Asks the installed handler instead when there is one.
QColor chooseColor(const QColor &initial, QWidget *parent, const QString &title);

// Makes chooseColor ask handler (given the initial colour); an empty handler restores the
// colour dialog.
void setColorDialogHandler(std::function<QColor(const QColor &)> handler);
