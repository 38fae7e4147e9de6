#pragma once

#include <QRect>
#include <QTransform>

class Layer;
class QWidget;

// What a layer tool needs of the view it works on. The layer views implement it in the user
// interface library; tools that live with the layers see the view only through this interface.
class ToolView
{
public:
    virtual ~ToolView() = default;

    // The layer whose image coordinates the tool works in; null without a document.
    virtual Layer *currentLayer() const = 0;
    // The view's zoom: widget pixels per image pixel.
    virtual double scale() const = 0;
    // Image (layer) coordinates to widget coordinates.
    virtual QTransform transform() const = 0;
    virtual void setTransform(const QTransform &transform) = 0;
    // Repaints the part of the view that shows rect of the layer (the current layer when null).
    virtual void updateLayerRect(const QRect &rect, Layer *layer = nullptr) = 0;
    // Shows the active tool's cursor again; tools call it when their cursor changes.
    virtual void updateCursor() = 0;
    // The widget itself, for its font and palette.
    virtual QWidget *widget() = 0;

    // A length in widget pixels expressed in image pixels, rounded up.
    int viewToImage(int length) const;
};
