#include "ui/movetool.h"

#include "model/toolview.h"

#include <QMouseEvent>

MoveTool::MoveTool(ToolView *view)
    : LayerTool(view)
{
}

QCursor MoveTool::cursor() const
{
    return Qt::OpenHandCursor;
}

void MoveTool::mousePressEvent(QMouseEvent *event)
{
    lastPos = event->screenPos();
}

void MoveTool::mouseMoveEvent(QMouseEvent *event)
{
    if (lastPos.isNull())
        return;
    // Screen positions, not the mapped local ones: those move with the picture itself.
    const QPointF delta = event->screenPos() - lastPos;
    view->setTransform(view->transform() * QTransform::fromTranslate(delta.x(), delta.y()));
    lastPos = event->screenPos();
}

void MoveTool::mouseReleaseEvent(QMouseEvent *)
{
    lastPos = QPointF();
}

void MoveTool::endDrag()
{
    // A release that went to another tool must not leave a stale position: the next pan would
    // jump by everything the mouse did in between.
    lastPos = QPointF();
}
