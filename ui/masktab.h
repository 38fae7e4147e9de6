#pragma once

#include "ui/abstracttab.h"

class QSpinBox;

// The foreground's tab: how the object is cut out (the outline's smoothing and offset, which
// segment again) and how soft its edge is, with a filter for the object.
class MaskTab : public AbstractTab
{
    Q_OBJECT

public:
    explicit MaskTab(QWidget *parent = nullptr);

    ResultLayer *layer() override;
    // The whole photo; nothing of this tab resets the object's rectangle.
    QRect defaultBoundingRect() override;

    QSpinBox *smoothingSpin;
    QSpinBox *offsetSpin;
    QSpinBox *featheringSpin;

private slots:
    void featheringChanged(int index);
    void smoothingChanged(int index);
    void offsetChanged(int offset);
    void propertyChanged(const QString &key, const QVariant &value) override;
    void initLayer() override;
    void saveLayerDefaults() override;
    // Both the foreground and the mask in one undo step; the rectangle stays where it is.
    void resetLayerToDefaults() override;
    void restoreLayerDefaults() override;
};
