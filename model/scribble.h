#pragma once

#include "model/layer.h"

#include <QVector>

class ScribbleAction;

// A layer of marker strokes, rendered without antialiasing so that every stroke pixel holds
// exactly one marker colour. The list only points to the strokes: each belongs to the undo
// command that brought it in.
class Scribble : public Layer
{
    Q_OBJECT

public:
    Scribble(const QSize &size, const QString &name);
    ~Scribble() override;

    bool hasActions() const { return !m_actions.isEmpty(); }
    const QVector<ScribbleAction *> &actions() const { return m_actions; }
    // Replaces the list without rendering; the commands call update() after it.
    void setActions(const QVector<ScribbleAction *> &actions) { m_actions = actions; }
    void appendAction(ScribbleAction *action) { m_actions.append(action); }
    // Removes the stroke from the list and renders again; a stroke not in the list changes
    // nothing.
    void removeAction(ScribbleAction *action);

    // Paints every stroke into target; returns their rectangle clipped to the layer image.
    QRect renderActions(QImage &target) const;
    // The bounding box of the layer pixels inside rect that equal color exactly; the null
    // rectangle when there are none.
    QRect colorBoundingRect(const QRect &rect, QRgb color) const;

    void actionsToJson(QJsonObject &json) const;

    void render(LayerImageImpl *image, const std::atomic<bool> *abort) override;
    void fromJson(const QJsonObject &json) override;
    void toJson(QJsonObject &json) const override;

private:
    QVector<ScribbleAction *> m_actions;
    // Strokes read with the layer from a project file belong to no command; the layer keeps
    // them until it goes.
    QVector<ScribbleAction *> m_loadedActions;
};
