#include "model/layerfilter.h"

#include "model/filterwidget.h"
#include "model/resultlayer.h"

#include <QColor>
#include <QImage>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <new>

namespace {

// The editors offer 0 to 100; values beyond come only from files and are clamped so that a
// filter neither allocates without bound nor divides the image into nothing.
constexpr int maxEditorValue = 100;

template <typename PixelFunction> void forEachPixel(QImage &image, PixelFunction function)
{
    if (image.isNull() || image.depth() != 32)
        return;
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = function(line[x]);
    }
}

// t / 255, rounded the way Qt's painter rounds it.
int divideBy255(int t)
{
    return (t + (t >> 8) + 0x80) >> 8;
}

// The colorize effect of one colour channel for every grey level: the grey screened with the
// colour's channel c (g + c - g * c / 255), as the graphics colorize effect computes it.
std::array<int, 256> screenedGreys(int c)
{
    std::array<int, 256> table {};
    for (int g = 0; g < 256; ++g)
        table[g] = g + c - divideBy255(g * c);
    return table;
}

} // namespace

LayerFilter::LayerFilter(ResultLayer *layer, const QString &name)
    : PropertyContainer(name)
    , m_layer(layer)
{
    connect(this, SIGNAL(propertyChanged(QString, QVariant)), this, SLOT(update()));
    connect(this, SIGNAL(propertyChanged(QString, QVariant)), this,
        SLOT(propertyChanged(QString, QVariant)));
}

FilterWidget *LayerFilter::createWidget()
{
    return nullptr;
}

void LayerFilter::update()
{
    m_layer->update();
}

void LayerFilter::propertyChanged(const QString &, const QVariant &) { }

BlurFilter::BlurFilter(ResultLayer *layer)
    : LayerFilter(layer, "blur")
{
    addProperty("radius", 10);
}

int BlurFilter::radius() const
{
    return property("radius").toInt();
}

void BlurFilter::apply(QImage &image)
{
    if (image.isNull() || image.depth() != 32)
        return;
    // Kernels beyond twice the image's size average the reflected image over and over.
    const int limit = std::max(maxEditorValue, 2 * std::max(image.width(), image.height()));
    const int r = std::clamp(radius(), 0, limit);
    if (r <= 1)
        return;
    cv::Mat pixels(image.height(), image.width(), CV_8UC4, image.bits(), image.bytesPerLine());
    cv::blur(pixels, pixels, cv::Size(r, r), cv::Point(-1, -1), cv::BORDER_DEFAULT);
}

FilterWidget *BlurFilter::createWidget()
{
    return new BlurWidget(this);
}

void BlurFilter::propertyChanged(const QString &key, const QVariant &)
{
    if (key == QLatin1String("radius"))
        emit radiusChanged(radius());
}

ColorizeFilter::ColorizeFilter(ResultLayer *layer)
    : LayerFilter(layer, "colorize")
{
    addProperty("streingth", 100);
    addProperty("color", "#0000C0");
}

int ColorizeFilter::streingth() const
{
    return property("streingth").toInt();
}

QColor ColorizeFilter::color() const
{
    return QColor(property("color").toString());
}

// Computed on the pixels directly: a graphics scene would have to be built on the drawing
// thread, and Qt keeps every scene in one unlocked list, so two layers colorizing at once
// corrupted the heap. Each pixel keeps its alpha: the filter changes colours, never the
// object's shape, so feathered and matted edges stay as thin as they were.
void ColorizeFilter::apply(QImage &image)
{
    const int s = std::clamp(streingth(), 0, maxEditorValue);
    if (s == 0)
        return;
    const QColor c = color();
    const std::array<int, 256> screened[3]
        = { screenedGreys(c.red()), screenedGreys(c.green()), screenedGreys(c.blue()) };
    // The colorized grey blended over the pixel's own colour by the strength, which the
    // effect's painter turns into an opacity of whole 255ths.
    const int weight = (int(s / 100.0 * 256) * 255) >> 8;
    const auto blend = [weight](int colorized, int own) {
        return divideBy255(colorized * weight + own * (255 - weight));
    };
    forEachPixel(image, [&](QRgb pixel) {
        if (qAlpha(pixel) == 0)
            return pixel;
        const int g = qGray(pixel);
        return qRgba(blend(screened[0][g], qRed(pixel)), blend(screened[1][g], qGreen(pixel)),
            blend(screened[2][g], qBlue(pixel)), qAlpha(pixel));
    });
}

FilterWidget *ColorizeFilter::createWidget()
{
    return new ColorizeWidget(this);
}

void ColorizeFilter::propertyChanged(const QString &key, const QVariant &)
{
    if (key == QLatin1String("streingth"))
        emit streingthChanged(streingth());
    else if (key == QLatin1String("color"))
        emit colorChanged(color());
}

GrayScaleFilter::GrayScaleFilter(ResultLayer *layer)
    : LayerFilter(layer, "grayscale")
{
}

void GrayScaleFilter::apply(QImage &image)
{
    forEachPixel(image, [](QRgb pixel) {
        const int g = qGray(pixel);
        return qRgba(g, g, g, qAlpha(pixel));
    });
}

NegativeFilter::NegativeFilter(ResultLayer *layer)
    : LayerFilter(layer, "negative")
{
}

void NegativeFilter::apply(QImage &image)
{
    forEachPixel(image, [](QRgb pixel) { return pixel ^ 0x00FFFFFFu; });
}

PixelateFilter::PixelateFilter(ResultLayer *layer)
    : LayerFilter(layer, "pixelate")
{
    addProperty("radius", 10);
}

int PixelateFilter::radius() const
{
    return property("radius").toInt();
}

void PixelateFilter::apply(QImage &image)
{
    const int r = radius();
    // A radius of 1 gives the image back unchanged; 0 and negative ones mean no filter.
    if (r <= 1 || image.isNull() || image.depth() != 32)
        return;
    const int w = image.width();
    const int h = image.height();
    // A radius beyond the image's size makes one block of the whole side.
    const QImage reduced = image.scaled(
        std::max(1, w / r), std::max(1, h / r), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage blocks = reduced.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (blocks.isNull())
        throw std::bad_alloc();
    for (int y = 0; y < h; ++y)
        std::copy_n(blocks.constScanLine(y), 4 * w, image.scanLine(y));
}

FilterWidget *PixelateFilter::createWidget()
{
    return new PixelateWidget(this);
}

void PixelateFilter::propertyChanged(const QString &key, const QVariant &)
{
    if (key == QLatin1String("radius"))
        emit radiusChanged(radius());
}
