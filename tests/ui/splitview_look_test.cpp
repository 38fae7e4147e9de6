// Builds the two views of the main window over a real photo, draws strokes through the view
// as a user would, and saves a picture of the result for a person to look at.
#include "model/imageio.h"
#include "model/imagelayer.h"
#include "model/markercolor.h"
#include "model/matting.h"
#include "model/scribble.h"
#include "model/scribblemarker.h"
#include "support/viewinput.h"
#include "support/waits.h"
#include "ui/layersview.h"
#include "ui/recttracker.h"
#include "ui/splitview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// The photo with everything outside the saucer made transparent: a stand-in for a result.
QImage cutOut(const QImage &photo)
{
    // Converts to ARGB32 first so that the pixels cleared below can become transparent; the loaded
    // photo may be in a format with no alpha channel.
    QImage result = photo.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&result);
    // The path holds the whole image rectangle and the ellipse; under the path's default odd-even
    // fill rule the ellipse becomes a hole, so only the area outside it gets filled.
    QPainterPath outside;
    outside.addRect(result.rect());
    outside.addEllipse(QPointF(280, 225), 205, 165);
    // Clear mode sets every covered pixel to fully transparent, whatever colour the fill names.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(outside, Qt::transparent);
    return result;
}

QColor grabbedAt(const QImage &grab, const LayersView *view, const QPoint &imagePoint)
{
    // Maps the image point through the view's transform into view coordinates, then adds the
    // view's position inside its parent to find that spot in the grab of the whole split view.
    return grab.pixelColor(view->pos() + view->transform().map(QPointF(imagePoint)).toPoint());
}

TEST(SplitViewLook, TwoLinkedViewsWithStrokesAndTracker)
{
    const QImage photo = loadImageWithOrientation(TARVELO_SAMPLES_DIR "/coffee.png");
    ASSERT_FALSE(photo.isNull());

    QUndoStack stack;
    ImageLayer photoLayer(photo);
    Scribble scribble(photo.size(), "scribble");
    Matting matting(photo.size());
    ImageLayer result(cutOut(photo));

    auto *source = new LayersView;
    auto *target = new LayersView;
    SplitView split(source, target);
    // The two connections forward each view's transform to the other, so a zoom or pan in one is
    // copied to both; the equality check after zoomToFit depends on them.
    QObject::connect(source, &LayersView::transformChanged, target, &LayersView::setTransform);
    QObject::connect(target, &LayersView::transformChanged, source, &LayersView::setTransform);

    ScribbleMarker marker(source);
    marker.setUndoStack(&stack);
    for (Layer *layer : { static_cast<Layer *>(&photoLayer), static_cast<Layer *>(&scribble),
             static_cast<Layer *>(&matting) })
        source->addLayer(layer);
    source->setCurrentLayer(&scribble);
    source->setTool(&marker);

    RectTracker tracker(target);
    target->addLayer(&result);
    target->setCurrentLayer(&result);
    target->setClipLayer(&result);
    target->setTool(&tracker);

    split.resize(1200, 450);
    split.show();
    // Zooming to fit and grabbing both wait until the split view is on screen and has its final
    // size of 1200 x 450.
    ASSERT_TRUE(waitForExposed(&split));
    source->zoomToFit();
    EXPECT_EQ(target->transform(), source->transform());

    // The size follows the zoom: at a scale of 0.5, for example, 24 becomes 12, with any fraction
    // cut off by the int conversion.
    marker.setMarkerSize(int(24 * source->scale()));
    marker.setMarkerColor(MarkerColor::Foreground);
    dragThroughView(source, { { 230, 110 }, { 350, 140 }, { 300, 240 } });
    dragThroughView(source, { { 150, 280 }, { 250, 335 } });
    marker.setMarkerColor(MarkerColor::Background);
    dragThroughView(source, { { 20, 40 }, { 120, 60 }, { 60, 200 } });
    dragThroughView(source, { { 530, 60 }, { 565, 300 }, { 500, 385 } });
    marker.setMarkerColor(MarkerColor::Erase);
    dragThroughView(source, { { 280, 160 }, { 330, 200 } });
    source->setCurrentLayer(&matting);
    marker.setMarkerColor(MarkerColor::Matting);
    dragThroughView(source, { { 420, 75 }, { 405, 200 }, { 395, 290 } });
    // Six drags were made, so one command is expected for each stroke; changing the colour or the
    // current layer is expected to push none.
    EXPECT_EQ(stack.count(), 6);
    EXPECT_FALSE(matting.image.isEmpty());

    // The frame is set after the strokes and before the grab so that it shows in the saved
    // picture.
    tracker.setRect(QRect(QPoint(75, 60), QPoint(480, 390)));

    const QImage grab = split.grab().toImage();
    const QString file = QCoreApplication::applicationDirPath() + "/splitview.png";
    ASSERT_TRUE(grab.save(file)) << file.toStdString();
    std::cout << "picture: " << file.toStdString() << std::endl;

    // Green and red strokes over the photo, the erased gap transparent again.
    const QColor green = grabbedAt(grab, source, { 300, 125 });
    // Here a stroke counts as green only if its green channel beats red by more than 60, and red
    // strokes must show the opposite.
    EXPECT_GT(green.green(), green.red() + 60);
    const QColor red = grabbedAt(grab, source, { 70, 50 });
    EXPECT_GT(red.red(), red.green() + 60);
    // The point (323, 194) lies on the erase stroke from (280, 160) to (330, 200), where y = 160 +
    // 43 × 0.8 ≈ 194, so the scribble must be fully transparent there.
    EXPECT_EQ(scribble.image.image()->pixel(323, 194), 0u);
    // The chessboard shows where the result is transparent; the cut-out keeps the photo.
    const QColor chess = grabbedAt(grab, target, { 10, 10 });
    // The point (10, 10) lies outside the ellipse centred at (280, 225), so the result is
    // transparent there and the light chessboard should show through.
    EXPECT_GE(chess.lightness(), 240);
    // The point (280, 150) lies inside the ellipse, 75 above its centre against a vertical radius
    // of 165, so the cut-out keeps the photo and both views should show the same colour.
    EXPECT_EQ(grabbedAt(grab, target, { 280, 150 }), grabbedAt(grab, source, { 280, 150 }));
}

} // namespace
