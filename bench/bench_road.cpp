// The whole road of one photo through a document with no window, on a 12-megapixel photo:
// strokes drawn by code, the outline, a matting stroke, the background in original mode with
// the hole filled, the shadow, the result saved as JPEG and PNG, the project saved and loaded.
// Prints each stage's time and the process's peak memory after it.
//
// Usage: bench_road [--megapixels M] [--folder DIR]

#include "flowerphoto.h"
#include "model/background.h"
#include "model/document.h"
#include "model/foreground.h"
#include "model/imagelayer.h"
#include "model/layer.h"
#include "model/markeraction.h"
#include "model/markercolor.h"
#include "model/masklayer.h"
#include "model/matting.h"
#include "model/scribblecommands.h"
#include "model/shadow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

// Runs the event loop until the mask layer's jobs have ended and its outline is drawn.
bool waitForOutline(MaskLayer *layer)
{
    QEventLoop loop;
    QObject::connect(layer, &MaskLayer::processingFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, [&loop] { loop.exit(1); });
    return loop.exec() == 0;
}

// The result layers' renders, with the signals they sent delivered.
void waitForRenders(Document &document)
{
    for (ResultLayer *layer : { static_cast<ResultLayer *>(document.foreground),
             static_cast<ResultLayer *>(document.background),
             static_cast<ResultLayer *>(document.shadow) })
        layer->waitForRenders();
    QCoreApplication::processEvents();
}

struct Stage
{
    const char *name;
    std::function<bool()> run;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvande");
    QCoreApplication::setApplicationName("TarveloBench");

    double megapixels = 12;
    QTemporaryDir temporary;
    QString folder = temporary.path();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--megapixels"))
            megapixels = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--folder"))
            folder = QString::fromLocal8Bit(argv[i + 1]);
    }
    // Messages of the layers go to the console instead of modal boxes.
    Layer::setMessageHandler(
        [](const QString &message) { std::fprintf(stderr, "message: %s\n", qPrintable(message)); });

    const QImage photo = flowerPhoto(megapixels);
    if (photo.isNull()) {
        std::fprintf(stderr, "cannot read the flower photo\n");
        return 1;
    }
    const QSize size = photo.size();
    std::printf("flower.png scaled to %d x %d (%.1f MP); peak memory before the document %.0f MB\n",
        size.width(), size.height(), size.width() * size.height() / 1e6, peakMegabytes());

    const QDir dir(folder);
    std::unique_ptr<Document> document;
    std::unique_ptr<Document> loaded;
    const Stage stages[] = {
        { "document created",
            [&] {
                document = std::make_unique<Document>(photo);
                return true;
            } },
        { "strokes -> outline",
            [&] {
                document->undoStack.push(
                    new ScribbleLoadCommand(document->scribble, flowerStrokes(size)));
                return waitForOutline(document->maskLayer);
            } },
        { "result layers rendered",
            [&] {
                waitForRenders(*document);
                return !document->maskLayer->image.isEmpty();
            } },
        { "matting stroke",
            [&] {
                // Along the upper edge of the flower.
                auto *stroke
                    = new MarkerAction(std::max(8, size.height() / 60), MarkerColor::Matting);
                stroke->points << QPoint(int(0.45 * size.width()), int(0.30 * size.height()))
                               << QPoint(int(0.60 * size.width()), int(0.25 * size.height()))
                               << QPoint(int(0.75 * size.width()), int(0.32 * size.height()));
                document->undoStack.push(new ScribbleChangeCommand(document->matting, stroke));
                waitForRenders(*document);
                return true;
            } },
        { "background original + inpaint",
            [&] {
                document->background->setProperty("mode", "original");
                document->background->setProperty("inpaint", true);
                waitForRenders(*document);
                return true;
            } },
        { "shadow",
            [&] {
                document->shadow->setProperty("enabled", true);
                waitForRenders(*document);
                return true;
            } },
        { "saveImage JPEG", [&] { return document->saveImage(dir.filePath("road.jpg"), 85); } },
        { "saveImage PNG", [&] { return document->saveImage(dir.filePath("road.png"), -1); } },
        // The part of the first save that encodes the photo, measured on a copy of the layer
        // so that the save below still encodes it.
        { "  photo as Base64 PNG",
            [&] {
                QJsonObject json;
                ImageLayer(photo).toJson(json);
                return !json.value("image").toString().isEmpty();
            } },
        { "saveProject", [&] { return document->saveProject(dir.filePath("road.tarvelo")); } },
        { "saveProject again",
            [&] { return document->saveProject(dir.filePath("again.tarvelo")); } },
        // Opening a project replaces the open document, as the main window does.
        { "document closed",
            [&] {
                document.reset();
                return true;
            } },
        { "loadProject",
            [&] {
                loaded.reset(Document::loadProject(dir.filePath("road.tarvelo")));
                return loaded != nullptr;
            } },
        { "saveProject of the loaded",
            [&] { return loaded->saveProject(dir.filePath("loaded.tarvelo")); } },
    };

    std::printf("\n%-32s %10s %14s\n", "stage", "ms", "peak MB after");
    double total = 0;
    for (const Stage &stage : stages) {
        const auto start = Clock::now();
        const bool ok = stage.run();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        total += ms;
        std::printf(
            "%-32s %10.1f %14.0f%s\n", stage.name, ms, peakMegabytes(), ok ? "" : "  FAILED");
        std::fflush(stdout);
        if (!ok)
            return 1;
    }
    std::printf("%-32s %10.1f\n", "whole road", total);
    std::printf("\nproject file %.1f MB, JPEG %.1f MB, PNG %.1f MB\n",
        QFileInfo(dir.filePath("road.tarvelo")).size() / 1e6,
        QFileInfo(dir.filePath("road.jpg")).size() / 1e6,
        QFileInfo(dir.filePath("road.png")).size() / 1e6);
    return 0;
}
