#pragma once

#include <QDialog>

// The modal About box: product name and version, the maker's web pages and the program icon.
class AboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDlg(QWidget *parent = nullptr);

public slots:
    void okClicked();
};
