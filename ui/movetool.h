#pragma once

#include "model/layertool.h"

#include <QPointF>

// The view's built-in panning tool: dragging with any button moves the picture.
class MoveTool : public LayerTool
{
    Q_OBJECT

public:
    explicit MoveTool(ToolView *view);

    QCursor cursor() const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void endDrag() override;

private:
    // Screen position of the last press or move of a drag; null when no drag is going on.
    QPointF lastPos;
};
