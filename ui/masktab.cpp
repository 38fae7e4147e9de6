/*
 * Builds the foreground tab's three spin boxes and keeps them in step with the document's
 * foreground and mask layers. A change in a box goes through setLayerProperty to its layer:
 * feathering to the foreground, smoothing and offset to the mask. Values reported back come in
 * through propertyChanged and are shown with showValue. initLayer wires the mask's signals once a
 * document is set, and the defaults methods act on both layers together.
 */
#include "ui/masktab.h"

#include "model/document.h"
#include "model/foreground.h"
#include "model/imagelayer.h"
#include "model/masklayer.h"

#include <QFormLayout>
#include <QSpinBox>

MaskTab::MaskTab(QWidget *parent)
    : AbstractTab(parent, true)
    , smoothingSpin(new QSpinBox(this))
    , offsetSpin(new QSpinBox(this))
    , featheringSpin(new QSpinBox(this))
{
    setTitle(tr("Foreground"));

    smoothingSpin->setAttribute(Qt::WA_MacShowFocusRect, false);
    smoothingSpin->setStatusTip(tr("Smooth the clipping path boundary"));
    smoothingSpin->setRange(0, 50);
    connect(smoothingSpin, SIGNAL(valueChanged(int)), this, SLOT(smoothingChanged(int)));

    offsetSpin->setAttribute(Qt::WA_MacShowFocusRect, false);
    offsetSpin->setRange(-100, 100);
    connect(offsetSpin, SIGNAL(valueChanged(int)), this, SLOT(offsetChanged(int)));

    featheringSpin->setAttribute(Qt::WA_MacShowFocusRect, false);
    featheringSpin->setRange(0, 50);
    connect(featheringSpin, SIGNAL(valueChanged(int)), this, SLOT(featheringChanged(int)));

    // The rows are inserted at 0 to 2, so these three boxes come before any rows the form layout
    // already holds.
    formLayout->insertRow(0, tr("Smooth the Boundary"), smoothingSpin);
    formLayout->insertRow(1, tr("Offset the Boundary"), offsetSpin);
    formLayout->insertRow(2, tr("Feathering Radius"), featheringSpin);
}

ResultLayer *MaskTab::layer()
{
    return document ? document->foreground : nullptr;
}

QRect MaskTab::defaultBoundingRect()
{
    return document ? document->imageLayer->boundingRect() : QRect();
}

void MaskTab::featheringChanged(int value)
{
    setLayerProperty(layer(), "feathering", value);
}

void MaskTab::smoothingChanged(int value)
{
    // Smoothing and offset live on the mask layer, not on layer(), so the document is checked here
    // before it is used.
    if (document)
        setLayerProperty(document->maskLayer, "smoothing", value);
}

void MaskTab::offsetChanged(int value)
{
    if (document)
        setLayerProperty(document->maskLayer, "offet", value);
}

void MaskTab::propertyChanged(const QString &key, const QVariant &)
{
    // The previous document's layers may still speak until it is deleted.
    if (!document)
        return;
    // Each branch reads the value back from the layer itself, so the box shows what the layer
    // holds rather than what was typed.
    if (key == "feathering")
        showValue(featheringSpin, document->foreground->feathering());
    else if (key == "offet")
        showValue(offsetSpin, document->maskLayer->offset());
    else if (key == "smoothing")
        showValue(smoothingSpin, document->maskLayer->smoothing());
}

void MaskTab::initLayer()
{
    // The document is read without a check here, so this needs a document to be set.
    MaskLayer *mask = document->maskLayer;
    connect(mask, SIGNAL(propertyChanged(const QString &, const QVariant &)), this,
        SLOT(propertyChanged(const QString &, const QVariant &)));
    syncProperties(mask);
    // The indicator runs while a segmentation is under way as well as while the object renders.
    connect(mask, SIGNAL(processingStarted()), this, SLOT(drawStarted()));
    connect(mask, SIGNAL(processingFinished()), this, SLOT(drawFinished()));
}

void MaskTab::saveLayerDefaults()
{
    if (!document)
        return;
    document->foreground->saveDefaults();
    document->maskLayer->saveDefaults();
}

void MaskTab::resetLayerToDefaults()
{
    if (!document)
        return;
    QUndoStack *stack = &document->undoStack;
    // The beginMacro and endMacro calls must pair, and nothing between them returns early.
    stack->beginMacro(QString());
    document->foreground->resetToDefaults(stack);
    document->maskLayer->resetToDefaults(stack);
    stack->endMacro();
}

void MaskTab::restoreLayerDefaults()
{
    if (!document)
        return;
    // The stored defaults are removed first, so the resetLayerToDefaults call that follows no
    // longer sees them.
    document->foreground->removeDefaults();
    document->maskLayer->removeDefaults();
    resetLayerToDefaults();
}
