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
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.image()->save(&buffer, "PNG");
    object.insert("image", QString::fromLatin1(bytes.toBase64()));
}
