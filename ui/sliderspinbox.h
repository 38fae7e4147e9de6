#pragma once

#include <QWidget>

class QLabel;
class QSlider;
class QSpinBox;

// A label with a slider and a spin box kept in step; every change is announced once, through
// the slider. The owner sets the range on both controls and the value on the slider.
class SliderSpinBox : public QWidget
{
    Q_OBJECT

public:
    explicit SliderSpinBox(QWidget *parent = nullptr);

    QLabel *label;
    QSlider *slider;
    QSpinBox *spinBox;

signals:
    void valueChanged(int value);
};
