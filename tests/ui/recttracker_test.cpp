/*
 * Drives RectTracker over a FakeView with made-up mouse events and checks what it reports and
 * repaints. The drag cases press on a handle, inside the rectangle or outside it, then move and
 * release. rectChanged must stay silent until the release. At the release it fires once with the
 * expected rectangle, or not at all when that equals the start. Further tests cover a tracker with
 * no rectangle yet, handles at high zoom, and repainting of the old and new outlines.
 */
#include "support/fakeview.h"

#include "ui/recttracker.h"

#include <QRegion>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// One drag: the press, the moves in order, and the release at the last move. An expected rectangle
// equal to start means no signal is expected.
struct DragCase
{
    const char *name;
    QRect start;
    int handle; // the handle under the press, -1 inside away from the handles, -2 outside
    QPoint press;
    QVector<QPoint> moves;
    Qt::KeyboardModifiers modifiers;
    QRect expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DragCase &c, std::ostream *os)
{
    *os << c.name;
}

class RectTrackerDrag : public ::testing::TestWithParam<DragCase>
{
};

TEST_P(RectTrackerDrag, ReportsOnceOnRelease)
{
    const DragCase &c = GetParam();
    FakeView view;
    RectTracker tracker(&view);
    tracker.setRect(c.start);
    QSignalSpy changed(&tracker, &RectTracker::rectChanged);

    // Checks the case's own setup first: a handle of -1 or more must be what handleAt reports at
    // the press, and -2 only needs the press to fall outside start.
    if (c.handle >= -1)
        ASSERT_EQ(tracker.handleAt(c.press), c.handle);
    else
        ASSERT_FALSE(c.start.contains(c.press));

    QMouseEvent press
        = toolEvent(QEvent::MouseButtonPress, c.press, Qt::LeftButton, Qt::LeftButton, c.modifiers);
    tracker.mousePressEvent(&press);
    for (const QPoint &p : c.moves) {
        QMouseEvent move
            = toolEvent(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, c.modifiers);
        tracker.mouseMoveEvent(&move);
    }
    // No report while the button is down, whatever the moves did.
    EXPECT_EQ(changed.count(), 0);

    // With no moves the release lands on the press point, which makes a plain click.
    const QPoint last = c.moves.isEmpty() ? c.press : c.moves.last();
    QMouseEvent release
        = toolEvent(QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton, c.modifiers);
    tracker.mouseReleaseEvent(&release);
    // A drag that ends where it started reports nothing: the tab would record an undo step.
    if (c.expected == c.start) {
        EXPECT_EQ(changed.count(), 0);
        return;
    }
    ASSERT_EQ(changed.count(), 1);
    // The one emission carries the final rectangle as its first argument.
    EXPECT_EQ(changed.at(0).at(0).toRect(), c.expected);
}

// QRect corners are inclusive, so this box is 200 by 100.
const QRect box(QPoint(10, 10), QPoint(209, 109));

// For Move, the last move (115, 46) minus the press (100, 50) gives (15, -4), so the box is only
// translated. For MoveAndBack, the drag returns to the press point and ends on start, so nothing
// is emitted.
INSTANTIATE_TEST_SUITE_P(Cases, RectTrackerDrag,
    ::testing::Values(DragCase { "Move", box, -1, { 100, 50 }, { { 108, 48 }, { 115, 46 } },
                          Qt::NoModifier, box.translated(15, -4) },
        DragCase { "ClickOutside", box, -2, { 300, 300 }, { { 320, 310 } }, Qt::NoModifier, box },
        DragCase { "ClickInside", box, -1, { 100, 50 }, {}, Qt::NoModifier, box },
        DragCase { "MoveAndBack", box, -1, { 100, 50 }, { { 130, 60 }, { 100, 50 } },
            Qt::NoModifier, box },
        DragCase { "BottomRightCorner", box, 7, { 207, 107 }, { { 250, 150 } }, Qt::NoModifier,
            QRect(QPoint(10, 10), QPoint(250, 150)) },
        // 200 x 100 keeps its 2:1 shape: the bottom moves less away from the mouse.
        DragCase { "ShiftCorner", QRect(0, 0, 200, 100), 7, { 197, 97 }, { { 299, 120 } },
            Qt::ShiftModifier, QRect(QPoint(0, 0), QPoint(299, 150)) },
        DragCase { "ShiftTopEdge", box, 1, { 110, 12 }, { { 110, -40 } }, Qt::ShiftModifier,
            QRect(QPoint(10, -40), QPoint(209, 109)) },
        // Past the opposite edge the rectangle stays upright and the drag goes on with the
        // right edge, instead of turning invalid and ignoring everything after.
        DragCase { "LeftEdgePastRight", box, 3, { 12, 59 }, { { 260, 59 }, { 300, 70 } },
            Qt::NoModifier, QRect(QPoint(209, 10), QPoint(300, 109)) },
        DragCase { "CornerPastBoth", box, 7, { 207, 107 }, { { -50, -30 } }, Qt::NoModifier,
            QRect(QPoint(-50, -30), QPoint(10, 10)) }),
    [](const ::testing::TestParamInfo<DragCase> &info) { return std::string(info.param.name); });

// Before setRect, a click emits nothing and handleAt finds no handle. After it, setting the same
// rectangle again must add no repaints.
TEST(RectTracker, IgnoresInputUntilItHasARectangle)
{
    FakeView view;
    RectTracker tracker(&view);
    QSignalSpy changed(&tracker, &RectTracker::rectChanged);
    QMouseEvent press
        = toolEvent(QEvent::MouseButtonPress, { 5, 5 }, Qt::LeftButton, Qt::LeftButton);
    QMouseEvent release
        = toolEvent(QEvent::MouseButtonRelease, { 5, 5 }, Qt::LeftButton, Qt::NoButton);
    tracker.mousePressEvent(&press);
    tracker.mouseReleaseEvent(&release);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(tracker.handleAt({ 0, 0 }), -1);

    tracker.setRect(box);
    const int repaints = view.repaints.size();
    EXPECT_GT(repaints, 0);
    tracker.setRect(box);
    EXPECT_EQ(view.repaints.size(), repaints);
}

// At 64 times zoom, handleAt reports -1 at the corners and the centre, so every press there falls
// in the "inside away from the handles" case.
TEST(RectTracker, HandlesVanishWhenZoomedFarIn)
{
    FakeView view;
    view.viewTransform = QTransform::fromScale(64, 64);
    RectTracker tracker(&view);
    tracker.setRect(box);
    for (const QPoint &p : { box.topLeft(), box.bottomRight(), box.center() })
        EXPECT_EQ(tracker.handleAt(p), -1);
}

// A rectangle that shrinks or moves must wipe its old outline as well as draw the new one.
TEST(RectTracker, RepaintsTheOldOutlineAndTheNew)
{
    const struct
    {
        const char *what;
        QRect next;
    } cases[] = {
        { "shrinks", box.adjusted(20, 15, -30, -25) },
        { "moves", box.translated(300, 200) },
        { "grows", box.adjusted(-40, -40, 40, 40) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeView view;
        RectTracker tracker(&view);
        tracker.setRect(box);
        view.repaints.clear();
        tracker.setRect(c.next);
        // The union of every repainted rectangle must hold all four corners of both the old and
        // the new outline.
        QRegion repainted;
        for (const QRect &r : view.repaints)
            repainted += r;
        for (const QRect &outline : { box, c.next }) {
            for (const QPoint &corner : { outline.topLeft(), outline.topRight(),
                     outline.bottomLeft(), outline.bottomRight() })
                EXPECT_TRUE(repainted.contains(corner)) << corner.x() << "," << corner.y();
        }
    }
}

} // namespace
