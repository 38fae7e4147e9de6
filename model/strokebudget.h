#pragma once

#include <QSize>
#include <QVector>

#include <atomic>
#include <initializer_list>

class MarkerAction;
class QByteArray;
class Scribble;
class ScribbleAction;

// What the strokes of one project or marks file may cost to read and to draw. A file beyond
// it is refused and the writers refuse to write one, so that no file, damaged or made to
// harm, can exhaust the memory or hold the program for minutes; hand-drawn sessions stay far
// inside it.
class StrokeBudget
{
public:
    // JSON values (arrays, objects, keys, strings, numbers and literals) a file may hold. The
    // parser takes up to about 90 bytes and 0.6 microseconds for each; a point takes three.
    static constexpr qint64 maxJsonValues = 4000000;
    // The values of the strokes themselves, which leaves room for every other member.
    static constexpr qint64 maxStrokeValues = maxJsonValues - 100000;
    // The painter builds the whole outline of a stroke before it fills it, a few hundred bytes
    // to a few kilobytes for each point.
    static constexpr int maxStrokePoints = 100000;
    // The drawing of all the strokes, in nanoseconds of the machine the costs were measured on.
    static constexpr qint64 maxDrawingCost = 6000000000;

    // Strokes drawn into layers of layerSize.
    explicit StrokeBudget(const QSize &layerSize);

    // Adds the cost of the strokes; false once the total is beyond a bound, and from then on.
    bool add(const QVector<ScribbleAction *> &strokes);
    bool fits() const { return m_fits; }

    qint64 values() const { return m_values; }
    qint64 drawingCost() const { return m_drawingCost; }

    // Whether the strokes of the layers, as they would be written, fit.
    static bool fits(std::initializer_list<const Scribble *> layers);

    // What drawing the stroke into a layer of layerSize costs, estimated from the outline the
    // painter fills for it; stops counting once the cost passes limit.
    static qint64 drawingCost(const MarkerAction &stroke, const QSize &layerSize, qint64 limit);

private:
    QSize m_size;
    qint64 m_values = 0;
    qint64 m_drawingCost = 0;
    bool m_fits = true;
};

// The number of JSON values in text, counted from its bytes without parsing it: every array,
// object and string (keys included) and every other token outside strings. Counting stops
// once it passes limit.
qint64 countJsonValues(const QByteArray &text, qint64 limit);
