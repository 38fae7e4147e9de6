/*
 * Computes the background's frame from a FrameSources snapshot. defaultBoundingRect picks one of
 * several shapes: the result's content grown by the padding, a rectangle of a table ratio, the
 * picture's own shape, or the photo itself. The ratio and picture shapes are centred on the photo.
 * Fractional sides are computed in float, truncated, and bounded by frameSide, so every such side
 * lies between 1 and 2^24.
 */
#include "ui/backgroundframe.h"

#include "model/imageio.h"

#include <QImageReader>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// Sides beyond this come only from absurd picture headers; bounding them keeps the conversion
// to int defined.
constexpr double maxFrameSide = double(1 << 24);

int frameSide(double side)
{
    // A zero or negative side becomes 1.
    return int(std::clamp(side, 1.0, maxFrameSide));
}

QPolygonF corners(const QRect &rect)
{
    const double x = rect.left();
    const double y = rect.top();
    // The width is computed in double from right and left, so an extreme rectangle cannot overflow
    // int; a rectangle 10 pixels wide at x 0 has right 9 and gives w 10.
    const double w = double(rect.right()) - rect.left() + 1;
    const double h = double(rect.bottom()) - rect.top() + 1;
    return QPolygonF(
        { QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h) });
}

// Where a layer's own pixels land in result coordinates: the photo's rectangle is mapped onto
// the layer's bounding rectangle.
QRect contentInResult(const QRect &photo, const QRect &bounds, const QRect &content)
{
    QTransform transform;
    // When no mapping exists, as for a rectangle without area, the identity is used and content
    // comes back in its own coordinates.
    if (!QTransform::quadToQuad(corners(photo), corners(bounds), transform))
        transform.reset();
    return transform.mapRect(content);
}

} // namespace

const QVector<QSize> &aspectRatioTable()
{
    static const QVector<QSize> table
        = { { -1, -1 }, { 1, 1 }, { 3, 1 }, { 3, 2 }, { 4, 3 }, { 5, 3 }, { 5, 4 }, { 6, 5 },
              { 7, 5 }, { 7, 4 }, { 8, 5 }, { 10, 7 }, { 13, 10 }, { 14, 9 }, { 14, 11 }, { 16, 9 },
              { 16, 11 }, { 17, 11 }, { 19, 13 }, { 22, 17 }, { 24, 19 } };
    return table;
}

QString aspectRatioText(const QSize &size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return QString();
    return QString("%1:%2").arg(size.width()).arg(size.height());
}

int aspectRatioIndex(const QSize &size)
{
    if (size.width() < 1 || size.height() < 1)
        return 0;
    const QVector<QSize> &table = aspectRatioTable();
    const qint64 w = size.width();
    const qint64 h = size.height();
    for (int i = 1; i < table.size(); ++i) {
        const qint64 ew = table[i].width();
        const qint64 eh = table[i].height();
        // Both orientations match: 1200 x 900 and 900 x 1200 both give 4:3, since 1200*3 == 900*4.
        // The 64-bit products keep large sides from overflowing.
        if (w * eh == h * ew || w * ew == h * eh)
            return i;
    }

    // Some entries lie within 0.01 of each other (16:11 and 19:13): a frame that a rounding
    // moved off its ratio must still find its own entry, not the first close one.
    const float r = w > h ? float(w) / float(h) : float(h) / float(w);
    int best = 0;
    // Only entries closer than 0.01 count: for 1601 x 900, r is about 1.7789 against 1.7778 for
    // 16:9, so the size gets the 16:9 entry.
    double bestDistance = 0.01;
    for (int i = 1; i < table.size(); ++i) {
        const float q = float(table[i].width()) / float(table[i].height());
        const double distance = std::abs(double(r) - double(q));
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QSize backgroundImageSize(const QString &fileName)
{
    if (!isRegularFile(fileName))
        return QSize(-1, -1);
    // The same checks as the loader, so that a picture the loader refuses gets no frame either.
    QImageReader reader(fileName);
    QSize size = boundedImageSize(reader);
    if (!size.isValid())
        return QSize(-1, -1);
    const int degrees = exifOrientation(fileName);
    if (degrees == 90 || degrees == 270)
        size.transpose();
    return size;
}

QRect imageModeRect(const QSize &pictureSize, const QRect &photo)
{
    const int m = std::max(photo.width(), photo.height());
    const bool known = pictureSize.width() > 0 && pictureSize.height() > 0;
    const float r = known ? float(pictureSize.width()) / float(pictureSize.height()) : 1.0f;
    QRect rect;
    // For a picture of 4000 x 3000 and a photo of 600 x 400, m is 600 and r is 1.333, so 600 *
    // 1.333 + 0.5 truncates to 800 and the frame is 800 x 600.
    if (r > 1.0f)
        rect = QRect(0, 0, frameSide(std::trunc(double(r * float(m) + 0.5f))), m);
    else
        rect = QRect(0, 0, m, frameSide(std::trunc(double(float(m) / r + 0.5f))));
    rect.moveCenter(photo.center());
    return rect;
}

QRect aspectRatioRect(const QSize &ratio, const FrameSources &sources)
{
    const QRect base
        = sources.imageMode ? imageModeRect(sources.pictureSize, sources.photo) : sources.photo;
    QRect rect;
    // For a 400 x 600 photo and 16:9, the width 400 is kept and the height becomes 400 / 9 * 16 =
    // 711.1, truncated to 711.
    if (base.width() < base.height()) {
        const float h = float(base.width()) / float(ratio.height()) * float(ratio.width());
        rect = QRect(0, 0, base.width(), frameSide(std::trunc(double(h))));
    } else {
        const float w = float(base.height()) / float(ratio.height()) * float(ratio.width());
        rect = QRect(0, 0, frameSide(std::trunc(double(w))), base.height());
    }
    // The frame is centred on the photo even when base is the picture's shape, which imageModeRect
    // has already centred there.
    rect.moveCenter(sources.photo.center());
    return rect;
}

QRect fitToResultRect(const FrameSources &sources)
{
    QRect r = contentInResult(sources.photo, sources.foregroundBounds, sources.foregroundContent);
    if (sources.shadowEnabled)
        r = r.united(contentInResult(sources.photo, sources.shadowBounds, sources.shadowContent));
    // Only a project file can hold a padding beyond what the control offers.
    const int p = std::clamp(sources.padding, 0, 100);
    if (p > 0) {
        // Each hundredth is truncated before the multiplication: with padding 10 on a 250 x 180
        // content, 10 * 2 and 10 * 1 give a margin of 10, and content under 100 pixels on a side
        // gets none.
        const int margin = std::min(p * (r.width() / 100), p * (r.height() / 100));
        r.adjust(-margin, -margin, margin, margin);
    }
    return r;
}

QRect defaultBoundingRect(const FrameSources &sources)
{
    if (sources.fitToResult)
        return fitToResultRect(sources);
    // A stored ratio that is neither exactly nor nearly an entry gives 0 and falls through to the
    // picture's shape or the photo.
    const int index = aspectRatioIndex(sources.aspectRatio);
    if (index != 0)
        return aspectRatioRect(aspectRatioTable().at(index), sources);
    if (sources.imageMode)
        return imageModeRect(sources.pictureSize, sources.photo);
    return sources.photo;
}
