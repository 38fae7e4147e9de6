/*
 * Paints a list of layers through one view transform, and forwards mouse and key input, mapped
 * into the current layer's image coordinates, to the active tool. The view transform holds zoom
 * and scroll; setScale keeps an anchor point fixed, and each change is emitted as
 * transformChanged. The move tool is the fallback tool and the one used while Space is held; the
 * previous tool returns on release or loss of focus. Input and the tool's cursor are active only
 * while a current layer is set and visible.
 */
#include "ui/layersview.h"

#include "model/layer.h"
#include "ui/movetool.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// The move tool starts as the active tool; mouse tracking lets tools receive moves with no button
// pressed.
LayersView::LayersView(QWidget *parent)
    : QWidget(parent)
    , m_moveTool(new MoveTool(this))
    , m_chessPixmap(":/img/chess.png")
{
    m_tool = m_moveTool;
    setAttribute(Qt::WA_MouseTracking);
}

LayersView::~LayersView()
{
    delete m_moveTool;
}

// Null layers are ignored. Layers are painted in the order they were added, and any layer's
// imageChanged repaints the whole view.
void LayersView::addLayer(Layer *layer)
{
    if (!layer)
        return;
    m_layers.append(layer);
    connect(layer, &Layer::imageChanged, this, &LayersView::layerChanged);
}

void LayersView::clearLayers()
{
    // Ends the tool's drag first, since it may refer to the current layer.
    m_tool->endDrag();
    m_clipLayer = nullptr;
    m_currentLayer = nullptr;
    unsetCursor();
    m_layers.clear();
}

void LayersView::setCurrentLayer(Layer *layer)
{
    // A stroke belongs to the layer it was started on.
    if (layer != m_currentLayer)
        m_tool->endDrag();
    m_currentLayer = layer;
    updateCursor();
    if (layer)
        update();
}

void LayersView::setClipLayer(Layer *layer)
{
    m_clipLayer = layer;
    if (layer)
        update();
}

void LayersView::setTool(LayerTool *tool)
{
    // Null selects the move tool; switching tools ends the old tool's drag.
    LayerTool *next = tool ? tool : m_moveTool;
    if (next != m_tool)
        m_tool->endDrag();
    m_tool = next;
    updateCursor();
    update();
}

// Remembers the tool in use so that leaving move mode restores it. A second call with false does
// nothing, because the saved tool has been cleared.
void LayersView::setMoveMode(bool on)
{
    if (on) {
        m_savedTool = m_tool;
        setTool(m_moveTool);
    } else if (m_savedTool) {
        setTool(m_savedTool);
        m_savedTool = nullptr;
    }
}

bool LayersView::acceptsInput() const
{
    return m_currentLayer && m_currentLayer->isVisible();
}

void LayersView::updateCursor()
{
    if (acceptsInput())
        setCursor(m_tool->cursor());
    else
        unsetCursor();
}

void LayersView::updateLayerRect(const QRect &rect, Layer *layer)
{
    // QRect's right() is left() + width() - 1, so a zero-width or zero-height rect takes this
    // branch and repaints everything.
    if (rect.left() > rect.right() || rect.top() > rect.bottom()) {
        update();
        return;
    }
    if (!layer)
        layer = m_currentLayer;
    const QTransform layerTransform = layer ? layer->transform : QTransform();
    // Layer coordinates go through the layer's transform, then the view's; at view scale 2 with dx
    // 10 and an identity layer, rect (5, 5, 10, 10) becomes (20, 20, 20, 20).
    const QRectF mapped = (layerTransform * m_viewTransform).mapRect(QRectF(rect));
    update(QRect(
        qRound(mapped.x()), qRound(mapped.y()), qRound(mapped.width()), qRound(mapped.height())));
}

void LayersView::setTransform(const QTransform &transform)
{
    // A nearly equal transform changes nothing and emits nothing.
    if (qFuzzyCompare(m_viewTransform, transform))
        return;
    m_viewTransform = transform;
    update();
    emit transformChanged(m_viewTransform);
}

QPointF LayersView::toImage(const QPointF &pos) const
{
    // View to image: undoes the view transform, then the layer's; requires a current layer.
    return m_currentLayer->transform.inverted().map(m_viewTransform.inverted().map(pos));
}

// Replaces the scale, then translates so that the image point under anchor comes back under it. At
// scale 1 and dx 0, anchor x 100 is image x 100; at scale 2 it would be image x 50, and shifting
// by (50 - 100) * 2 = -100 maps image x 100 to 200 - 100 = 100 again.
void LayersView::setScale(double scale, QPoint anchor)
{
    if (!m_currentLayer)
        return;
    if (std::abs(scale - m_viewTransform.m11()) < double(0.0001f))
        return;
    const double s = std::clamp(scale, 0.0625, 16.0);
    // A null anchor, (0, 0), means the widget's centre.
    if (anchor.isNull())
        anchor = QPoint(width() / 2, height() / 2);

    const QPointF before = toImage(anchor);
    const QTransform &t = m_viewTransform;
    // Shear and translation are kept; only the scale on both axes is replaced, clamped to 0.0625
    // to 16.
    setTransform(QTransform(s, t.m12(), t.m21(), s, t.dx(), t.dy()));
    const QPointF after = toImage(anchor);
    // Bring the image point that was under the anchor back under it.
    const double m11 = m_viewTransform.m11();
    setTransform(m_viewTransform
        * QTransform::fromTranslate(
            (after.x() - before.x()) * m11, (after.y() - before.y()) * m11));
}

void LayersView::zoomIn()
{
    setScale(scale() * 1.12);
}

void LayersView::zoomOut()
{
    // One zoomIn and one zoomOut give 1.12 * 0.88 = 0.9856 of the starting scale.
    setScale(scale() * 0.88);
}

void LayersView::zoomToFit()
{
    if (!m_currentLayer)
        return;
    const QSize size = m_currentLayer->size();
    // The largest scale at which the whole layer fits both ways; for example, a view of 800 by 600
    // and an image of 1600 by 900 give min(600 / 900, 800 / 1600) = 0.5.
    const float s
        = std::min(float(height()) / float(size.height()), float(width()) / float(size.width()));
    setScale(s);
    centerImage();
}

void LayersView::normalSize()
{
    setScale(1.0);
    centerImage();
}

void LayersView::centerImage()
{
    if (!m_currentLayer)
        return;
    const QSize size = m_currentLayer->size();
    const QTransform &t = m_viewTransform;
    // Uses m11 for both axes, matching setScale, which sets both to the same value.
    setTransform(QTransform(t.m11(), t.m12(), t.m21(), t.m22(),
        (width() - size.width() * t.m11()) / 2, (height() - size.height() * t.m11()) / 2));
}

void LayersView::scrollBy(const QPointF &delta)
{
    setTransform(m_viewTransform * QTransform::fromTranslate(delta.x(), delta.y()));
}

void LayersView::layerChanged()
{
    update();
}

QMouseEvent LayersView::mapToTool(QMouseEvent *event) const
{
    // Only the position is mapped into image coordinates; the window and screen positions stay as
    // they were.
    const QPointF local = toImage(QPointF(event->pos()));
    return QMouseEvent(event->type(), local, event->windowPos(), event->screenPos(),
        event->button(), event->buttons(), event->modifiers());
}

void LayersView::mousePressEvent(QMouseEvent *event)
{
    if (!acceptsInput())
        return;
    QMouseEvent mapped = mapToTool(event);
    m_tool->mousePressEvent(&mapped);
    QWidget::mousePressEvent(event);
}

void LayersView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!acceptsInput())
        return;
    QMouseEvent mapped = mapToTool(event);
    m_tool->mouseReleaseEvent(&mapped);
    QWidget::mouseReleaseEvent(event);
}

void LayersView::mouseMoveEvent(QMouseEvent *event)
{
    // Clears the cursor as soon as input stops being accepted, for example once the layer is
    // hidden.
    if (!acceptsInput()) {
        unsetCursor();
        return;
    }
    QMouseEvent mapped = mapToTool(event);
    m_tool->mouseMoveEvent(&mapped);
    QWidget::mouseMoveEvent(event);
}

void LayersView::wheelEvent(QWheelEvent *event)
{
    if (!m_currentLayer)
        return;
    // The larger of the two turns, as Qt's single wheel delta: a tilted wheel, a sideways
    // swipe or Alt with the wheel, which turns the turn sideways, zoom as well.
    const QPoint turn = event->angleDelta();
    const int delta = qAbs(turn.x()) > qAbs(turn.y()) ? turn.x() : turn.y();
    // A 120-unit notch multiplies the scale by 1 + 120 * 0.001 = 1.12 upward and by 0.88 downward,
    // the same steps as zoomIn and zoomOut, about the mouse position.
    setScale(scale() * (1 + delta * 0.001), event->position().toPoint());
}

void LayersView::keyPressEvent(QKeyEvent *event)
{
    // Space and the arrows work even without an accepting layer. Left shifts the image 10 pixels
    // right, showing more of its left side.
    switch (event->key()) {
    case Qt::Key_Space:
        // A repeated Space falls through to the tool; entering move mode again would save the move
        // tool as the tool to restore.
        if (event->isAutoRepeat())
            break;
        m_spaceHeld = true;
        setMoveMode(true);
        return;
    case Qt::Key_Left:
        scrollBy(QPointF(10, 0));
        return;
    case Qt::Key_Right:
        scrollBy(QPointF(-10, 0));
        return;
    case Qt::Key_Up:
        scrollBy(QPointF(0, 10));
        return;
    case Qt::Key_Down:
        scrollBy(QPointF(0, -10));
        return;
    default:
        break;
    }
    if (!acceptsInput())
        return;
    m_tool->keyPressEvent(event);
    QWidget::keyPressEvent(event);
}

void LayersView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return;
    if (event->key() == Qt::Key_Space) {
        // A release whose press went to the other view leaves this view's tools alone.
        releaseSpace();
        return;
    }
    if (!acceptsInput())
        return;
    m_tool->keyReleaseEvent(event);
    QWidget::keyReleaseEvent(event);
}

void LayersView::enterEvent(QEvent *)
{
    // The view under the mouse gets Space and the arrows.
    setFocus(Qt::OtherFocusReason);
}

void LayersView::focusOutEvent(QFocusEvent *event)
{
    // Space released over the other view never comes here: the view leaves the move tool it
    // gave for Space as soon as it no longer hears the keyboard.
    releaseSpace();
    QWidget::focusOutEvent(event);
}

void LayersView::releaseSpace()
{
    // Only undoes a move mode this view entered for Space.
    if (!m_spaceHeld)
        return;
    m_spaceHeld = false;
    setMoveMode(false);
}

// Draws the styled background, and nothing more without a current layer. With a clip layer, the
// chessboard is tiled in screen space over the clip layer's mapped rect, and each layer is clipped
// to that rect in view coordinates. Layers paint in the order added; the tool paints last, in the
// current layer's coordinates.
void LayersView::paintEvent(QPaintEvent *event)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (!m_currentLayer)
        return;

    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipRect(event->rect());
    painter.save();
    if (m_clipLayer) {
        // The chessboard keeps its size on screen whatever the zoom.
        const QRect clip = m_viewTransform.mapRect(m_clipLayer->boundingRect());
        painter.drawTiledPixmap(clip, m_chessPixmap);
    }
    painter.setWorldTransform(m_viewTransform);
    for (Layer *layer : qAsConst(m_layers)) {
        if (!layer->isVisible())
            continue;
        painter.save();
        if (m_clipLayer)
            painter.setClipRect(m_clipLayer->boundingRect());
        // The opacity is taken in percent: 50 gives 0.5.
        painter.setOpacity(float(layer->opacity()) / 100.0f);
        layer->paint(&painter, QRect());
        painter.restore();
    }
    if (m_currentLayer->isVisible()) {
        painter.save();
        // Combined with the view transform, so the tool draws in the same image coordinates that
        // toImage gives it.
        painter.setWorldTransform(m_currentLayer->transform, true);
        m_tool->paint(&painter);
        painter.restore();
    }
    painter.restore();
}

void LayersView::resizeEvent(QResizeEvent *)
{
    update();
}
