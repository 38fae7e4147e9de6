#pragma once

#include <QImage>
#include <QRgb>

#include <opencv2/core.hpp>

#include <functional>

// Helpers for the segmentation data set under the shared data folder: photos, ground-truth
// masks (255 object, 0 background, 128 an uncertain band) and user scribbles.

// The share of pixels where a mask and the ground truth disagree, leaving out the truth's
// uncertain band (128).
inline double errorRate(const cv::Mat &mask, const cv::Mat &truth)
{
    int wrong = 0;
    int counted = 0;
    for (int y = 0; y < truth.rows; ++y) {
        for (int x = 0; x < truth.cols; ++x) {
            const uchar t = truth.at<uchar>(y, x);
            if (t == 128)
                continue;
            ++counted;
            wrong += (mask.at<uchar>(y, x) > 127) != (t > 127) ? 1 : 0;
        }
    }
    return double(wrong) / counted;
}

// Calls run(keep, y, first, last) for every horizontal run of marked pixels of the scribbles
// image (RGB32): keep is true for the set's foreground colour, false for its background colour.
inline void forEachScribbleRun(
    const QImage &scribbles, const std::function<void(bool keep, int y, int first, int last)> &run)
{
    const QRgb keep = qRgb(255, 255, 207);
    const QRgb remove = qRgb(219, 0, 0);
    for (int y = 0; y < scribbles.height(); ++y) {
        for (int x = 0; x < scribbles.width();) {
            const QRgb c = scribbles.pixel(x, y);
            int end = x + 1;
            while (end < scribbles.width() && scribbles.pixel(end, y) == c)
                ++end;
            if (c == keep || c == remove)
                run(c == keep, y, x, end - 1);
            x = end;
        }
    }
}
