/*
 * Tests layers whose images are rendered on a worker thread: TestResultLayer, from the included
 * header, can hold a render at a shared gate so a test can make requests, paint or delete the
 * layer while a render runs, then let it go. A fixture collects Layer messages in a list instead
 * of modal boxes and clears QSettings before each test. The checks cover the abort and rerun of
 * renders, errors thrown by a render, what painting shows mid-render, filter creation and
 * replacement, JSON and settings round trips, and the image layer's PNG member.
 */
#include "testresultlayer.h"

#include "model/imagelayer.h"
#include "model/layerfilter.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <thread>

namespace {

// Compared exactly with the collected messages, so any change to the layer's wording must be made
// here too.
const char *const outOfMemoryText
    = "Couldn't allocate enough memory.\nTry to process in lower resolution.";
const char *const generalErrorText
    = "Something gone wrong:(\nIt is recommended to save project and restart the app.\nIf "
      "problem will occur again, please contact to support.";

// Collects the layers' messages instead of showing modal boxes.
class ResultLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler captures this; TearDown sets it back to null so no later layer calls into a
        // destroyed fixture.
        Layer::setMessageHandler([this](const QString &message) { messages << message; });
        // Empty settings mean stored defaults from another test cannot leak into this one.
        QSettings().clear();
    }
    void TearDown() override { Layer::setMessageHandler(nullptr); }

    QStringList messages;
};

// A layer drawn on the GUI thread in one colour, like the stroke and mask layers.
class PlainLayer : public Layer
{
public:
    PlainLayer()
        : Layer(QSize(4, 4), "mask")
    {
    }
    // Fills the whole image and marks all of it as content; the abort flag is ignored because the
    // fill is instant.
    void render(LayerImageImpl *target, const std::atomic<bool> *) override
    {
        target->create(size(), QImage::Format_ARGB32);
        target->image()->fill(color);
        target->setRect(target->fullRect());
    }
    // Read when render runs, so a change shows only after the next update.
    QRgb color = 0xFF00FF00;
};

// The target starts fully transparent, so any pixel still 0 afterwards is one the layer did not
// draw.
QImage paintLayer(Layer &layer)
{
    QImage target(layer.boundingRect().size(), QImage::Format_ARGB32);
    target.fill(0);
    QPainter painter(&target);
    layer.paint(&painter, QRect());
    return target;
}

// Returns false at the first differing pixel; an image with no pixels passes.
bool allPixelsAre(const QImage &image, QRgb value)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != value)
                return false;
    return true;
}

} // namespace

TEST_F(ResultLayerTest, RequestDuringRenderEndsItWithoutDrawFinished)
{
    TestResultLayer layer;
    QSignalSpy started(&layer, SIGNAL(drawStarted()));
    QSignalSpy finished(&layer, SIGNAL(drawFinished()));
    // The update below arrives while this render waits at the gate; the layer aborts it (aborted
    // 1) and starts a second render (started 2).
    ASSERT_TRUE(layer.startHeldRender());
    layer.update();
    // Waits for the second render to reach the gate before releasing it, so only that one
    // completes and a single drawFinished comes.
    ASSERT_TRUE(waitToAcquire(layer.gate->entered, "held render"));
    EXPECT_EQ(layer.gate->aborted, 1);
    layer.gate->go.release();
    ASSERT_TRUE(waitForSignals(finished, 1, "render"));
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(layer.gate->completed, 1);
}

TEST_F(ResultLayerTest, TwoRequestsDuringRenderGiveTwoRendersInTurn)
{
    TestResultLayer layer;
    layer.gate->holdThroughRequests = true;
    QSignalSpy started(&layer, SIGNAL(drawStarted()));
    QSignalSpy finished(&layer, SIGNAL(drawFinished()));
    ASSERT_TRUE(layer.startHeldRender());
    layer.update();
    layer.update();
    layer.gate->go.release(); // the held render, which the requests have aborted
    // Each render is released only once it has entered the gate, so the two requests run one after
    // another instead of being merged: three starts, two completions.
    for (int job = 0; job < 2; ++job) {
        ASSERT_TRUE(waitToAcquire(layer.gate->entered, "held render"));
        layer.gate->go.release();
    }
    ASSERT_TRUE(waitForSignals(finished, 2, "render"));
    EXPECT_EQ(started.count(), 3);
    EXPECT_EQ(layer.gate->aborted, 1);
    EXPECT_EQ(layer.gate->completed, 2);
}

TEST_F(ResultLayerTest, ThrowingRenderShowsOneTextAndPublishesClearedImage)
{
    const struct
    {
        std::function<void()> fault;
        const char *text;
    } cases[] = {
        { [] { throw std::bad_alloc(); }, outOfMemoryText },
        { [] { throw std::runtime_error("broken"); }, generalErrorText },
    };
    // bad_alloc gets the memory text and any other exception the general one; each case uses a
    // fresh layer whose first render succeeds, so the checks show a result being cleared, not one
    // never drawn.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        messages.clear();
        TestResultLayer layer;
        ASSERT_TRUE(renderAndWait(layer));
        // The layer's next render throws this fault.
        layer.afterWait = c.fault;
        QSignalSpy changed(&layer, SIGNAL(imageChanged()));
        ASSERT_TRUE(renderAndWait(layer));
        EXPECT_EQ(messages, QStringList { c.text });
        EXPECT_EQ(changed.count(), 1);
        // The image rect is emptied while the size stays 10 by 10, and exactly one imageChanged
        // tells views to repaint the now transparent layer.
        EXPECT_TRUE(layer.imageRect().isEmpty());
        EXPECT_EQ(layer.size(), QSize(10, 10));
        EXPECT_TRUE(allPixelsAre(paintLayer(layer), 0));
    }
}

TEST_F(ResultLayerTest, PaintDuringRenderDrawsNothingAndReturnsAtOnce)
{
    TestResultLayer layer;
    ASSERT_TRUE(renderAndWait(layer));
    QSignalSpy finished(&layer, SIGNAL(drawFinished()));
    layer.color = 0xFF102030;
    ASSERT_TRUE(layer.startHeldRender());
    // Painting does not wait for the held render, which would block until go is released; it draws
    // nothing instead.
    EXPECT_TRUE(allPixelsAre(paintLayer(layer), 0));
    // The render has emptied its image meanwhile; the GUI thread sees the last result's.
    EXPECT_EQ(layer.imageRect(), QRect(0, 0, 10, 10));
    EXPECT_EQ(layer.size(), QSize(10, 10));
    layer.gate->go.release();
    ASSERT_TRUE(waitForSignals(finished, 1, "render"));
    EXPECT_TRUE(allPixelsAre(paintLayer(layer), layer.color));
}

TEST_F(ResultLayerTest, DeletingDuringRenderAbortsIt)
{
    auto *layer = new TestResultLayer;
    // Copied so the counters outlive the layer.
    const std::shared_ptr<RenderGate> gate = layer->gate;
    ASSERT_TRUE(layer->startHeldRender());

    // Should the render not see the abort flag, this lets it end so that the test fails
    // instead of hanging.
    QSemaphore deleted;
    // If the destructor never returns, the timed wait fails and 100 releases let the render
    // finish, so the counts below fail instead of the test hanging.
    std::thread watchdog([&] {
        if (!waitToAcquire(deleted, "deletion of the layer"))
            gate->go.release(100);
    });
    delete layer;
    // Released only after the destructor returned, so the watchdog learns the deletion did not
    // hang.
    deleted.release();
    watchdog.join();
    EXPECT_EQ(gate->aborted, 1);
    EXPECT_EQ(gate->completed, 0);
}

TEST_F(ResultLayerTest, RenderReadsInputsAsTheyWereWhenRequested)
{
    PlainLayer source;
    source.update();
    TestResultLayer layer(QSize(10, 10), &source);
    QSignalSpy finished(&layer, SIGNAL(drawFinished()));
    ASSERT_TRUE(layer.startHeldRender());
    // The source changes after the held render began, yet the result shows PlainLayer's starting
    // colour, so a render works from the inputs taken when it was requested.
    source.color = 0xFFFF0000;
    source.update();
    layer.gate->go.release();
    ASSERT_TRUE(waitForSignals(finished, 1, "render"));
    EXPECT_TRUE(allPixelsAre(*layer.image.image(), 0xFF00FF00));
    EXPECT_TRUE(allPixelsAre(*source.image.image(), 0xFFFF0000));
}

TEST_F(ResultLayerTest, OpacityRepaintsWhileOtherPropertiesRender)
{
    TestResultLayer layer;
    QSignalSpy started(&layer, SIGNAL(drawStarted()));
    QSignalSpy finished(&layer, SIGNAL(drawFinished()));
    QSignalSpy changed(&layer, SIGNAL(imageChanged()));
    // Opacity is applied when painting, so it repaints at once without a render; the next property
    // starts exactly one render.
    layer.setProperty("opacity", 50);
    EXPECT_EQ(changed.count(), 1);
    layer.setProperty("level", 2);
    ASSERT_TRUE(waitForSignals(finished, 1, "render"));
    EXPECT_EQ(started.count(), 1);
}

TEST_F(ResultLayerTest, SetFilterAnnouncesAndRenders)
{
    TestResultLayer layer;
    QSignalSpy filterChanged(&layer, SIGNAL(filterChanged(QString)));
    QSignalSpy started(&layer, SIGNAL(drawStarted()));
    QSignalSpy finished(&layer, SIGNAL(drawFinished()));
    const QSharedPointer<LayerFilter> negative = layer.createFilter("negative");
    // Setting the same filter twice still emits filterChanged and requests a render each time; an
    // empty pointer removes the filter and is announced with an empty name.
    layer.setFilter(negative);
    layer.setFilter(negative);
    layer.setFilter({});
    // Each call asks for a render, which the next call may abort: the last one finishes.
    ASSERT_TRUE(rendersSettle(layer));
    EXPECT_EQ(started.count(), 3);
    EXPECT_GE(finished.count(), 1);
    ASSERT_EQ(filterChanged.count(), 3);
    EXPECT_EQ(filterChanged.at(1).at(0).toString(), "negative");
    EXPECT_EQ(filterChanged.at(2).at(0).toString(), "");
    EXPECT_FALSE(layer.filter());

    for (const char *name : { "blur", "colorize", "grayscale", "negative", "pixelate" }) {
        const QSharedPointer<LayerFilter> filter = layer.createFilter(name);
        ASSERT_TRUE(filter) << name;
        EXPECT_EQ(filter->name(), name);
        EXPECT_EQ(filter->layer(), &layer);
    }
    // Names match case-sensitively; an unknown or empty name yields a null filter.
    EXPECT_FALSE(layer.createFilter("Blur"));
    EXPECT_FALSE(layer.createFilter(""));
}

TEST_F(ResultLayerTest, FilterRunsOverTheRenderedImage)
{
    TestResultLayer layer;
    QSignalSpy finished(&layer, SIGNAL(drawFinished()));
    layer.setFilter(layer.createFilter("negative"));
    ASSERT_TRUE(waitForSignals(finished, 1, "render"));
    EXPECT_TRUE(allPixelsAre(*layer.image.image(), 0xFFCC9966));
}

TEST_F(ResultLayerTest, FilterReplacedDuringRenderIsDeletedOnTheGuiThread)
{
    TestResultLayer layer;
    QSignalSpy finished(&layer, SIGNAL(drawFinished()));
    layer.setFilter(layer.createFilter("negative"));
    ASSERT_TRUE(waitForSignals(finished, 1, "render"));
    // The QPointer becomes null once the filter is destroyed, and the connected lambda records
    // which thread that happened on.
    QPointer<LayerFilter> old = layer.filter().data();
    bool deletedOnGuiThread = false;
    QObject::connect(old, &QObject::destroyed,
        [&] { deletedOnGuiThread = QThread::currentThread() == qApp->thread(); });

    // The held render keeps the only reference once the layer has another filter.
    ASSERT_TRUE(layer.startHeldRender());
    layer.setFilter(layer.createFilter("grayscale"));
    ASSERT_TRUE(waitToAcquire(layer.gate->entered, "held render"));
    layer.gate->go.release();
    ASSERT_TRUE(waitForSignals(finished, 2, "render"));
    // Runs the deferred-delete events posted to the GUI thread, which is where the old filter has
    // to be released after the render drops it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(deletedOnGuiThread);
}

TEST_F(ResultLayerTest, JsonBoundingRectAndFilter)
{
    const struct
    {
        const char *json;
        QRect rect;
        // Radius -1 means the case has no radius to check.
        QString filter; // after loading onto a layer holding a blur filter of radius 10
        int radius;
    } cases[] = {
        { "{}", QRect(0, 0, 0, 0), "blur", 10 },
        { R"({"boundingRect": {"x": 1, "y": 2, "width": 30, "height": 40}})", QRect(1, 2, 30, 40),
            "blur", 10 },
        { R"({"boundingRect": {"x": 1.5, "y": "2", "width": 30}})", QRect(0, 0, 30, 0), "blur",
            10 },
        { R"({"boundingRect": [1, 2, 3, 4]})", QRect(0, 0, 0, 0), "blur", 10 },
        { R"({"boundingRect": {"x": 2147483000, "width": 2147483000, "height": 1}})",
            QRect(QPoint(2147483000, 0), QPoint(2147483647, 0)), "blur", 10 },
        { R"({"boundingRect": {"x": 5, "y": 6, "width": -30, "height": -1}})", QRect(5, 6, 0, 0),
            "blur", 10 },
        { R"({"boundingRect": {"x": 5, "y": 6, "width": 8, "height": -2147483648}})",
            QRect(5, 6, 8, 0), "blur", 10 },
        { R"({"filter": {}})", QRect(0, 0, 0, 0), "blur", 10 },
        { R"({"filter": "pixelate"})", QRect(0, 0, 0, 0), "blur", 10 },
        { R"({"filter": {"pixelate": {"radius": 4}, "blur": {"radius": 7}}})", QRect(0, 0, 0, 0),
            "blur", 7 },
        { R"({"filter": {"pixelate": {"radius": 4}}})", QRect(0, 0, 0, 0), "pixelate", 4 },
        { R"({"filter": {"pixelate": 4}})", QRect(0, 0, 0, 0), "pixelate", 10 },
        { R"({"filter": {"Blur": {"radius": 4}}})", QRect(0, 0, 0, 0), "", -1 },
        { R"({"filter": {"negative": {}}})", QRect(0, 0, 0, 0), "negative", -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        TestResultLayer layer;
        layer.setFilter(layer.createFilter("blur"));
        QSignalSpy rectChanged(&layer, SIGNAL(boundingRectChanged(QRect)));
        layer.fromJson(QJsonDocument::fromJson(c.json).object());
        EXPECT_EQ(layer.boundingRect(), c.rect);
        // boundingRectChanged comes once per load, even for "{}".
        EXPECT_EQ(rectChanged.count(), 1);
        const QSharedPointer<LayerFilter> filter = layer.filter();
        EXPECT_EQ(filter ? filter->name() : QString(), c.filter);
        if (c.radius >= 0 && filter) {
            EXPECT_EQ(filter->property("radius").toInt(), c.radius);
        }
    }
}

TEST_F(ResultLayerTest, JsonRoundTrip)
{
    TestResultLayer layer;
    layer.setProperty("opacity", 40);
    layer.setBoundingRect(QRect(-5, 6, 70, 80));
    layer.setFilter(layer.createFilter("colorize"));
    layer.filter()->setProperty("streingth", 30);
    QJsonObject object { { "other", true } };
    layer.toJson(object);
    EXPECT_TRUE(object.value("other").toBool());
    EXPECT_EQ(object.value("boundingRect").toObject(),
        (QJsonObject { { "x", -5 }, { "y", 6 }, { "width", 70 }, { "height", 80 } }));
    // The filter member has one key, the filter's name, holding that filter's properties.
    EXPECT_EQ(object.value("filter").toObject().keys(), QStringList { "colorize" });

    TestResultLayer copy;
    copy.fromJson(object);
    EXPECT_EQ(copy.opacity(), 40);
    EXPECT_EQ(copy.boundingRect(), layer.boundingRect());
    ASSERT_TRUE(copy.filter());
    EXPECT_EQ(copy.filter()->name(), "colorize");
    EXPECT_EQ(copy.filter()->property("streingth").toInt(), 30);
    // A property never set comes back with its default.
    EXPECT_EQ(copy.filter()->property("color").toString(), "#0000C0");

    // Without a filter no "filter" member is written.
    QJsonObject plain;
    TestResultLayer().toJson(plain);
    EXPECT_FALSE(plain.contains("filter"));
}

TEST_F(ResultLayerTest, DefaultsKeepTheFilterInItsSubgroup)
{
    {
        TestResultLayer layer;
        layer.setProperty("opacity", 50);
        layer.setFilter(layer.createFilter("pixelate"));
        layer.filter()->setProperty("radius", 7);
        // The filter's values end up under foreground/filter/pixelate, inside the group whose own
        // keys the layer saves.
        layer.saveDefaults();
    }
    QSettings settings;
    EXPECT_EQ(settings.value("foreground/filter/pixelate/radius").toInt(), 7);
    EXPECT_EQ(settings.value("foreground/opacity").toInt(), 50);

    TestResultLayer loaded;
    loaded.loadDefaults();
    EXPECT_EQ(loaded.opacity(), 50);
    ASSERT_TRUE(loaded.filter());
    EXPECT_EQ(loaded.filter()->name(), "pixelate");
    EXPECT_EQ(loaded.filter()->property("radius").toInt(), 7);

    // Reset: the stored filter name is announced for the tab to install; the installed
    // filter's properties and the layer's own come back through the stack.
    TestResultLayer changed;
    changed.setFilter(changed.createFilter("pixelate"));
    changed.filter()->setProperty("radius", 2);
    QSignalSpy filterChanged(&changed, SIGNAL(filterChanged(QString)));
    QUndoStack stack;
    // The stored filter name is announced through filterChanged; the radius and opacity changes
    // become the two commands on the stack.
    changed.resetToDefaults(&stack);
    ASSERT_EQ(filterChanged.count(), 1);
    EXPECT_EQ(filterChanged.at(0).at(0).toString(), "pixelate");
    EXPECT_EQ(changed.filter()->property("radius").toInt(), 7);
    EXPECT_EQ(changed.opacity(), 50);
    EXPECT_EQ(stack.count(), 2);

    // Without a filter no subgroup stays, and loading removes the filter.
    loaded.setFilter({});
    loaded.saveDefaults();
    // Rereads the file so this object sees what the layer's own QSettings wrote.
    settings.sync();
    settings.beginGroup("foreground");
    EXPECT_TRUE(settings.childGroups().isEmpty());
    settings.endGroup();
    changed.loadDefaults();
    // Stored defaults without a filter remove the layer's filter on load.
    EXPECT_FALSE(changed.filter());

    changed.removeDefaults();
    EXPECT_FALSE(settings.contains("foreground/opacity"));
}

TEST_F(ResultLayerTest, BoundingRectIsAnnouncedEvenWhenUnchanged)
{
    TestResultLayer layer;
    EXPECT_EQ(layer.boundingRect(), QRect(0, 0, 10, 10));
    QSignalSpy rectChanged(&layer, SIGNAL(boundingRectChanged(QRect)));
    QSignalSpy changed(&layer, SIGNAL(imageChanged()));
    // Setting the same rect still emits both signals.
    layer.setBoundingRect(layer.boundingRect());
    EXPECT_EQ(rectChanged.count(), 1);
    EXPECT_EQ(changed.count(), 1);
}

TEST(ImageLayerTest, JsonHoldsOnlyThePhotoAsPng)
{
    QImage photo(5, 3, QImage::Format_ARGB32);
    // Every pixel differs in colour and alpha, so the PNG round trip is checked exactly and not
    // against a flat fill.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgba(40 * x, 70 * y, 9, 255 - 20 * x));
    ImageLayer layer(photo);
    EXPECT_EQ(layer.name(), "image");
    EXPECT_EQ(layer.boundingRect(), QRect(0, 0, 5, 3));
    QJsonObject object;
    layer.toJson(object);
    EXPECT_EQ(object.keys(), QStringList { "image" });
    const QImage decoded = QImage::fromData(
        QByteArray::fromBase64(object.value("image").toString().toLatin1()), "PNG");
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), photo);
}
