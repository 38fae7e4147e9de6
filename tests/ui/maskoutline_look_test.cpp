// Paints keep and remove strokes over a real photo through the view, lets the mask layer's
// worker find the outline, and saves the source view for a person to look at.
#include "model/imageio.h"
#include "model/imagelayer.h"
#include "model/masklayer.h"
#include "model/scribble.h"
#include "model/scribblemarker.h"
#include "support/viewinput.h"
#include "support/waits.h"
#include "ui/layersview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

TEST(MaskOutlineLook, StrokesBecomeAnOutlineInTheSourceView)
{
    const QImage photo = loadImageWithOrientation(TARVELO_SAMPLES_DIR "/coffee.png");
    ASSERT_FALSE(photo.isNull());

    QUndoStack stack;
    ImageLayer photoLayer(photo);
    Scribble scribble(photo.size(), "scribble");
    MaskLayer mask(&photoLayer.image, &scribble.image);
    QObject::connect(&scribble, &Layer::imageChanged, &mask, &MaskLayer::process);
    QSignalSpy finished(&mask, &MaskLayer::processingFinished);

    LayersView view;
    ScribbleMarker marker(&view);
    marker.setUndoStack(&stack);
    view.addLayer(&photoLayer);
    view.addLayer(&mask);
    view.addLayer(&scribble);
    view.setCurrentLayer(&scribble);
    view.setTool(&marker);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(waitForExposed(&view));
    view.zoomToFit();

    drawCoffeeStrokes(&view, marker);
    // The worker's busy state covers every request made so far: one finish ends them all.
    ASSERT_TRUE(waitForSignals(finished, 1, "outline"));

    const QString file = QCoreApplication::applicationDirPath() + "/maskoutline.png";
    ASSERT_TRUE(view.grab().save(file)) << file.toStdString();
    QRect outline;
    for (const MaskPolygon &p : mask.polygons()) {
        const QRect r = p.polygon.boundingRect();
        if (!p.hole && r.width() * r.height() > outline.width() * outline.height())
            outline = r;
    }
    // The largest outline holds the strokes on the cup and the saucer and stops short of the
    // table's strokes.
    EXPECT_TRUE(outline.contains(QRect(QPoint(160, 120), QPoint(420, 350))));
    EXPECT_FALSE(outline.contains(QRect(QPoint(20, 20), QPoint(580, 380))));
}

} // namespace
