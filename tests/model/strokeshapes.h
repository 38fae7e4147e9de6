#pragma once

#include <QByteArray>
#include <QPolygon>
#include <QSize>

#include <cmath>
#include <random>

// Alternates between two points one pixel apart: a stroke of any length that costs next to
// nothing to draw with a thin pen.
inline QPolygon jitter(int points)
{
    QPolygon polygon(points);
    for (int i = 0; i < points; ++i)
        polygon[i] = QPoint(1 + i % 2, 1 + i % 2);
    return polygon;
}

// From the top edge of a layer of size to the bottom and back, a column further at each point:
// the edges a scan converter sorts worst.
inline QPolygon comb(const QSize &size, int points)
{
    QPolygon polygon(points);
    for (int i = 0; i < points; ++i)
        polygon[i] = QPoint(i % size.width(), i % 2 ? size.height() - 1 : 0);
    return polygon;
}

// From the left edge of a layer of size to the right and back, at heights spread over it:
// long edges across every row.
inline QPolygon zigzag(const QSize &size, int points)
{
    QPolygon polygon(points);
    for (int i = 0; i < points; ++i)
        polygon[i] = QPoint(i % 2 ? size.width() - 1 : 0, i * 97 % size.height());
    return polygon;
}

// A hand's stroke on a layer of size: one point per mouse move, a few pixels apart, along a
// path that turns slowly and stays on the layer.
inline QPolygon handStroke(const QSize &size, int points, std::mt19937 &random)
{
    std::uniform_real_distribution<double> unit(0, 1);
    double x = size.width() * unit(random);
    double y = size.height() * unit(random);
    double angle = 6.283 * unit(random);
    QPolygon polygon;
    while (polygon.size() < points) {
        const double step = 1 + 3 * unit(random);
        angle += 0.3 * (unit(random) - 0.5);
        x += step * std::cos(angle);
        y += step * std::sin(angle);
        if (x < 0 || x >= size.width())
            angle = 3.1416 - angle;
        if (y < 0 || y >= size.height())
            angle = -angle;
        x = std::min(std::max(x, 0.0), size.width() - 1.0);
        y = std::min(std::max(y, 0.0), size.height() - 1.0);
        const QPoint p(int(std::lround(x)), int(std::lround(y)));
        // At most one point for every pixel moved.
        if (polygon.isEmpty() || polygon.last() != p)
            polygon << p;
    }
    return polygon;
}

// A stroke as a marks or project file holds it.
inline QByteArray strokeJson(int width, const QPolygon &points)
{
    QByteArray text = R"({"type": "marker", "color": "#00ff00", "lineWidth": )"
        + QByteArray::number(width) + R"(, "points": [)";
    for (int i = 0; i < points.size(); ++i) {
        text += i ? ",[" : "[";
        text += QByteArray::number(points[i].x()) + ',' + QByteArray::number(points[i].y()) + ']';
    }
    return text + "]}";
}
