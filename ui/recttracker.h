#pragma once

#include "model/layertool.h"

#include <QRect>

// The result view's tool for moving and resizing a result layer's bounding rectangle by its
// outline and eight handles; reports the new rectangle once, when the left button is released,
// and only when the drag changed it.
class RectTracker : public LayerTool
{
    Q_OBJECT

public:
    explicit RectTracker(ToolView *view);

    QCursor cursor() const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paint(QPainter *painter) override;
    void endDrag() override;

    // The handle (0 top-left, 1 top, 2 top-right, 3 left, 4 right, 5 bottom-left, 6 bottom,
    // 7 bottom-right) that contains point, or -1.
    int handleAt(const QPoint &point) const;

public slots:
    void setRect(const QRect &rect);

signals:
    void rectChanged(const QRect &rect);

private:
    // Makes newRect the tracked rectangle and repaints what the old and new outlines cover.
    void replaceRect(const QRect &newRect);
    void updateHandles();
    void applyShiftAspect(QRect &r, const QPoint &p) const;
    void normalize(QRect &r);
    // Ends a left drag, reporting the rectangle when the drag changed it.
    void finishDrag();
    void updateHandle(int handle);

    QCursor m_currentCursor;
    QRect m_rect;
    // The rectangle at the last left press, for telling a drag from a plain click.
    QRect m_pressRect;
    QPoint m_pressPos;
    QRect m_handles[8];
    int m_hoverHandle = -1;
    int m_activeHandle = -1;
    float m_pressAspect = 1.0f;
    // A left drag is under way: its release reports the rectangle.
    bool m_dragging = false;
};
