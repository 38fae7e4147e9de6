#pragma once

#include <QUndoCommand>
#include <QVector>

class Scribble;
class ScribbleAction;

// Adds one drawn stroke to a layer. The command owns the stroke.
class ScribbleChangeCommand : public QUndoCommand
{
public:
    ScribbleChangeCommand(Scribble *layer, ScribbleAction *action);
    ~ScribbleChangeCommand() override;

    void undo() override;
    void redo() override;

private:
    Scribble *layer;
    ScribbleAction *action;
};

// Removes every stroke from a layer; it only points to them.
class ScribbleClearCommand : public QUndoCommand
{
public:
    explicit ScribbleClearCommand(Scribble *layer);

    void undo() override;
    void redo() override;

private:
    Scribble *layer;
    QVector<ScribbleAction *> savedActions;
};

// Replaces a layer's strokes by those read from a marks file. The command owns the new ones.
class ScribbleLoadCommand : public QUndoCommand
{
public:
    ScribbleLoadCommand(Scribble *layer, const QVector<ScribbleAction *> &actions);
    ~ScribbleLoadCommand() override;

    void undo() override;
    void redo() override;

private:
    Scribble *layer;
    QVector<ScribbleAction *> oldActions;
    QVector<ScribbleAction *> newActions;
};
