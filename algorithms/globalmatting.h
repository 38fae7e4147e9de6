#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <optional>

// Computes an alpha matte for the unknown pixels (128) of a trimap (0 background, 255
// foreground) by a randomised search, coarse to fine over an image pyramid, for the pair of a
// foreground and a background boundary pixel whose mix best explains each unknown colour.
//
// image is CV_8UC3 (BGR), trimap CV_8UC1 of the same size. On success alpha becomes a CV_8UC1
// matte of the trimap's size; when abort is raised or the trimap has no foreground or no
// background boundary, alpha is left exactly as it was. abort may be null.
//
// The unknown pixels are visited in a fresh random order every iteration, seeded from the tick
// counter so that runs differ; shuffleSeed pins that order (tests use it).
void globalMatting(const cv::Mat &image, const cv::Mat &trimap, cv::Mat &alpha,
    const std::atomic<bool> *abort, std::optional<std::uint64_t> shuffleSeed = std::nullopt);
