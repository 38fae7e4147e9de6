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
};
