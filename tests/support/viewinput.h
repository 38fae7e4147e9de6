#pragma once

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
