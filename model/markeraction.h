#pragma once

#include "model/scribbleaction.h"

#include <QPolygon>
#include <QRgb>
#include <QVector>

// A polyline stroke of one marker colour and pen width, in layer image coordinates.
class MarkerAction : public ScribbleAction
{
public:
    // Pen widths read from files are bounded to this; the widest marker the user can pick
    // (300 screen pixels at the smallest zoom) is 4800 image pixels.
    static constexpr int maxLineWidth = 16384;
    // Points read from files farther than this from the origin are dropped: no photo is that
    // large, and the rectangle arithmetic of the layers must not overflow.
    static constexpr int maxCoordinate = 1 << 20;

    MarkerAction(int lineWidth, QRgb color);
    explicit MarkerAction(const QJsonObject &json);

    void paint(QPainter *painter) override;
    QRect boundingRect() const override;
    void fromJson(const QJsonObject &json) override;
    void toJson(QJsonObject &json) const override;

    // Paints only the newest segment while the stroke is being drawn; returns the layer
    // rectangle it touched (null when there is no segment yet).
    QRect paintLastSegment(QPainter *painter);

    QPolygon points;
    int lineWidth = 0;
    QRgb color = 0;

private:
    void preparePainter(QPainter *painter) const;
};

// Appends the strokes of the array json["actions"] to list; elements of an unknown "type"
// are skipped. The caller owns the new strokes.
void parseActions(const QJsonObject &json, QVector<ScribbleAction *> &list);
