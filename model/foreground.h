#pragma once

#include "model/resultlayer.h"

#include <opencv2/core.hpp>

// The cut-out object: the photo's colours with the mask as alpha, its edge feathered by a
// Gaussian blur and, under the matting strokes, computed by matting and the guided filter.
class Foreground : public ResultLayer
{
    Q_OBJECT

public:
    // The three images belong to the photo, mask and matting layers and must outlive this one.
    Foreground(const LayerImage *source, const LayerImage *mask, const LayerImage *matting);
    ~Foreground() override;

    // The widest feathering the foreground tab offers. A file may hold any number; the render
    // bounds it, since the edge blur's cost grows with the radius and cannot be cancelled.
    static constexpr int maxFeathering = 50;

    int feathering() const;

    void render(LayerImageImpl *image, const std::atomic<bool> *abort) override;

    // Writes alpha (CV_8UC1, the photo's size) over the colours of photo into target, for the
    // pixels of rect.
    static void composeAlpha(
        QImage &target, const QImage &photo, const cv::Mat &alpha, const QRect &rect);
    // The matting trimap: 255 where the mask is drawn, 128 under the matting strokes (they win
    // over the mask), 0 elsewhere. False when no pixel is unknown.
    static bool buildTrimap(const QImage &mask, const QImage &strokes, cv::Mat &trimap);

    const LayerImage *const source;
    const LayerImage *const mask;
    const LayerImage *const matting;
};
