#pragma once

#include "model/layertool.h"
#include "model/markercolor.h"

class MarkerAction;

// The marker tool of the source view: a left drag draws a stroke into the view's current
// scribble layer, segment by segment, and the release pushes it as one undo command.
class ScribbleMarker : public LayerTool
{
public:
    explicit ScribbleMarker(ToolView *view);
    ~ScribbleMarker() override;

    void setMarkerColor(QRgb color);
    void setMarkerSize(int size);

    QCursor cursor() const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void endDrag() override;

private:
    // Shift keeps the stroke on one axis, chosen from the movement at the second point.
    void constrainToAxis(QPoint &point, bool shift);
    void drawLastSegment();

    MarkerAction *currentAction = nullptr;
    int markerSize = 60;
    QRgb markerColor = MarkerColor::Background;
    int constrainedCount = 0;
    bool horizontalAxis = false;
};
