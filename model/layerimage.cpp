#include "model/layerimage.h"

#include <cstring>

void LayerImageImpl::setImage(const QImage &image)
{
    m_image = image;
    m_rect = m_image.rect();
}

void LayerImageImpl::clear()
{
    m_image = QImage();
    m_rect = QRect();
}

void LayerImageImpl::fillTransparent()
{
    if (!m_image.isNull())
        m_image.fill(0);
    m_rect = QRect();
}

void LayerImageImpl::create(const QSize &size, QImage::Format format)
{
    if (m_image.size() != size || m_image.format() != format)
        m_image = QImage(size, format);
    fillTransparent();
}

void LayerImageImpl::copyFrom(const QImage &source)
{
    // Other depths would be read past their lines; give them the same pixel values first.
    const QImage pixels
        = source.depth() == 32 ? source : source.convertToFormat(QImage::Format_ARGB32);
    create(pixels.size(), QImage::Format_ARGB32);
    if (m_image.isNull())
        return;
    const size_t lineBytes = size_t(pixels.width()) * 4;
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(m_image.scanLine(y), pixels.constScanLine(y), lineBytes);
    m_rect = m_image.rect();
}
