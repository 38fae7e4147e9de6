/*
 * Gives layer tools their defaults: an arrow cursor, and no painting, key handling or drag ending.
 */
#include "model/layertool.h"

LayerTool::LayerTool(ToolView *view)
    : view(view)
{
}

QCursor LayerTool::cursor() const
{
    return Qt::ArrowCursor;
}

void LayerTool::paint(QPainter *) { }

void LayerTool::keyPressEvent(QKeyEvent *) { }

void LayerTool::keyReleaseEvent(QKeyEvent *) { }

void LayerTool::endDrag() { }
