/*
 * Binds the document's shadow layer to a form with an enable check box, opacity and blur radius
 * spin boxes limited to 0–100, and a colour button. Edits in the controls go to the layer through
 * setLayerProperty on layer(). Changes reported by the layer come back through propertyChanged,
 * which refreshes the matching control and, for "enabled", the other rows. Without a document
 * there is no layer and no default rectangle.
 */
#include "ui/shadowtab.h"

#include "model/document.h"
#include "model/imagelayer.h"
#include "model/modaldialog.h"
#include "model/shadow.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

ShadowTab::ShadowTab(QWidget *parent)
    : AbstractTab(parent, false)
    , enabledCheck(new QCheckBox(tr("Enable"), this))
    , opacitySpin(new QSpinBox(this))
    , blurRadiusSpin(new QSpinBox(this))
    , changeColorBtn(new QPushButton(tr("Change"), this))
{
    setTitle(tr("Shadow"));

    for (QSpinBox *spin : { opacitySpin, blurRadiusSpin }) {
        spin->setAttribute(Qt::WA_MacShowFocusRect, false);
        spin->setRange(0, 100);
    }
    changeColorBtn->setToolTip(tr("Change Shadow Color"));

    connect(changeColorBtn, SIGNAL(clicked()), this, SLOT(changeColor()));
    connect(enabledCheck, SIGNAL(toggled(bool)), this, SLOT(shadowEnabled(bool)));
    connect(opacitySpin, SIGNAL(valueChanged(int)), this, SLOT(opacityChanged(int)));
    connect(blurRadiusSpin, SIGNAL(valueChanged(int)), this, SLOT(blurRadiusChanged(int)));

    // Rows go in at the top, ahead of any rows already in formLayout, so the check box is item 0
    // as setContentEnabled expects.
    formLayout->insertRow(0, enabledCheck);
    formLayout->insertRow(1, tr("Opacity"), opacitySpin);
    formLayout->insertRow(2, tr("Blur Radius"), blurRadiusSpin);
    formLayout->insertRow(3, tr("Color"), changeColorBtn);
}

ResultLayer *ShadowTab::layer()
{
    return document ? document->shadow : nullptr;
}

QRect ShadowTab::defaultBoundingRect()
{
    if (!document)
        return QRect();
    const QRect photo = document->imageLayer->boundingRect();
    // Example: a 1000 by 600 photo gives min(10, 6) = 6 and d = 12; a side under 100 pixels gives
    // no offset.
    const int d = 2 * std::min(photo.width() / 100, photo.height() / 100);
    return photo.translated(d, d);
}

void ShadowTab::propertyChanged(const QString &key, const QVariant &)
{
    // The previous document's layers may still speak until it is deleted.
    if (!document)
        return;
    const Shadow *shadow = document->shadow;
    if (key == "blurRadius") {
        showValue(blurRadiusSpin, shadow->blurRadius());
    } else if (key == "enabled") {
        enabledCheck->setChecked(shadow->isEnabled());
        setContentEnabled(shadow->isEnabled());
    } else if (key == "opacity") {
        showValue(opacitySpin, shadow->opacity());
    }
}

void ShadowTab::shadowEnabled(bool enabled)
{
    setLayerProperty(layer(), "enabled", enabled);
}

void ShadowTab::opacityChanged(int opacity)
{
    setLayerProperty(layer(), "opacity", opacity);
}

void ShadowTab::blurRadiusChanged(int radius)
{
    setLayerProperty(layer(), "blurRadius", radius);
}

void ShadowTab::changeColor()
{
    if (!document)
        return;
    const QColor color = chooseColor(document->shadow->color(), this, QString());
    // An invalid colour means the choice was cancelled; the colour is stored as a #rrggbb name,
    // without alpha.
    if (color.isValid())
        setLayerProperty(layer(), "color", color.name());
}

void ShadowTab::setContentEnabled(bool enable)
{
    // Item 0 is the check box, which stays active.
    for (int i = 1; i < formLayout->count(); ++i) {
        // Items that are layouts or spacers have no widget and are skipped.
        if (QWidget *widget = formLayout->itemAt(i)->widget())
            widget->setEnabled(enable);
    }
}
