#pragma once

#include "model/resultlayer.h"

#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <functional>
#include <memory>

// Lets a test hold a render in the middle and see how it ended; outlives the layer.
struct RenderGate
{
    QSemaphore entered; // released by a gated render that has painted and starts waiting
    QSemaphore go; // a gated render waits for one of these
    std::atomic<bool> gated { false };
    std::atomic<int> completed { 0 };
    std::atomic<int> aborted { 0 };
};

// A result layer whose render paints `color` (or the first pixel of its input layer), then,
// when gated, waits for the test while polling the abort flag, then runs `afterWait`.
class TestResultLayer : public ResultLayer
{
public:
    explicit TestResultLayer(const QSize &size = QSize(10, 10), const Layer *inputLayer = nullptr)
        : ResultLayer(size, "foreground")
        , inputLayer(inputLayer)
    {
        addProperty("level", 1);
        if (inputLayer)
            addInput(inputLayer);
    }
    ~TestResultLayer() override { stopDrawing(); }

    // Requests a render and returns once it has painted and waits for the test.
    bool startHeldRender()
    {
        gate->gated = true;
        update();
        return gate->entered.tryAcquire(1, 20000);
    }

    void render(LayerImageImpl *target, const std::atomic<bool> *abort) override
    {
        target->create(size(), QImage::Format_ARGB32);
        target->image()->fill(color);
        if (pattern.size() == size())
            *target->image() = pattern.copy();
        if (gate->gated) {
            gate->entered.release();
            while (!gate->go.tryAcquire(1, 1)) {
                if (*abort) {
                    ++gate->aborted;
                    return;
                }
            }
        }
        if (inputLayer)
            target->image()->fill(input(inputLayer).image()->pixel(0, 0));
        if (afterWait)
            afterWait();
        target->setRect(target->fullRect());
        ++gate->completed;
    }

    const std::shared_ptr<RenderGate> gate = std::make_shared<RenderGate>();
    const Layer *const inputLayer;
    QRgb color = 0xFF336699;
    QImage pattern; // painted instead of `color` when it has the layer's size
    std::function<void()> afterWait;
};

// Waits on the event loop until spy has seen count signals.
inline bool waitForCount(QSignalSpy &spy, int count)
{
    while (spy.count() < count) {
        if (!spy.wait(20000))
            return false;
    }
    return spy.count() == count;
}

// Requests a render of an idle layer and waits for it.
inline bool renderAndWait(ResultLayer &layer)
{
    QSignalSpy finished(&layer, SIGNAL(drawFinished()));
    layer.update();
    return waitForCount(finished, 1);
}

// Sets a property that renders and waits for that one render; requests it when the property
// already holds the value.
inline bool renderWith(ResultLayer &layer, const QString &key, const QVariant &value)
{
    QSignalSpy finished(&layer, SIGNAL(drawFinished()));
    if (layer.property(key) == value)
        layer.update();
    else
        layer.setProperty(key, value);
    return waitForCount(finished, 1);
}
