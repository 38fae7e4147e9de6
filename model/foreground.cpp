/*
 * Produces the cut-out layer from the photo, the mask and the matting strokes. render first writes
 * the photo's colours over the whole photo, using the feathered mask as alpha. When matting
 * strokes mark unknown pixels, it builds a trimap and runs global matting on the whole photo. It
 * then replaces alpha only at those pixels inside the strokes' rectangle, using a guided-filter
 * refinement that refinedAlpha limits to that area plus its reach.
 */
#include "model/foreground.h"

#include "algorithms/globalmatting.h"
#include "algorithms/guidedfilter.h"
#include "model/boundedvalue.h"
#include "model/imageio.h"
#include "model/markercolor.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

constexpr int mattingRadius = 20;
constexpr double mattingEps = 0.065025;

// Trimap values of the matting.
constexpr uchar trimapForeground = 255;
constexpr uchar trimapUnknown = 128;

// The guided filter over the part of the matte around rect that decides its values inside
// rect: the filter's two window means reach 2r pixels, so the result there is the same as
// filtering the whole photo.
cv::Mat refinedAlpha(const cv::Mat &photo, const cv::Mat &alpha, const QRect &rect)
{
    const cv::Rect inner(rect.x(), rect.y(), rect.width(), rect.height());
    const int reach = 2 * mattingRadius;
    // Clipped to the photo, so the margin is smaller at an edge. A rect at x 10 gives an outer x
    // of 0 rather than -30, and the slice below then starts at x 10 of the filtered part.
    const cv::Rect outer = cv::Rect(inner.x - reach, inner.y - reach, inner.width + 2 * reach,
                               inner.height + 2 * reach)
        & cv::Rect(0, 0, photo.cols, photo.rows);
    const cv::Mat filtered
        = applyGuidedFilter(photo(outer), alpha(outer), mattingRadius, mattingEps, -1);
    return filtered(inner - outer.tl());
}

} // namespace

Foreground::Foreground(const LayerImage *source, const LayerImage *mask, const LayerImage *matting)
    : ResultLayer(source->size(), "foreground")
    , source(source)
    , mask(mask)
    , matting(matting)
{
    addInput(source);
    addInput(mask);
    addInput(matting);
    addProperty("feathering", 2);
}

Foreground::~Foreground()
{
    stopDrawing();
}

int Foreground::feathering() const
{
    return property("feathering").toInt();
}

void Foreground::render(LayerImageImpl *target, const std::atomic<bool> *abort)
{
    const LayerImage &maskImage = input(mask);
    const LayerImage &strokes = input(matting);
    const QImage &photo = *input(source).image();
    if (maskImage.isEmpty()) {
        // Nothing is selected: the cut-out of an earlier mask must not stay in a saved result.
        target->fillTransparent();
        return;
    }
    // The target is reallocated only when its size or format differ. The first compose writes
    // every pixel of the photo's rectangle, so no old contents remain.
    if (target->size() != photo.size() || target->image()->format() != QImage::Format_ARGB32)
        target->create(photo.size(), QImage::Format_ARGB32);

    cv::Mat alpha;
    maskToMat(*maskImage.image(), alpha);
    const int f = boundedInt(requestedProperty("feathering"), 0, maxFeathering);
    // The kernel is 2f + 1 wide, so the default feathering of 2 gives a 5 x 5 kernel. A sigma of 0
    // lets OpenCV derive the sigma from that size.
    if (f > 0)
        cv::GaussianBlur(alpha, alpha, cv::Size(2 * f + 1, 2 * f + 1), 0, 0, cv::BORDER_DEFAULT);
    composeAlpha(*target->image(), photo, alpha, photo.rect());

    const QRect strokeRect = strokes.rect();
    if (strokeRect.isValid()) {
        cv::Mat trimap;
        if (buildTrimap(*maskImage.image(), *strokes.image(), trimap)) {
            // The photo's colours are needed only when there is something to matte.
            cv::Mat colors;
            imageToBgrMat(photo, colors);
            cv::Mat matte;
            globalMatting(colors, trimap, matte, abort);
            // A cancelled matting leaves the target holding only the feathered mask, and its rect
            // is not set.
            if (*abort)
                return;
            if (!matte.empty()) {
                const QRect rect = strokeRect & photo.rect();
                const cv::Rect area(rect.x(), rect.y(), rect.width(), rect.height());
                const cv::Mat refined = refinedAlpha(colors, matte, rect);
                // Only unknown pixels take the refined matte; every other pixel in the rectangle
                // keeps the feathered alpha.
                refined.copyTo(alpha(area), trimap(area) == trimapUnknown);
                composeAlpha(*target->image(), photo, alpha, rect);
            }
        }
    }
    // The changed area covers both the mask and the strokes, even where the strokes found nothing
    // to matte.
    target->setRect(maskImage.rect() | strokeRect);
}

void Foreground::composeAlpha(
    QImage &target, const QImage &photo, const cv::Mat &alpha, const QRect &rect)
{
    CV_Assert(alpha.type() == CV_8UC1);
    // Clipped to the target, the photo and the matrix, so the loops below index only rows and
    // columns that all three have.
    const QRect area = rect & target.rect() & photo.rect() & QRect(0, 0, alpha.cols, alpha.rows);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *colors = reinterpret_cast<const QRgb *>(photo.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(target.scanLine(y));
        const uchar *a = alpha.ptr<uchar>(y);
        // Alpha goes into the top byte and the photo's RGB is kept unpremultiplied: a = 128 over
        // 0xFF336699 gives 0x80336699.
        for (int x = area.left(); x <= area.right(); ++x)
            out[x] = (QRgb(a[x]) << 24) | (colors[x] & 0x00FFFFFFu);
    }
}

bool Foreground::buildTrimap(const QImage &mask, const QImage &strokes, cv::Mat &trimap)
{
    CV_Assert(mask.size() == strokes.size() && mask.depth() == 32 && strokes.depth() == 32);
    trimap = cv::Mat::zeros(mask.height(), mask.width(), CV_8UC1);
    bool unknown = false;
    for (int y = 0; y < trimap.rows; ++y) {
        const auto *maskLine = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        const auto *strokeLine = reinterpret_cast<const QRgb *>(strokes.constScanLine(y));
        uchar *out = trimap.ptr<uchar>(y);
        for (int x = 0; x < trimap.cols; ++x) {
            // Pixels are compared as whole 32-bit values, alpha included, so only the exact marker
            // colour counts.
            if (maskLine[x] == MarkerColor::Foreground)
                out[x] = trimapForeground;
            if (strokeLine[x] == MarkerColor::Matting) {
                out[x] = trimapUnknown;
                unknown = true;
            }
        }
    }
    return unknown;
}
