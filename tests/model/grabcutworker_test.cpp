#include "model/grabcutworker.h"

#include "cancelnextjob.h"
#include "model/layerimage.h"
#include "model/markercolor.h"
#include "support/waits.h"

#include <QPainter>
#include <QThread>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

namespace {

// A light, noisy photo with a dark ellipse in the middle.
QImage ellipsePhoto(const QSize &size)
{
    QImage photo(size, QImage::Format_RGB32);
    cv::RNG rng(7);
    const double cx = size.width() / 2.0, cy = size.height() / 2.0;
    const double rx = size.width() / 4.0, ry = size.height() / 3.0;
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            const int base = dx * dx + dy * dy <= 1 ? 50 : 200;
            const int v = std::clamp(base + int(rng.gaussian(12)), 0, 255);
            line[x] = qRgb(v, v, base == 50 ? v : v / 2);
        }
    }
    return photo;
}

void drawLine(QImage &strokes, QRgb color, const QPoint &from, const QPoint &to, int width = 5)
{
    QPainter painter(&strokes);
    painter.setPen(QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(from, to);
}

// Runs a worker on its own thread and collects what it sends on this one.
class WorkerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QSize size(320, 240);
        photo.setImage(ellipsePhoto(size));
        QImage strokes(size, QImage::Format_ARGB32);
        strokes.fill(0);
        scribble.setImage(strokes);
        worker = new GrabCutWorker(&photo, &scribble);
        QObject::connect(worker, &GrabCutWorker::finished, &receiver,
            [this](const QVector<MaskPolygon> &list) { results.append(list); });
        QObject::connect(worker, &GrabCutWorker::cancelled, &receiver, [this] { ++cancels; });
        QObject::connect(worker, &GrabCutWorker::error, &receiver,
            [this](const QString &text) { errors.append(text); });
        worker->moveToThread(&thread);
        thread.start();
    }

    void TearDown() override
    {
        thread.quit();
        thread.wait();
        delete worker;
    }

    QImage &strokes() { return *scribble.image(); }

    // Clears the strokes, then draws a foreground stroke across the ellipse and a background
    // stroke of the same length above (y 10) or below (y 230) it.
    void drawMarks(int backgroundY)
    {
        strokes().fill(0);
        drawLine(strokes(), MarkerColor::Foreground, { 140, 120 }, { 180, 120 });
        drawLine(strokes(), MarkerColor::Background, { 10, backgroundY }, { 60, backgroundY });
    }

    // Waits until the worker has answered every request so far.
    testing::AssertionResult settle()
    {
        return waitUntil([this] { return answered() == requests; }, "answer to every request");
    }
    int answered() const { return results.size() + cancels + errors.size(); }

    void request(int smoothing = 2, int offset = 0)
    {
        ++requests;
        worker->request(smoothing, offset);
    }

    LayerImageImpl photo;
    LayerImageImpl scribble;
    GrabCutWorker *worker = nullptr;
    QThread thread;
    QObject receiver;
    QVector<QVector<MaskPolygon>> results;
    QStringList errors;
    int cancels = 0;
    int requests = 0;
};

QRect boundsOf(const QVector<MaskPolygon> &polygons)
{
    QRect r;
    for (const MaskPolygon &p : polygons)
        r |= p.polygon.boundingRect();
    return r;
}

} // namespace

TEST_F(WorkerFixture, NoStrokesOrStrokesOfOneKindGiveNoOutline)
{
    request();
    ASSERT_TRUE(settle());
    drawLine(strokes(), MarkerColor::Foreground, { 140, 120 }, { 180, 120 });
    request();
    ASSERT_TRUE(settle());
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(results[0].isEmpty());
    EXPECT_TRUE(results[1].isEmpty());
    EXPECT_EQ(worker->segmentationCount(), 0);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WorkerFixture, FewerMarkedPixelsThanColourComponentsGiveNoOutlineYet)
{
    drawLine(strokes(), MarkerColor::Background, { 10, 10 }, { 300, 10 });
    for (int x = 0; x < 4; ++x)
        strokes().setPixel(160 + x, 120, MarkerColor::Foreground);
    request();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(errors.isEmpty());
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].isEmpty());

    // Five pixels of one colour are enough to segment from, even five of the same photo colour.
    strokes().setPixel(164, 120, MarkerColor::Foreground);
    QImage flat = *photo.image();
    for (int x = 160; x < 165; ++x)
        flat.setPixel(x, 120, qRgb(50, 50, 50));
    photo.setImage(flat);
    request();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    EXPECT_EQ(worker->segmentationCount(), 1);
}

TEST_F(WorkerFixture, SegmentsAgainOnlyWhenTheMarksChange)
{
    drawMarks(10);
    request(2, 0);
    ASSERT_TRUE(settle());
    ASSERT_EQ(worker->segmentationCount(), 1);
    ASSERT_FALSE(results.last().isEmpty());
    // The ellipse spans x 80..240, y 40..200.
    const QRect found = boundsOf(results.last());
    EXPECT_NEAR(found.left(), 80, 4);
    EXPECT_NEAR(found.right(), 240, 4);
    EXPECT_NEAR(found.top(), 40, 4);
    EXPECT_NEAR(found.bottom(), 200, 4);

    // Smoothing and offset work on the outlines already traced.
    request(5, 0);
    request(5, 8);
    ASSERT_TRUE(settle());
    EXPECT_EQ(worker->segmentationCount(), 1);
    EXPECT_NEAR(boundsOf(results.last()).left(), found.left() - 8, 2);

    // Erasing where nothing was drawn leaves the marks as they were.
    {
        QPainter painter(&strokes());
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(QRect(300, 200, 10, 10), Qt::white);
    }
    request();
    ASSERT_TRUE(settle());
    EXPECT_EQ(worker->segmentationCount(), 1);

    // The background stroke moves elsewhere with the same number of pixels.
    cv::Mat before;
    int b0 = 0, f0 = 0;
    scribbleToMask(strokes(), before, b0, f0);
    drawMarks(230);
    cv::Mat after;
    int b1 = 0, f1 = 0;
    scribbleToMask(strokes(), after, b1, f1);
    ASSERT_EQ(b0, b1);
    ASSERT_EQ(f0, f1);
    request();
    ASSERT_TRUE(settle());
    EXPECT_EQ(worker->segmentationCount(), 2);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(cancels, 0);
}

TEST_F(WorkerFixture, AnsweredRequestsLeaveThePicturesUnshared)
{
    // A picture still shared with the worker would be copied whole by the next stroke painted
    // into it.
    drawMarks(10);
    request();
    request(3);
    ASSERT_TRUE(settle());
    EXPECT_EQ(results.size() + cancels, 2);
    EXPECT_TRUE(strokes().isDetached());
    EXPECT_TRUE(photo.image()->isDetached());
}

TEST_F(WorkerFixture, CancelledSegmentationSendsNothingAndTheNextRequestSegments)
{
    drawMarks(10);

    // A request that arrives while the first job runs cancels it.
    cancelNextJob(worker);
    request();
    ASSERT_TRUE(settle());
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(worker->segmentationCount(), 0);

    request();
    ASSERT_TRUE(settle());
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].isEmpty());
    EXPECT_EQ(worker->segmentationCount(), 1);
}

TEST_F(WorkerFixture, FailedSegmentationReportsAndTheNextRequestSegmentsAgain)
{
    // Strokes that do not fit the photo make the segmentation throw.
    QImage wrong(100, 80, QImage::Format_ARGB32);
    wrong.fill(0);
    drawLine(wrong, MarkerColor::Foreground, { 40, 40 }, { 60, 40 });
    drawLine(wrong, MarkerColor::Background, { 5, 5 }, { 90, 5 });
    const QImage right = strokes();
    scribble.setImage(wrong);
    request();
    ASSERT_TRUE(settle());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Something gone wrong:(\n"));
    EXPECT_TRUE(results.isEmpty());

    QImage fixed = right;
    drawLine(fixed, MarkerColor::Foreground, { 40, 40 }, { 60, 40 });
    drawLine(fixed, MarkerColor::Background, { 5, 5 }, { 90, 5 });
    scribble.setImage(fixed);
    request();
    ASSERT_TRUE(settle());
    EXPECT_EQ(results.size(), 1);
    EXPECT_EQ(worker->segmentationCount(), 1);
}

// A cancelled job leaves no outline for its marks, even when they have as many pixels of each
// kind as the marks of the last outline: asking for them again must segment.
TEST_F(WorkerFixture, MarksOfACancelledJobAreSegmentedWhenAskedForAgain)
{
    drawMarks(10);
    request();
    ASSERT_TRUE(settle());
    ASSERT_EQ(worker->segmentationCount(), 1);

    // The background stroke moves with the same number of pixels; that job is cancelled.
    drawMarks(230);
    cancelNextJob(worker);
    request();
    ASSERT_TRUE(settle());
    ASSERT_EQ(cancels, 1);

    request();
    ASSERT_TRUE(settle());
    EXPECT_EQ(worker->segmentationCount(), 2);
    EXPECT_TRUE(errors.isEmpty());
}

// Ten thousand requests while the worker takes the earlier ones, each with a fresh copy of the
// strokes, so that a copy that a newer request lets go is freed at once: a job that took it
// without the lock would read freed pixels. The copies switch between two pictures with the same
// background marks and no foreground marks within the rectangle that comes with them: one with a
// foreground stroke outside its rectangle, one with the whole picture as its rectangle. A job
// that read one request's picture with another's rectangle would find marks of both kinds and
// segment.
TEST_F(WorkerFixture, RequestsDuringJobsAreTakenWhole)
{
    // Small pictures, no segmentation and one thread keep each job short, so that the worker
    // keeps up and takes the requests as they come.
    worker->setThreadCount(1);
    const QSize size(64, 48);
    photo.setImage(ellipsePhoto(size));
    QImage plain(size, QImage::Format_ARGB32);
    plain.fill(0);
    drawLine(plain, MarkerColor::Background, { 4, 4 }, { 40, 4 });
    QImage extra = plain.copy();
    drawLine(extra, MarkerColor::Foreground, { 24, 30 }, { 40, 30 });
    const QRect marked(0, 0, 48, 10);

    constexpr int count = 10000;
    for (int i = 0; i < count; ++i) {
        if (i % 2) {
            scribble.setImage(extra.copy());
            scribble.setRect(marked);
        } else {
            scribble.setImage(plain.copy());
        }
        request();
    }
    ASSERT_TRUE(settle());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(worker->segmentationCount(), 0);
    EXPECT_EQ(results.size(), count);
    EXPECT_TRUE(strokes().isDetached());
    EXPECT_TRUE(photo.image()->isDetached());
}
