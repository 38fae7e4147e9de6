#include "model/layerfilter.h"

#include "model/filterwidget.h"
#include "model/resultlayer.h"

#include <QGraphicsColorizeEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// The editors offer 0 to 100; values beyond come only from files and are clamped so that a
// filter neither allocates without bound nor divides the image into nothing.
constexpr int kMaxEditorValue = 100;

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

// Paints image through effect onto itself, source-over; takes ownership of effect. extent
// widens the source rectangle for effects that draw beyond the item.
void applyGraphicsEffect(QImage &image, QGraphicsEffect *effect, int extent)
{
    std::unique_ptr<QGraphicsEffect> owned(effect);
    if (image.isNull() || !effect)
        return;
    QGraphicsScene scene;
    auto *item = new QGraphicsPixmapItem(QPixmap::fromImage(image));
    item->setGraphicsEffect(owned.release());
    scene.addItem(item);
    QPainter painter(&image);
    scene.render(&painter, QRectF(),
        QRectF(-extent, -extent, image.width() + 2 * extent, image.height() + 2 * extent),
        Qt::KeepAspectRatio);
    painter.end();
    delete item;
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
    const int limit = std::max(kMaxEditorValue, 2 * std::max(image.width(), image.height()));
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

void ColorizeFilter::apply(QImage &image)
{
    const int s = std::clamp(streingth(), 0, kMaxEditorValue);
    if (s == 0)
        return;
    auto *effect = new QGraphicsColorizeEffect;
    effect->setColor(color());
    effect->setStrength(s / 100.0);
    applyGraphicsEffect(image, effect, 0);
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
