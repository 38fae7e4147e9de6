#pragma once

#include <opencv2/core.hpp>

#include <cstdint>

// Steps shared by the coarse-to-fine algorithms, which each work on an image pyramid with a
// mask (or trimap) pyramid of the same sizes.

// Number of levels for an image of `size`: the full size, and one more level for every halving
// of both sides (integer division) whose pixel count stays at or above `minLevelPixels`.
int pyramidLevelCount(const cv::Size &size, std::int64_t minLevelPixels);

// Makes the next coarser level: `cv::pyrDown` of the image (default size and border) and the
// mask scaled to that size by nearest neighbour, so that it holds only its own values.
void pyrDownWithMask(
    const cv::Mat &image, const cv::Mat &mask, cv::Mat &coarserImage, cv::Mat &coarserMask);
