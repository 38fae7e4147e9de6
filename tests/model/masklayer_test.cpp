#include "model/masklayer.h"

#include "algorithms/grabcut.h"
#include "cancelnextjob.h"
#include "model/grabcutworker.h"
#include "model/imageio.h"
#include "model/imagelayer.h"
#include "model/markeraction.h"
#include "model/markercolor.h"
#include "model/maskoutline.h"
#include "model/scribblecommands.h"
#include "support/groundtruth.h"
#include "support/waits.h"

#include <QPainter>
#include <QSignalSpy>
#include <QUndoStack>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

MarkerAction *stroke(QRgb color, int width, const QVector<QPoint> &points)
{
    auto *action = new MarkerAction(width, color);
    action->points = QPolygon(points);
    return action;
}

// A light photo with a dark rectangle; the outline is plain enough to predict.
QImage rectanglePhoto(const QSize &size, const QRect &object)
{
    QImage photo(size, QImage::Format_RGB32);
    photo.fill(qRgb(210, 200, 120));
    QPainter(&photo).fillRect(object, QColor(40, 50, 60));
    return photo;
}

QRect boundsOf(const QVector<MaskPolygon> &polygons)
{
    QRect r;
    for (const MaskPolygon &p : polygons)
        r |= p.polygon.boundingRect();
    return r;
}

// A photo, its scribble layer and a mask layer wired the way the document wires them.
class MaskLayerFixture : public ::testing::Test
{
protected:
    void SetUp() override { start(QSize(320, 240)); }

    void start(const QSize &size)
    {
        photo = std::make_unique<ImageLayer>(rectanglePhoto(size, object));
        scribble = std::make_unique<Scribble>(size, "scribble");
        mask = std::make_unique<MaskLayer>(&photo->image, &scribble->image);
        QObject::connect(scribble.get(), &Layer::imageChanged, mask.get(), &MaskLayer::process);
        startedSpy = std::make_unique<QSignalSpy>(mask.get(), &MaskLayer::processingStarted);
        finishedSpy = std::make_unique<QSignalSpy>(mask.get(), &MaskLayer::processingFinished);
    }

    void TearDown() override { Layer::setMessageHandler(nullptr); }

    // Waits until every job asked for so far has ended.
    testing::AssertionResult settle()
    {
        return waitUntil([this] { return finishedSpy->count() == startedSpy->count(); },
            "end of every segmentation");
    }

    void draw(QRgb color, const QVector<QPoint> &points, int width = 5)
    {
        stack.push(new ScribbleChangeCommand(scribble.get(), stroke(color, width, points)));
    }

    int segmentations() const { return mask->segmentationWorker()->segmentationCount(); }

    const QRect object { 100, 60, 120, 100 };
    QUndoStack stack;
    std::unique_ptr<ImageLayer> photo;
    std::unique_ptr<Scribble> scribble;
    std::unique_ptr<MaskLayer> mask;
    std::unique_ptr<QSignalSpy> startedSpy;
    std::unique_ptr<QSignalSpy> finishedSpy;
};

} // namespace

TEST_F(MaskLayerFixture, StrokesBecomeAGreenMaskAndOnlyMovedStrokesSegmentAgain)
{
    EXPECT_EQ(mask->name(), "mask");
    EXPECT_EQ(mask->offset(), 0);
    EXPECT_EQ(mask->smoothing(), 2);
    EXPECT_EQ(mask->opacity(), 60);

    draw(MarkerColor::Foreground, { { 140, 110 }, { 180, 110 } });
    draw(MarkerColor::Background, { { 20, 20 }, { 60, 20 } });
    ASSERT_TRUE(settle());
    ASSERT_EQ(segmentations(), 1);
    QRect found = boundsOf(mask->polygons());
    EXPECT_NEAR(found.left(), object.left(), 2);
    EXPECT_NEAR(found.right(), object.right(), 2);
    EXPECT_FALSE(mask->image.isEmpty());
    EXPECT_EQ(mask->image.image()->pixel(160, 110), MarkerColor::Foreground);
    EXPECT_EQ(mask->image.image()->pixel(20, 20), 0u);
    EXPECT_TRUE(mask->image.rect().contains(QRect(110, 70, 100, 80)));

    // "smoothing" and "offet" re-derive the outline; "opacity" asks for nothing.
    mask->setPropertyUndoable(&stack, "smoothing", 6);
    mask->setPropertyUndoable(&stack, "offet", 10);
    mask->setPropertyUndoable(&stack, "opacity", 30);
    ASSERT_TRUE(settle());
    EXPECT_EQ(startedSpy->count(), finishedSpy->count());
    EXPECT_EQ(segmentations(), 1);
    EXPECT_NEAR(boundsOf(mask->polygons()).left(), object.left() - 10, 2);

    // Marks loaded from a file: the background stroke moved, with as many pixels as before.
    stack.push(new ScribbleLoadCommand(scribble.get(),
        { stroke(MarkerColor::Foreground, 5, { { 140, 110 }, { 180, 110 } }),
            stroke(MarkerColor::Background, 5, { { 20, 220 }, { 60, 220 } }) }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(segmentations(), 2);

    // Undoing the strokes leaves no outline and an empty mask.
    stack.undo();
    stack.undo();
    stack.undo();
    stack.undo();
    stack.undo();
    stack.undo();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(scribble->hasActions());
    EXPECT_TRUE(mask->polygons().isEmpty());
    EXPECT_TRUE(mask->image.isEmpty());
}

TEST_F(MaskLayerFixture, TooFewMarkedPixelsGiveNoOutlineAndNoMessage)
{
    QStringList messages;
    Layer::setMessageHandler([&](const QString &text) { messages.append(text); });
    draw(MarkerColor::Background, { { 20, 20 }, { 300, 20 } });
    draw(MarkerColor::Foreground, { { 150, 110 }, { 151, 110 } }, 1); // two pixels
    ASSERT_TRUE(settle());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(mask->polygons().isEmpty());
    EXPECT_EQ(segmentations(), 0);
}

TEST_F(MaskLayerFixture, CancelledAndFailedJobsEndTheBusyState)
{
    draw(MarkerColor::Foreground, { { 140, 110 }, { 180, 110 } });
    ASSERT_TRUE(settle());

    // A request arriving while the segmentation runs: the running job is cancelled.
    GrabCutWorker *worker = mask->segmentationWorker();
    cancelNextJob(worker);
    QSignalSpy cancelled(worker, &GrabCutWorker::cancelled);
    draw(MarkerColor::Background, { { 20, 20 }, { 60, 20 } });
    ASSERT_TRUE(settle());
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(mask->polygons().isEmpty());
    EXPECT_EQ(startedSpy->count(), finishedSpy->count());

    // The next request segments.
    mask->process();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(mask->polygons().isEmpty());

    // Strokes that do not fit the photo make the segmentation fail: one message, busy ends.
    QStringList messages;
    Layer::setMessageHandler([&](const QString &text) { messages.append(text); });
    LayerImageImpl wrong;
    QImage pixels(100, 80, QImage::Format_ARGB32);
    pixels.fill(0);
    {
        QPainter painter(&pixels);
        painter.fillRect(0, 0, 100, 10, QColor::fromRgba(MarkerColor::Background));
        painter.fillRect(40, 40, 10, 10, QColor::fromRgba(MarkerColor::Foreground));
    }
    wrong.setImage(pixels);
    MaskLayer failing(&photo->image, &wrong);
    QSignalSpy failingStarted(&failing, &MaskLayer::processingStarted);
    QSignalSpy failingFinished(&failing, &MaskLayer::processingFinished);
    failing.process();
    ASSERT_TRUE(waitForSignals(failingFinished, 1, "end of the failing segmentation"));
    EXPECT_EQ(failingStarted.count(), 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Something gone wrong:(\n"));
}

// The destructor stops the running job at its next pyramid level, and the job queued behind
// it must not clear the flag and segment to the end either.
TEST_F(MaskLayerFixture, DeletingTheLayerDuringASegmentationStopsItsJobs)
{
    start(QSize(2400, 1800)); // three pyramid levels
    GrabCutWorker *worker = mask->segmentationWorker();
    std::atomic<bool> running { false };
    std::atomic<bool> outlineSent { false };
    QObject::connect(
        worker, &GrabCutWorker::started, worker, [&] { running = true; }, Qt::DirectConnection);
    QObject::connect(
        worker, &GrabCutWorker::finished, worker,
        [&](const QVector<MaskPolygon> &list) { outlineSent = outlineSent || !list.isEmpty(); },
        Qt::DirectConnection);
    draw(MarkerColor::Foreground, { { 140, 110 }, { 180, 110 } });
    draw(MarkerColor::Background, { { 20, 20 }, { 60, 20 } }); // the job that segments
    ASSERT_TRUE(waitUntil([&] { return running.load(); }, "start of the segmentation"));
    mask.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(outlineSent);
    EXPECT_EQ(finishedSpy->count(), 0);
}

TEST_F(MaskLayerFixture, RendersOutlinesHolesAndManualStrokes)
{
    QPolygon outer(QRect(10, 10, 100, 80));
    QPolygon hole(QRect(40, 30, 20, 20));
    const std::unique_ptr<MarkerAction> manual(
        stroke(MarkerColor::Foreground, 4, { { 200, 100 }, { 250, 100 } }));
    mask->appendAction(manual.get());
    mask->setContours({ { outer, false }, { hole, true } });
    EXPECT_EQ(finishedSpy->count(), 0); // no job was asked for
    const QImage &pixels = *mask->image.image();
    EXPECT_EQ(pixels.pixel(10, 10), MarkerColor::Foreground);
    EXPECT_EQ(pixels.pixel(30, 30), MarkerColor::Foreground);
    EXPECT_EQ(qAlpha(pixels.pixel(50, 40)), 0);
    EXPECT_EQ(qAlpha(pixels.pixel(40, 30)), 0); // a hole clears its outline too
    EXPECT_EQ(pixels.pixel(220, 100), MarkerColor::Foreground);
    QRect green;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            if (pixels.pixel(x, y) == MarkerColor::Foreground)
                green |= QRect(x, y, 1, 1);
        }
    }
    EXPECT_EQ(mask->image.rect(), green);
    EXPECT_GE(green.right(), 250);

    // Automatic mode draws only yellow outlines, about two screen pixels wide.
    struct Case
    {
        double scale;
        int penWidth;
    };
    for (const Case c : { Case { 0.5, 4 }, Case { 1, 2 }, Case { 4, 1 } }) {
        QImage view(320, 240, QImage::Format_ARGB32);
        view.fill(0);
        QPainter painter(&view);
        painter.scale(c.scale, c.scale);
        painter.setOpacity(0.6);
        mask->paint(&painter, QRect());
        painter.end();
        // Across the left edge of the outline at x = 10 (image), in device pixels.
        const int y = int(50 * c.scale);
        int yellow = 0;
        for (int x = 0; x < int(25 * c.scale); ++x)
            yellow += view.pixel(x, y) == 0xFFFFFF00 ? 1 : 0;
        EXPECT_NEAR(yellow, c.penWidth * c.scale, 1) << c.scale;
        EXPECT_EQ(qAlpha(view.pixel(int(30 * c.scale), y)), 0) << c.scale;
    }

    // Manual mode shows the green image.
    mask->manualMode = true;
    QImage view(320, 240, QImage::Format_ARGB32);
    view.fill(0);
    QPainter painter(&view);
    mask->paint(&painter, QRect());
    painter.end();
    EXPECT_EQ(view.pixel(30, 30), MarkerColor::Foreground);

    mask->setContours({});
    mask->setActions({});
    mask->update();
    EXPECT_TRUE(mask->image.isEmpty());
}

namespace {

// The scribbles of a data set as strokes: one horizontal stroke per run of marked pixels.
QVector<ScribbleAction *> strokesFromScribbles(const QImage &scribbles)
{
    QVector<ScribbleAction *> strokes;
    forEachScribbleRun(scribbles, [&strokes](bool keep, int y, int first, int last) {
        const QRgb color = keep ? MarkerColor::Foreground : MarkerColor::Background;
        strokes.append(stroke(color, 1, { { first, y }, { last, y } }));
    });
    return strokes;
}

} // namespace

class MaskLayerOnPhotos : public ::testing::TestWithParam<const char *>
{
};

// The outline drawn into the mask layer is as good as the segmentation it comes from, give or
// take the smoothing.
TEST_P(MaskLayerOnPhotos, MatchesTheSegmentationOfTheSameStrokes)
{
    const QString dir = QStringLiteral(TARVELO_SHARED_DATA_DIR "/segmentation/");
    const QString name = GetParam();
    const QImage photoImage = loadImageWithOrientation(dir + "images/" + name + ".jpg");
    const QImage scribbles
        = QImage(dir + "scribbles/" + name + ".png").convertToFormat(QImage::Format_RGB32);
    const QImage truthImage
        = QImage(dir + "gt/" + name + ".png").convertToFormat(QImage::Format_Grayscale8);
    if (photoImage.isNull())
        GTEST_SKIP() << "no evaluation photos under " << dir.toStdString();
    ASSERT_EQ(scribbles.size(), photoImage.size());
    ASSERT_EQ(truthImage.size(), photoImage.size());
    cv::Mat truth(truthImage.height(), truthImage.width(), CV_8UC1,
        const_cast<uchar *>(truthImage.constBits()), size_t(truthImage.bytesPerLine()));

    QUndoStack stack;
    ImageLayer photo(photoImage);
    Scribble scribble(photoImage.size(), "scribble");
    MaskLayer mask(&photo.image, &scribble.image);
    QObject::connect(&scribble, &Layer::imageChanged, &mask, &MaskLayer::process);
    QSignalSpy finished(&mask, &MaskLayer::processingFinished);
    stack.push(new ScribbleLoadCommand(&scribble, strokesFromScribbles(scribbles)));
    ASSERT_TRUE(waitForSignals(finished, 1, "outline"));
    ASSERT_FALSE(mask.image.isEmpty());

    // The same marks, read back from the rendered strokes, segmented directly.
    cv::Mat image;
    imageToBgrMat(photoImage, image);
    cv::Mat direct;
    int b = 0, f = 0;
    scribbleToMask(*scribble.image.image(), direct, b, f);
    // On a new thread, like the worker's, so that k-means starts from the same random state.
    std::thread([&] { mygrabCut(image, direct, nullptr); }).join();

    cv::Mat drawn;
    maskToMat(*mask.image.image(), drawn);
    const double directError = errorRate(direct, truth);
    const double layerError = errorRate(drawn, truth);
    RecordProperty("directError", std::to_string(directError));
    RecordProperty("layerError", std::to_string(layerError));
    EXPECT_LT(directError, 0.08); // a sanity bound: the segmentation has its own tests
    EXPECT_LT(layerError, directError + 0.005);
}

INSTANTIATE_TEST_SUITE_P(
    Segmentation, MaskLayerOnPhotos, ::testing::Values("banana2", "book", "llama", "teddy"));
