/*
 * Undo commands that change a stroke layer's list of strokes, each rendering the layer again after
 * the change. The change command owns its stroke and deletes it with itself. The clear command
 * only keeps the old pointers. The load command deletes the strokes it brought in, but not the old
 * ones it restores on undo.
 */
#include "model/scribblecommands.h"

#include "model/scribble.h"
#include "model/scribbleaction.h"

ScribbleChangeCommand::ScribbleChangeCommand(Scribble *layer, ScribbleAction *action)
    : layer(layer)
    , action(action)
{
}

ScribbleChangeCommand::~ScribbleChangeCommand()
{
    delete action;
}

void ScribbleChangeCommand::redo()
{
    // A command without a stroke changes nothing.
    if (!action)
        return;
    layer->appendAction(action);
    layer->update();
}

void ScribbleChangeCommand::undo()
{
    // removeAction also renders the layer, so the stroke's pixels disappear.
    layer->removeAction(action);
}

ScribbleClearCommand::ScribbleClearCommand(Scribble *layer)
    : layer(layer)
    , savedActions(layer->actions())
{
}

void ScribbleClearCommand::redo()
{
    layer->setActions({});
    layer->update();
}

void ScribbleClearCommand::undo()
{
    layer->setActions(savedActions);
    layer->update();
}

ScribbleLoadCommand::ScribbleLoadCommand(Scribble *layer, const QVector<ScribbleAction *> &actions)
    : layer(layer)
    , oldActions(layer->actions())
    , newActions(actions)
{
}

ScribbleLoadCommand::~ScribbleLoadCommand()
{
    qDeleteAll(newActions);
}

void ScribbleLoadCommand::redo()
{
    layer->setActions(newActions);
    layer->update();
}

void ScribbleLoadCommand::undo()
{
    layer->setActions(oldActions);
    layer->update();
}
