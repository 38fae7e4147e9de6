#include "model/background.h"
#include "model/document.h"
#include "model/foreground.h"
#include "model/grabcutworker.h"
#include "model/imagelayer.h"
#include "model/jobmessages.h"
#include "model/masklayer.h"
#include "model/shadow.h"
#include "support/waits.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

// While it lives, every new thread asks for a terabyte of stack, which the system refuses as it
// refuses a thread when memory runs out (the test programs' memory bound makes sure of it).
class ThreadRefusal
{
public:
    ThreadRefusal()
    {
        pthread_getattr_default_np(&m_previous);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 40);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~ThreadRefusal()
    {
        pthread_setattr_default_np(&m_previous);
        pthread_attr_destroy(&m_previous);
    }

private:
    pthread_attr_t m_previous;
};

// The layers' messages, kept instead of shown, and how many of them are the lack of memory.
class Messages
{
public:
    Messages()
    {
        Layer::setMessageHandler([this](const QString &message) { m_list.append(message); });
    }
    ~Messages() { Layer::setMessageHandler(nullptr); }

    std::string summary() const
    {
        std::ostringstream out;
        out << m_list.count(outOfMemoryMessage()) << " of lacking memory, "
            << m_list.size() - m_list.count(outOfMemoryMessage()) << " other";
        return out.str();
    }
    void clear() { m_list.clear(); }

private:
    QStringList m_list;
};

// Each child sets an alarm a minute past the waits' bound: the test programs' watch sees no test
// in a child, and a child left hanging would outlive its test.
constexpr unsigned childAlarmSeconds = hangSeconds + 60;

// Runs in a child process of its own, since refused threads must not reach the other tests.
// Prints what happened and ends the child; a wait that hangs says so in what is printed, and a
// hang elsewhere is ended by the alarm.
[[noreturn]] void endChild(const std::string &summary)
{
    std::fprintf(stderr, "%s\n", summary.c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

void saveWithoutDrawingThreads()
{
    alarm(childAlarmSeconds);
    Messages messages;
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    std::ostringstream out;
    std::unique_ptr<Document> document;
    {
        ThreadRefusal refusal;
        document = std::make_unique<Document>(photo);
        const ResultLayer *layers[]
            = { document->background, document->shadow, document->foreground };
        std::vector<std::unique_ptr<QSignalSpy>> started;
        std::vector<std::unique_ptr<QSignalSpy>> finished;
        for (const ResultLayer *layer : layers) {
            started.push_back(std::make_unique<QSignalSpy>(layer, SIGNAL(drawStarted())));
            finished.push_back(std::make_unique<QSignalSpy>(layer, SIGNAL(drawFinished())));
        }
        const QImage result = document->resultImage();
        out << "result " << result.width() << "x" << result.height();
        QCoreApplication::processEvents();
        out << "; reports: " << messages.summary() << "; busy:";
        for (size_t i = 0; i < started.size(); ++i)
            out << " " << started[i]->count() << "/" << finished[i]->count();
        // A document whose threads never started closes too.
        std::make_unique<Document>(photo).reset();
        QCoreApplication::processEvents();
        out << "; closed";
    }
    // Once threads can be had again, the next request draws.
    messages.clear();
    QSignalSpy finished(document->foreground, SIGNAL(drawFinished()));
    document->foreground->update();
    const bool drawn = waitForSignals(finished, 1, "render");
    out << "; later: " << (drawn ? "drawn" : "not drawn") << ", reports: " << messages.summary();
    endChild(out.str());
}

// A small photo and no strokes, for a mask layer to segment.
struct MaskInputs
{
    static QImage photo()
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }
    MaskInputs()
        : source(photo())
    {
        strokes.create(source.image.size(), QImage::Format_ARGB32);
    }
    ImageLayer source;
    LayerImageImpl strokes;
};

void segmentWithoutItsThread()
{
    alarm(childAlarmSeconds);
    Messages messages;
    MaskInputs inputs;
    std::ostringstream out;
    std::unique_ptr<MaskLayer> mask;
    {
        ThreadRefusal refusal;
        mask = std::make_unique<MaskLayer>(&inputs.source.image, &inputs.strokes);
        QSignalSpy started(mask.get(), &MaskLayer::processingStarted);
        QSignalSpy finished(mask.get(), &MaskLayer::processingFinished);
        mask->process();
        mask->process();
        const bool ended
            = waitUntil([&] { return finished.count() > 0; }, "end of the segmentation");
        QCoreApplication::processEvents();
        out << (ended ? "ended" : "still busy") << " " << started.count() << "/" << finished.count()
            << "; reports: " << messages.summary();
    }
    messages.clear();
    QSignalSpy finished(mask.get(), &MaskLayer::processingFinished);
    QSignalSpy segmented(mask->segmentationWorker(), &GrabCutWorker::finished);
    mask->process();
    const bool ended = waitForSignals(finished, 1, "end of the segmentation");
    out << "; later: " << (ended && segmented.count() == 1 ? "segmented" : "not segmented")
        << ", reports: " << messages.summary();
    endChild(out.str());
}

// A request refused for want of a thread, then one whose thread starts before the refusal has
// been reported: the busy state ends once, when that segmentation's outline arrives.
void segmentAfterARefusedRequest()
{
    alarm(childAlarmSeconds);
    Messages messages;
    MaskInputs inputs;
    std::unique_ptr<MaskLayer> mask;
    {
        ThreadRefusal refusal;
        mask = std::make_unique<MaskLayer>(&inputs.source.image, &inputs.strokes);
        mask->process();
    }
    // The segmentation waits at its start until the refusal has been reported, so that the
    // order of the two is always the same.
    GrabCutWorker *worker = mask->segmentationWorker();
    QSemaphore gate;
    std::atomic<int> segmentations(0);
    QObject::connect(
        worker, &GrabCutWorker::started, worker, [&gate] { gate.tryAcquire(1, hangMs); },
        Qt::DirectConnection);
    QObject::connect(
        worker, &GrabCutWorker::finished, worker, [&segmentations] { ++segmentations; },
        Qt::DirectConnection);
    QStringList finishes;
    QObject::connect(mask.get(), &MaskLayer::processingFinished,
        [&] { finishes << QString::number(segmentations.load()); });
    QSignalSpy outlined(mask.get(), &MaskLayer::imageChanged);

    mask->process();
    QCoreApplication::processEvents();
    gate.release();
    const bool ended = waitUntil([&] { return outlined.count() > 0; }, "outline");
    std::ostringstream out;
    out << (ended ? "outlined" : "not outlined")
        << "; finished after segmentations: " << finishes.join(", ").toStdString()
        << "; reports: " << messages.summary();
    endChild(out.str());
}

class ThreadRefusalDeathTest : public ::testing::Test
{
protected:
    // The child runs the test program afresh, with no thread of the other tests around.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ThreadRefusalDeathTest, SaveReturnsAndReportsDrawingThreadsThatCannotStart)
{
    EXPECT_EXIT(saveWithoutDrawingThreads(), ::testing::ExitedWithCode(0),
        "result 40x30; reports: 3 of lacking memory, 0 other; busy: 1/1 1/1 1/1; closed; "
        "later: drawn, reports: 0 of lacking memory, 0 other");
}

TEST_F(ThreadRefusalDeathTest, RequestAfterARefusedOneFinishesOnceAfterItsSegmentation)
{
    EXPECT_EXIT(segmentAfterARefusedRequest(), ::testing::ExitedWithCode(0),
        "outlined; finished after segmentations: 1; reports: 1 of lacking memory, 0 other");
}

TEST_F(ThreadRefusalDeathTest, SegmentationWithoutItsThreadFailsAndEndsTheBusyState)
{
    EXPECT_EXIT(segmentWithoutItsThread(), ::testing::ExitedWithCode(0),
        "ended 1/1; reports: 1 of lacking memory, 0 other; "
        "later: segmented, reports: 0 of lacking memory, 0 other");
}

} // namespace
