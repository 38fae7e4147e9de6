#pragma once

#include "model/markercolor.h"
#include "model/scribblemarker.h"
#include "ui/layersview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVector>

// Drags the left button through a view along points given in image pixels, as a user would.
inline void dragThroughView(LayersView *view, const QVector<QPoint> &imagePoints)
{
    const auto send = [view](QEvent::Type type, const QPoint &imagePoint) {
        const QPoint pos = view->transform().map(QPointF(imagePoint)).toPoint();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons
            = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, pos, view->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, imagePoints.first());
    for (const QPoint &p : imagePoints.mid(1))
        send(QEvent::MouseMove, p);
    send(QEvent::MouseButtonRelease, imagePoints.last());
}

// Keep strokes on the cup and saucer of the sample photo coffee.png and remove strokes on the
// table around them, drawn with marker through view at a size of 14 screen pixels.
inline void drawCoffeeStrokes(LayersView *view, ScribbleMarker &marker)
{
    marker.setMarkerSize(int(14 * view->scale()));
    marker.setMarkerColor(MarkerColor::Foreground);
    dragThroughView(view, { { 230, 120 }, { 330, 130 }, { 300, 250 } });
    dragThroughView(view, { { 160, 300 }, { 300, 350 }, { 420, 300 } });
    marker.setMarkerColor(MarkerColor::Background);
    dragThroughView(view, { { 20, 30 }, { 580, 20 } });
    dragThroughView(view, { { 560, 60 }, { 575, 380 } });
    dragThroughView(view, { { 30, 380 }, { 40, 120 } });
}
