/*
 * Produces the drop shadow layer from a mask: the constructor registers the mask as its input,
 * places the shadow at a size-dependent offset and declares its properties, and render turns the
 * mask into a box-blurred alpha image filled with one colour.
 */
#include "model/shadow.h"

#include "model/boundedvalue.h"
#include "model/imageio.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// How far the shadow lies below and to the right of the object, for a mask of size.
int shadowOffset(const QSize &size)
{
    // Two pixels for each whole hundred of the shorter side: a 1000 x 800 mask gives 2 * min(10,
    // 8) = 16, and a mask with any side under 100 pixels gives 0.
    return 2 * std::min(size.width() / 100, size.height() / 100);
}

} // namespace

Shadow::Shadow(const LayerImage *mask)
    : ResultLayer(QSize(-1, -1), "shadow")
    , mask(mask)
{
    addInput(mask);
    const int d = shadowOffset(mask->size());
    setBoundingRect(QRect(QPoint(d, d), mask->size()));
    addProperty("opacity", 75);
    addProperty("enabled", false);
    addProperty("color", "#000000");
    addProperty("blurRadius", 10);
}

Shadow::~Shadow()
{
    stopDrawing();
}

bool Shadow::isEnabled() const
{
    return property("enabled").toBool();
}

QColor Shadow::color() const
{
    return QColor(property("color").toString());
}

int Shadow::blurRadius() const
{
    return property("blurRadius").toInt();
}

bool Shadow::isVisible() const
{
    return ResultLayer::isVisible() && isEnabled();
}

void Shadow::render(LayerImageImpl *target, const std::atomic<bool> *)
{
    const LayerImage &maskImage = input(mask);
    const QRect maskRect = maskImage.rect();
    // An empty mask or a disabled shadow leaves the target cleared instead of rendering anything.
    if (!maskRect.isValid() || !requestedProperty("enabled").toBool()) {
        target->clear();
        return;
    }
    const QSize size = maskImage.size();
    // With b = 10, f = 5 and grown reaches five pixels past the mask on each side, the spread of a
    // 10-wide box filter.
    const int b = boundedInt(requestedProperty("blurRadius"), 0, maxBlurRadius);
    const int f = b / 2;
    const QRect grown = maskRect.adjusted(-f, -f, f, f);

    cv::Mat shape;
    maskToMat(*maskImage.image(), shape);
    QRect content = grown;
    // A blur radius of 0 or 1 keeps the mask's shape as it is.
    if (b >= 2) {
        if (!QRect(QPoint(0, 0), size).contains(grown)) {
            // Room for the blur to spread beyond the border; the image grows by f on every side.
            cv::copyMakeBorder(shape, shape, f, f, f, f, cv::BORDER_CONSTANT, cv::Scalar(0));
            cv::threshold(shape, shape, 128, 255, cv::THRESH_BINARY);
            content.translate(f, f);
        }
        cv::blur(shape, shape, cv::Size(b, b), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    }
    target->create(QSize(shape.cols, shape.rows), QImage::Format_ARGB32);

    // A text QColor cannot read gives black.
    const QRgb rgb = QColor(requestedProperty("color").toString()).rgb() & 0x00FFFFFFu;
    QImage &pixels = *target->image();
    for (int y = 0; y < shape.rows; ++y) {
        const uchar *values = shape.ptr<uchar>(y);
        auto *out = reinterpret_cast<QRgb *>(pixels.scanLine(y));
        for (int x = 0; x < shape.cols; ++x)
            out[x] = values[x] == 0 ? 0 : (QRgb(values[x]) << 24) | rgb;
    }
    target->setRect(content);
}
