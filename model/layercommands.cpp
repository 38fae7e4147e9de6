/*
 * Implements the undo commands that swap a layer's bounding rectangle or a result layer's filter.
 * Each constructor records the current value as the old one, so a command must be built before the
 * layer changes.
 */
#include "model/layercommands.h"

#include "model/layerfilter.h"
#include "model/resultlayer.h"

ChangeLayerBoundingRect::ChangeLayerBoundingRect(Layer *layer, const QRect &rect)
    : m_layer(layer)
    , m_newRect(rect)
    , m_oldRect(layer->boundingRect())
{
}

void ChangeLayerBoundingRect::undo()
{
    m_layer->setBoundingRect(m_oldRect);
}

void ChangeLayerBoundingRect::redo()
{
    m_layer->setBoundingRect(m_newRect);
}

ChangeLayerFilter::ChangeLayerFilter(ResultLayer *layer, const QSharedPointer<LayerFilter> &filter)
    : m_layer(layer)
    , m_newFilter(filter)
    , m_oldFilter(layer->filter())
{
}

void ChangeLayerFilter::undo()
{
    m_layer->setFilter(m_oldFilter);
}

void ChangeLayerFilter::redo()
{
    m_layer->setFilter(m_newFilter);
}
