#include "model/layerimage.h"

#include "algorithms/foreachband.h"

#include <QThread>

#include <algorithm>
#include <cstring>

int imageBandCount(qint64 pixels)
{
    constexpr qint64 pixelsPerBand = 1 << 18;
    return int(
        std::max<qint64>(1, std::min<qint64>(QThread::idealThreadCount(), pixels / pixelsPerBand)));
}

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
    m_rect = QRect();
    if (m_image.isNull())
        return;
    // A 12-megapixel layer is 48 MB: large images are cleared in bands of rows.
    const int parts = imageBandCount(qint64(m_image.width()) * m_image.height());
    uchar *bits = m_image.bits(); // a shared image is detached first, as QImage::fill does
    const size_t lineBytes = size_t(m_image.bytesPerLine());
    forEachBand(m_image.height(), parts, [&](int begin, int end, int) {
        std::memset(bits + size_t(begin) * lineBytes, 0, size_t(end - begin) * lineBytes);
    });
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
