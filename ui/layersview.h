#pragma once

#include "model/toolview.h"

#include <QList>
#include <QPixmap>
#include <QTransform>
#include <QWidget>

class LayerTool;
class MoveTool;

// The zoomable canvas on which layers are seen and edited: paints a list of layers through
// one view transform, clipped to a clip layer over a chessboard, and hands input, mapped into
// the current layer's image coordinates, to the active tool.
class LayersView : public QWidget, public ToolView
{
    Q_OBJECT

public:
    explicit LayersView(QWidget *parent = nullptr);
    ~LayersView() override;

    // Appends a layer on top; the view does not own it.
    void addLayer(Layer *layer);
    void clearLayers();
    void setCurrentLayer(Layer *layer);
    void setClipLayer(Layer *layer);
    // Null selects the move tool.
    void setTool(LayerTool *tool);
    LayerTool *activeTool() const { return m_tool; }
    // Turns the move tool on in place of the active tool, or back.
    void setMoveMode(bool on);

    // Zooms to scale (clamped to 1/16 ... 16), keeping the image point under anchor in place;
    // a null anchor means the widget's centre.
    void setScale(double scale, QPoint anchor = QPoint());
    void centerImage();
    // Moves the picture by delta widget pixels.
    void scrollBy(const QPointF &delta);

    Layer *currentLayer() const override { return m_currentLayer; }
    double scale() const override { return m_viewTransform.m11(); }
    QTransform transform() const override { return m_viewTransform; }
    void updateLayerRect(const QRect &rect, Layer *layer = nullptr) override;
    void updateCursor() override;
    QWidget *widget() override { return this; }

public slots:
    void zoomOut();
    void zoomIn();
    void zoomToFit();
    void normalSize();
    // Ignores a transform fuzzy-equal to the current one, so two linked views stop after
    // one exchange.
    void setTransform(const QTransform &transform) override;
    void layerChanged();

signals:
    void transformChanged(const QTransform &transform);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void enterEvent(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool acceptsInput() const;
    // The widget point pos in the current layer's image coordinates.
    QPointF toImage(const QPointF &pos) const;
    // A copy of event for the tool, positioned in image coordinates.
    QMouseEvent mapToTool(QMouseEvent *event) const;
    // Gives up the move tool that Space gave, if Space is down in this view.
    void releaseSpace();

    QList<Layer *> m_layers;
    Layer *m_currentLayer = nullptr;
    Layer *m_clipLayer = nullptr;
    LayerTool *m_tool = nullptr;
    MoveTool *m_moveTool = nullptr;
    LayerTool *m_savedTool = nullptr;
    // Space is down in this view and gave it the move tool.
    bool m_spaceHeld = false;
    QTransform m_viewTransform;
    QPixmap m_chessPixmap;
};
