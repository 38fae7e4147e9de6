#include "model/strokebudget.h"

#include "algorithms/foreachband.h"

#include "model/markeraction.h"
#include "model/scribble.h"

#include <QBrush>
#include <QByteArray>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// What the painter's steps cost, in nanoseconds, measured on strokes of every shape (hand-drawn
// ones and ones made to be slow) on a 12 MP layer, each rounded up to the slowest shape.
// Every point: the outline's segments and joins, and their clipping.
constexpr qint64 pointCost = 1000;
// Every row an edge of the outline crosses inside the layer: the scan converter visits each.
constexpr qint64 crossingCost = 100;
// The scan converter sorts a row's crossings into a tree that it does not balance: in the
// worst order each walks past every other crossing of its row, or every column, before it
// finds its place. A step costs up to a nanosecond.
constexpr qint64 sortStepCost = 1;
// Filling a pixel of the layer, three to a nanosecond, counted for every stroke over it.
constexpr qint64 pixelsPerNanosecond = 3;
// A pen of one pixel or less is drawn as a thin line, pixel by pixel, without an outline.
constexpr qint64 thinPixelCost = 20;

// The JSON values a written stroke takes: the object, four keys, four members, and the array
// and two numbers of each point.
qint64 strokeValues(int points)
{
    return 9 + 3 * qint64(points);
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

// A thin line's pixels inside the layer: it is clipped to the layer, then stepped along.
qint64 thinLineCost(const QPolygon &points, const QSize &size)
{
    qint64 cost = 0;
    const QRect layer(QPoint(0, 0), size);
    for (int i = 1; i < points.size(); ++i) {
        const QRect box = QRect(points.at(i - 1), points.at(i)).normalized() & layer;
        if (!box.isEmpty())
            cost += thinPixelCost * (box.width() + box.height());
    }
    return cost;
}

// The area of the layer inside the stroke's segments, each widened by the pen, and never more
// than the stroke's bounding box: the pixels its fill may write.
qint64 filledPixels(const MarkerAction &stroke, const QSize &size)
{
    const QRect layer(QPoint(0, 0), size);
    const int width = stroke.lineWidth;
    const int margin = width / 2 + 2;
    double area = 0;
    for (int i = 1; i < stroke.points.size(); ++i) {
        const QPoint a = stroke.points.at(i - 1);
        const QPoint b = stroke.points.at(i);
        const QRect box
            = QRect(a, b).normalized().adjusted(-margin, -margin, margin, margin) & layer;
        const double length = std::hypot(double(b.x() - a.x()), double(b.y() - a.y()));
        area += std::min((length + width) * width, double(box.width()) * box.height());
    }
    const QRect box = stroke.boundingRect() & layer;
    return qint64(std::min(area, double(box.width()) * box.height()));
}

} // namespace

StrokeBudget::StrokeBudget(const QSize &layerSize)
    : m_size(layerSize)
{
}

qint64 StrokeBudget::drawingCost(const MarkerAction &stroke, const QSize &size, qint64 limit)
{
    const QPolygon &points = stroke.points;
    qint64 cost = pointCost * points.size();
    if (points.size() < 2 || size.isEmpty())
        return cost;
    if (stroke.lineWidth <= 1)
        return cost + thinLineCost(points, size);
    cost += filledPixels(stroke, size) / pixelsPerNanosecond;
    if (cost > limit)
        return cost;

    // The outline as the painter builds it: its edges, and the arcs of its round joins and caps.
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    QPainterPathStroker stroker(
        QPen(QBrush(Qt::black), stroke.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPainterPath outline = stroker.createStroke(path);
    path = QPainterPath();

    // The edges of the outline, each with the rows it crosses and how many times; edges beside
    // the layer are scanned along its side, where they all fall on one place of a row's tree.
    const int height = size.height();
    const auto forEachEdge = [&](const auto &edge) {
        QPointF last;
        for (int i = 0; i < outline.elementCount(); ++i) {
            const QPainterPath::Element e = outline.elementAt(i);
            if (e.isMoveTo()) {
                last = e;
                continue;
            }
            double top = std::min(last.y(), e.y);
            double bottom = std::max(last.y(), e.y);
            double left = std::min(last.x(), e.x);
            double right = std::max(last.x(), e.x);
            int times = 1;
            if (e.isCurveTo() && i + 2 < outline.elementCount()) {
                // A curve stays inside its control points; one that turns back inside them
                // crosses its rows twice.
                const QPointF control = outline.elementAt(i + 1);
                const QPointF end = outline.elementAt(i + 2);
                top = std::min({ last.y(), e.y, control.y(), end.y() });
                bottom = std::max({ last.y(), e.y, control.y(), end.y() });
                left = std::min({ last.x(), e.x, control.x(), end.x() });
                right = std::max({ last.x(), e.x, control.x(), end.x() });
                if (top < std::min(last.y(), end.y()) || bottom > std::max(last.y(), end.y()))
                    times = 2;
                last = end;
                i += 2;
            } else {
                last = e;
            }
            const int first = std::max(int(std::ceil(std::max(top, -1.0) - 0.5)), 0);
            const int lastRow
                = std::min(int(std::floor(std::min(bottom, height + 1.0) - 0.5)), height - 1);
            if (first <= lastRow)
                edge(first, lastRow, times, right >= 0 && left < size.width());
        }
    };

    qint64 crossings = 0;
    int firstRow = height;
    int lastRow = -1;
    forEachEdge([&](int first, int last, int times, bool inside) {
        crossings += qint64(times) * (last - first + 1);
        if (inside) {
            firstRow = std::min(firstRow, first);
            lastRow = std::max(lastRow, last);
        }
    });
    cost = saturatingAdd(cost, crossingCost * crossings);
    if (cost > limit || firstRow > lastRow)
        return cost;

    // How many edges inside the layer cross each row, from their changes from row to row.
    std::vector<int> changes(size_t(lastRow - firstRow) + 2);
    forEachEdge([&](int first, int last, int times, bool inside) {
        if (inside) {
            changes[size_t(first - firstRow)] += times;
            changes[size_t(last - firstRow) + 1] -= times;
        }
    });
    const qint64 columns = qint64(size.width()) + 1;
    qint64 active = 0;
    for (size_t row = 0; row + 1 < changes.size() && cost <= limit; ++row) {
        active += changes[row];
        cost = saturatingAdd(cost, sortStepCost * active * std::min(active, columns));
    }
    return cost;
}

bool StrokeBudget::add(const QVector<ScribbleAction *> &strokes)
{
    std::vector<const MarkerAction *> markers;
    markers.reserve(size_t(strokes.size()));
    for (const ScribbleAction *stroke : strokes) {
        if (const auto *marker = dynamic_cast<const MarkerAction *>(stroke)) {
            markers.push_back(marker);
            m_values += strokeValues(marker->points.size());
            if (marker->points.size() > maxStrokePoints)
                m_fits = false;
        }
    }
    if (m_values > maxStrokeValues)
        m_fits = false;
    if (!m_fits)
        return false;

    // The strokes are measured on every processor; once the total passes the bound the rest
    // are left, since the answer is known.
    std::atomic<qint64> total(m_drawingCost);
    try {
        forEachChunk(int(markers.size()), 1, QThread::idealThreadCount(), [&](int begin, int, int) {
            const qint64 sofar = total.load();
            if (sofar > maxDrawingCost)
                return;
            const qint64 cost
                = drawingCost(*markers[size_t(begin)], m_size, maxDrawingCost - sofar);
            qint64 expected = total.load();
            while (!total.compare_exchange_weak(expected, saturatingAdd(expected, cost))) { }
        });
    } catch (const std::bad_alloc &) {
        // Strokes whose outline alone does not fit in memory could never be drawn.
        total = std::numeric_limits<qint64>::max();
    }
    m_drawingCost = total.load();
    m_fits = m_drawingCost <= maxDrawingCost;
    return m_fits;
}

bool StrokeBudget::fits(std::initializer_list<const Scribble *> layers)
{
    if (layers.size() == 0)
        return true;
    StrokeBudget budget((*layers.begin())->size());
    for (const Scribble *layer : layers)
        if (!budget.add(layer->actions()))
            return false;
    return true;
}

qint64 countJsonValues(const QByteArray &text, qint64 limit)
{
    const char *at = text.constData();
    const char *const end = at + text.size();
    qint64 count = 0;
    while (at < end && count <= limit) {
        switch (*at++) {
        case ' ': {
            // Indentation and padding come in long runs, passed over eight bytes at a time.
            constexpr quint64 spaces = 0x2020202020202020;
            quint64 word;
            while (end - at >= 8 && (std::memcpy(&word, at, 8), word == spaces))
                at += 8;
            while (at < end && *at == ' ')
                ++at;
            break;
        }
        case '\t':
        case '\n':
        case '\r':
        case ',':
        case ':':
        case ']':
        case '}':
            break;
        case '"':
            ++count;
            // The string ends at the first quote not escaped by an odd run of backslashes;
            // photos are long strings, so the quote is searched for, not stepped to.
            for (;;) {
                const auto *quote
                    = static_cast<const char *>(std::memchr(at, '"', size_t(end - at)));
                if (!quote) {
                    at = end;
                    break;
                }
                const char *backslash = quote;
                while (backslash > at && backslash[-1] == '\\')
                    --backslash;
                at = quote + 1;
                if ((quote - backslash) % 2 == 0)
                    break;
            }
            break;
        case '[':
        case '{':
            ++count;
            break;
        default:
            // A number or a literal: one value however long.
            ++count;
            while (at < end && !std::strchr(" \t\n\r,:]}[{\"", *at))
                ++at;
        }
    }
    return count;
}
