#pragma once

#include "model/resultlayer.h"

#include <QColor>

// The drop shadow: the object's shape, blurred with a box filter and filled with one colour,
// drawn slightly below and to the right of the object.
class Shadow : public ResultLayer
{
    Q_OBJECT

public:
    // The image belongs to the mask layer and must outlive this one.
    explicit Shadow(const LayerImage *mask);
    ~Shadow() override;

    bool isEnabled() const;
    QColor color() const;
    // The widest blur the shadow tab offers. A file may hold any number; the render bounds it,
    // since the padding for a blur reaching past the mask grows the shadow image with it.
    static constexpr int maxBlurRadius = 100;

    int blurRadius() const;

    // Only while the shadow is enabled.
    bool isVisible() const override;
    void render(LayerImageImpl *image, const std::atomic<bool> *abort) override;

    const LayerImage *const mask;
};
