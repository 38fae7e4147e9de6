/*
 * Renders the strokes as any scribble does, then narrows the painted rectangle to the pixels of
 * the matting colour.
 */
#include "model/matting.h"

#include "model/markercolor.h"

Matting::Matting(const QSize &size)
    : Scribble(size, "matting")
{
}

void Matting::render(LayerImageImpl *target, const std::atomic<bool> *abort)
{
    Scribble::render(target, abort);
    target->setRect(colorBoundingRect(target->rect(), MarkerColor::Matting));
}
