#pragma once

#include "model/layer.h"

// The photo of a document; set once and never rendered again.
class ImageLayer : public Layer
{
    Q_OBJECT

public:
    explicit ImageLayer(const QImage &photo);

    void render(LayerImageImpl *image, const std::atomic<bool> *abort) override;
    // The document reads the photo back itself.
    void fromJson(const QJsonObject &object) override;
    // Writes only the member "image": the photo as Base64 PNG.
    void toJson(QJsonObject &object) const override;

    // The photo as PNG bytes, encoded on first use; empty when it cannot be encoded.
    QByteArray encodedPhoto() const;
    // The photo's PNG as read from a project, so that saving it again need not encode the
    // photo anew. The bytes must decode to exactly this layer's photo.
    void setEncodedPhoto(const QByteArray &png) { m_encodedPhoto = png; }

private:
    // Encoding a large photo takes seconds and the photo never changes, so it is done once.
    // Kept as bytes, not as Base64 text, which would take almost three times the memory.
    mutable QByteArray m_encodedPhoto;
};
