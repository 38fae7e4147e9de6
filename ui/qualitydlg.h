#pragma once

#include <QDialog>

class SliderSpinBox;

// Asks for the quality of a JPEG result and remembers the accepted value in the settings.
class QualityDlg : public QDialog
{
    Q_OBJECT

public:
    explicit QualityDlg(QWidget *parent = nullptr);

    // The stored quality, 85 until one is accepted; not clamped.
    static int defaultQuality();

    SliderSpinBox *qualityBox;

public slots:
    void accepted();
};
