#pragma once

#include "model/layerimage.h"
#include "model/markercolor.h"

#include <QPainter>

// Images standing in for the photo, mask and matting layers that a result layer reads, drawn the
// way those layers draw them: opaque marker colours on transparent pixels, content rectangle
// the bounding box of what is drawn.
struct LayerInputs
{
    explicit LayerInputs(const QSize &size)
    {
        QImage photoPixels(size, QImage::Format_RGB32);
        photoPixels.fill(backgroundColor);
        photo.setImage(photoPixels);
        mask.create(size, QImage::Format_ARGB32);
        matting.create(size, QImage::Format_ARGB32);
    }

    // Paints the object into the photo.
    void paintObject(const QRect &rect)
    {
        QImage pixels = *photo.image();
        QPainter(&pixels).fillRect(rect, QColor::fromRgb(objectColor));
        photo.setImage(pixels);
    }

    static void draw(LayerImageImpl &layer, const QRect &rect, QRgb color)
    {
        QPainter(layer.image()).fillRect(rect, QColor::fromRgba(color));
        layer.setRect(layer.rect() | rect);
    }
    void drawMask(const QRect &rect) { draw(mask, rect, MarkerColor::Foreground); }
    void drawMatting(const QRect &rect) { draw(matting, rect, MarkerColor::Matting); }
    void clearMask() { mask.fillTransparent(); }

    static constexpr QRgb backgroundColor = 0xFFC0A080;
    static constexpr QRgb objectColor = 0xFF204060;

    LayerImageImpl photo;
    LayerImageImpl mask;
    LayerImageImpl matting;
};
