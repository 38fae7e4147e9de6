#pragma once

#include <QDialog>

class QCheckBox;

// The getting-started box: a picture and two lines on marking keep and remove strokes, a way to
// the tutorials, and the choice whether it greets the user at every start.
class WelcomeDlg : public QDialog
{
    Q_OBJECT

public:
    explicit WelcomeDlg(QWidget *parent = nullptr);

    // Whether the window shows the dialog by itself after it is shown; true until the user
    // unchecks the box and presses OK.
    static bool showOnStartup();

    QCheckBox *showCheckBox;

public slots:
    void tutorials();
    // Only OK stores the box: Escape and the close button leave the setting as it was.
    void accepted();

private:
    QWidget *firstPageWidget();
};
