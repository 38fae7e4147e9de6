#include "model/scribblemarker.h"

#include "model/markeraction.h"
#include "model/scribble.h"
#include "model/scribblecommands.h"
#include "model/toolview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QUndoStack>

#include <cmath>
#include <cstdlib>

ScribbleMarker::ScribbleMarker(ToolView *view)
    : LayerTool(view)
{
}

ScribbleMarker::~ScribbleMarker() = default;

void ScribbleMarker::setMarkerColor(QRgb color)
{
    m_markerColor = color;
    view->updateCursor();
}

void ScribbleMarker::setMarkerSize(int size)
{
    m_markerSize = size;
    view->updateCursor();
}

QCursor ScribbleMarker::cursor() const
{
    if (m_markerSize < 10)
        return Qt::ArrowCursor;
    // The circle shows the pen's true diameter on screen, whatever the zoom.
    const float d = float(m_markerSize) + 0.5f;
    const int n = int(d);
    QPixmap pixmap(n, n);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.4);
    painter.setPen(QPen(Qt::black, 1));
    // The erase marker shows as a white disc: its colour value is white.
    painter.setBrush(QColor::fromRgba(m_markerColor));
    painter.drawEllipse(QRect(0, 0, m_markerSize - 1, m_markerSize - 1));
    const int quarter = int(std::floor(d / 4));
    const int half = int(std::floor(d / 2));
    const int threeQuarters = int(std::floor(3 * d / 4));
    painter.drawLine(quarter, half, threeQuarters, half);
    painter.drawLine(half, quarter, half, threeQuarters);
    painter.end();
    return QCursor(pixmap);
}

void ScribbleMarker::mousePressEvent(QMouseEvent *event)
{
    // Only the stroke layers take strokes: a result layer's image belongs to its drawing thread.
    if (event->button() != Qt::LeftButton || !qobject_cast<Scribble *>(view->currentLayer()))
        return;
    // A stroke whose release never arrived is dropped; the next render replaces its pixels.
    m_constrainedCount = 0;
    m_currentAction
        = std::make_unique<MarkerAction>(int(float(m_markerSize / view->scale())), m_markerColor);
    m_currentAction->points.append(event->localPos().toPoint());
}

void ScribbleMarker::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_currentAction)
        return;
    QPoint p = event->localPos().toPoint();
    constrainToAxis(p, event->modifiers() & Qt::ShiftModifier);
    m_currentAction->points.append(p);
    drawLastSegment();
}

void ScribbleMarker::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_currentAction)
        return;
    QPoint p = event->localPos().toPoint();
    constrainToAxis(p, event->modifiers() & Qt::ShiftModifier);
    m_currentAction->points.append(p);

    std::unique_ptr<MarkerAction> action = std::move(m_currentAction);
    Scribble *layer = qobject_cast<Scribble *>(view->currentLayer());
    if (action->boundingRect().isNull() || !layer || !undoStack) {
        // A click leaves nothing. Segments already drawn (a jitter on one spot draws a dot)
        // are wiped by rendering the layer again, or the segmentation would read them.
        const bool painted = action->points.size() > 2;
        if (layer && painted)
            layer->update();
        return;
    }
    // The command owns the stroke from here on.
    undoStack->push(new ScribbleChangeCommand(layer, action.release()));
}

void ScribbleMarker::endDrag()
{
    if (!m_currentAction)
        return;
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(m_currentAction->points.last()),
        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    mouseReleaseEvent(&release);
}

void ScribbleMarker::constrainToAxis(QPoint &point, bool shift)
{
    if (!shift) {
        m_constrainedCount = 0;
        return;
    }
    const QPoint last = m_currentAction->points.last();
    if (++m_constrainedCount == 2)
        m_horizontalAxis = std::abs(point.x() - last.x()) > std::abs(point.y() - last.y());
    if (m_horizontalAxis)
        point.setY(last.y());
    else
        point.setX(last.x());
}

void ScribbleMarker::drawLastSegment()
{
    auto *layer = qobject_cast<Scribble *>(view->currentLayer());
    if (!layer)
        return;
    QPainter painter(layer->image.image());
    const QRect rect = m_currentAction->paintLastSegment(&painter);
    painter.end();
    view->updateLayerRect(rect);
}
