// What the strokes of a marks file cost to load on a 12 MP photo: the file is written here, then
// read through Document::loadMask, which parses it and draws the strokes. Every figure is the
// load's time and its peak resident memory above the document's.
//
// Usage: bench_strokes [PATTERN POINTS WIDTH [STEP [STROKES]]] | [--file MARKS]
//   Without arguments, a table of hand-drawn and adversarial files. With them, one file of
//   POINTS points in STROKES strokes (1 by default) of pen WIDTH along PATTERN (hand, wiggle,
//   across, comb or random), the hand's steps STEP pixels long; or the given marks file. Beside
//   the load, the strokes' parse and drawing are timed apart, with the budget's estimate.
#include "model/document.h"
#include "model/markeraction.h"
#include "model/matting.h"
#include "model/scribble.h"
#include "model/strokebudget.h"
#include "peakmemory.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ctime>
#include <random>
#include <vector>

namespace {

const QSize photoSize(4000, 3000);

enum class Pattern {
    Hand, // a hand's wandering path of even steps that turns slowly and stays on the picture
    Wiggle, // along a row, a pixel up and down at every step
    Across, // from the left edge to the right one and back, at random heights
    Comb, // from the top edge to the bottom one and back, a column further at each point
    Random, // anywhere on the picture
};

struct Case
{
    Pattern pattern;
    long points;
    int width;
    int step;
    int strokes;
};

const char *const patternNames[] = { "hand", "wiggle", "across", "comb", "random" };

void appendStroke(QByteArray &text, const Case &c, long points, std::mt19937 &random)
{
    std::uniform_real_distribution<double> unit(0, 1);
    const int w = photoSize.width();
    const int h = photoSize.height();
    double x = w * unit(random);
    double y = h * unit(random);
    double angle = 6.283 * unit(random);
    for (long i = 0; i < points; ++i) {
        switch (c.pattern) {
        case Pattern::Hand:
            angle += 0.2 * (unit(random) - 0.5);
            x += c.step * std::cos(angle);
            y += c.step * std::sin(angle);
            // Turns back at the picture's edges.
            if (x < 0 || x >= w) {
                angle = 3.1416 - angle;
                x = qBound(0.0, x, w - 1.0);
            }
            if (y < 0 || y >= h) {
                angle = -angle;
                y = qBound(0.0, y, h - 1.0);
            }
            break;
        case Pattern::Wiggle:
            x = (i * c.step) % w;
            y = h / 2 + i % 2;
            break;
        case Pattern::Across:
            x = i % 2 ? w - 1 : 0;
            y = (h - 1) * unit(random);
            break;
        case Pattern::Comb:
            x = i % w;
            y = i % 2 ? h - 1 : 0;
            break;
        case Pattern::Random:
            x = (w - 1) * unit(random);
            y = (h - 1) * unit(random);
            break;
        }
        text += i ? ",[" : "[";
        text += QByteArray::number(qRound(x)) + ',' + QByteArray::number(qRound(y)) + ']';
    }
}

QByteArray marksFile(const Case &c)
{
    std::mt19937 random(7);
    QByteArray text = "{\"version\": 2, \"width\": " + QByteArray::number(photoSize.width())
        + ", \"height\": " + QByteArray::number(photoSize.height())
        + ", \"scribble\": {\"actions\": []}, \"matting\": {\"actions\": [";
    for (int s = 0; s < c.strokes; ++s) {
        text += s ? ",{" : "{";
        text += "\"type\": \"marker\", \"color\": \"#ffff00\", \"lineWidth\": "
            + QByteArray::number(c.width) + ", \"points\": [";
        appendStroke(text, c, c.points / c.strokes, random);
        text += "]}";
    }
    text += "]}}";
    return text;
}

double threadCpuMs()
{
    timespec time {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return time.tv_sec * 1e3 + time.tv_nsec / 1e6;
}

// The budget's figures for the file's strokes, and the time their parse and their drawing take
// apart from the rest of the load.
void printParts(const QByteArray &text)
{
    const qint64 values = countJsonValues(text, StrokeBudget::maxJsonValues * 100);
    double cpu = threadCpuMs();
    QVector<ScribbleAction *> strokes;
    {
        const QJsonObject json = QJsonDocument::fromJson(text).object();
        parseActions(json.value("matting").toObject(), strokes);
    }
    const double parseMs = threadCpuMs() - cpu;
    cpu = threadCpuMs();
    qint64 cost = 0;
    for (const ScribbleAction *stroke : qAsConst(strokes))
        cost += StrokeBudget::drawingCost(*static_cast<const MarkerAction *>(stroke), photoSize,
            std::numeric_limits<qint64>::max());
    const double estimateMs = threadCpuMs() - cpu;
    Scribble layer(photoSize, "matting");
    layer.setActions(strokes);
    QImage pixels(photoSize, QImage::Format_ARGB32);
    pixels.fill(0);
    cpu = threadCpuMs();
    if (cost < 100 * StrokeBudget::maxDrawingCost)
        layer.renderActions(pixels);
    const double drawMs = threadCpuMs() - cpu;
    layer.setActions({});
    qDeleteAll(strokes);
    std::printf("%6.2fM values %9.3g ms estimated (in %4.0f ms)  parse %5.0f ms draw %6.0f ms  ",
        values / 1e6, cost / 1e6, estimateMs, parseMs, drawMs);
}

// Loads the marks file into a document of a 12 MP photo; prints the load's time and peak memory.
void load(const QString &fileName)
{
    QImage photo(photoSize, QImage::Format_RGB32);
    photo.fill(qRgb(120, 130, 140));
    Document document(photo);
    PeakMemory memory;
    memory.start();
    const double cpu = threadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = document.loadMask(fileName);
    const double ms
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    std::printf("%7.1f MB: %-7s %7.0f ms %7.0f ms CPU  peak +%5.0f MiB\n",
        QFile(fileName).size() / 1e6, loaded ? "loaded" : "refused", ms, threadCpuMs() - cpu,
        memory.megabytes());
    std::fflush(stdout);
}

void run(const Case &c, const QString &fileName)
{
    std::printf("%-6s %8ld points %5d wide %4d step %6d strokes  ", patternNames[int(c.pattern)],
        c.points, c.width, c.step, c.strokes);
    {
        const QByteArray text = marksFile(c);
        printParts(text);
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            std::printf("cannot write %s\n", qPrintable(fileName));
            return;
        }
    }
    load(fileName);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString fileName = dir.filePath("strokes.tmk");

    if (argc == 3 && !std::strcmp(argv[1], "--file")) {
        load(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    if (argc >= 4) {
        const auto name = std::find_if(std::begin(patternNames), std::end(patternNames),
            [&](const char *n) { return !std::strcmp(n, argv[1]); });
        if (name == std::end(patternNames)) {
            std::printf("unknown pattern %s\n", argv[1]);
            return 1;
        }
        run({ Pattern(name - std::begin(patternNames)), std::atol(argv[2]), std::atoi(argv[3]),
                argc >= 5 ? std::atoi(argv[4]) : 2,
                argc >= 6 ? std::max(1, std::atoi(argv[5])) : 1 },
            fileName);
        return 0;
    }
    const std::vector<Case> table {
        // Long sessions by hand: hundreds of strokes of thousands of points.
        { Pattern::Hand, 600000, 12, 2, 300 },
        { Pattern::Hand, 600000, 50, 2, 300 },
        // The widest marker at the smallest zoom, where a point is 16 pixels from the last.
        { Pattern::Hand, 20000, 4800, 16, 100 },
        // Strokes made to be slow: a shaky line under a wide pen, long edges across the rows,
        // edges in the order the scan converter sorts worst, points anywhere.
        { Pattern::Wiggle, 1800, 300, 2, 1 },
        { Pattern::Across, 60000, 1, 2, 1 },
        { Pattern::Across, 20000, 100, 2, 1 },
        { Pattern::Comb, 1000, 2, 2, 1 },
        { Pattern::Random, 20000, 100, 2, 100 },
        // As many points as a file may hold.
        { Pattern::Hand, 1200000, 4, 2, 400 },
        // One stroke of a million points as wide as a file may ask.
        { Pattern::Hand, 1000000, 16384, 2, 1 },
    };
    for (const Case &c : table)
        run(c, fileName);
    return 0;
}
