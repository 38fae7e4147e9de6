/*
 * Keeps a stroke layer's list of strokes and turns it into pixels: render clears the target,
 * paints each stroke in list order and records the strokes' clipped rectangle as the image's rect.
 * colorBoundingRect searches the layer image for one exact colour in parallel bands of rows and
 * joins the boxes. Reading JSON appends the parsed strokes and also records them in
 * m_loadedActions, the only strokes the layer itself deletes.
 */
#include "model/scribble.h"

#include "algorithms/foreachband.h"

#include "model/markeraction.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>

#include <vector>

Scribble::Scribble(const QSize &size, const QString &name)
    : Layer(size, name)
{
    addProperty("opacity", 60);
}

Scribble::~Scribble()
{
    // Only the strokes read from a project file are deleted here; the ones in m_actions that came
    // from commands are deleted by those commands.
    qDeleteAll(m_loadedActions);
}

void Scribble::removeAction(ScribbleAction *action)
{
    const int index = m_actions.indexOf(action);
    if (index < 0)
        return;
    m_actions.remove(index);
    update();
}

QRect Scribble::renderActions(QImage &target) const
{
    if (target.isNull())
        return QRect();
    QPainter painter(&target);
    // A union with a null rectangle leaves the other side unchanged, so a stroke that touches no
    // pixel adds nothing.
    QRect r;
    for (ScribbleAction *action : m_actions) {
        r |= action->boundingRect();
        painter.save();
        action->paint(&painter);
        painter.restore();
    }
    // Each edge is clipped to the image; for example, a stroke box from (-5,-5) to (20,20) on a
    // 10x10 image becomes (0,0) to (9,9).
    const QRect full = image.fullRect();
    r.setLeft(qMax(r.left(), 0));
    r.setTop(qMax(r.top(), 0));
    r.setRight(qMin(r.right(), full.right()));
    r.setBottom(qMin(r.bottom(), full.bottom()));
    return r;
}

QRect Scribble::colorBoundingRect(const QRect &rect, QRgb color) const
{
    const QImage *pixels = image.image();
    const QRect full = pixels->rect();
    // The search stays inside the image, so only existing scan lines are read; a rect wholly
    // outside it gives x0 > x1 or y0 > y1.
    const int x0 = qMax(rect.left(), 0);
    const int y0 = qMax(rect.top(), 0);
    const int x1 = qMin(rect.right(), full.right());
    const int y1 = qMin(rect.bottom(), full.bottom());
    if (x0 > x1 || y0 > y1)
        return QRect();

    // Bands of rows are searched on their own threads; each finds the box of its own rows, and
    // the boxes are joined.
    const int rows = y1 - y0 + 1;
    const int parts = bandCount(rows, imageBandCount(qint64(x1 - x0 + 1) * rows));
    std::vector<QRect> boxes(static_cast<size_t>(parts));
    forEachBand(rows, parts, [&](int begin, int end, int part) {
        // These start values mean that no pixel has been found yet: left lies beyond every column,
        // right before every column and top is -1.
        int left = x1 + 1;
        int top = -1;
        int right = x0 - 1;
        int bottom = -1;
        for (int y = y0 + begin; y < y0 + end; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(pixels->constScanLine(y));
            int first = x0;
            while (first <= x1 && line[first] != color)
                ++first;
            if (first > x1)
                continue;
            // This scan from the right needs no bound check, because it stops at column first at
            // the latest, and that pixel matched.
            int last = x1;
            while (line[last] != color)
                --last;
            if (top < 0)
                top = y;
            bottom = y;
            left = qMin(left, first);
            right = qMax(right, last);
        }
        if (top >= 0)
            boxes[size_t(part)] = QRect(QPoint(left, top), QPoint(right, bottom));
    });
    // Without a pixel of that colour the answer is the null rectangle, which counts as
    // empty and is safe to measure, unlike one spanning the whole int range.
    QRect box;
    for (const QRect &part : boxes)
        box |= part;
    return box;
}

void Scribble::actionsToJson(QJsonObject &json) const
{
    QJsonArray array;
    for (const ScribbleAction *action : m_actions) {
        QJsonObject object;
        action->toJson(object);
        array.append(object);
    }
    json["actions"] = array;
}

void Scribble::render(LayerImageImpl *target, const std::atomic<bool> *)
{
    // Clearing first makes removed strokes disappear; the abort flag is not checked.
    target->fillTransparent();
    target->setRect(renderActions(*target->image()));
}

void Scribble::fromJson(const QJsonObject &json)
{
    PropertyContainer::fromJson(json);
    // parseActions appends after the strokes already in the list, so the part from index first is
    // exactly what this call read.
    const int first = m_actions.size();
    parseActions(json, m_actions);
    m_loadedActions += m_actions.mid(first);
}

void Scribble::toJson(QJsonObject &json) const
{
    PropertyContainer::toJson(json);
    actionsToJson(json);
}
