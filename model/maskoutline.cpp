#include "model/maskoutline.h"

#include "algorithms/foreachband.h"
#include "algorithms/grabcut.h"
#include "model/markercolor.h"

#include <opencv2/imgproc.hpp>

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bounding-box area of an outline; a few stray points have no area worth showing.
qint64 boundingArea(const std::vector<cv::Point> &contour)
{
    if (contour.size() < 4)
        return 0;
    const cv::Rect box = cv::boundingRect(contour);
    return qint64(box.width) * box.height;
}

// A hierarchy link that leads to another contour.
bool isLink(int link, size_t count)
{
    return link >= 0 && size_t(link) < count;
}

void shapeContour(std::vector<cv::Point> &contour, bool hole, int radius, int smoothing, int offset)
{
    if (smoothing != 0)
        smoothContour(contour, radius);
    if (offset != 0)
        offsetContour(contour, offset, hole);
}

} // namespace

void scribbleToMask(const QImage &strokes, const QRect &content, cv::Mat &mask,
    int &backgroundCount, int &foregroundCount, int threads)
{
    mask.create(strokes.height(), strokes.width(), CV_8UC1);
    backgroundCount = 0;
    foregroundCount = 0;
    if (strokes.isNull())
        return;

    // Stroke layers are ARGB32; anything else is brought to it so that the colours compare.
    const QImage pixels
        = strokes.depth() == 32 ? strokes : strokes.convertToFormat(QImage::Format_ARGB32);
    const QRect area = content & pixels.rect();
    std::vector<int> counts(2 * size_t(std::max(1, threads)), 0);
    forEachBand(mask.rows, threads, [&](int begin, int end, int part) {
        int b = 0;
        int f = 0;
        for (int y = begin; y < end; ++y) {
            uchar *out = mask.ptr<uchar>(y);
            if (y < area.top() || y > area.bottom()) {
                std::memset(out, PR_BGD_VAL, size_t(mask.cols));
                continue;
            }
            std::memset(out, PR_BGD_VAL, size_t(area.left()));
            std::memset(out + area.right() + 1, PR_BGD_VAL, size_t(mask.cols - area.right() - 1));
            // Read through the const interface so that a shared image is never detached.
            const QRgb *in = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) {
                // Without branches, so that the compiler can run it on vectors.
                const QRgb pixel = in[x];
                const bool background = pixel == MarkerColor::Background;
                const bool foreground = pixel == MarkerColor::Foreground;
                out[x] = foreground ? FGD_VAL : background ? BGD_VAL : PR_BGD_VAL;
                b += background;
                f += foreground;
            }
        }
        counts[2 * size_t(part)] = b;
        counts[2 * size_t(part) + 1] = f;
    });
    for (size_t i = 0; i < counts.size(); i += 2) {
        backgroundCount += counts[i];
        foregroundCount += counts[i + 1];
    }
}

void scribbleToMask(
    const QImage &strokes, cv::Mat &mask, int &backgroundCount, int &foregroundCount)
{
    scribbleToMask(strokes, strokes.rect(), mask, backgroundCount, foregroundCount);
}

void traceOutlines(cv::Mat &mask, MaskOutlines &outlines)
{
    cv::threshold(mask, mask, 0, 255, cv::THRESH_BINARY);
    cv::findContours(
        mask, outlines.contours, outlines.hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
}

bool runGrabCut(const cv::Mat &image, cv::Mat &mask, MaskOutlines &outlines,
    const std::atomic<bool> *cancel, int threads)
{
    mygrabCut(image, mask, cancel, threads);
    if (cancel && cancel->load())
        return false;
    traceOutlines(mask, outlines);
    return true;
}

int smoothingRadius(const QSize &photoSize, int smoothing)
{
    const int side = std::min(photoSize.width(), photoSize.height());
    return std::max(0, smoothing * (side / 100) / 2);
}

QVector<MaskPolygon> contoursToPolygons(
    const MaskOutlines &outlines, const QSize &photoSize, int smoothing, int offset, int threads)
{
    QVector<MaskPolygon> polygons;
    const qint64 smallestArea = qint64(photoSize.width()) * photoSize.height() / 5000;
    const int radius = smoothingRadius(photoSize, smoothing);
    const auto &contours = outlines.contours;
    const auto &hierarchy = outlines.hierarchy;
    const size_t count = std::min(contours.size(), hierarchy.size());
    if (count == 0)
        return polygons;

    // The outlines that become polygons, in their order: each outer one is kept even when the
    // offset leaves no point of it, a hole only while it keeps one.
    struct Shape
    {
        std::vector<cv::Point> contour;
        bool hole;
    };
    std::vector<Shape> shapes;
    for (int outer = 0; isLink(outer, count); outer = hierarchy[outer][0]) {
        if (boundingArea(contours[outer]) <= smallestArea)
            continue;
        shapes.push_back({ contours[outer], false });
        for (int inner = hierarchy[outer][2]; isLink(inner, count); inner = hierarchy[inner][0]) {
            if (boundingArea(contours[inner]) > smallestArea)
                shapes.push_back({ contours[inner], true });
        }
    }
    // Each outline is smoothed and offset on its own; the outlines share out over the threads.
    forEachBand(int(shapes.size()), threads, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i)
            shapeContour(
                shapes[size_t(i)].contour, shapes[size_t(i)].hole, radius, smoothing, offset);
    });
    for (const Shape &shape : shapes) {
        if (!shape.hole || !shape.contour.empty())
            appendMaskPolygon(shape.contour, shape.hole, polygons);
    }
    return polygons;
}

void smoothContour(std::vector<cv::Point> &contour, int radius)
{
    const int n = int(contour.size());
    if (n == 0 || radius <= 0)
        return;

    // The outline is closed: wrap r points around each end so that the kernel sees its
    // neighbours across the start.
    const int length = n + 2 * radius;
    std::vector<double> xs(length), ys(length);
    for (int k = 0; k < length; ++k) {
        const cv::Point &p = contour[((k - radius) % n + n) % n];
        xs[k] = p.x;
        ys[k] = p.y;
    }

    // Convolved in double: coordinates are truncated, and single precision would put points
    // of a straight edge a pixel off (1234 as 1233.999).
    const cv::Mat kernel = cv::getGaussianKernel(2 * radius + 1, 10.0, CV_64F);
    const double *weights = kernel.ptr<double>();
    constexpr double roundingSlack = 1e-6;
    for (int i = 0; i < n; ++i) {
        double x = 0, y = 0;
        for (int t = 0; t <= 2 * radius; ++t) {
            x += weights[t] * xs[i + t];
            y += weights[t] * ys[i + t];
        }
        contour[i] = cv::Point(int(x + roundingSlack), int(y + roundingSlack));
    }
}

void offsetContour(std::vector<cv::Point> &contour, int offset, bool hole)
{
    ClipperLib::Path path;
    path.reserve(contour.size());
    for (const cv::Point &p : contour)
        path.emplace_back(p.x, p.y);

    ClipperLib::ClipperOffset clipper(2.0, 0.25);
    clipper.AddPath(path, ClipperLib::jtSquare, ClipperLib::etClosedPolygon);
    ClipperLib::Paths result;
    clipper.Execute(result, hole ? -offset : offset);

    // An offset can split an outline; the part with the most points stands for it.
    const ClipperLib::Path *largest = nullptr;
    for (const ClipperLib::Path &candidate : result) {
        if (!largest || candidate.size() >= largest->size())
            largest = &candidate;
    }
    contour.clear();
    if (!largest)
        return;
    contour.reserve(largest->size());
    for (const ClipperLib::IntPoint &p : *largest)
        contour.emplace_back(int(p.X), int(p.Y));
}

void appendMaskPolygon(
    const std::vector<cv::Point> &contour, bool hole, QVector<MaskPolygon> &polygons)
{
    MaskPolygon result;
    result.hole = hole;
    result.polygon.reserve(int(contour.size()));
    for (const cv::Point &p : contour) {
        const QPoint point(p.x, p.y);
        if (result.polygon.isEmpty() || result.polygon.constLast() != point)
            result.polygon.append(point);
    }
    polygons.append(result);
}
