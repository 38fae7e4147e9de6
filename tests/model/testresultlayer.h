#pragma once

#include "model/resultlayer.h"
#include "support/waits.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Lets a test hold a render in the middle and see how it ended; outlives the layer.
struct RenderGate
{
    QSemaphore entered; // released by a gated render that has painted and starts waiting
    QSemaphore go; // a gated render waits for one of these
    std::atomic<bool> gated { false };
    // A held render then looks at the abort flag only once it is let go, so that every request
    // made while it is held comes before the next render starts.
    std::atomic<bool> holdThroughRequests { false };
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
    testing::AssertionResult startHeldRender()
    {
        gate->gated = true;
        update();
        return waitToAcquire(gate->entered, "held render");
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
                if (*abort && !gate->holdThroughRequests) {
                    ++gate->aborted;
                    return;
                }
            }
            if (*abort && gate->holdThroughRequests) {
                ++gate->aborted;
                return;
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

// Requests a render of an idle layer and waits for it.
inline testing::AssertionResult renderAndWait(ResultLayer &layer)
{
    QSignalSpy finished(&layer, SIGNAL(drawFinished()));
    layer.update();
    return waitForSignals(finished, 1, "render of the " + layer.name().toStdString());
}

// Sets a property that renders and waits for that one render; requests it when the property
// already holds the value.
inline testing::AssertionResult renderWith(
    ResultLayer &layer, const QString &key, const QVariant &value)
{
    QSignalSpy finished(&layer, SIGNAL(drawFinished()));
    if (layer.property(key) == value)
        layer.update();
    else
        layer.setProperty(key, value);
    return waitForSignals(
        finished, 1, "render of the " + layer.name().toStdString() + " for " + key.toStdString());
}

// Waits until every render the layers have been asked for has ended (for a document: its
// background, shadow and foreground).
inline testing::AssertionResult rendersEnd(const std::vector<ResultLayer *> &layers)
{
    return waitForCall(
        [layers] {
            for (ResultLayer *layer : layers)
                layer->waitForRenders();
        },
        "end of the renders");
}

// Waits until every render of the layer has ended and its signals have come. Each request aborts
// the render running, so of requests in a row only the last surely finishes.
inline testing::AssertionResult rendersSettle(ResultLayer &layer)
{
    const testing::AssertionResult ended = rendersEnd({ &layer });
    QCoreApplication::processEvents();
    return ended;
}
