#pragma once

#include "model/resultlayer.h"

#include <QColor>

#include <opencv2/core.hpp>

// What the background layer shows behind the object.
enum class BackgroundMode { Transparent = 0, Color = 1, Image = 2, Original = 3 };

// The layer behind the cut-out object: nothing, a solid colour, a picture from a file, or the
// photo itself, optionally with the object's hole filled so that the photo's background stands
// alone. It also keeps the settings from which its bounding rectangle (the result's crop) is set.
class Background : public ResultLayer
{
    Q_OBJECT

public:
    // Both images belong to the photo and mask layers and must outlive this one.
    Background(const LayerImage *source, const LayerImage *mask);
    ~Background() override;

    BackgroundMode mode() const;
    QColor color() const;
    // "w:h" as a size; the invalid size when the text holds no colon.
    QSize aspectRatio() const;
    QString imageFileName() const;
    bool inpaint() const;
    bool fitToResult() const;
    // The widest margin the background tab offers, in percent. A file may hold any number; the
    // getter bounds it, so that the frame computed from it cannot overflow.
    static constexpr int maxPadding = 100;

    int padding() const;

    void render(LayerImageImpl *image, const std::atomic<bool> *abort) override;
    void paint(QPainter *painter, const QRect &rect) override;

    // In render() only: fills the object's hole in image, a copy of the photo, from the photo's
    // pixels around it. The image stays as it is when there is no object or the fill is aborted.
    void fillHoleInImage(QImage &image, const std::atomic<bool> *abort);

    // The part of an image of imageSize that takes part in filling the hole of an object whose
    // mask occupies maskRect: the rectangle grown by a third of its longer side (at least 2
    // pixels), clipped to the image.
    static QRect inpaintRegion(const QRect &maskRect, const QSize &imageSize);
    // The inpainter's mask: the object dilated as the hole (255), the rest of region as pixels
    // to copy from (128), everything else left alone (0).
    static cv::Mat buildInpaintMask(const QImage &mask, const QRect &region);

    const LayerImage *const source;
    const LayerImage *const mask;

public slots:
    // The keys that only decide the bounding rectangle or the colour fill repaint; the others
    // render.
    void propertyChanged(const QString &key, const QVariant &value) override;
};
