/*
 * Drives the background tab, where four modes are chosen in a combo, along with a ratio chooser
 * and a checkable fit-to-result box with padding, each writing the document's Background through
 * setLayerProperty. Several changes are grouped in one undo macro, so that a mode, ratio or fit
 * change undoes together with its new frame as one step. propertyChanged carries the layer's
 * stored values back into the controls. initLayer applies a stored ratio and follows the mask,
 * shadow and foreground, so that updateCropRect can refit a fitted frame. The frame rectangles
 * themselves come from helpers fed with frameSources' snapshot of the layers.
 */
#include "ui/backgroundtab.h"

#include "model/background.h"
#include "model/document.h"
#include "model/foreground.h"
#include "model/imageio.h"
#include "model/imagelayer.h"
#include "model/masklayer.h"
#include "model/modaldialog.h"
#include "model/shadow.h"
#include "ui/backgroundframe.h"
#include "ui/filedialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Item data of the Image mode; changeImage writes the same value, so the combo and the layer agree
// on it.
const char *const imageModeText = "image";

} // namespace

// Items are added before their signals are connected, so filling the combos raises no modeChanged
// or aspectRatioChanged. The mode items follow the order of BackgroundMode, because modeChanged
// and propertyChanged turn the index into the mode and back.
BackgroundTab::BackgroundTab(QWidget *parent)
    : AbstractTab(parent, true)
    , modeCombo(new QComboBox(this))
    , fillHoleCheck(new QCheckBox(tr("Fill Hole"), this))
    , changeColorBtn(new QPushButton(tr("Change Color"), this))
    , changeImageBtn(new QPushButton(tr("Change Image"), this))
    , fitToResultBox(new QGroupBox(tr("Fit to Result"), this))
    , paddingSpin(new QSpinBox(fitToResultBox))
    , aspectRatioCombo(new QComboBox(this))
    , aspectRatios(aspectRatioTable())
{
    setTitle(tr("Background"));

    modeCombo->setAttribute(Qt::WA_MacShowFocusRect, false);
    modeCombo->addItem(QIcon(":/img/transparent-icon.svg"), tr("Transparent"), "transparent");
    modeCombo->addItem(QIcon(":/img/color-wheel.svg"), tr("Solid Color"), "color");
    modeCombo->addItem(QIcon(":/img/image-icon.svg"), tr("Image"), imageModeText);
    modeCombo->addItem(QIcon(":/img/image-icon.svg"), tr("Original"), "original");
    connect(modeCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(modeChanged(int)));

    aspectRatioCombo->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Item 0 holds the table's first entry; every later item holds its ratio text, the same text
    // aspectRatioChanged stores on the layer.
    aspectRatioCombo->addItem(tr("Unconstrained"), aspectRatios.at(0));
    for (int i = 1; i < aspectRatios.size(); ++i) {
        const QString text = aspectRatioText(aspectRatios.at(i));
        aspectRatioCombo->addItem(text, text);
    }
    aspectRatioCombo->setCurrentIndex(0);
    connect(
        aspectRatioCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(aspectRatioChanged(int)));

    // Checking the box calls fitToResult; while it is unchecked, Qt disables the padding spin
    // inside it.
    fitToResultBox->setCheckable(true);
    connect(fitToResultBox, SIGNAL(toggled(bool)), this, SLOT(fitToResult(bool)));

    paddingSpin->setAttribute(Qt::WA_MacShowFocusRect, false);
    paddingSpin->setRange(0, 100);

    // The three mode controls start hidden and without a row; modeChanged gives a row only to the
    // current mode's control.
    changeColorBtn->hide();
    connect(changeColorBtn, SIGNAL(clicked()), this, SLOT(changeColor()));
    changeImageBtn->hide();
    connect(changeImageBtn, SIGNAL(clicked()), this, SLOT(changeImage()));
    fillHoleCheck->hide();
    connect(fillHoleCheck, SIGNAL(toggled(bool)), this, SLOT(fillHole(bool)));

    auto *groupLayout = new QFormLayout(fitToResultBox);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setRowWrapPolicy(QFormLayout::WrapAllRows);
    groupLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    groupLayout->addRow(tr("Padding") + " (%)", paddingSpin);
    connect(paddingSpin, SIGNAL(valueChanged(int)), this, SLOT(paddingChanged(int)));

    // These rows go above the rows already in formLayout; showModeControl later inserts at row 1,
    // pushing the ratio row down.
    formLayout->insertRow(0, modeCombo);
    formLayout->insertRow(1, tr("Aspect Ratio"), aspectRatioCombo);
    formLayout->insertRow(2, fitToResultBox);
}

ResultLayer *BackgroundTab::layer()
{
    // Null while no document is set.
    return document ? document->background : nullptr;
}

// Copies the photo, foreground and shadow rectangles and the background's settings into one value
// for the frame helpers; document must be set.
FrameSources BackgroundTab::frameSources(bool withPicture) const
{
    FrameSources sources;
    const Background *background = document->background;
    sources.photo = document->imageLayer->boundingRect();
    sources.foregroundBounds = document->foreground->boundingRect();
    sources.foregroundContent = document->foreground->imageRect();
    sources.shadowEnabled = document->shadow->isEnabled();
    sources.shadowBounds = document->shadow->boundingRect();
    sources.shadowContent = document->shadow->imageRect();
    sources.imageMode = background->mode() == BackgroundMode::Image;
    // Read from the file's header each time: the file may have changed since.
    if (sources.imageMode && withPicture)
        sources.pictureSize = backgroundImageSize(background->imageFileName());
    sources.padding = background->padding();
    sources.fitToResult = background->fitToResult();
    sources.aspectRatio = background->aspectRatio();
    return sources;
}

// The chooser index that aspectRatioIndex gives for the background's stored ratio.
int BackgroundTab::storedRatioIndex() const
{
    return aspectRatioIndex(document->background->aspectRatio());
}

// The frame for the current settings, including the picture's shape in Image mode; an empty
// rectangle without a document.
QRect BackgroundTab::defaultBoundingRect()
{
    if (!document)
        return QRect();
    return ::defaultBoundingRect(frameSources(true));
}

void BackgroundTab::setBackgroundProperty(const QString &key, const QVariant &value)
{
    setLayerProperty(document->background, key, value);
}

// A dragged frame stops fitting to the result. The stored ratio is cleared when aspectRatioIndex
// of the new size no longer gives the stored ratio's index. All of it lands in one undo step.
void BackgroundTab::setLayerBoundingRect(const QRect &rect)
{
    if (!document)
        return;
    QUndoStack *stack = &document->undoStack;
    stack->beginMacro(QString());
    setBackgroundProperty("fitToResult", false);
    pushBoundingRect(rect);
    if (aspectRatioIndex(rect.size()) != storedRatioIndex())
        setBackgroundProperty("aspectRatio", QString());
    stack->endMacro();
}

// Mirrors one changed background property into its control. The fitToResult and aspectRatio slots
// return early when the control already equals the layer, so their echo pushes no new undo step.
void BackgroundTab::propertyChanged(const QString &key, const QVariant &)
{
    // The previous document's layers may still speak until it is deleted.
    if (!document)
        return;
    const Background *background = document->background;
    if (key == "inpaint")
        fillHoleCheck->setChecked(background->inpaint());
    else if (key == "fitToResult")
        fitToResultBox->setChecked(background->fitToResult());
    else if (key == "padding")
        showValue(paddingSpin, background->padding());
    else if (key == "mode")
        modeCombo->setCurrentIndex(int(background->mode()));
    else if (key == "aspectRatio")
        aspectRatioCombo->setCurrentIndex(storedRatioIndex());
}

// A stored ratio other than Unconstrained is applied with setBoundingRect directly rather than
// pushBoundingRect.
void BackgroundTab::initLayer()
{
    const int index = storedRatioIndex();
    if (index != 0)
        document->background->setBoundingRect(
            aspectRatioRect(aspectRatios.at(index), frameSources(true)));

    // The foreground is followed as well: after a new mask its content is known only once it
    // has rendered, and the user may move it in the result view.
    for (const Layer *source : { static_cast<Layer *>(document->maskLayer),
             static_cast<Layer *>(document->shadow), static_cast<Layer *>(document->foreground) }) {
        // Each change of these layers' bounds or image calls updateCropRect, which acts only while
        // fitting to the result.
        connect(source, SIGNAL(boundingRectChanged(const QRect &)), this, SLOT(updateCropRect()));
        connect(source, SIGNAL(imageChanged()), this, SLOT(updateCropRect()));
    }
}

// Row 1 puts the control right under the mode chooser, above the ratio row.
void BackgroundTab::showModeControl(QWidget *control)
{
    formLayout->insertRow(1, control);
    fadeInWidget(control);
}

// First takes every mode control out of the layout, then writes the chosen mode and shows its
// control. Image mode without a picture asks for one first. Original replaces the frame with the
// photo's rectangle in the same undo step as the mode.
void BackgroundTab::modeChanged(int)
{
    for (QWidget *control : { static_cast<QWidget *>(fillHoleCheck),
             static_cast<QWidget *>(changeColorBtn), static_cast<QWidget *>(changeImageBtn) }) {
        control->hide();
        // Only the shown mode's control has a row; asking for the others' would warn.
        if (formLayout->indexOf(control) < 0)
            continue;
        // The whole row goes, so that switching modes leaves no empty rows behind; its layout
        // item is ours to delete, the control stays.
        const QFormLayout::TakeRowResult row = formLayout->takeRow(control);
        delete row.labelItem;
        delete row.fieldItem;
    }
    // The controls are reset even without a document, so a tab without one shows none of them.
    if (!document)
        return;

    const Background *background = document->background;
    const int index = modeCombo->currentIndex();
    // The item data is the mode's stored text, as added in the constructor.
    const QString mode = modeCombo->itemData(index).toString();
    switch (BackgroundMode(index)) {
    case BackgroundMode::Transparent:
        setBackgroundProperty("mode", mode);
        break;
    case BackgroundMode::Color:
        setBackgroundProperty("mode", mode);
        showModeControl(changeColorBtn);
        break;
    case BackgroundMode::Image:
        // Choosing Image while already in Image writes nothing; only the button is shown.
        if (background->mode() != BackgroundMode::Image) {
            if (background->imageFileName().isEmpty()) {
                // changeImage sets the mode itself, in its own macro, when a picture is chosen and
                // decodes.
                changeImage();
                // Without a picture the mode stays: the chooser goes back to it.
                if (background->mode() != BackgroundMode::Image) {
                    // This raises modeChanged again, which shows the restored mode's control;
                    // returning here keeps changeImageBtn out of the layout.
                    modeCombo->setCurrentIndex(int(background->mode()));
                    return;
                }
            } else {
                // A picture already stored is reused without asking.
                setBackgroundProperty("mode", mode);
            }
        }
        showModeControl(changeImageBtn);
        break;
    case BackgroundMode::Original:
        if (background->mode() != BackgroundMode::Original) {
            QUndoStack *stack = &document->undoStack;
            stack->beginMacro(QString());
            // Frame before mode, both in one macro, so that undo restores both together.
            pushBoundingRect(document->imageLayer->boundingRect());
            setBackgroundProperty("mode", mode);
            stack->endMacro();
        }
        showModeControl(fillHoleCheck);
        break;
    }
}

// Turning the box on clears the ratio and fits the frame around the object with the current
// padding, all in one undo step. Turning it off only clears the flag and leaves the frame as it
// is. The early return on an unchanged value stops the echo from propertyChanged.
void BackgroundTab::fitToResult(bool checked)
{
    if (!document || checked == document->background->fitToResult())
        return;
    if (!checked) {
        setBackgroundProperty("fitToResult", false);
        return;
    }
    QUndoStack *stack = &document->undoStack;
    stack->beginMacro(QString());
    setBackgroundProperty("fitToResult", true);
    setBackgroundProperty("aspectRatio", QString());
    // Fitting needs no picture size, so the picture file is not read.
    pushBoundingRect(fitToResultRect(frameSources(false)));
    stack->endMacro();
}

// Asks for a picture and checks that it decodes. Then, in one undo step, it stops fitting, sets
// Image mode, stores the file name, clears the ratio and resets the frame. A cancelled dialog or
// an unreadable file changes nothing, which modeChanged relies on to fall back.
void BackgroundTab::changeImage()
{
    if (!document)
        return;
    const QString fileName = getOpenFileName(
        this, tr("Open Image"), QString(), "*.jpg *.jpeg *.bmp *.png *.tif *.tiff");
    if (fileName.isEmpty())
        return;
    // A file that does not decode would leave an empty background in a square frame.
    if (loadImageWithOrientation(fileName).isNull()) {
        layer()->infoMsgBox(tr("Cannot read file %1.").arg(QDir::toNativeSeparators(fileName)));
        return;
    }
    QUndoStack *stack = &document->undoStack;
    stack->beginMacro(QString());
    // While fitToResult is on, updateCropRect would replace the picture-shaped frame on the next
    // layer change.
    if (document->background->fitToResult())
        setBackgroundProperty("fitToResult", false);
    // Set before imageChanged so that defaultBoundingRect's frameSources sees Image mode and reads
    // the new picture's size.
    setBackgroundProperty("mode", imageModeText);
    imageChanged(fileName);
    stack->endMacro();
}

void BackgroundTab::changeColor()
{
    if (!document)
        return;
    const QColor color = chooseColor(document->background->color(), this, QString());
    // Only a valid colour is written; otherwise the background keeps its colour.
    if (color.isValid())
        colorChanged(color);
}

void BackgroundTab::fillHole(bool checked)
{
    if (document)
        setBackgroundProperty("inpaint", checked);
}

// A new padding also refits the frame around the object, both in one undo step; the spin allows 0
// to 100 percent.
void BackgroundTab::paddingChanged(int padding)
{
    if (!document || padding == document->background->padding())
        return;
    QUndoStack *stack = &document->undoStack;
    stack->beginMacro(QString());
    setBackgroundProperty("padding", padding);
    pushBoundingRect(fitToResultRect(frameSources(false)));
    stack->endMacro();
}

// A negative index comes from a combo with no current item. A constrained choice stops fitting,
// stores the ratio text and pushes the frame, in one macro. Unconstrained stores entry 0's text
// and keeps the frame as it is.
void BackgroundTab::aspectRatioChanged(int index)
{
    if (!document || index < 0 || index == storedRatioIndex())
        return;
    // "Unconstrained" only lifts the ratio: the frame stays as it is, free to be dragged.
    const bool constrained = index > 0;
    const QRect rect
        = constrained ? aspectRatioRect(aspectRatios.at(index), frameSources(true)) : QRect();
    QUndoStack *stack = &document->undoStack;
    stack->beginMacro(QString());
    setBackgroundProperty("fitToResult", false);
    setBackgroundProperty("aspectRatio", aspectRatioText(aspectRatios.at(index)));
    if (constrained)
        pushBoundingRect(rect);
    stack->endMacro();
}

void BackgroundTab::colorChanged(const QColor &color)
{
    // QColor::name() gives the #rrggbb form, so any alpha is not stored.
    setBackgroundProperty("color", color.name());
}

// Runs inside changeImage's macro. The file name goes first so that defaultBoundingRect reads the
// new picture's size. The ratio is cleared so that the frame takes the picture's shape.
void BackgroundTab::imageChanged(const QString &fileName)
{
    setBackgroundProperty("imageFileName", fileName);
    setBackgroundProperty("aspectRatio", QString());
    pushBoundingRect(defaultBoundingRect());
}

// Writes the layer directly, outside the undo stack, and only when the fitted frame differs, so
// renders that leave the object unchanged do nothing.
void BackgroundTab::updateCropRect()
{
    if (!document || !document->background->fitToResult())
        return;
    const QRect rect = fitToResultRect(frameSources(false));
    if (rect != document->background->boundingRect())
        document->background->setBoundingRect(rect);
}
