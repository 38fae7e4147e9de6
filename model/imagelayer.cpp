#include "model/imagelayer.h"

#include <QBuffer>
#include <QJsonObject>

ImageLayer::ImageLayer(const QImage &photo)
    : Layer(photo, "image")
{
}

void ImageLayer::render(LayerImageImpl *, const std::atomic<bool> *) { }

void ImageLayer::fromJson(const QJsonObject &) { }

void ImageLayer::toJson(QJsonObject &object) const
{
    if (m_encodedPhoto.isEmpty()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (image.image()->save(&buffer, "PNG"))
            m_encodedPhoto = QString::fromLatin1(bytes.toBase64());
    }
    object.insert("image", m_encodedPhoto);
}
