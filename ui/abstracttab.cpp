/*
 * Implements what all property tabs share. The constructor builds a scrolling form that stays
 * disabled until a mask exists, a reset button with a defaults menu, an optional effect chooser
 * with a slot below it for the filter's editor, and a busy bar. setDocument hooks the tab to the
 * document's result layer: it hides the layer, fills the controls through syncProperties and the
 * subclass's propertyChanged, calls initLayer, and then connects the mask, filter, image and
 * render signals. Edits reach the layer only through the document's undo stack, as single commands
 * or, for a reset, as one macro.
 */
#include "ui/abstracttab.h"

#include "model/document.h"
#include "model/filterwidget.h"
#include "model/layercommands.h"
#include "model/layerfilter.h"
#include "model/resultlayer.h"
#include "ui/screendpi.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

AbstractTab::AbstractTab(QWidget *parent, bool withFilters)
    : QWidget(parent)
    , resetBtn(new QToolButton(this))
    , progressBar(new QProgressBar(this))
    , titleLabel(new QLabel(this))
    , formLayout(new QFormLayout)
    , content(new QWidget(this))
    , scrollArea(new QScrollArea(this))
{
    titleLabel->setObjectName("titleLabel");

    formLayout->setRowWrapPolicy(QFormLayout::WrapAllRows);
    formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    formLayout->setContentsMargins(0, 0, 0, 0);
    content->setLayout(formLayout);
    content->setEnabled(false);

    // Four pixels at 96 dots per inch, truncated as the screen's resolution scales it.
    progressBar->setFixedHeight(int(double(float(screenDpi()) / 96.0f) * 4.0));
    progressBar->setTextVisible(false);
    progressBar->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Maximum 1 with value 1 shows a full, idle bar; drawStarted switches to the busy range and
    // drawFinished restores this.
    progressBar->setMaximum(1);
    progressBar->setValue(1);

    auto *menu = new QMenu(this);
    connect(menu->addAction(tr("Save Current as Defaults")), SIGNAL(triggered()), this,
        SLOT(saveLayerDefaults()));
    connect(menu->addAction(tr("Reset to Defaults")), SIGNAL(triggered()), this,
        SLOT(restoreLayerDefaults()));

    resetBtn->setObjectName("resetBtn");
    resetBtn->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    resetBtn->setPopupMode(QToolButton::MenuButtonPopup);
    resetBtn->setText(tr("Reset"));
    resetBtn->setToolTip(tr("Reset to Defaults"));
    resetBtn->setMenu(menu);
    // A plain click resets to the stored defaults; the arrow opens the menu that saves or drops
    // them.
    connect(resetBtn, SIGNAL(clicked()), this, SLOT(resetLayerToDefaults()));

    if (withFilters) {
        filterLayout = new QVBoxLayout;
        filterCombo = new QComboBox(this);
        filterCombo->setAttribute(Qt::WA_MacShowFocusRect, false);
        // The None item carries no data, so itemData gives an empty name and filterIndexChanged
        // asks for no filter.
        filterCombo->addItem(tr("None"));
        filterCombo->addItem(tr("Blur"), "blur");
        filterCombo->addItem(tr("Colorize"), "colorize");
        filterCombo->addItem(tr("Grayscale"), "grayscale");
        filterCombo->addItem(tr("Negative"), "negative");
        filterCombo->addItem(tr("Pixelate"), "pixelate");
        connect(filterCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(filterIndexChanged(int)));
        formLayout->addRow(tr("Effect"), filterCombo);
        // layerFilterChanged puts the filter's own editor into this inner layout, below the
        // chooser.
        formLayout->addRow(filterLayout);
    }

    scrollArea->setWidgetResizable(true);
    scrollArea->setWidget(content);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(titleLabel);
    layout->addWidget(scrollArea);
    layout->addWidget(resetBtn);
}

void AbstractTab::setDocument(Document *newDocument)
{
    document = newDocument;
    content->setEnabled(false);
    if (!document)
        return;

    // Hidden until maskChanged reports a non-empty mask.
    ResultLayer *resultLayer = layer();
    resultLayer->setVisible(false);
    syncProperties(resultLayer);
    // Only tabs with the chooser follow the filter; the call below shows the layer's current
    // filter at once.
    if (filterCombo) {
        connect(resultLayer, SIGNAL(filterChanged(const QString &)), this,
            SLOT(layerFilterChanged(const QString &)));
        connect(resultLayer, SIGNAL(imageChanged()), this, SLOT(layerImageChanged()));
        const QSharedPointer<LayerFilter> filter = resultLayer->filter();
        layerFilterChanged(filter ? filter->name() : QString());
    }
    connect(resultLayer, SIGNAL(propertyChanged(const QString &, const QVariant &)), this,
        SLOT(propertyChanged(const QString &, const QVariant &)));
    // Runs once the controls hold the layer's values; the base version does nothing.
    initLayer();
    connect(document, SIGNAL(maskChanged(bool)), this, SLOT(maskChanged(bool)));
    connect(resultLayer, SIGNAL(drawStarted()), this, SLOT(drawStarted()));
    connect(resultLayer, SIGNAL(drawFinished()), this, SLOT(drawFinished()));
}

void AbstractTab::setLayerBoundingRect(const QRect &rect)
{
    pushBoundingRect(rect);
}

void AbstractTab::maskChanged(bool empty)
{
    // The form and the layer's visibility both follow the mask: an empty mask disables the form
    // and hides the layer.
    content->setEnabled(!empty);
    if (document)
        layer()->setVisible(!empty);
}

void AbstractTab::initLayer() { }

void AbstractTab::saveLayerDefaults()
{
    if (document)
        layer()->saveDefaults();
}

void AbstractTab::resetLayerToDefaults()
{
    if (!document)
        return;
    QUndoStack *stack = &document->undoStack;
    // The macro turns the property resets and the rectangle into a single undo step.
    stack->beginMacro(QString());
    layer()->resetToDefaults(stack);
    // After the properties, so that the rectangle follows their reset values.
    pushBoundingRect(defaultBoundingRect());
    stack->endMacro();
}

void AbstractTab::restoreLayerDefaults()
{
    if (!document)
        return;
    // The saved defaults are dropped first, so the reset below no longer uses them.
    layer()->removeDefaults();
    resetLayerToDefaults();
}

void AbstractTab::layerImageChanged()
{
    if (filterCombo && document)
        filterCombo->setEnabled(!layer()->image.isEmpty());
}

void AbstractTab::layerFilterChanged(const QString &filterName)
{
    if (!filterCombo || !document)
        return;
    // A name that no item carries gives -1, which is shown as None.
    const int index = filterCombo->findData(filterName);
    // Selecting the layer's own filter pushes nothing: changeFilter finds it installed.
    filterCombo->setCurrentIndex(index < 0 ? 0 : index);

    if (filterWidget) {
        filterWidget->hide();
        filterLayout->removeWidget(filterWidget);
        // Later, since this may run inside one of the editor's own signals.
        filterWidget->deleteLater();
        filterWidget = nullptr;
    }
    const QSharedPointer<LayerFilter> filter = layer()->filter();
    // createWidget may return null; the editor slot then stays empty.
    if (filter)
        filterWidget = filter->createWidget();
    if (filterWidget) {
        // The editor's edits go onto the same stack as the tab's own, so a single undo history
        // covers both.
        filterWidget->setUndoStack(&document->undoStack);
        filterLayout->addWidget(filterWidget);
        filterWidget->show();
    }
}

void AbstractTab::drawStarted()
{
    // A range of 0..0 is Qt's running busy display.
    progressBar->setMaximum(0);
    progressBar->setMinimum(0);
    progressBar->setValue(0);
}

void AbstractTab::drawFinished()
{
    // Back to the idle, full bar set up by the constructor.
    progressBar->setMaximum(1);
    progressBar->setValue(1);
}

// The base tab has no controls of its own to update.
void AbstractTab::propertyChanged(const QString &, const QVariant &) { }

void AbstractTab::setTitle(const QString &title)
{
    titleLabel->setText(title);
}

void AbstractTab::setLayerProperty(
    PropertyContainer *container, const QString &key, const QVariant &value)
{
    // Without a document the edit is dropped.
    if (document)
        container->setPropertyUndoable(&document->undoStack, key, value);
}

void AbstractTab::syncProperties(PropertyContainer *container)
{
    // Each property goes through propertyChanged as if it had just changed, so a subclass needs
    // only one path to show its values.
    for (const QString &key : container->propertyNames())
        propertyChanged(key, container->property(key));
}

void AbstractTab::changeFilter(const QString &name)
{
    if (!document)
        return;
    ResultLayer *resultLayer = layer();
    const QSharedPointer<LayerFilter> current = resultLayer->filter();
    const QString currentName = current ? current->name() : QString();
    if (currentName == name)
        return;
    // The layer builds the new filter from the name; the command carries it onto the stack.
    document->undoStack.push(new ChangeLayerFilter(resultLayer, resultLayer->createFilter(name)));
}

void AbstractTab::fadeInWidget(QWidget *widget)
{
    auto *effect = new QGraphicsOpacityEffect(this);
    widget->setGraphicsEffect(effect);
    // The opacity starts just above zero and rises to full over half a second; the animation
    // deletes itself when it stops, while the effect stays on the widget at opacity 1.
    auto *animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setDuration(500);
    animation->setStartValue(0.01);
    animation->setEndValue(1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    widget->show();
}

void AbstractTab::showValue(QSpinBox *spinBox, int value)
{
    const QSignalBlocker blocker(spinBox);
    spinBox->setValue(value);
}

void AbstractTab::pushBoundingRect(const QRect &rect)
{
    // Without a document nothing is pushed.
    if (document)
        document->undoStack.push(new ChangeLayerBoundingRect(layer(), rect));
}

void AbstractTab::filterIndexChanged(int index)
{
    // The None item's missing data gives the empty name, which means no filter.
    changeFilter(filterCombo->itemData(index).toString());
}
