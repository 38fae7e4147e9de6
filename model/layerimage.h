#pragma once

#include <QImage>
#include <QRect>

// Read-only view of a layer's pixels and the rectangle a render has actually painted.
// How many bands of rows a pass over `pixels` pixels of an image is split into: one per
// processor, but a quarter megapixel or more each, so that small images stay on one thread.
int imageBandCount(qint64 pixels);

class LayerImage
{
public:
    virtual const QImage *image() const = 0;
    virtual QRect rect() const = 0;
    virtual QSize size() const = 0;
    virtual QRect fullRect() const = 0;
    virtual bool isEmpty() const = 0;
    virtual ~LayerImage() = default;
};

// The layer image a layer owns and renders into: a 32-bit image with its content rectangle.
class LayerImageImpl : public LayerImage
{
public:
    const QImage *image() const override { return &m_image; }
    QImage *image() { return &m_image; }
    QRect rect() const override { return m_rect; }
    QSize size() const override { return m_image.size(); }
    QRect fullRect() const override { return m_image.rect(); }
    bool isEmpty() const override { return !m_rect.isValid(); }

    // Shares image; its whole rectangle becomes the content.
    void setImage(const QImage &image);
    void clear();
    // Clears the pixels but keeps the buffer and size.
    void fillTransparent();
    // Reuses the buffer when size and format stay; the image is left transparent and empty.
    void create(const QSize &size, QImage::Format format);
    // Copies the 32-bit pixel values of source unchanged into an ARGB32 image.
    void copyFrom(const QImage &source);
    void setRect(const QRect &rect) { m_rect = rect; }

private:
    QImage m_image;
    QRect m_rect;
};
