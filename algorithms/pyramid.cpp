/*
 * Counts pyramid levels by repeated halving, and builds one coarser image and mask level.
 */
#include "algorithms/pyramid.h"

#include <opencv2/imgproc.hpp>

int pyramidLevelCount(const cv::Size &size, std::int64_t minLevelPixels)
{
    std::int64_t w = size.width / 2, h = size.height / 2;
    int levels = 1;
    // For example 1000x1000 with 100000: 500x500 passes (2 levels), 250x250 fails, so 2.
    while (w * h >= minLevelPixels) {
        ++levels;
        w /= 2;
        h /= 2;
    }
    return levels;
}

void pyrDownWithMask(
    const cv::Mat &image, const cv::Mat &mask, cv::Mat &coarserImage, cv::Mat &coarserMask)
{
    cv::pyrDown(image, coarserImage);
    cv::resize(mask, coarserMask, coarserImage.size(), 0, 0, cv::INTER_NEAREST);
}
