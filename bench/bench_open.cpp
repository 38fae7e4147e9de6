// What holding a picture to the decoder's bounds costs when a photo is opened: a 12 MP photo
// written here in each checked format is opened through loadImageWithOrientation, beside the
// same open without the check (Qt's reader asked for the size, then reading, then the Exif
// orientation, as opening did before) and beside the check alone. The two opens alternate, so
// that both meet the same state of the machine.
//
// Usage: bench_open [ROUNDS]   (15 rounds by default; the median and the fastest are printed)
#include "flowerphoto.h"

#include "model/decoderwork.h"
#include "model/imageio.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsOf(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The open as it was before the check: the header's size, the pixels, the orientation.
QImage openWithoutCheck(const QString &fileName)
{
    QImageReader reader(fileName);
    reader.setAutoTransform(false);
    reader.setDecideFormatFromContent(true);
    if (!reader.size().isValid())
        return QImage();
    QImage image = reader.read();
    exifOrientation(fileName);
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    return image;
}

bool checkOnly(const QString &fileName)
{
    QFile file(fileName);
    QImageReader reader(&file);
    const QByteArray format = reader.format();
    return DecoderWork::isBounded(&file, format);
}

struct Figures
{
    double median;
    double fastest;
};

Figures figuresOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return { times[times.size() / 2], times.front() };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const QImage photo = flowerPhoto(12);
    if (photo.isNull()) {
        std::fprintf(stderr, "cannot read the flower photo from the shared data\n");
        return 1;
    }
    QTemporaryDir dir;
    struct Kind
    {
        const char *name;
        const char *format;
        bool progressive;
    };
    const Kind kinds[] = {
        { "JPEG, quality 90", "jpeg", false },
        { "JPEG, progressive", "jpeg", true },
        { "PNG", "png", false },
        { "TIFF", "tiff", false },
        { "WebP", "webp", false },
    };
    std::printf("%d x %d photo, %d rounds; milliseconds, median (fastest)\n\n", photo.width(),
        photo.height(), rounds);
    std::printf("%-20s %10s %21s %21s %21s %9s\n", "file", "size", "open without check",
        "open with check", "check alone", "cost");
    for (const Kind &kind : kinds) {
        const QString fileName = dir.filePath(QString("photo.") + kind.format);
        {
            QImageWriter writer(fileName, kind.format);
            writer.setQuality(90);
            writer.setProgressiveScanWrite(kind.progressive);
            if (!writer.write(photo)) {
                std::printf("%-20s cannot be written here\n", kind.name);
                continue;
            }
        }
        std::vector<double> without;
        std::vector<double> with;
        std::vector<double> check;
        // A first open of each warms the page cache and the plugins.
        if (openWithoutCheck(fileName).size() != photo.size()
            || loadImageWithOrientation(fileName).size() != photo.size() || !checkOnly(fileName)) {
            std::printf("%-20s does not open\n", kind.name);
            continue;
        }
        for (int round = 0; round < rounds; ++round) {
            without.push_back(millisecondsOf([&] { openWithoutCheck(fileName); }));
            with.push_back(millisecondsOf([&] { loadImageWithOrientation(fileName); }));
            check.push_back(millisecondsOf([&] { checkOnly(fileName); }));
        }
        const Figures a = figuresOf(without);
        const Figures b = figuresOf(with);
        const Figures c = figuresOf(check);
        std::printf("%-20s %7.1f MB %12.1f (%6.1f) %12.1f (%6.1f) %12.2f (%6.2f) %+8.1f%%\n",
            kind.name, QFile(fileName).size() / 1e6, a.median, a.fastest, b.median, b.fastest,
            c.median, c.fastest, 100.0 * (b.median - a.median) / a.median);
    }
    return 0;
}
