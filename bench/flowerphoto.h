#pragma once

// The flower photo of the shared data scaled to a size, and the strokes a user might draw on it;
// shared by the benchmarks that run the mask or the whole road.

#include "model/imageio.h"
#include "model/markeraction.h"
#include "model/markercolor.h"

#include <QImage>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// flower.png scaled to about megapixels million pixels, as RGB32; null when it cannot be read.
inline QImage flowerPhoto(double megapixels)
{
    const QImage original
        = loadImageWithOrientation(QStringLiteral(TARVELO_SHARED_DATA_DIR "/photos/flower.png"));
    if (original.isNull())
        return QImage();
    const double factor
        = std::sqrt(megapixels * 1e6 / (double(original.width()) * original.height()));
    return original
        .scaled(original.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

// Strokes a user might draw on the flower photo, in fractions of its size: green over the
// big flower in the middle, red over the wall around it.
inline QVector<ScribbleAction *> flowerStrokes(const QSize &size)
{
    const auto at = [&](double fx, double fy) {
        return QPoint(int(fx * size.width()), int(fy * size.height()));
    };
    const int width = std::max(4, size.height() / 100);
    struct Line
    {
        QRgb color;
        std::vector<std::pair<double, double>> points;
    };
    const Line lines[] = {
        { MarkerColor::Foreground, { { 0.50, 0.45 }, { 0.58, 0.54 }, { 0.66, 0.60 } } },
        { MarkerColor::Foreground, { { 0.55, 0.70 }, { 0.60, 0.55 }, { 0.70, 0.45 } } },
        { MarkerColor::Foreground, { { 0.30, 0.85 }, { 0.40, 0.80 } } },
        { MarkerColor::Background, { { 0.02, 0.05 }, { 0.30, 0.05 }, { 0.50, 0.02 } } },
        { MarkerColor::Background, { { 0.03, 0.10 }, { 0.05, 0.60 }, { 0.03, 0.95 } } },
        { MarkerColor::Background, { { 0.15, 0.30 }, { 0.12, 0.45 } } },
        { MarkerColor::Background, { { 0.85, 0.35 }, { 0.95, 0.55 }, { 0.97, 0.95 } } },
    };
    QVector<ScribbleAction *> strokes;
    for (const Line &line : lines) {
        auto *action = new MarkerAction(width, line.color);
        for (const auto &p : line.points)
            action->points.append(at(p.first, p.second));
        strokes.append(action);
    }
    return strokes;
}
