#include "ui/sliderspinbox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

SliderSpinBox::SliderSpinBox(QWidget *parent)
    : QWidget(parent)
    , label(new QLabel(this))
    , slider(new QSlider(Qt::Horizontal, this))
    , spinBox(new QSpinBox(this))
{
    label->setWordWrap(true);
    slider->setFocusPolicy(Qt::NoFocus);
    spinBox->setFocusPolicy(Qt::ClickFocus);
    spinBox->setRange(slider->minimum(), slider->maximum());

    // The spin box reaches the slider, and only the slider announces: a change from either
    // control is reported once, and setting the spin box back to its own value emits nothing.
    connect(slider, SIGNAL(valueChanged(int)), this, SIGNAL(valueChanged(int)));
    connect(slider, SIGNAL(valueChanged(int)), spinBox, SLOT(setValue(int)));
    connect(spinBox, SIGNAL(valueChanged(int)), slider, SLOT(setValue(int)));

    auto *controls = new QHBoxLayout;
    controls->addWidget(slider);
    controls->addWidget(spinBox);

    auto *layout = new QHBoxLayout(this);
    int left, top, right, bottom;
    layout->getContentsMargins(&left, &top, &right, &bottom);
    layout->setContentsMargins(left, 0, right, 0);
    layout->addWidget(label);
    layout->addLayout(controls);
}
