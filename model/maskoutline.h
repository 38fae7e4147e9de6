#pragma once

#include "algorithms/gmm.h"
#include "model/maskpolygon.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <opencv2/core.hpp>

#include <atomic>
#include <vector>

// The traced outlines of one segmentation: the contours and their tree (next sibling,
// previous sibling, first child, parent; -1 for none), as cv::findContours gives them.
struct MaskOutlines
{
    std::vector<cv::Vec4i> hierarchy;
    std::vector<std::vector<cv::Point>> contours;

    void clear()
    {
        hierarchy.clear();
        contours.clear();
    }
};

// Segmentation needs at least as many marked pixels of each kind as its colour models have
// mixture components; with fewer there is no outline yet.
constexpr int minimumMarkedPixels = GMM::componentsCount;

// Turns the stroke pixels into segmentation marks: background red gives 0, foreground green
// 255, everything else 125 (unknown). Colours are compared exactly, all 32 bits. Only pixels
// inside content are read (the strokes' rectangle); the rest is unknown. The counts of
// background and foreground pixels are returned. A null strokes image gives an empty mask.
// The rows are read on `threads` bands.
void scribbleToMask(const QImage &strokes, const QRect &content, cv::Mat &mask,
    int &backgroundCount, int &foregroundCount, int threads = 1);
void scribbleToMask(
    const QImage &strokes, cv::Mat &mask, int &backgroundCount, int &foregroundCount);

// Traces the outlines of a segmentation result (any non-zero pixel is the object).
// The mask is thresholded in place.
void traceOutlines(cv::Mat &mask, MaskOutlines &outlines);

// Segments the photo from the marks and traces the result into outlines. Returns false, with
// the outlines untouched, when the cancel flag was raised during the segmentation. `threads`
// <= 0 means one per logical processor.
bool runGrabCut(const cv::Mat &image, cv::Mat &mask, MaskOutlines &outlines,
    const std::atomic<bool> *cancel, int threads = 0);

// Makes the polygons of the mask from traced outlines: outlines too small for the photo are
// dropped with their holes, the rest are smoothed and offset; islands inside holes are left out.
// The outlines are smoothed and offset on `threads` threads.
QVector<MaskPolygon> contoursToPolygons(const MaskOutlines &outlines, const QSize &photoSize,
    int smoothing, int offset, int threads = 1);

// The radius of the outline smoothing for a photo of the given size.
int smoothingRadius(const QSize &photoSize, int smoothing);

// Smooths a closed outline with a circular Gaussian of 2 * radius + 1 taps.
void smoothContour(std::vector<cv::Point> &contour, int radius);

// Grows a closed outline by the offset (shrinks it when negative); a hole moves the other way,
// so that a positive offset always grows the object. The outline may vanish.
void offsetContour(std::vector<cv::Point> &contour, int offset, bool hole);

// Appends the outline as a polygon, without consecutive repeated points.
void appendMaskPolygon(
    const std::vector<cv::Point> &contour, bool hole, QVector<MaskPolygon> &polygons);
