// Renders of the foreground, background and shadow layers at 12 megapixels: the whole render
// through the layer's own drawing thread, and beside it each of its steps called directly on the
// same data. Every figure is a median; memory is the render's peak above the resident size
// before it, and the process's peak.
//
// Usage: bench_layers [--repeats N] [--huge]
//   --huge also renders once with feathering and blur radius far beyond what the editors offer,
//   as a project file could hold them.
#include "algorithms/globalmatting.h"
#include "algorithms/guidedfilter.h"
#include "algorithms/inpaint.h"
#include "blob.h"
#include "model/background.h"
#include "model/foreground.h"
#include "model/imageio.h"
#include "model/markercolor.h"
#include "model/shadow.h"
#include "peakmemory.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

const QSize photoSize(4000, 3000);

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Median time of `repeats` calls of run; prepare (not timed) runs before each.
double medianMs(
    int repeats, const std::function<void()> &run, const std::function<void()> &prepare = nullptr)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        if (prepare)
            prepare();
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(msSince(start));
    }
    return median(times);
}

struct RenderFigures
{
    double ms;
    double peakMiB;
};

// Waits for the next render of the layer to be published.
void waitForRender(ResultLayer &layer)
{
    QEventLoop loop;
    QObject::connect(&layer, SIGNAL(drawFinished()), &loop, SLOT(quit()));
    loop.exec();
}

// Sets a property that renders and waits for that render.
void renderWith(ResultLayer &layer, const char *key, const QVariant &value)
{
    layer.setProperty(key, value);
    waitForRender(layer);
}

// Renders the layer through its drawing thread `repeats` times, as the document requests it.
RenderFigures renderLayer(ResultLayer &layer, int repeats)
{
    std::vector<double> times;
    double peak = 0;
    for (int i = 0; i < repeats; ++i) {
        PeakMemory memory;
        memory.start();
        const auto start = std::chrono::steady_clock::now();
        layer.update();
        waitForRender(layer);
        times.push_back(msSince(start));
        peak = std::max(peak, memory.megabytes());
    }
    return { median(times), peak };
}

// Draws the filled polygon (or, with a thickness, its right half as a band) into a layer image
// in one marker colour, the way the mask and matting layers draw.
void drawShape(
    LayerImageImpl &layer, const std::vector<cv::Point> &polygon, QRgb color, int thickness = 0)
{
    cv::Mat shape(layer.size().height(), layer.size().width(), CV_8UC1, cv::Scalar(0));
    if (thickness == 0) {
        cv::fillPoly(shape, std::vector<std::vector<cv::Point>> { polygon }, cv::Scalar(255));
    } else {
        const std::vector<cv::Point> half(polygon.begin(), polygon.begin() + polygon.size() / 4);
        cv::polylines(
            shape, std::vector<std::vector<cv::Point>> { half }, false, cv::Scalar(255), thickness);
    }
    QImage &pixels = *layer.image();
    for (int y = 0; y < shape.rows; ++y) {
        auto *line = reinterpret_cast<QRgb *>(pixels.scanLine(y));
        for (int x = 0; x < shape.cols; ++x)
            if (shape.at<uchar>(y, x))
                line[x] = color;
    }
    const cv::Rect box = cv::boundingRect(shape);
    layer.setRect(QRect(box.x, box.y, box.width, box.height));
}

void printStep(const char *name, double ms)
{
    std::printf("  %-28s %9.1f ms\n", name, ms);
}

// A target of 0 is none.
void printRender(const char *name, const RenderFigures &f, double target = 0)
{
    std::printf("  %-28s %9.1f ms   peak +%.0f MiB", name, f.ms, f.peakMiB);
    if (target > 0)
        std::printf("   (target %.0f ms: %s)", target, f.ms < target ? "met" : "missed");
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int repeats = 5;
    bool huge = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--repeats") && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--huge"))
            huge = true;
    }
    QApplication app(argc, argv);
    Layer::setMessageHandler(
        [](const QString &message) { std::printf("message: %s\n", qPrintable(message)); });

    const QImage flower
        = loadImageWithOrientation(QStringLiteral(TARVELO_SHARED_DATA_DIR "/photos/flower.png"));
    if (flower.isNull()) {
        std::printf("cannot read photos/flower.png under %s\n", TARVELO_SHARED_DATA_DIR);
        return 1;
    }
    LayerImageImpl photo, mask, matting;
    photo.setImage(flower.scaled(photoSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGB32));
    mask.create(photoSize, QImage::Format_ARGB32);
    matting.create(photoSize, QImage::Format_ARGB32);
    const std::vector<cv::Point> object
        = blobOutline(cv::Size(photoSize.width(), photoSize.height()), 0.05);
    drawShape(mask, object, MarkerColor::Foreground);
    const QRect maskRect = mask.rect();

    std::printf("bench_layers: %dx%d photo, object of 5%% (%d x %d box), median of %d\n",
        photoSize.width(), photoSize.height(), maskRect.width(), maskRect.height(), repeats);

    // Foreground without matting strokes.
    Foreground foreground(&photo, &mask, &matting);
    const QImage &photoPixels = *photo.image();
    cv::Mat alpha;
    std::printf("\nforeground, feathering 2, no matting strokes\n");
    printStep("mask to matrix", medianMs(repeats, [&] { maskToMat(*mask.image(), alpha); }));
    printStep("Gaussian blur 5 x 5",
        medianMs(
            repeats, [&] { cv::GaussianBlur(alpha, alpha, cv::Size(5, 5), 0, 0); },
            [&] { maskToMat(*mask.image(), alpha); }));
    QImage composed(photoSize, QImage::Format_ARGB32);
    printStep("compose", medianMs(repeats, [&] {
        Foreground::composeAlpha(composed, photoPixels, alpha, photoPixels.rect());
    }));
    printRender("whole render", renderLayer(foreground, repeats), 200);

    // Foreground with a 40-pixel matting band along a quarter of the outline.
    drawShape(matting, object, MarkerColor::Matting, 40);
    const QRect strokeRect = matting.rect();
    cv::Mat colors, trimap, matte;
    std::printf("\nforeground, matting band of 40 pixels (%d x %d box)\n", strokeRect.width(),
        strokeRect.height());
    printStep("photo to BGR", medianMs(repeats, [&] { imageToBgrMat(photoPixels, colors); }));
    printStep("trimap", medianMs(repeats, [&] {
        Foreground::buildTrimap(*mask.image(), *matting.image(), trimap);
    }));
    std::printf("  (%d unknown pixels)\n", cv::countNonZero(trimap == 128));
    printStep("global matting",
        medianMs(
            repeats, [&] { globalMatting(colors, trimap, matte, nullptr); },
            [&] { matte.release(); }));
    const cv::Rect inner(strokeRect.x(), strokeRect.y(), strokeRect.width(), strokeRect.height());
    const cv::Rect outer = cv::Rect(inner.x - 40, inner.y - 40, inner.width + 80, inner.height + 80)
        & cv::Rect(0, 0, colors.cols, colors.rows);
    printStep("guided filter (band box)", medianMs(repeats, [&] {
        cv::Mat refined = applyGuidedFilter(colors(outer), matte(outer), 20, 0.065025);
    }));
    printStep("guided filter (whole photo)", medianMs(repeats, [&] {
        cv::Mat refined = applyGuidedFilter(colors, matte, 20, 0.065025);
    }));
    printStep("recompose band box", medianMs(repeats, [&] {
        Foreground::composeAlpha(composed, photoPixels, alpha, strokeRect);
    }));
    printRender("whole render", renderLayer(foreground, repeats));

    // Background: the photo with the object's hole filled.
    Background background(&photo, &mask);
    renderWith(background, "inpaint", true);
    renderWith(background, "mode", "original");
    LayerImageImpl copy;
    const QRect region = Background::inpaintRegion(maskRect, photoSize);
    cv::Mat holes = Background::buildInpaintMask(*mask.image(), region);
    std::printf("\nbackground, original with the hole filled (%d hole pixels after dilation)\n",
        cv::countNonZero(holes == INPAINT_HOLE));
    printStep("copy photo", medianMs(repeats, [&] { copy.copyFrom(photoPixels); }));
    printStep("photo to BGR", medianMs(repeats, [&] { imageToBgrMat(photoPixels, colors); }));
    printStep("inpaint mask",
        medianMs(repeats, [&] { holes = Background::buildInpaintMask(*mask.image(), region); }));
    cv::Mat filled, filledMask;
    printStep("inpaint",
        medianMs(
            repeats,
            [&] {
                InpaintProgress progress;
                inpaintImage(filled, filledMask, progress, nullptr);
            },
            [&] {
                filled = colors.clone();
                filledMask = holes.clone();
            }));
    printStep("write back", medianMs(repeats, [&] { bgrMatToImage(filled, *copy.image()); }));
    printRender("whole render", renderLayer(background, repeats), 3000);

    // Shadow, blur 10, object inside the photo.
    Shadow shadow(&mask);
    renderWith(shadow, "enabled", true);
    cv::Mat shape;
    std::printf("\nshadow, blur radius 10\n");
    printStep("mask to matrix", medianMs(repeats, [&] { maskToMat(*mask.image(), shape); }));
    printStep("box blur 10 x 10",
        medianMs(
            repeats,
            [&] {
                cv::blur(shape, shape, cv::Size(10, 10), cv::Point(-1, -1), cv::BORDER_CONSTANT);
            },
            [&] { maskToMat(*mask.image(), shape); }));
    printRender("whole render (with colouring)", renderLayer(shadow, repeats), 200);

    if (huge) {
        std::printf("\nvalues only a file can hold, bounded by the renders (one run)\n");
        renderWith(foreground, "feathering", 1000000000);
        printRender("foreground, feathering 1e9", renderLayer(foreground, 1));
        renderWith(shadow, "blurRadius", 1000000000);
        printRender("shadow, blur radius 1e9", renderLayer(shadow, 1));
    }

    std::printf("\nprocess peak resident: %.0f MiB\n", PeakMemory::residentKb("VmHWM:") / 1024.0);
    return 0;
}
