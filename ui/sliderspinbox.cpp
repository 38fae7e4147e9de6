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
    connect(slider, &QSlider::valueChanged, this, &SliderSpinBox::valueChanged);
    connect(slider, &QSlider::valueChanged, spinBox, &QSpinBox::setValue);
    connect(spinBox, QOverload<int>::of(&QSpinBox::valueChanged), slider, &QSlider::setValue);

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
