#pragma once

#include "ui/abstracttab.h"

class QCheckBox;
class QPushButton;
class QSpinBox;

// The shadow's tab: on or off, opacity, blur radius and colour of the drop shadow.
class ShadowTab : public AbstractTab
{
    Q_OBJECT

public:
    explicit ShadowTab(QWidget *parent = nullptr);

    ResultLayer *layer() override;
    // The photo's rectangle, a little below and to the right.
    QRect defaultBoundingRect() override;

    QCheckBox *enabledCheck;
    QSpinBox *opacitySpin;
    QSpinBox *blurRadiusSpin;
    QPushButton *changeColorBtn;

private slots:
    void propertyChanged(const QString &key, const QVariant &value) override;
    void shadowEnabled(bool enabled);
    void opacityChanged(int opacity);
    void blurRadiusChanged(int radius);
    void changeColor();
    // Every row but the check box's follows the shadow's "enabled".
    void setContentEnabled(bool enable);
};
