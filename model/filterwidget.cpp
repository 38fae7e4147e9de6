/*
 * Builds the editors of the three filters' settings in a form layout. Each spin box or button is
 * filled from the filter first and connected afterwards. Each change the user makes becomes a
 * property command through setFilterProperty, which needs the undo stack to be set beforehand.
 */
#include "model/filterwidget.h"

#include "model/layerfilter.h"
#include "model/modaldialog.h"

#include <QFormLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

FilterWidget::FilterWidget(LayerFilter *filter)
    : QWidget(nullptr)
    , m_filter(filter)
    , m_layout(new QFormLayout)
{
    // Every row puts its label above its field, and fields grow to the editor's width.
    m_layout->setRowWrapPolicy(QFormLayout::WrapAllRows);
    m_layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    setLayout(m_layout);
}

void FilterWidget::setUndoStack(QUndoStack *stack)
{
    m_undoStack = stack;
}

void FilterWidget::setFilterProperty(const QString &key, const QVariant &value)
{
    // Without an undo stack the change is dropped: the filter keeps its value while the spin box
    // shows the user's new one.
    if (m_undoStack)
        m_filter->setPropertyUndoable(m_undoStack, key, value);
}

void FilterWidget::showValue(QSpinBox *spinBox, int value)
{
    // Blocks the spin box's signals so that showing a value the filter already holds is not pushed
    // back as a new command.
    const QSignalBlocker blocker(spinBox);
    spinBox->setValue(value);
}

QSpinBox *FilterWidget::addSpinBox(const QString &label, int value)
{
    auto *spinBox = new QSpinBox(this);
    spinBox->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Every value of the three editors lies between 0 and 100, and QSpinBox clamps a filter value
    // outside that range when it shows it.
    spinBox->setRange(0, 100);
    spinBox->setValue(value);
    m_layout->addRow(label, spinBox);
    return spinBox;
}

BlurWidget::BlurWidget(BlurFilter *filter)
    : FilterWidget(filter)
    , radiusSpinBox(addSpinBox(tr("Blur Radius"), filter->radius()))
{
    connect(radiusSpinBox, SIGNAL(valueChanged(int)), this, SLOT(radiusChanged(int)));
    followValue(filter, &BlurFilter::radiusChanged, radiusSpinBox);
}

void BlurWidget::radiusChanged(int radius)
{
    setFilterProperty("radius", radius);
}

ColorizeWidget::ColorizeWidget(ColorizeFilter *filter)
    : FilterWidget(filter)
    , streingthSpinBox(addSpinBox(tr("Strength"), filter->streingth()))
    , changeColorButton(new QPushButton(tr("Change"), this))
{
    changeColorButton->setToolTip(tr("Change Color"));
    formLayout()->addRow(tr("Color"), changeColorButton);
    connect(changeColorButton, SIGNAL(clicked()), this, SLOT(changeColor()));
    connect(streingthSpinBox, SIGNAL(valueChanged(int)), this, SLOT(streingthChanged(int)));
    followValue(filter, &ColorizeFilter::streingthChanged, streingthSpinBox);
}

void ColorizeWidget::changeColor()
{
    const QColor color
        = chooseColor(static_cast<ColorizeFilter *>(m_filter)->color(), this, QString());
    if (color.isValid())
        colorChanged(color);
}

void ColorizeWidget::colorChanged(const QColor &color)
{
    // Stored as QColor::name(), which is "#rrggbb" text, so any alpha of the chosen colour is
    // dropped.
    setFilterProperty("color", color.name());
}

void ColorizeWidget::streingthChanged(int value)
{
    setFilterProperty("streingth", value);
}

PixelateWidget::PixelateWidget(PixelateFilter *filter)
    : FilterWidget(filter)
    , radiusSpinBox(addSpinBox(tr("Pixelate Radius"), filter->radius()))
{
    connect(radiusSpinBox, SIGNAL(valueChanged(int)), this, SLOT(radiusChanged(int)));
    followValue(filter, &PixelateFilter::radiusChanged, radiusSpinBox);
}

void PixelateWidget::radiusChanged(int radius)
{
    setFilterProperty("radius", radius);
}
