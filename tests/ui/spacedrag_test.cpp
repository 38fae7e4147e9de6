// Space switches a view to its move tool while it is held. Pressed or released in the middle of
// a drag, it must end the drag cleanly: whatever the order of keys and buttons, each stroke or
// frame is reported once, nothing is painted with no button held, and the view gets its tool
// back.
#include "model/markercolor.h"
#include "model/scribble.h"
#include "model/scribblemarker.h"
#include "support/waits.h"
#include "ui/layersview.h"
#include "ui/recttracker.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Two views side by side in an active window; the left one shows a scribble layer and holds
// the tool under test.
class SpaceDragTest : public ::testing::Test
{
protected:
    SpaceDragTest()
        : scribble(QSize(200, 200), "scribble")
    {
        auto *layout = new QHBoxLayout(&host);
        left = new LayersView;
        right = new LayersView;
        layout->addWidget(left);
        layout->addWidget(right);
        host.resize(500, 250);
        left->addLayer(&scribble);
        left->setCurrentLayer(&scribble);
        right->addLayer(&scribble);
        right->setCurrentLayer(&scribble);
        marker = std::make_unique<ScribbleMarker>(left);
        marker->setUndoStack(&stack);
        marker->setMarkerColor(MarkerColor::Foreground);
        marker->setMarkerSize(10);
        tracker = std::make_unique<RectTracker>(left);
        tracker->setRect(QRect(50, 50, 100, 100));
        host.show();
        host.activateWindow();
        EXPECT_TRUE(waitForActive(&host));
        left->setFocus();
    }

    // Plays a sequence of steps: P press, M move by 20 to the right, R release (all in the
    // left view), S and s Space down and up in the view that has the focus, B and A the mouse
    // entering the right or the left view, H hovering across the left view with no button.
    void play(const char *steps)
    {
        QPoint pos(70, 70);
        Qt::MouseButtons held = Qt::NoButton;
        const auto mouse = [&](QEvent::Type type, Qt::MouseButton button) {
            QMouseEvent event(type, pos, left->mapToGlobal(pos), button, held, Qt::NoModifier);
            QApplication::sendEvent(left, &event);
        };
        const auto enter = [](LayersView *view) {
            QEvent event(QEvent::Enter);
            QApplication::sendEvent(view, &event);
        };
        for (const char *step = steps; *step; ++step) {
            switch (*step) {
            case 'P':
                held = Qt::LeftButton;
                mouse(QEvent::MouseButtonPress, Qt::LeftButton);
                break;
            case 'M':
                pos += QPoint(20, 0);
                mouse(QEvent::MouseMove, Qt::NoButton);
                break;
            case 'R':
                held = Qt::NoButton;
                mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
                break;
            case 'S':
                QTest::keyPress(QApplication::focusWidget(), Qt::Key_Space);
                break;
            case 's':
                QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Space);
                break;
            case 'B':
                enter(right);
                break;
            case 'A':
                enter(left);
                break;
            case 'H':
                for (int i = 0; i < 4; ++i) {
                    pos += QPoint(-15, 10);
                    mouse(QEvent::MouseMove, Qt::NoButton);
                }
                break;
            }
        }
    }

    // The layer shows exactly its strokes: nothing was painted outside a stroke.
    void expectNoStrayPaint()
    {
        QImage rendered(scribble.image.image()->size(), QImage::Format_ARGB32);
        rendered.fill(Qt::transparent);
        scribble.renderActions(rendered);
        EXPECT_TRUE(rendered == *scribble.image.image());
    }

    QWidget host;
    LayersView *left = nullptr;
    LayersView *right = nullptr;
    Scribble scribble;
    QUndoStack stack;
    std::unique_ptr<ScribbleMarker> marker;
    std::unique_ptr<RectTracker> tracker;
};

struct SpaceCase
{
    const char *name;
    const char *steps;
    int reported;
};

TEST_F(SpaceDragTest, MarkerStrokesAreFinishedOnceAndNothingPaintsAfterwards)
{
    const SpaceCase cases[] = {
        { "plain stroke", "PMMRH", 1 },
        { "space mid-stroke, then the button up", "PMSMRsH", 1 },
        { "space mid-stroke and up again before the button", "PMSsMRH", 1 },
        { "space up over the other view, then a stroke", "SBsAPMRH", 1 },
        { "space pressed and released over the other view", "SBsH", 0 },
        { "button up after space, then a stroke", "SPsRPMRH", 1 },
    };
    for (const SpaceCase &c : cases) {
        SCOPED_TRACE(c.name);
        left->setTool(marker.get());
        left->setFocus();
        // The layer only points to the strokes that the commands own.
        scribble.setActions({});
        stack.clear();
        scribble.update();
        play(c.steps);
        EXPECT_EQ(stack.count(), c.reported);
        EXPECT_EQ(left->activeTool(), marker.get());
        expectNoStrayPaint();
    }
}

TEST_F(SpaceDragTest, TrackerReportsAFrameDraggedBeforeSpaceOnce)
{
    const SpaceCase cases[] = {
        { "plain drag", "PMR", 1 },
        { "space mid-drag, then the button up", "PMSRs", 1 },
        { "space mid-drag and up again before the button", "PMSsMR", 1 },
    };
    for (const SpaceCase &c : cases) {
        SCOPED_TRACE(c.name);
        left->setTool(tracker.get());
        left->setFocus();
        tracker->setRect(QRect(50, 50, 100, 100));
        QSignalSpy reported(tracker.get(), &RectTracker::rectChanged);
        play(c.steps);
        ASSERT_EQ(reported.count(), c.reported);
        // The frame moved with the mouse up to the switch, and no further.
        EXPECT_EQ(reported.first().first().toRect().topLeft(), QPoint(70, 50));
        EXPECT_EQ(left->activeTool(), tracker.get());
    }
}

TEST_F(SpaceDragTest, MoveToolForgetsADragWhoseReleaseWentElsewhere)
{
    left->setTool(marker.get());
    const QTransform before = left->transform();
    // The button comes up after Space: the release reaches the marker, not the move tool.
    // Space again and a hover must not pan by what the mouse did in between.
    play("SPsRSMs");
    EXPECT_EQ(left->transform(), before);
    // A real Space drag still pans.
    play("SPMMRs");
    EXPECT_EQ(left->transform(), before * QTransform::fromTranslate(40, 0));
    EXPECT_EQ(left->activeTool(), marker.get());
    EXPECT_EQ(stack.count(), 0);
}

} // namespace
