#pragma once

#include "ui/abstracttab.h"

#include <QSize>
#include <QVector>

struct FrameSources;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QSpinBox;

// The background's tab: what lies behind the object (nothing, a colour, a picture or the photo
// with its hole filled) and the frame of the result, by aspect ratio, by the picture's shape,
// fitted around the object with a margin, or dragged by the user.
class BackgroundTab : public AbstractTab
{
    Q_OBJECT

public:
    explicit BackgroundTab(QWidget *parent = nullptr);

    ResultLayer *layer() override;
    // The user's dragged frame; it keeps the ratio when it keeps its proportions.
    void setLayerBoundingRect(const QRect &rect) override;
    QRect defaultBoundingRect() override;

    QComboBox *modeCombo;
    QCheckBox *fillHoleCheck;
    QPushButton *changeColorBtn;
    QPushButton *changeImageBtn;
    QGroupBox *fitToResultBox;
    QSpinBox *paddingSpin;
    QComboBox *aspectRatioCombo;
    // Entry i belongs to item i of the ratio chooser.
    QVector<QSize> aspectRatios;

private slots:
    void propertyChanged(const QString &key, const QVariant &value) override;
    void initLayer() override;
    void modeChanged(int index);
    void fitToResult(bool checked);
    void changeImage();
    void changeColor();
    void fillHole(bool checked);
    void paddingChanged(int padding);
    void aspectRatioChanged(int index);
    void colorChanged(const QColor &color);
    void imageChanged(const QString &fileName);
    // Keeps a fitted frame around the object without adding undo steps.
    void updateCropRect();

private:
    // The picture's size is read only withPicture: fitting to the result, which follows every
    // render, has no use for it.
    FrameSources frameSources(bool withPicture) const;
    int storedRatioIndex() const;
    void setBackgroundProperty(const QString &key, const QVariant &value);
    // Shows the one control that belongs to the mode, below the mode chooser.
    void showModeControl(QWidget *control);
};
