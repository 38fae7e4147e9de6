/*
 * Moves and resizes a rectangle as the mouse drags its inside or one of eight square handles. A
 * left press records the rectangle, its aspect and the handle hit. Each move with the button held
 * reshapes a copy, keeps it upright with normalize, applies the Shift aspect lock on corners and
 * installs it with replaceRect. finishDrag, reached from a release or from endDrag, is the one
 * place that emits rectChanged. Moves without a drag update the hover handle and the cursor.
 */
#include "ui/recttracker.h"

#include "model/toolview.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <cstdlib>

namespace {

const Qt::CursorShape handleCursors[8] = {
    Qt::SizeFDiagCursor,
    Qt::SizeVerCursor,
    Qt::SizeBDiagCursor,
    Qt::SizeHorCursor,
    Qt::SizeHorCursor,
    Qt::SizeBDiagCursor,
    Qt::SizeVerCursor,
    Qt::SizeFDiagCursor,
};

// The handle on the other side when a drag turns the rectangle over.
const int mirroredX[8] = { 2, 1, 0, 4, 3, 7, 6, 5 };
// Columns swap in x (0↔2, 3↔4, 5↔7) and rows swap in y (0↔5, 1↔6, 2↔7); handles on the middle line
// of the flipped axis map to themselves.
const int mirroredY[8] = { 5, 6, 7, 3, 4, 0, 1, 2 };

bool isCorner(int handle)
{
    return handle == 0 || handle == 2 || handle == 5 || handle == 7;
}

} // namespace

RectTracker::RectTracker(ToolView *view)
    : LayerTool(view)
    , m_currentCursor(Qt::ArrowCursor)
{
}

QCursor RectTracker::cursor() const
{
    return m_currentCursor;
}

void RectTracker::setRect(const QRect &newRect)
{
    // setRect emits nothing, and an unchanged rectangle costs no repaint.
    if (newRect != m_rect)
        replaceRect(newRect);
}

void RectTracker::replaceRect(const QRect &newRect)
{
    // The old outline has to go as well as the new one appear; the pen straddles the edge.
    const int m = view->viewToImage(2);
    const QRect area = m_rect.united(newRect).adjusted(-m, -m, m, m);
    m_rect = newRect;
    // Handles follow at once so that hit tests before the next paint see the new rectangle.
    updateHandles();
    view->updateLayerRect(area);
}

void RectTracker::updateHandles()
{
    // About two characters wide on screen, whatever the zoom.
    const float f
        = float(2.0 * QFontMetrics(view->widget()->font()).averageCharWidth() / view->scale());
    // Example: an average character width of 7 at scale 2 gives f 7, 7-pixel handles and s 3; for
    // a rectangle with right edge 99, xr is 92, so the handle covers 92 to 98 and stays inside.
    const int g = int(f);
    const int s = int(f * 0.5f);
    const int l = m_rect.left();
    const int t = m_rect.top();
    const int cx = m_rect.center().x();
    const int cy = m_rect.center().y();
    const int xr = int(float(m_rect.right()) - f);
    const int yb = int(float(m_rect.bottom()) - f);
    m_handles[0] = QRect(l, t, g, g);
    m_handles[1] = QRect(cx - s, t, g, g);
    m_handles[2] = QRect(xr, t, g, g);
    m_handles[3] = QRect(l, cy - s, g, g);
    m_handles[4] = QRect(xr, cy - s, g, g);
    m_handles[5] = QRect(l, yb, g, g);
    m_handles[6] = QRect(cx - s, yb, g, g);
    m_handles[7] = QRect(xr, yb, g, g);
}

int RectTracker::handleAt(const QPoint &point) const
{
    if (!m_rect.isValid())
        return -1;
    // Handles can overlap on a small rectangle; the lowest index wins.
    for (int i = 0; i < 8; ++i) {
        if (m_handles[i].contains(point))
            return i;
    }
    return -1;
}

void RectTracker::updateHandle(int handle)
{
    if (handle >= 0)
        view->updateLayerRect(m_handles[handle]);
}

void RectTracker::mousePressEvent(QMouseEvent *event)
{
    if (!m_rect.isValid() || event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_pressAspect = float(m_rect.width()) / float(m_rect.height());
    m_pressRect = m_rect;
    const QPoint p = event->localPos().toPoint();
    // A null point marks a press outside the rectangle, which the move case then leaves in place.
    m_pressPos = m_rect.contains(p) ? p : QPoint();
    // -1 here means a move of the whole rectangle, or nothing when the press was outside it.
    m_activeHandle = handleAt(p);
}

void RectTracker::normalize(QRect &r)
{
    // A handle dragged past the opposite edge turns the rectangle over: keep it upright and
    // let the drag continue with the handle that now sits under the mouse.
    const auto turnOver = [this](const int mirrored[8]) {
        if (m_activeHandle < 0)
            return;
        if (m_hoverHandle == m_activeHandle)
            m_hoverHandle = mirrored[m_activeHandle];
        // Example: right handle 4 dragged from x 10 to 5 swaps the edges to left 5, right 10 and
        // becomes handle 3, so further moves set the left edge; the hover highlight moves with it.
        m_activeHandle = mirrored[m_activeHandle];
    };
    if (r.left() > r.right()) {
        const int left = r.left();
        r.setLeft(r.right());
        r.setRight(left);
        turnOver(mirroredX);
    }
    if (r.top() > r.bottom()) {
        const int top = r.top();
        r.setTop(r.bottom());
        r.setBottom(top);
        turnOver(mirroredY);
    }
}

void RectTracker::applyShiftAspect(QRect &r, const QPoint &p) const
{
    // Example: aspect 2, a rectangle 100 wide and 40 high at the origin, and handle 7 with the
    // mouse at (99, 39) give wa 80, ha 50, x 80 and y 50; the x error 19 exceeds the y error 11,
    // so the bottom moves to 50.
    const int wa = int(float(r.height()) * m_pressAspect);
    const int ha = int(float(r.width()) / m_pressAspect);
    const bool atLeft = m_activeHandle == 0 || m_activeHandle == 5;
    const bool atTop = m_activeHandle == 0 || m_activeHandle == 2;
    const int x = atLeft ? r.right() - wa : r.left() + wa;
    const int y = atTop ? r.bottom() - ha : r.top() + ha;
    // Of the two corrections, apply the one that moves the corner less away from the mouse.
    if (std::abs(p.x() - x) <= std::abs(p.y() - y)) {
        if (atLeft)
            r.setLeft(x);
        else
            r.setRight(x);
    } else {
        if (atTop)
            r.setTop(y);
        else
            r.setBottom(y);
    }
}

void RectTracker::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_rect.isValid())
        return;
    const QPoint p = event->localPos().toPoint();
    // The old hover handle is repainted before it can change, so its highlight clears.
    updateHandle(m_hoverHandle);

    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        QRect r = m_rect;
        switch (m_activeHandle) {
        case 0:
            r.setTopLeft(p);
            break;
        case 1:
            r.setTop(p.y());
            break;
        case 2:
            r.setTopRight(p);
            break;
        case 3:
            r.setLeft(p.x());
            break;
        case 4:
            r.setRight(p.x());
            break;
        case 5:
            r.setBottomLeft(p);
            break;
        case 6:
            r.setBottom(p.y());
            break;
        case 7:
            r.setBottomRight(p);
            break;
        default:
            if (!m_pressPos.isNull()) {
                // The shift is the step since the last move, and the stored point follows the
                // mouse so steps never add up twice.
                r.translate(p - m_pressPos);
                m_pressPos = p;
            }
            break;
        }
        // Normalize comes first so that the aspect lock sees the handle now under the mouse.
        normalize(r);
        if ((event->modifiers() & Qt::ShiftModifier) && isCorner(m_activeHandle))
            applyShiftAspect(r, p);
        replaceRect(r);
        return;
    }

    m_hoverHandle = handleAt(p);
    if (m_hoverHandle >= 0) {
        m_currentCursor = handleCursors[m_hoverHandle];
        updateHandle(m_hoverHandle);
    } else {
        m_currentCursor = m_rect.contains(p) ? Qt::SizeAllCursor : Qt::ArrowCursor;
    }
    view->updateCursor();
}

void RectTracker::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        finishDrag();
}

void RectTracker::endDrag()
{
    finishDrag();
}

void RectTracker::finishDrag()
{
    // A release whose press went to another tool reports nothing.
    if (!m_rect.isValid() || !m_dragging)
        return;
    m_dragging = false;
    m_activeHandle = -1;
    // A click that moved nothing must not reach the tab, which would record an undo step for it.
    if (m_rect != m_pressRect)
        emit rectChanged(m_rect);
}

void RectTracker::paint(QPainter *painter)
{
    if (!m_rect.isValid())
        return;
    painter->setPen(
        QPen(QBrush(Qt::black), view->viewToImage(2), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRect(m_rect);
    // Recomputed because the zoom may have changed since the rectangle last did.
    updateHandles();
    painter->setPen(QPen(QBrush(Qt::white), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (int i = 0; i < 8; ++i) {
        // When f falls below 1, for example at a character width of 7 and scale 20, handles are 0
        // wide and invalid, so none are drawn.
        if (!m_handles[i].isValid())
            continue;
        painter->setBrush(i == m_hoverHandle ? QColor(255, 0, 0, 127) : QColor(0, 0, 0, 127));
        painter->drawRect(m_handles[i]);
    }
}
