#include "support/fakeview.h"

#include "model/imagelayer.h"
#include "model/markeraction.h"
#include "model/markercolor.h"
#include "model/matting.h"
#include "model/scribble.h"
#include "model/scribblecommands.h"
#include "model/scribblemarker.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

MarkerAction *stroke(QRgb color, int width, QVector<QPoint> points)
{
    auto *action = new MarkerAction(width, color);
    action->points = QPolygon(points);
    return action;
}

QRgb pixel(const Layer &layer, int x, int y)
{
    return layer.image.image()->pixel(x, y);
}

struct Snapshot
{
    QVector<ScribbleAction *> actions;
    QImage pixels;
    QRect rect;
};

Snapshot snapshot(const Scribble &layer)
{
    return { layer.actions(), layer.image.image()->copy(), layer.image.rect() };
}

void expectState(const Scribble &layer, const Snapshot &expected, int step)
{
    EXPECT_EQ(layer.actions(), expected.actions) << "step " << step;
    EXPECT_EQ(*layer.image.image(), expected.pixels) << "step " << step;
    EXPECT_EQ(layer.image.rect(), expected.rect) << "step " << step;
}

// Every command restores both the list and the rendered pixels, forwards and backwards;
// the undo stack then deletes the commands and their strokes (checked under AddressSanitizer).
TEST(ScribbleCommands, UndoAndRedoRestoreStrokesAndPixels)
{
    QUndoStack stack;
    Scribble layer(QSize(64, 48), "scribble");
    QSignalSpy changed(&layer, &Layer::imageChanged);
    QVector<Snapshot> states { snapshot(layer) };

    stack.push(new ScribbleChangeCommand(
        &layer, stroke(MarkerColor::Foreground, 6, { { 5, 5 }, { 40, 5 } })));
    states << snapshot(layer);
    stack.push(new ScribbleChangeCommand(
        &layer, stroke(MarkerColor::Background, 4, { { 10, 30 }, { 50, 40 } })));
    states << snapshot(layer);
    stack.push(new ScribbleClearCommand(&layer));
    states << snapshot(layer);
    stack.push(new ScribbleLoadCommand(&layer,
        { stroke(MarkerColor::Background, 2, { { 0, 0 }, { 63, 47 } }),
            stroke(MarkerColor::Foreground, 8, { { 30, 10 }, { 30, 40 } }) }));
    states << snapshot(layer);
    EXPECT_EQ(changed.count(), 4);

    EXPECT_EQ(states[1].actions.size(), 1);
    EXPECT_EQ(pixel(layer, 30, 20), MarkerColor::Foreground);
    EXPECT_TRUE(states[3].rect.isEmpty());
    EXPECT_FALSE(states[2].rect.isEmpty());

    for (int i = states.size() - 2; i >= 0; --i) {
        stack.undo();
        expectState(layer, states[i], i);
    }
    for (int i = 1; i < states.size(); ++i) {
        stack.redo();
        expectState(layer, states[i], i);
    }

    // Undo twice, then push: the two undone commands and their strokes go.
    stack.undo();
    stack.undo();
    stack.push(
        new ScribbleChangeCommand(&layer, stroke(MarkerColor::Erase, 4, { { 5, 5 }, { 6, 6 } })));
    EXPECT_EQ(stack.count(), 3);
    EXPECT_EQ(layer.actions().size(), 3);
}

TEST(ScribbleCommands, ChangeOfAStrokeNotInTheListUndoesNothing)
{
    QUndoStack stack;
    Scribble layer(QSize(16, 16), "scribble");
    stack.push(new ScribbleChangeCommand(
        &layer, stroke(MarkerColor::Foreground, 2, { { 1, 1 }, { 9, 9 } })));
    stack.push(new ScribbleClearCommand(&layer));
    ScribbleChangeCommand stray(&layer, stroke(MarkerColor::Foreground, 2, { { 1, 1 }, { 2, 2 } }));
    QSignalSpy changed(&layer, &Layer::imageChanged);
    stray.undo();
    EXPECT_EQ(changed.count(), 0);
}

// A marker on a fake view over one scribble layer, with an undo stack.
struct MarkerRig
{
    explicit MarkerRig(QSize size, double scale = 1.0)
        : layer(size, "scribble")
        , marker(&view)
    {
        view.layer = &layer;
        view.viewTransform = QTransform::fromScale(scale, scale);
        marker.setUndoStack(&stack);
    }

    void send(QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::LeftButton,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const Qt::MouseButtons buttons
            = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event = toolEvent(
            type, p, type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
        if (type == QEvent::MouseButtonPress)
            marker.mousePressEvent(&event);
        else if (type == QEvent::MouseMove)
            marker.mouseMoveEvent(&event);
        else
            marker.mouseReleaseEvent(&event);
    }
    void press(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonPress, p, button);
    }
    void move(QPoint p, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
        Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseMove, p, button, modifiers);
    }
    void release(QPoint p) { send(QEvent::MouseButtonRelease, p); }

    const MarkerAction &stroke(int i) const
    {
        return *static_cast<MarkerAction *>(layer.actions().at(i));
    }

    QUndoStack stack;
    Scribble layer;
    FakeView view;
    ScribbleMarker marker;
};

// Erase clears to transparent, both while the stroke is drawn and after rendering.
TEST(Scribble, EraseLeavesTransparentPixels)
{
    MarkerRig rig(QSize(64, 64));
    rig.stack.push(new ScribbleChangeCommand(
        &rig.layer, stroke(MarkerColor::Foreground, 20, { { 0, 32 }, { 63, 32 } })));
    rig.marker.setMarkerColor(MarkerColor::Erase);
    rig.marker.setMarkerSize(6);
    rig.press({ 32, 0 });
    rig.move({ 32, 63 });
    EXPECT_EQ(pixel(rig.layer, 32, 32), 0u);
    EXPECT_EQ(pixel(rig.layer, 10, 32), MarkerColor::Foreground);

    rig.release({ 32, 63 });
    EXPECT_EQ(rig.stack.count(), 2);
    EXPECT_EQ(pixel(rig.layer, 32, 32), 0u);
    EXPECT_EQ(pixel(rig.layer, 10, 32), MarkerColor::Foreground);
}

TEST(Matting, OnlyYellowCountsAsContent)
{
    QUndoStack stack;
    Matting layer(QSize(64, 64));
    EXPECT_EQ(layer.opacity(), 60);
    stack.push(new ScribbleChangeCommand(
        &layer, stroke(MarkerColor::Erase, 10, { { 5, 5 }, { 50, 50 } })));
    stack.push(
        new ScribbleChangeCommand(&layer, stroke(MarkerColor::Erase, 4, { { 50, 5 }, { 5, 50 } })));
    EXPECT_TRUE(layer.image.isEmpty());

    stack.push(new ScribbleChangeCommand(
        &layer, stroke(MarkerColor::Matting, 0, { { 20, 10 }, { 30, 10 } })));
    EXPECT_EQ(layer.image.rect(), QRect(QPoint(20, 10), QPoint(30, 10)));
}

TEST(Scribble, JsonRoundTripKeepsStrokesOwnedByTheLayer)
{
    QUndoStack stack;
    Scribble source(QSize(32, 32), "scribble");
    stack.push(new ScribbleChangeCommand(
        &source, stroke(MarkerColor::Background, 3, { { 1, 2 }, { 30, 20 } })));
    QJsonObject json;
    source.toJson(json);
    EXPECT_EQ(json.value("opacity").toInt(), 60);
    EXPECT_EQ(json.value("actions").toArray().size(), 1);

    Scribble copy(QSize(32, 32), "scribble");
    copy.fromJson(json);
    copy.update();
    EXPECT_EQ(*copy.image.image(), *source.image.image());
}

// The marker paints each segment as the mouse moves and pushes one command on release.
TEST(ScribbleMarker, DrawsWhileMovingAndPushesOnRelease)
{
    MarkerRig rig(QSize(100, 100), 0.5);
    rig.marker.setMarkerColor(MarkerColor::Foreground);
    rig.marker.setMarkerSize(4);

    // A right drag and a left click without movement leave nothing.
    rig.press({ 10, 10 }, Qt::RightButton);
    rig.move({ 50, 10 }, Qt::NoModifier, Qt::RightButton);
    rig.press({ 10, 10 });
    rig.release({ 10, 10 });
    EXPECT_EQ(rig.stack.count(), 0);
    EXPECT_EQ(pixel(rig.layer, 30, 10), 0u);

    rig.view.repaints.clear();
    rig.press({ 10, 10 });
    for (int x = 20; x <= 60; x += 20) {
        rig.move({ x, 10 });
        EXPECT_EQ(pixel(rig.layer, x - 1, 10), MarkerColor::Foreground) << x;
    }
    // Only each new segment's rectangle is repainted; the layer is not rendered yet.
    EXPECT_EQ(rig.view.repaints.size(), 3);
    EXPECT_EQ(rig.view.repaints.last(), QRect(QPoint(35, 5), QPoint(65, 15)));
    EXPECT_EQ(rig.stack.count(), 0);

    rig.release({ 60, 10 });
    ASSERT_EQ(rig.stack.count(), 1);
    ASSERT_EQ(rig.layer.actions().size(), 1);
    // 4 screen pixels at half size are 8 image pixels.
    EXPECT_EQ(rig.stroke(0).lineWidth, 8);
    EXPECT_EQ(rig.layer.image.rect(), QRect(QPoint(4, 4), QPoint(66, 16)));
}

// Only stroke layers take strokes: a result layer's image belongs to its drawing thread.
TEST(ScribbleMarker, PaintsOnlyIntoStrokeLayers)
{
    MarkerRig rig(QSize(100, 100));
    QImage picture(100, 100, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    ImageLayer photo(picture);
    rig.view.layer = &photo;
    rig.press({ 10, 10 });
    rig.move({ 50, 10 });
    rig.release({ 50, 10 });
    EXPECT_EQ(*photo.image.image(), picture);
    EXPECT_EQ(rig.stack.count(), 0);
}

// Shift keeps the stroke on one axis, decided by the movement at the second constrained point.
TEST(ScribbleMarker, ShiftDecidesTheAxisAtTheSecondPoint)
{
    struct Case
    {
        QPoint second; // movement since the first constrained point
        bool horizontal;
    };
    for (const Case &c :
        { Case { { 5, 2 }, true }, Case { { 2, 5 }, false }, Case { { 3, 3 }, false } }) {
        MarkerRig rig(QSize(100, 100));
        rig.press({ 50, 50 });
        // The first constrained point keeps the axis of the last decision (none yet: vertical)
        // and lands on (50, 57); the second one decides from its movement since then.
        const QPoint second = QPoint(50, 57) + c.second;
        for (const QPoint &p : { QPoint(53, 57), second, second + QPoint(7, 9) })
            rig.move(p, Qt::ShiftModifier);
        rig.release({ 90, 90 });

        ASSERT_EQ(rig.layer.actions().size(), 1);
        const QPolygon points = rig.stroke(0).points;
        ASSERT_EQ(points.size(), 5);
        EXPECT_EQ(points[1], QPoint(50, 57));
        if (c.horizontal) {
            EXPECT_EQ(points[2], QPoint(second.x(), 57));
            EXPECT_EQ(points[3], QPoint(second.x() + 7, 57));
        } else {
            EXPECT_EQ(points[2], QPoint(50, second.y()));
            EXPECT_EQ(points[3], QPoint(50, second.y() + 9));
        }
        EXPECT_EQ(points[4], QPoint(90, 90));
    }
}

} // namespace

namespace {

// Large layers are searched in bands of rows on several threads: the box still reaches the
// colour's first and last rows and its leftmost and rightmost pixels, wherever they lie.
TEST(ScribbleColorBox, findsTheBoxOfAColourInALargeLayer)
{
    Scribble layer(QSize(1500, 1200), "scribble");
    QImage *pixels = layer.image.image();
    pixels->fill(0);
    const QRgb green = MarkerColor::Foreground;
    const QPoint spots[] = { { 700, 3 }, { 2, 600 }, { 1497, 640 }, { 800, 1199 }, { 750, 700 } };
    for (const QPoint &p : spots)
        pixels->setPixel(p, green);
    EXPECT_EQ(
        layer.colorBoundingRect(pixels->rect(), green), QRect(QPoint(2, 3), QPoint(1497, 1199)));
    // Only inside the rectangle asked for.
    EXPECT_EQ(layer.colorBoundingRect(QRect(100, 100, 1000, 1000), green), QRect(750, 700, 1, 1));
    EXPECT_TRUE(layer.colorBoundingRect(pixels->rect(), MarkerColor::Background).isNull());
}

} // namespace
