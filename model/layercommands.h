#pragma once

#include <QRect>
#include <QSharedPointer>
#include <QUndoCommand>

class Layer;
class LayerFilter;
class ResultLayer;

// Moves or resizes a layer's bounding rectangle.
class ChangeLayerBoundingRect : public QUndoCommand
{
public:
    ChangeLayerBoundingRect(Layer *layer, const QRect &rect);

    void undo() override;
    void redo() override;

private:
    Layer *m_layer;
    const QRect m_newRect;
    const QRect m_oldRect;
};

// Installs another filter on a result layer, or none. Both filters stay alive with the command,
// so undo and redo put back the very same objects with the values they had.
class ChangeLayerFilter : public QUndoCommand
{
public:
    ChangeLayerFilter(ResultLayer *layer, const QSharedPointer<LayerFilter> &filter);

    void undo() override;
    void redo() override;

private:
    ResultLayer *m_layer;
    const QSharedPointer<LayerFilter> m_newFilter;
    const QSharedPointer<LayerFilter> m_oldFilter;
};
