// Segmentation quality and speed on the GrabCut photos with user scribbles: our coarse-to-fine
// mygrabCut beside OpenCV's cv::grabCut (1 and 5 iterations) in the same run, at the photos'
// own size and scaled to 4 and 12 megapixels.
//
// Usage: bench_grabcut [--repeat N] [--threads N] [--save DIR] [--sizes 0,4,12] [--peer-iterations
// 1,5]
// [--photos a,b]
//   size 0 is the photo's own size; --peer-iterations empty ("") skips cv::grabCut.

#include "algorithms/grabcut.h"
#include "peakmemory.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string dataDir = std::string(TARVELO_SHARED_DATA_DIR) + "/segmentation/";
// Where to write each result mask (for looking at them); empty writes none.
std::string saveDir;

struct Photo
{
    std::string name;
    cv::Mat image;
    cv::Mat scribbles; // 0 background, 255 foreground, 125 unmarked
    cv::Mat truth; // 0, 255, and 128 on the uncertain outline band
};

struct Result
{
    double error = 0; // fraction of wrong pixels outside the truth's 128 band, mean over repeats
    double iou = 0; // mean over repeats
    double millis = 0; // median over the repeats
    double peakMiB = 0; // peak resident memory above the state before the run
};

std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

Photo loadPhoto(const std::string &name)
{
    Photo photo;
    photo.name = name;
    photo.image = cv::imread(dataDir + "images/" + name + ".jpg", cv::IMREAD_COLOR);
    photo.truth = cv::imread(dataDir + "gt/" + name + ".png", cv::IMREAD_GRAYSCALE);
    const cv::Mat strokes = cv::imread(dataDir + "scribbles/" + name + ".png", cv::IMREAD_COLOR);
    if (photo.image.empty() || photo.truth.empty() || strokes.empty()) {
        std::fprintf(stderr, "cannot read the photo %s under %s\n", name.c_str(), dataDir.c_str());
        std::exit(1);
    }
    cv::Mat fgd, bgd;
    cv::inRange(strokes, cv::Scalar(207, 255, 255), cv::Scalar(207, 255, 255), fgd);
    cv::inRange(strokes, cv::Scalar(0, 0, 219), cv::Scalar(0, 0, 219), bgd);
    photo.scribbles = cv::Mat(strokes.size(), CV_8UC1, cv::Scalar(PR_BGD_VAL));
    photo.scribbles.setTo(FGD_VAL, fgd);
    photo.scribbles.setTo(BGD_VAL, bgd);
    return photo;
}

Photo scaled(const Photo &photo, double megapixels)
{
    if (megapixels <= 0)
        return photo;
    const double s = std::sqrt(megapixels * 1e6 / photo.image.total());
    const cv::Size size(cvRound(photo.image.cols * s), cvRound(photo.image.rows * s));
    Photo out;
    out.name = photo.name;
    cv::resize(photo.image, out.image, size, 0, 0, cv::INTER_CUBIC);
    cv::resize(photo.scribbles, out.scribbles, size, 0, 0, cv::INTER_NEAREST);
    cv::resize(photo.truth, out.truth, size, 0, 0, cv::INTER_NEAREST);
    return out;
}

void score(const cv::Mat &foreground, const cv::Mat &truth, Result &r)
{
    long wrong = 0, counted = 0, both = 0, either = 0;
    for (int y = 0; y < truth.rows; y++) {
        const uchar *t = truth.ptr<uchar>(y);
        const uchar *f = foreground.ptr<uchar>(y);
        for (int x = 0; x < truth.cols; x++) {
            if (t[x] == 128)
                continue;
            const bool isFg = t[x] > 128, saysFg = f[x] != 0;
            counted++;
            wrong += isFg != saysFg;
            both += isFg && saysFg;
            either += isFg || saysFg;
        }
    }
    r.error = counted ? double(wrong) / counted : 0;
    r.iou = either ? double(both) / either : 1;
}

// Runs one segmentation `repeat` times; `run` gets a fresh copy of the input and returns the
// foreground as a 0/non-0 mask. The time is the median, error and IoU the means.
Result measure(const Photo &photo, int repeat, const std::function<cv::Mat(cv::Mat &)> &run,
    const cv::Mat &input)
{
    Result r;
    std::vector<double> times;
    for (int i = 0; i < repeat; i++) {
        cv::Mat mask = input.clone();
        // k-means draws its initial centres from OpenCV's generator, so each repeat is a
        // different draw and the quality figures are means over the draws.
        cv::theRNG().state = 0x12345678 + i;
        PeakMemory memory;
        memory.start();
        const auto start = std::chrono::steady_clock::now();
        const cv::Mat foreground = run(mask);
        const auto stop = std::chrono::steady_clock::now();
        r.peakMiB = std::max(r.peakMiB, memory.megabytes());
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        Result quality;
        score(foreground, photo.truth, quality);
        r.error += quality.error / repeat;
        r.iou += quality.iou / repeat;
        if (!saveDir.empty()) {
            static int counter = 0;
            cv::imwrite(saveDir + "/" + photo.name + "-" + std::to_string(photo.image.cols) + "-"
                    + std::to_string(counter++) + ".png",
                foreground != 0);
        }
    }
    std::sort(times.begin(), times.end());
    r.millis = times[times.size() / 2];
    return r;
}

Result runOurs(const Photo &photo, int repeat, int threads)
{
    return measure(
        photo, repeat,
        [&](cv::Mat &mask) {
            mygrabCut(photo.image, mask, nullptr, threads);
            return mask;
        },
        photo.scribbles);
}

Result runPeer(const Photo &photo, int repeat, int iterations)
{
    cv::Mat input(photo.scribbles.size(), CV_8UC1, cv::Scalar(cv::GC_PR_BGD));
    input.setTo(cv::GC_FGD, photo.scribbles == FGD_VAL);
    input.setTo(cv::GC_BGD, photo.scribbles == BGD_VAL);
    return measure(
        photo, repeat,
        [&](cv::Mat &mask) {
            cv::Mat bgdModel, fgdModel;
            cv::grabCut(photo.image, mask, cv::Rect(), bgdModel, fgdModel, iterations,
                cv::GC_INIT_WITH_MASK);
            return cv::Mat(mask & 1);
        },
        input);
}

} // namespace

int main(int argc, char **argv)
{
    int repeat = 3;
    int threads = 0; // one per logical processor
    std::vector<std::string> sizes = { "0", "4", "12" };
    std::vector<std::string> peerIterations = { "1", "5" };
    std::vector<std::string> names = { "banana2", "book", "llama", "teddy" };
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--repeat")
            repeat = std::max(1, std::atoi(value.c_str()));
        else if (option == "--threads")
            threads = std::atoi(value.c_str());
        else if (option == "--sizes")
            sizes = split(value);
        else if (option == "--peer-iterations")
            peerIterations = split(value);
        else if (option == "--save")
            saveDir = value;
        else if (option == "--photos")
            names = split(value);
    }

    std::vector<Photo> photos;
    for (const std::string &name : names)
        photos.push_back(loadPhoto(name));

    std::printf("%-8s %-11s %-14s %8s %8s %10s %9s\n", "photo", "size", "method", "error%", "IoU",
        "time ms", "peak MiB");
    for (const std::string &sizeText : sizes) {
        const double megapixels = std::atof(sizeText.c_str());
        // Means over the photos, per method.
        std::map<std::string, Result> sums;
        std::vector<std::string> methods;
        for (const Photo &original : photos) {
            const Photo photo = scaled(original, megapixels);
            std::vector<std::pair<std::string, Result>> rows;
            rows.emplace_back("mygrabCut", runOurs(photo, repeat, threads));
            for (const std::string &it : peerIterations)
                rows.emplace_back("cv::grabCut x" + it,
                    runPeer(photo, megapixels >= 4 ? 1 : repeat, std::atoi(it.c_str())));
            for (const auto &row : rows) {
                const Result &r = row.second;
                std::printf("%-8s %4dx%-6d %-14s %8.2f %8.4f %10.1f %9.1f\n", photo.name.c_str(),
                    photo.image.cols, photo.image.rows, row.first.c_str(), 100 * r.error, r.iou,
                    r.millis, r.peakMiB);
                if (std::find(methods.begin(), methods.end(), row.first) == methods.end())
                    methods.push_back(row.first);
                Result &sum = sums[row.first];
                sum.error += r.error / photos.size();
                sum.iou += r.iou / photos.size();
                sum.millis += r.millis / photos.size();
                sum.peakMiB = std::max(sum.peakMiB, r.peakMiB);
            }
            std::fflush(stdout);
        }
        const std::string label = megapixels > 0 ? sizeText + " MP" : "own";
        for (const std::string &method : methods) {
            const Result &r = sums[method];
            std::printf("%-8s %-11s %-14s %8.2f %8.4f %10.1f %9.1f", "MEAN", label.c_str(),
                method.c_str(), 100 * r.error, r.iou, r.millis, r.peakMiB);
            if (method != "mygrabCut")
                std::printf("   %.1fx the time of mygrabCut", r.millis / sums["mygrabCut"].millis);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
