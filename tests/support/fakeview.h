#pragma once

#include "model/toolview.h"

#include <QMouseEvent>
#include <QVector>
#include <QWidget>

// A tool's view without a document: a scale and a record of the repaints asked for.
class FakeView : public ToolView
{
public:
    Layer *currentLayer() const override { return layer; }
    double scale() const override { return viewTransform.m11(); }
    QTransform transform() const override { return viewTransform; }
    void setTransform(const QTransform &transform) override { viewTransform = transform; }
    void updateLayerRect(const QRect &rect, Layer *) override { repaints.append(rect); }
    void updateCursor() override { ++cursorUpdates; }
    QWidget *widget() override { return &viewWidget; }

    Layer *layer = nullptr;
    QTransform viewTransform;
    QWidget viewWidget;
    QVector<QRect> repaints;
    int cursorUpdates = 0;
};

// A mouse event as the view hands it to its tool: the local position in image coordinates.
inline QMouseEvent toolEvent(QEvent::Type type, QPoint pos, Qt::MouseButton button,
    Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return QMouseEvent(type, QPointF(pos), QPointF(pos), button, buttons, modifiers);
}
