#pragma once

#include "model/scribble.h"

// The matting strokes: yellow marks over fuzzy edges. Its content rectangle covers only the
// yellow pixels, so a layer with none counts as empty and the foreground skips matting.
class Matting : public Scribble
{
public:
    explicit Matting(const QSize &size);

    void render(LayerImageImpl *image, const std::atomic<bool> *abort) override;
};
