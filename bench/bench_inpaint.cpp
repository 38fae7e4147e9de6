// Fills object-shaped holes in real photos with our inpainter and, in the same run, with
// OpenCV's Telea inpainting and the fast frequency-selective reconstruction of xphoto; prints
// the median time and the PSNR of the filled region for each, and saves the filled images.
//
// Usage: bench_inpaint [--repeats N] [--out FOLDER] [--photo NAME]...
#include "algorithms/inpaint.h"
#include "blob.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/xphoto.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The silhouette of blob.h as a hole mask.
cv::Mat blobHole(cv::Size size, double fraction)
{
    const std::vector<cv::Point> polygon = blobOutline(size, fraction);
    cv::Mat hole(size, CV_8UC1, cv::Scalar(0));
    // The polygon's interior becomes 255 on a zero mask, so the same mask serves as the
    // cv::inpaint hole and, inverted, as the keep mask for xphoto.
    cv::fillPoly(hole, std::vector<std::vector<cv::Point>> { polygon }, cv::Scalar(255));
    return hole;
}

// The mask the background layer hands to the inpainter: the hole, and sources in a margin of a
// third of the hole's larger side around it.
cv::Mat ourMask(const cv::Mat &hole)
{
    const cv::Rect box = cv::boundingRect(hole);
    // The margin is a third of the box's larger side, at least 2 pixels: a 90x30 box gives 30, a
    // 4x3 box gives 2.
    const int m = std::max(2, std::max(box.width / 3, box.height / 3));
    // Intersecting with the image rectangle clips the margin at the photo's edges, so mask(roi)
    // never reaches outside the image.
    const cv::Rect roi = cv::Rect(box.x - m, box.y - m, box.width + 2 * m, box.height + 2 * m)
        & cv::Rect(0, 0, hole.cols, hole.rows);
    // The order matters: sources are painted over known pixels and the hole last, so hole pixels
    // inside the margin stay holes.
    cv::Mat mask(hole.size(), CV_8UC1, cv::Scalar(INPAINT_KNOWN));
    mask(roi).setTo(INPAINT_SOURCE);
    mask.setTo(INPAINT_HOLE, hole);
    return mask;
}

double psnr(const cv::Mat &a, const cv::Mat &b, const cv::Mat &region)
{
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    // Converting to doubles before squaring keeps squared differences up to 65025 from saturating
    // at 255 in 8-bit pixels.
    diff.convertTo(diff, CV_64FC3);
    diff = diff.mul(diff);
    // setTo zeroes the squared differences outside the region in place, so the per-channel sums
    // cover only hole pixels.
    const cv::Scalar sum = cv::sum(diff.setTo(0, ~region));
    // The mean is taken over all three channels of every hole pixel.
    const double mse = (sum[0] + sum[1] + sum[2]) / (3.0 * cv::countNonZero(region));
    // An exact match would give an infinite value, so it is reported as 99 dB; an MSE of 65.025
    // gives 10 * log10(1000) = 30 dB.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // An even count averages the two middle values: {1, 2, 3, 4} gives 2.5.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Result
{
    double ms;
    double psnr;
};

// Runs `fill` `repeats` times on fresh copies and keeps the last output.
Result measure(int repeats, const cv::Mat &original, const cv::Mat &hole, cv::Mat &output,
    const std::function<void(cv::Mat &)> &fill)
{
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        // Each repeat starts from an empty image that `fill` must produce; any copying it does is
        // part of the timed work.
        cv::Mat image;
        const auto start = std::chrono::steady_clock::now();
        fill(image);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        // Only the last run's output is kept, and it is scored against the unpainted original
        // inside the hole.
        output = image;
    }
    return { median(times), psnr(original, output, hole) };
}

} // namespace

int main(int argc, char **argv)
{
    int repeats = 3;
    fs::path outDir = "bench-out";
    std::vector<std::string> only;
    // An option without a following value, or an unknown argument, is skipped.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--repeats") && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            outDir = argv[++i];
        else if (!std::strcmp(argv[i], "--photo") && i + 1 < argc)
            only.push_back(argv[++i]);
    }
    fs::create_directories(outDir);

    std::vector<fs::path> photos;
    // --photo matches a file's stem, and sorting gives a fixed print order.
    for (const auto &entry : fs::directory_iterator(fs::path(TARVELO_SHARED_DATA_DIR) / "photos"))
        if (only.empty() || std::count(only.begin(), only.end(), entry.path().stem().string()))
            photos.push_back(entry.path());
    std::sort(photos.begin(), photos.end());

    std::printf("median of %d runs; PSNR of the filled region in dB; images in %s\n", repeats,
        fs::absolute(outDir).c_str());
    std::printf("%-10s %-10s %5s | %9s %6s | %9s %6s | %9s %6s | %9s %9s\n", "photo", "size",
        "hole", "ours ms", "PSNR", "Telea ms", "PSNR", "FSR ms", "PSNR", "FSR/ours", "Tel/ours");
    for (const fs::path &path : photos) {
        const cv::Mat native = cv::imread(path.string(), cv::IMREAD_COLOR);
        if (native.empty())
            continue;
        // The factor scales the area to about 4 megapixels: a 6000x4000 photo gets 0.408, about
        // 2449x1633.
        const double toFourMp = std::sqrt(4e6 / native.size().area());
        cv::Mat fourMp;
        cv::resize(native, fourMp, cv::Size(), toFourMp, toFourMp, cv::INTER_CUBIC);
        for (const cv::Mat &original : { native, fourMp }) {
            const std::string sizeText
                = std::to_string(original.cols) + "x" + std::to_string(original.rows);
            for (const double fraction : { 0.01, 0.05, 0.15 }) {
                const cv::Mat hole = blobHole(original.size(), fraction);
                // The hole's own content must not leak into any method: paint it black.
                cv::Mat input = original.clone();
                input.setTo(cv::Scalar::all(0), hole);
                const cv::Mat mask = ourMask(hole);
                // xphoto::inpaint takes the non-zero pixels of this mask as the known ones, so it
                // is the hole's inverse.
                const cv::Mat keep = ~hole;

                cv::Mat ours, telea, fsr;
                // inpaintImage writes into both the image and the mask, so each run works on fresh
                // clones.
                const Result r1 = measure(repeats, original, hole, ours, [&](cv::Mat &out) {
                    out = input.clone();
                    cv::Mat m = mask.clone();
                    InpaintProgress progress;
                    inpaintImage(out, m, progress, nullptr);
                });
                const Result r2 = measure(repeats, original, hole, telea,
                    [&](cv::Mat &out) { cv::inpaint(input, hole, out, 3, cv::INPAINT_TELEA); });
                const Result r3 = measure(repeats, original, hole, fsr, [&](cv::Mat &out) {
                    cv::xphoto::inpaint(input, keep, out, cv::xphoto::INPAINT_FSR_FAST);
                });

                // For example "flower_4000x3000_5pct_", to which each method's suffix is added.
                const std::string stem = path.stem().string() + "_" + sizeText + "_"
                    + std::to_string(cvRound(fraction * 100)) + "pct_";
                cv::imwrite((outDir / (stem + "input.png")).string(), input);
                cv::imwrite((outDir / (stem + "ours.png")).string(), ours);
                cv::imwrite((outDir / (stem + "telea.png")).string(), telea);
                cv::imwrite((outDir / (stem + "fsr.png")).string(), fsr);

                // The last two columns divide the peers' times by ours; above 1x means the peer
                // took longer.
                std::printf("%-10s %-10s %4.0f%% | %9.1f %6.2f | %9.1f %6.2f | %9.1f %6.2f | "
                            "%8.1fx %8.2fx\n",
                    path.stem().c_str(), sizeText.c_str(), fraction * 100, r1.ms, r1.psnr, r2.ms,
                    r2.psnr, r3.ms, r3.psnr, r3.ms / r1.ms, r2.ms / r1.ms);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
