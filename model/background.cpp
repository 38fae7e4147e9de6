/*
 * Fills the area behind a cut-out object, as a result layer fed by the source picture and a mask.
 * render builds the layer's image from the requested mode: a picture loaded from a file, or the
 * source copied with the hole optionally inpainted, or nothing for the transparent and color
 * modes. paint then fills the bounds with a flat color in color mode, draws the rendered image in
 * the image and original modes, and draws nothing in transparent mode. Changes to color, padding,
 * fitToResult or aspectRatio only repaint, and other keys go to ResultLayer. The hole is built
 * from the mask's foreground pixels, widened, and bounded by a region around the mask.
 */
#include "model/background.h"

#include "algorithms/inpaint.h"
#include "model/boundedvalue.h"
#include "model/imageio.h"
#include "model/markercolor.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// Any text not matched here, including an empty one, becomes Transparent.
BackgroundMode modeFromText(const QString &text)
{
    if (text == QLatin1String("color"))
        return BackgroundMode::Color;
    if (text == QLatin1String("image"))
        return BackgroundMode::Image;
    if (text == QLatin1String("original"))
        return BackgroundMode::Original;
    return BackgroundMode::Transparent;
}

// Structuring element that grows the hole over the object's feathered and matted edge.
constexpr int holeDilation = 10;

} // namespace

Background::Background(const LayerImage *source, const LayerImage *mask)
    : ResultLayer(QSize(-1, -1), "background")
    , source(source)
    , mask(mask)
{
    addInput(source);
    addInput(mask);
    addProperty("color", "#FFFFFF");
    addProperty("inpaint", false);
    addProperty("padding", 5);
    addProperty("fitToResult", false);
    addProperty("mode", "transparent");
    addProperty("imageFileName", "");
    addProperty("aspectRatio", "");
    setBoundingRect(QRect(QPoint(0, 0), source->size()));
}

Background::~Background()
{
    stopDrawing();
}

BackgroundMode Background::mode() const
{
    return modeFromText(property("mode").toString());
}

QColor Background::color() const
{
    return QColor(property("color").toString());
}

QSize Background::aspectRatio() const
{
    // Text such as "16:9" gives QSize(16, 9). With fewer than two parts the result is an invalid
    // QSize, and parts that are not numbers become 0.
    const QStringList parts = property("aspectRatio").toString().split(':', Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return QSize();
    return QSize(parts.at(0).toInt(), parts.at(1).toInt());
}

QString Background::imageFileName() const
{
    return property("imageFileName").toString();
}

bool Background::inpaint() const
{
    return property("inpaint").toBool();
}

bool Background::fitToResult() const
{
    return property("fitToResult").toBool();
}

int Background::padding() const
{
    // Clamped to the range 0 to maxPadding, whatever the stored variant holds.
    return boundedInt(property("padding"), 0, maxPadding);
}

void Background::render(LayerImageImpl *target, const std::atomic<bool> *abort)
{
    // Reads requestedProperty, not property, for the mode, the file name and inpaint.
    switch (modeFromText(requestedProperty("mode").toString())) {
    case BackgroundMode::Image: {
        QImage picture = loadImageWithOrientation(requestedProperty("imageFileName").toString());
        // A file that cannot be read leaves picture null, and that null image is set as it is.
        if (!picture.isNull() && picture.format() != QImage::Format_ARGB32)
            picture = picture.convertToFormat(QImage::Format_ARGB32);
        target->setImage(picture);
        break;
    }
    case BackgroundMode::Original:
        // The source is copied first, so that inpainting overwrites the copy and never the input.
        target->copyFrom(*input(source).image());
        if (requestedProperty("inpaint").toBool())
            fillHoleInImage(*target->image(), abort);
        break;
    case BackgroundMode::Transparent:
    case BackgroundMode::Color:
        target->clear();
        break;
    }
}

void Background::paint(QPainter *painter, const QRect &rect)
{
    switch (mode()) {
    case BackgroundMode::Color:
        painter->fillRect(boundingRect(), color());
        break;
    case BackgroundMode::Image:
    case BackgroundMode::Original:
        ResultLayer::paint(painter, rect);
        break;
    case BackgroundMode::Transparent:
        break;
    }
}

void Background::propertyChanged(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("color") || key == QLatin1String("padding")
        || key == QLatin1String("fitToResult") || key == QLatin1String("aspectRatio"))
        repaint();
    else
        ResultLayer::propertyChanged(key, value);
}

QRect Background::inpaintRegion(const QRect &maskRect, const QSize &imageSize)
{
    // The margin is a third of the mask's larger side, at least 2. A 300 x 90 mask grows by 100 on
    // each side and is then clipped to the image.
    const int margin = std::max(2, std::max(maskRect.width() / 3, maskRect.height() / 3));
    return maskRect.adjusted(-margin, -margin, margin, margin) & QRect(QPoint(0, 0), imageSize);
}

cv::Mat Background::buildInpaintMask(const QImage &maskImage, const QRect &region)
{
    cv::Mat holes(maskImage.height(), maskImage.width(), CV_8UC1);
    for (int y = 0; y < holes.rows; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(maskImage.constScanLine(y));
        uchar *out = holes.ptr<uchar>(y);
        for (int x = 0; x < holes.cols; ++x)
            out[x] = line[x] == MarkerColor::Foreground ? INPAINT_HOLE : INPAINT_KNOWN;
    }
    const cv::Mat element = cv::getStructuringElement(
        cv::MORPH_ELLIPSE, cv::Size(holeDilation, holeDilation), cv::Point(-1, -1));
    // Widens the hole by a 10-pixel ellipse over the feathered edge.
    cv::dilate(holes, holes, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
        cv::morphologyDefaultBorderValue());

    const QRect area = region & QRect(0, 0, holes.cols, holes.rows);
    if (area.isValid()) {
        cv::Mat inside = holes(cv::Rect(area.x(), area.y(), area.width(), area.height()));
        // Inside the region, pixels that are not hole are marked as source. Outside it they stay
        // INPAINT_KNOWN.
        inside.setTo(INPAINT_SOURCE, inside != INPAINT_HOLE);
    }
    return holes;
}

void Background::fillHoleInImage(QImage &image, const std::atomic<bool> *abort)
{
    const LayerImage &maskImage = input(mask);
    const QRect maskRect = maskImage.rect();
    // An invalid mask rectangle, such as one from an empty mask, leaves the image unchanged.
    if (!maskRect.isValid())
        return;
    const QRect region = inpaintRegion(maskRect, image.size());

    cv::Mat colors;
    imageToBgrMat(*input(source).image(), colors);
    cv::Mat holes = buildInpaintMask(*maskImage.image(), region);
    InpaintProgress progress;
    // Colors come from the source input, not from image. The image is overwritten only when
    // inpainting succeeds and no abort was requested.
    if (inpaintImage(colors, holes, progress, abort) && !*abort)
        bgrMatToImage(colors, image);
}
