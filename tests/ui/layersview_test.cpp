/*
 * Tests of LayersView and MoveTool, driven through real Qt events or direct calls. The zoom tests
 * check that scale is clamped to 0.0625–16 and count transformChanged signals. Other tests check
 * that the wheel anchors its zoom, that zoom-to-fit centres the photo, and that two linked views
 * settle after one exchange. The rest cover holding space for the move tool, a hidden current
 * layer that refuses input, and MoveTool panning by screen positions. The fixture's view is 800 x
 * 800 and starts with an identity transform, which the pan tests rely on.
 */
#include "support/fakeview.h"
#include "support/viewinput.h"

#include "model/imagelayer.h"
#include "ui/layersview.h"
#include "ui/movetool.h"
#include "ui/recttracker.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

// A view of 800 x 800 showing one 400 x 300 image at scale 1.
class LayersViewTest : public ::testing::Test
{
protected:
    LayersViewTest()
        : photo(QImage(400, 300, QImage::Format_RGB32))
    {
        view.resize(800, 800);
        view.addLayer(&photo);
        view.setCurrentLayer(&photo);
    }

    // Inverts the view transform to map a widget point to image coordinates, so a test can check
    // that a zoom left one picture point under the same widget point.
    QPointF imagePointAt(const QPointF &widgetPoint) const
    {
        return view.transform().inverted().map(widgetPoint);
    }

    ImageLayer photo;
    LayersView view;
};

// One zoom row: the scale set before the action, the action itself, the scale after it, and how
// many transformChanged signals the action alone emits.
struct ZoomCase
{
    const char *name;
    double start;
    std::function<void(LayersView &)> zoom;
    double expected;
    int emitted;
};

// A row prints as its name; its function member would otherwise print as raw bytes.
void PrintTo(const ZoomCase &c, std::ostream *os)
{
    *os << c.name;
}

class LayersViewZoom : public LayersViewTest, public ::testing::WithParamInterface<ZoomCase>
{
};

TEST_P(LayersViewZoom, ClampsToTheLimits)
{
    const ZoomCase &c = GetParam();
    // The start scale is set before the spy exists, so its own signals are not counted against the
    // row.
    view.setScale(c.start);
    QSignalSpy changed(&view, &LayersView::transformChanged);
    c.zoom(view);
    EXPECT_FLOAT_EQ(view.scale(), c.expected);
    EXPECT_EQ(changed.count(), c.emitted);
}

// Worked rows: 15 zoomed in by 1.12 gives 16.8, which clamps to 16; 1 zoomed out gives 1 * 0.88 =
// 0.88; at either limit the step is dropped and nothing is emitted.
INSTANTIATE_TEST_SUITE_P(Cases, LayersViewZoom,
    ::testing::Values(
        // Scaling about the centre moves the picture too: one signal for each step.
        ZoomCase { "TooSmall", 1, [](LayersView &v) { v.setScale(0.01); }, 0.0625, 2 },
        ZoomCase { "TooLarge", 1, [](LayersView &v) { v.setScale(100); }, 16, 2 },
        ZoomCase { "InToTheLimit", 15, [](LayersView &v) { v.zoomIn(); }, 16, 2 },
        ZoomCase { "InAtTheLimit", 16, [](LayersView &v) { v.zoomIn(); }, 16, 0 },
        ZoomCase { "OutAtTheLimit", 0.0625, [](LayersView &v) { v.zoomOut(); }, 0.0625, 0 },
        ZoomCase { "OutStep", 1, [](LayersView &v) { v.zoomOut(); }, 0.88, 2 },
        // Within 0.0001 of the current scale nothing happens, even where clamping would.
        ZoomCase { "NearlyTheSame", 16, [](LayersView &v) { v.setScale(16.00005); }, 16, 0 }),
    [](const ::testing::TestParamInfo<ZoomCase> &info) { return std::string(info.param.name); });

TEST_F(LayersViewTest, WheelKeepsThePointUnderTheMouse)
{
    // A scale about an off-centre point leaves the transform with both a scale and an offset, so
    // the wheel is tested on a view that is not at its rest state.
    view.setScale(1.5, QPoint(100, 100));
    const struct
    {
        QPoint mouse;
        QPoint turn;
        double factor;
    } cases[] = {
        { QPoint(123, 77), QPoint(0, 120), 1.12 },
        // At (0, 0) the wheel zooms about the centre.
        { QPoint(0, 0), QPoint(0, 120), 1.12 },
        { QPoint(300, 500), QPoint(0, -120), 0.88 },
        // A sideways turn (a tilted wheel, Alt with the wheel) zooms by its larger part.
        { QPoint(200, 250), QPoint(-120, 10), 0.88 },
    };
    // The cases run in sequence on one view, so each starts from the scale the previous case left,
    // for example 1.5, then 1.68, then 1.8816.
    for (const auto &c : cases) {
        // A QPoint of (0, 0) counts as null, so that case expects the anchor at the widget centre
        // (400, 400) instead of the mouse.
        const QPointF anchor = c.mouse.isNull() ? QPointF(400, 400) : QPointF(c.mouse);
        const QPointF before = imagePointAt(anchor);
        const double scale = view.scale();
        QWheelEvent wheel(c.mouse, view.mapToGlobal(c.mouse), QPoint(), c.turn, Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
        EXPECT_FLOAT_EQ(view.scale(), scale * c.factor);
        const QPointF after = imagePointAt(anchor);
        EXPECT_NEAR(after.x(), before.x(), 1e-6);
        EXPECT_NEAR(after.y(), before.y(), 1e-6);
    }
}

// The 400 x 300 photo fits an 800 x 800 view at min(800/400, 800/300) = 2, giving 800 x 600;
// centring it leaves (800 - 600) / 2 = 100 above and nothing at the sides.
TEST_F(LayersViewTest, ZoomToFitCentres)
{
    view.zoomToFit();
    const QTransform t = view.transform();
    EXPECT_FLOAT_EQ(t.m11(), 2);
    EXPECT_FLOAT_EQ(t.m22(), 2);
    EXPECT_NEAR(t.dx(), 0, 1e-9);
    EXPECT_NEAR(t.dy(), 100, 1e-9);
}

// Each view forwards its changes to the other. Setting the same transform back does not emit
// again, which ends the loop after one signal from each view.
TEST(LayersView, LinkedViewsStopAfterOneExchange)
{
    LayersView a;
    LayersView b;
    QObject::connect(&a, &LayersView::transformChanged, &b, &LayersView::setTransform);
    QObject::connect(&b, &LayersView::transformChanged, &a, &LayersView::setTransform);
    QSignalSpy fromA(&a, &LayersView::transformChanged);
    QSignalSpy fromB(&b, &LayersView::transformChanged);

    const QTransform t(2, 0, 0, 2, 30, -40);
    a.setTransform(t);
    EXPECT_EQ(fromA.count(), 1);
    EXPECT_EQ(fromB.count(), 1);
    EXPECT_EQ(b.transform(), t);

    // A change of 1e-13 counts as no change, so neither view emits and neither count moves.
    b.setTransform(QTransform(2, 0, 0, 2, 30 + 1e-13, -40));
    EXPECT_EQ(fromA.count(), 1);
    EXPECT_EQ(fromB.count(), 1);
}

TEST_F(LayersViewTest, HeldSpaceKeepsTheSavedTool)
{
    RectTracker tracker(&view);
    view.setTool(&tracker);
    // With no tool set, the view falls back to its own default tool; reading it here gives the
    // tool that holding space is expected to bring up.
    LayerTool *const moveTool = [this] {
        view.setTool(nullptr);
        return view.activeTool();
    }();
    view.setTool(&tracker);

    const auto send = [this](QEvent::Type type, bool autoRepeat) {
        QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, " ", autoRepeat);
        QApplication::sendEvent(&view, &key);
    };
    send(QEvent::KeyPress, false);
    EXPECT_EQ(view.activeTool(), moveTool);
    // Auto-repeat release and press pairs, as a held key sends them, must not restore the saved
    // tool; only the final non-repeat release does.
    for (int i = 0; i < 3; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    EXPECT_EQ(view.activeTool(), moveTool);
    send(QEvent::KeyRelease, false);
    EXPECT_EQ(view.activeTool(), &tracker);
}

TEST_F(LayersViewTest, HiddenCurrentLayerTakesNoInputButArrowsPan)
{
    EXPECT_EQ(view.cursor().shape(), Qt::OpenHandCursor);
    // The layer is set as current again after hiding, so the view re-reads its visibility; the
    // cursor then turns from the open hand to the arrow.
    photo.setVisible(false);
    view.setCurrentLayer(&photo);
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
    RectTracker tracker(&view);
    view.setTool(&tracker);
    tracker.setRect(QRect(0, 0, 100, 100));
    QSignalSpy changed(&tracker, &RectTracker::rectChanged);
    dragThroughView(&view, { { 50, 50 } });
    EXPECT_EQ(changed.count(), 0);

    // Shift with the Left arrow still pans the view by 10 widget pixels while the hidden layer
    // refuses drags.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier);
    QApplication::sendEvent(&view, &left);
    EXPECT_EQ(view.transform(), QTransform::fromTranslate(10, 0));
}

// Panning follows the screen positions of the drag; a press at the screen origin starts none.
TEST(MoveTool, PansByTheScreenMovement)
{
    FakeView view;
    MoveTool tool(&view);
    const auto send = [&tool](QEvent::Type type, QPointF screen) {
        // The local position moves with the picture, so the tool must not use it.
        QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), screen, Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        if (type == QEvent::MouseButtonPress)
            tool.mousePressEvent(&event);
        else if (type == QEvent::MouseMove)
            tool.mouseMoveEvent(&event);
        else
            tool.mouseReleaseEvent(&event);
    };
    // The moves give (110 - 100, 95 - 100) and then (130 - 110, 90 - 95), which sum to (30, -10).
    // The move after the release must add nothing.
    send(QEvent::MouseButtonPress, { 100, 100 });
    send(QEvent::MouseMove, { 110, 95 });
    send(QEvent::MouseMove, { 130, 90 });
    send(QEvent::MouseButtonRelease, { 130, 90 });
    send(QEvent::MouseMove, { 500, 500 });
    EXPECT_EQ(view.transform(), QTransform::fromTranslate(30, -10));

    // After a press at screen (0, 0), the move to (40, 40) leaves the transform where the first
    // drag put it.
    send(QEvent::MouseButtonPress, { 0, 0 });
    send(QEvent::MouseMove, { 40, 40 });
    EXPECT_EQ(view.transform(), QTransform::fromTranslate(30, -10));
}

} // namespace
