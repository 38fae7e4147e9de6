#pragma once

#include <QCursor>
#include <QObject>

class QKeyEvent;
class QMouseEvent;
class QPainter;
class QUndoStack;
class ToolView;

// A tool of a layer view. Mouse events arrive already mapped into the image coordinates of
// the view's current layer, and paint() gets a painter transformed into those coordinates.
class LayerTool : public QObject
{
    Q_OBJECT

public:
    explicit LayerTool(ToolView *view);

    // The stack that finished edits are pushed onto; null when no document is open.
    void setUndoStack(QUndoStack *stack) { undoStack = stack; }

    virtual QCursor cursor() const;
    virtual void mousePressEvent(QMouseEvent *event) = 0;
    virtual void mouseMoveEvent(QMouseEvent *event) = 0;
    virtual void mouseReleaseEvent(QMouseEvent *event) = 0;
    virtual void paint(QPainter *painter);
    virtual void keyPressEvent(QKeyEvent *event);
    virtual void keyReleaseEvent(QKeyEvent *event);
    // The view switches tools or layers: a drag in progress is finished as if the button came
    // up, so that nothing is left half done.
    virtual void endDrag();

protected:
    ToolView *view;
    QUndoStack *undoStack = nullptr;
};
