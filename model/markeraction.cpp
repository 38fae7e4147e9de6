#include "model/markeraction.h"

#include "model/markercolor.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace {

// Reads a coordinate of a stored point. Our own files hold whole numbers; a fraction from
// elsewhere is rounded rather than read as 0, which would draw a line to the image's edge.
bool readCoordinate(const QJsonValue &value, int *coordinate)
{
    if (!value.isDouble())
        return false;
    const double v = std::round(value.toDouble());
    if (!std::isfinite(v) || std::abs(v) > MarkerAction::maxCoordinate)
        return false;
    *coordinate = int(v);
    return true;
}

int readLineWidth(const QJsonValue &value)
{
    // An integer as QJsonValue::toInt reads it (anything else is 0), bounded so that a
    // damaged file cannot ask for a pen of billions of pixels or a negative one.
    const double v = value.toDouble(0.0);
    if (!std::isfinite(v) || v != std::floor(v))
        return 0;
    return int(qBound(0.0, v, double(MarkerAction::maxLineWidth)));
}

} // namespace

MarkerAction::MarkerAction(int lineWidth, QRgb color)
    : lineWidth(lineWidth)
    , color(color)
{
}

MarkerAction::MarkerAction(const QJsonObject &json)
    : lineWidth(readLineWidth(json.value("lineWidth")))
    , color(QColor(json.value("color").toString()).rgb())
{
    fromJson(json);
}

void MarkerAction::preparePainter(QPainter *painter) const
{
    if (color == MarkerColor::Erase)
        painter->setCompositionMode(QPainter::CompositionMode_Clear);
    painter->setPen(QPen(
        QBrush(QColor::fromRgba(color)), lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void MarkerAction::paint(QPainter *painter)
{
    if (!painter)
        return;
    preparePainter(painter);
    painter->drawPolyline(points);
}

QRect MarkerAction::boundingRect() const
{
    const int m = lineWidth / 2 + 2;
    const QRect box = points.boundingRect();
    // No points (possible only in a file) or a single spot: nothing is painted.
    if (points.isEmpty() || (box.left() == box.right() && box.top() == box.bottom()))
        return QRect();
    return box.adjusted(-m, -m, m, m);
}

QRect MarkerAction::paintLastSegment(QPainter *painter)
{
    if (!painter || points.size() < 2)
        return QRect();
    preparePainter(painter);
    const QPoint from = points.at(points.size() - 2);
    const QPoint to = points.last();
    painter->drawLine(from, to);
    const int m = lineWidth / 2 + 1;
    return QRect(from, to).normalized().adjusted(-m, -m, m, m);
}

void MarkerAction::fromJson(const QJsonObject &json)
{
    points.clear();
    const QJsonArray array = json.value("points").toArray();
    for (const QJsonValue &element : array) {
        // A point that is not a pair of numbers is dropped: reading it as (0, 0) would
        // draw a stray line to the image's corner that the segmentation takes as marked.
        const QJsonArray pair = element.toArray();
        int x = 0;
        int y = 0;
        if (pair.size() >= 2 && readCoordinate(pair.at(0), &x) && readCoordinate(pair.at(1), &y))
            points.append(QPoint(x, y));
    }
}

void MarkerAction::toJson(QJsonObject &json) const
{
    json["lineWidth"] = lineWidth;
    json["color"] = QColor(color).name();
    json["type"] = QStringLiteral("marker");
    QJsonArray array;
    for (const QPoint &p : qAsConst(points))
        array.append(QJsonArray { p.x(), p.y() });
    json["points"] = array;
}

void parseActions(const QJsonObject &json, QVector<ScribbleAction *> &list)
{
    const QJsonArray actions = json.value("actions").toArray();
    for (const QJsonValue &element : actions) {
        const QJsonObject object = element.toObject();
        if (object.value("type").toString() == QLatin1String("marker"))
            list.append(new MarkerAction(object));
    }
}
