#pragma once

#include <QWidget>

// Two widgets side by side with equal shares of the width.
class SplitView : public QWidget
{
    Q_OBJECT

public:
    SplitView(QWidget *left, QWidget *right, QWidget *parent = nullptr);

private:
    QWidget *left;
    QWidget *right;
};
