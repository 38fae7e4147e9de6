// Time from the last stroke to the outline on a 12-megapixel photo, split into its steps:
// stroke marks, segmentation, contours, and their smoothing and offset into polygons; then the same
// through the mask layer (stroke pushed -> polygons back and the mask drawn), and a change of
// "smoothing" alone, which re-derives the polygons without segmenting.
//
// Usage: bench_mask [--repeat N] [--megapixels M] [--threads N]
//   --threads 0 (the default) is one per logical processor.

#include "algorithms/grabcut.h"
#include "flowerphoto.h"
#include "model/grabcutworker.h"
#include "model/imageio.h"
#include "model/imagelayer.h"
#include "model/markeraction.h"
#include "model/markercolor.h"
#include "model/masklayer.h"
#include "model/maskoutline.h"
#include "model/scribble.h"
#include "model/scribblecommands.h"
#include "peakmemory.h"

#include <QGuiApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the event loop until every job asked of the mask layer has ended; the outline is drawn
// by then.
bool waitForOutline(MaskLayer &layer)
{
    QEventLoop loop;
    QObject::connect(&layer, &MaskLayer::processingFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, [&loop] { loop.exit(1); });
    return loop.exec() == 0;
}

struct Steps
{
    std::vector<double> marks, conversion, segmentation, contours, polygons;
    double peakMiB = 0; // the largest over the repeats
};

void runSteps(const QImage &photo, const QImage &strokes, int smoothing, int offset, int threads,
    Steps &steps)
{
    // The worker keeps its marks buffer from job to job and converts the photo afresh.
    static cv::Mat mask;
    PeakMemory memory;
    memory.start();
    auto start = Clock::now();
    int b = 0, f = 0;
    scribbleToMask(
        strokes, strokes.rect(), mask, b, f, threads > 0 ? threads : QThread::idealThreadCount());
    steps.marks.push_back(millisSince(start));

    start = Clock::now();
    cv::Mat image;
    imageToBgrMat(photo, image);
    steps.conversion.push_back(millisSince(start));

    start = Clock::now();
    mygrabCut(image, mask, nullptr, threads);
    steps.segmentation.push_back(millisSince(start));

    start = Clock::now();
    MaskOutlines outlines;
    traceOutlines(mask, outlines);
    steps.contours.push_back(millisSince(start));

    start = Clock::now();
    const QVector<MaskPolygon> polygons = contoursToPolygons(outlines, photo.size(), smoothing,
        offset, threads > 0 ? threads : QThread::idealThreadCount());
    steps.polygons.push_back(millisSince(start));
    steps.peakMiB = std::max(steps.peakMiB, memory.megabytes());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    int repeat = 5;
    double megapixels = 12;
    int threads = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--repeat"))
            repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--megapixels"))
            megapixels = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--threads"))
            threads = std::max(0, std::atoi(argv[i + 1]));
    }

    const QImage photoImage = flowerPhoto(megapixels);
    if (photoImage.isNull()) {
        std::fprintf(stderr, "cannot read the flower photo\n");
        return 1;
    }
    const QSize size = photoImage.size();
    const int smoothing = 2;
    const int offset = 3;
    std::printf("flower.png scaled to %d x %d (%.1f MP), smoothing %d (radius %d), offset %d, "
                "%d repeats, medians, %d threads (0: one per logical processor)\n",
        size.width(), size.height(), size.width() * size.height() / 1e6, smoothing,
        smoothingRadius(size, smoothing), offset, repeat, threads);

    // Step by step, on this thread.
    Scribble strokeLayer(size, "scribble");
    QUndoStack stack;
    stack.push(new ScribbleLoadCommand(&strokeLayer, flowerStrokes(size)));
    Steps steps;
    for (int r = 0; r < repeat; ++r)
        runSteps(photoImage, *strokeLayer.image.image(), smoothing, offset, threads, steps);
    const double parts[] = { median(steps.marks), median(steps.conversion),
        median(steps.segmentation), median(steps.contours), median(steps.polygons) };
    const char *names[]
        = { "stroke marks", "photo to BGR", "segmentation", "contours", "smooth+offset" };
    double total = 0;
    for (double p : parts)
        total += p;
    std::printf("\n%-14s %10s %7s\n", "step", "ms", "share");
    for (int i = 0; i < int(std::size(parts)); ++i)
        std::printf("%-14s %10.1f %6.1f%%\n", names[i], parts[i], 100 * parts[i] / total);
    std::printf("%-14s %10.1f\n", "sum", total);
    std::printf("%-14s %10.1f MiB\n", "peak memory", steps.peakMiB);

    // Through the mask layer: from the pushed stroke to the polygons drawn into the mask.
    std::vector<double> strokeToOutline, smoothingOnly, render;
    double layerPeakMiB = 0;
    for (int r = 0; r < repeat; ++r) {
        QUndoStack undo;
        ImageLayer photo(photoImage);
        Scribble scribble(size, "scribble");
        MaskLayer mask(&photo.image, &scribble.image);
        mask.segmentationWorker()->setThreadCount(threads);
        mask.setProperty("offet", offset);
        QObject::connect(&scribble, &Layer::imageChanged, &mask, &MaskLayer::process);
        QVector<ScribbleAction *> strokes = flowerStrokes(size);
        ScribbleAction *last = strokes.takeLast();
        undo.push(new ScribbleLoadCommand(&scribble, strokes));
        if (!waitForOutline(mask))
            return 1;

        PeakMemory memory;
        memory.start();
        auto start = Clock::now();
        undo.push(new ScribbleChangeCommand(&scribble, last));
        if (!waitForOutline(mask))
            return 1;
        strokeToOutline.push_back(millisSince(start));
        layerPeakMiB = std::max(layerPeakMiB, memory.megabytes());

        start = Clock::now();
        mask.setProperty("smoothing", smoothing + 3);
        if (!waitForOutline(mask))
            return 1;
        smoothingOnly.push_back(millisSince(start));

        start = Clock::now();
        mask.update();
        render.push_back(millisSince(start));
        if (mask.segmentationWorker()->segmentationCount() != 2)
            std::fprintf(stderr, "unexpected segmentation count %d\n",
                mask.segmentationWorker()->segmentationCount());
    }
    std::printf(
        "\nmask layer: last stroke pushed -> outline drawn   %8.1f ms\n", median(strokeToOutline));
    std::printf(
        "mask layer: \"smoothing\" changed -> outline drawn %8.1f ms\n", median(smoothingOnly));
    std::printf("mask layer: polygons drawn into the mask          %8.1f ms\n", median(render));
    std::printf("mask layer: peak memory from the last stroke on   %8.1f MiB\n", layerPeakMiB);
    return 0;
}
