// Global matting + guided filter against OpenCV's information-flow matting on the
// alphamatting.com training images, and our guided filter against ximgproc's at 1, 4 and
// 12 megapixels. Every figure is the median of several runs made in this same process.
//
// Usage: bench_matting [repeats [filter|matting]]   (default 5 repeats and both parts; infoFlow
// runs once per image, it is slow)

#include "algorithms/globalmatting.h"
#include "algorithms/guidedfilter.h"

#include <opencv2/alphamat.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The foreground layer's settings: radius 20, eps = 255^2 * 1e-6, the photo as guide.
constexpr int guidedRadius = 20;
constexpr double guidedEps = 0.065025;

double medianMs(int repeats, const std::function<void()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Medians of two contenders run alternately, so that both see the same load of this machine.
std::pair<double, double> medianMsAlternating(
    int repeats, const std::function<void()> &first, const std::function<void()> &second)
{
    std::vector<double> a, b;
    for (int i = 0; i < repeats; ++i) {
        a.push_back(medianMs(1, first));
        b.push_back(medianMs(1, second));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return { a[a.size() / 2], b[b.size() / 2] };
}

// Touches a few gigabytes once and frees them: in a fresh virtual machine the first touch of a
// page costs far more than on a warmed-up desktop and would otherwise dominate every figure.
void warmUpMemory()
{
    std::vector<cv::Mat> blocks;
    for (int i = 0; i < 32; ++i)
        blocks.emplace_back(4096, 32768, CV_8U, cv::Scalar(i));
}

struct Errors
{
    double sad; // sum of |alpha - truth| / 255 over the unknown pixels, divided by 1000
    double mse; // mean squared error over the unknown pixels, alpha on a 0..1 scale
};

Errors errorsOverUnknown(const cv::Mat &alpha, const cv::Mat &truth, const cv::Mat &trimap)
{
    double sum = 0, squares = 0;
    long count = 0;
    for (int y = 0; y < trimap.rows; ++y) {
        for (int x = 0; x < trimap.cols; ++x) {
            if (trimap.at<uchar>(y, x) != 128)
                continue;
            const double d = (alpha.at<uchar>(y, x) - truth.at<uchar>(y, x)) / 255.0;
            sum += std::abs(d);
            squares += d * d;
            ++count;
        }
    }
    return { sum / 1000.0, count ? squares / count : 0.0 };
}

void benchMatting(int repeats)
{
    const std::string dir = std::string(TARVELO_SHARED_DATA_DIR) + "/matting/";
    std::printf("Matting over the unknown pixels (SAD / 1000, MSE on 0..1; time median ms)\n");
    std::printf("%-6s %9s | %8s %8s %8s | %8s %8s %8s | %8s %8s %9s | %7s\n", "image", "size",
        "GM SAD", "GM MSE", "GM ms", "GM+GF SAD", "MSE", "GM+GF ms", "IF SAD", "IF MSE", "IF ms",
        "IF/ours");
    for (int i = 1; i <= 5; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "GT%02d.png", i);
        const cv::Mat image = cv::imread(dir + "images/" + name, cv::IMREAD_COLOR);
        const cv::Mat trimap = cv::imread(dir + "trimaps/" + name, cv::IMREAD_GRAYSCALE);
        const cv::Mat truth = cv::imread(dir + "alpha/" + name, cv::IMREAD_GRAYSCALE);
        if (image.empty() || trimap.empty() || truth.empty()) {
            std::printf("%s: cannot read the data under %s\n", name, dir.c_str());
            continue;
        }

        cv::Mat matte, refined;
        const double mattingMs = medianMs(repeats, [&] {
            matte.release();
            globalMatting(image, trimap, matte, nullptr);
        });
        const double refineMs = medianMs(
            repeats, [&] { refined = applyGuidedFilter(image, matte, guidedRadius, guidedEps); });

        cv::Mat flow;
        const double flowMs = medianMs(1, [&] { cv::alphamat::infoFlow(image, trimap, flow); });
        if (flow.depth() != CV_8U)
            flow.convertTo(flow, CV_8U, flow.depth() == CV_32F || flow.depth() == CV_64F ? 255 : 1);

        const Errors gm = errorsOverUnknown(matte, truth, trimap);
        const Errors gf = errorsOverUnknown(refined, truth, trimap);
        const Errors in = errorsOverUnknown(flow, truth, trimap);
        const double oursMs = mattingMs + refineMs;
        std::printf("%-6.4s %4dx%-4d | %8.2f %8.4f %8.1f | %9.2f %8.4f %8.1f | %8.2f %8.4f %9.1f "
                    "| %6.0fx\n",
            name, image.cols, image.rows, gm.sad, gm.mse, mattingMs, gf.sad, gf.mse, oursMs, in.sad,
            in.mse, flowMs, flowMs / oursMs);
        std::fflush(stdout);
    }
}

// The foreground layer mats the full photo, with an unknown band the user brushed along the
// outline: one alphamatting image scaled up to 12 megapixels with a 40-pixel band around its
// true outline. Ours only: information flow would take many minutes there.
void benchLargeMatting(int repeats)
{
    const std::string dir = std::string(TARVELO_SHARED_DATA_DIR) + "/matting/";
    const cv::Mat image = cv::imread(dir + "images/GT04.png", cv::IMREAD_COLOR);
    const cv::Mat truth = cv::imread(dir + "alpha/GT04.png", cv::IMREAD_GRAYSCALE);
    if (image.empty() || truth.empty())
        return;
    const cv::Size size(4000, 3000);
    cv::Mat bigImage, bigTruth;
    cv::resize(image, bigImage, size, 0, 0, cv::INTER_CUBIC);
    cv::resize(truth, bigTruth, size, 0, 0, cv::INTER_LINEAR);
    const cv::Mat foreground = bigTruth >= 128;
    const cv::Mat brush = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(41, 41));
    cv::Mat grown, shrunk;
    cv::dilate(foreground, grown, brush);
    cv::erode(foreground, shrunk, brush);
    cv::Mat trimap(size, CV_8UC1, cv::Scalar(0));
    trimap.setTo(128, grown);
    trimap.setTo(255, shrunk);

    cv::Mat matte;
    const double mattingMs = medianMs(repeats, [&] {
        matte.release();
        globalMatting(bigImage, trimap, matte, nullptr);
    });
    const double refineMs = medianMs(repeats,
        [&] { cv::Mat refined = applyGuidedFilter(bigImage, matte, guidedRadius, guidedEps); });
    const Errors gm = errorsOverUnknown(matte, bigTruth, trimap);
    std::printf("\nGT04 scaled to %dx%d, 40-pixel band (%d unknown pixels): matting %.0f ms "
                "(SAD %.1f), guided filter %.0f ms\n",
        size.width, size.height, cv::countNonZero(trimap == 128), mattingMs, gm.sad, refineMs);
}

void benchGuidedFilter(int repeats)
{
    const cv::Mat photo
        = cv::imread(std::string(TARVELO_SHARED_DATA_DIR) + "/photos/flower.png", cv::IMREAD_COLOR);
    if (photo.empty()) {
        std::printf("cannot read photos/flower.png\n");
        return;
    }
    std::printf("\nGuided filter, colour guide, 8-bit alpha, r = %d, eps = %g (median ms)\n",
        guidedRadius, guidedEps);
    std::printf("%-6s %10s | %8s %9s | %6s | %s\n", "MP", "size", "ours", "ximgproc", "ratio",
        "max |ours - ximgproc|");
    const struct
    {
        int width, height;
    } sizes[] = { { 1224, 816 }, { 2448, 1632 }, { 4000, 3000 } };
    for (const auto &s : sizes) {
        cv::Mat guide;
        cv::resize(photo, guide, cv::Size(s.width, s.height), 0, 0, cv::INTER_CUBIC);
        // A matte-like input: a soft-edged region that follows the photo's colours.
        cv::Mat grey, alpha;
        cv::cvtColor(guide, grey, cv::COLOR_BGR2GRAY);
        cv::threshold(grey, alpha, 100, 255, cv::THRESH_BINARY);
        cv::GaussianBlur(alpha, alpha, cv::Size(9, 9), 0);

        cv::Mat ours, theirs;
        const auto [oursMs, theirsMs] = medianMsAlternating(
            repeats, [&] { ours = applyGuidedFilter(guide, alpha, guidedRadius, guidedEps); },
            [&] { cv::ximgproc::guidedFilter(guide, alpha, theirs, guidedRadius, guidedEps); });
        std::printf("%-6.1f %4dx%-5d | %8.1f %9.1f | %5.2fx | %.0f\n",
            s.width * double(s.height) / 1e6, s.width, s.height, oursMs, theirsMs,
            theirsMs / oursMs, cv::norm(ours, theirs, cv::NORM_INF));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string part = argc > 2 ? argv[2] : "";
    std::printf("OpenCV threads: %d\n", cv::getNumThreads());
    warmUpMemory();
    if (part != "matting")
        benchGuidedFilter(repeats);
    std::printf("\n");
    if (part != "filter") {
        benchMatting(repeats);
        benchLargeMatting(repeats);
    }
    return 0;
}
