/*
 * Shows a slider and spin box for the JPEG quality, starting at the stored value. The slider's
 * value is written to the settings only when OK is pressed, and Cancel leaves the stored value as
 * it was.
 */
#include "ui/qualitydlg.h"

#include "model/storedint.h"
#include "ui/sliderspinbox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

static const char qualityKey[] = "Settings/DefaultQuality";

QualityDlg::QualityDlg(QWidget *parent)
    : QDialog(parent)
    , qualityBox(new SliderSpinBox(this))
{
    qualityBox->label->setText(tr("Quality"));
    // Both halves get the range 10 to 100, but only the slider's value is read back and stored.
    qualityBox->spinBox->setRange(10, 100);
    qualityBox->slider->setRange(10, 100);
    // The slider clamps a value stored outside the range by an edit of the settings.
    qualityBox->slider->setValue(defaultQuality());

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    // OK goes to accepted(), which stores the value before closing, while Cancel goes straight to
    // reject().
    connect(buttons, SIGNAL(accepted()), this, SLOT(accepted()));
    connect(buttons, SIGNAL(rejected()), this, SLOT(reject()));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(qualityBox);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setWindowTitle(tr("Quality"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

int QualityDlg::defaultQuality()
{
    // Gives 85 when nothing usable is stored.
    return storedInt(QSettings().value(qualityKey), 85);
}

void QualityDlg::accepted()
{
    QSettings().setValue(qualityKey, qualityBox->slider->value());
    accept();
}
