#pragma once

#include <QRect>

class QJsonObject;
class QPainter;

// One stroke of a scribble layer: something that paints itself into the layer image and
// reads and writes itself as a JSON object.
class ScribbleAction
{
public:
    virtual ~ScribbleAction() = default;

    // Paints the stroke; the caller saves and restores the painter around it.
    virtual void paint(QPainter *painter) = 0;
    // The layer pixels the stroke may touch; null when it touches none.
    virtual QRect boundingRect() const = 0;
    virtual void fromJson(const QJsonObject &json) = 0;
    virtual void toJson(QJsonObject &json) const = 0;
};
