#pragma once

#include "model/layertool.h"
#include "model/markercolor.h"

#include <memory>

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

    // The stroke being drawn, until the release hands it to its undo command.
    std::unique_ptr<MarkerAction> m_currentAction;
    int m_markerSize = 60;
    QRgb m_markerColor = MarkerColor::Background;
    int m_constrainedCount = 0;
    bool m_horizontalAxis = false;
};
