#include "algorithms/globalmatting.h"

#include "algorithms/pyramid.h"

#if defined(_MSC_VER)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uchar backgroundValue = 0;
constexpr uchar unknownValue = 128;
constexpr uchar foregroundValue = 255;

// Levels are added while the halved size still has this many pixels.
constexpr int minLevelPixels = 10000;
constexpr int coarsestIterations = 10;
constexpr int finerIterations = 1;
constexpr int randomCandidates = 10;

// The best pair found so far for one unknown pixel of a level.
struct MattingSample
{
    cv::Point foreground;
    cv::Point background;
    float cost = 0.f;
    float alpha = 0.f;
};

// An entry of a level's unknown list: the pixel and its sample, which the list carries along
// so that its visits in shuffled order need not look the sample up.
struct UnknownPixel
{
    cv::Point position;
    int sample;
};

// What one pyramid level holds. Samples exist only for the unknown pixels: sampleIndex maps a
// pixel of the unknown pixels' bounding box to its sample (-1 where the trimap is not unknown),
// so a 12-megapixel photo with a brushed band costs memory for the band, not for the photo.
struct MattingLevel
{
    cv::Mat image;
    cv::Mat trimap;
    std::vector<cv::Point> foregroundBoundary;
    std::vector<cv::Point> backgroundBoundary;
    std::vector<UnknownPixel> unknown;
    cv::Rect unknownBounds;
    cv::Mat sampleIndex;
    std::vector<MattingSample> samples;

    // The index of (x, y)'s sample, or -1 where the trimap is not unknown.
    int sampleAt(int x, int y) const
    {
        if (!unknownBounds.contains(cv::Point(x, y)))
            return -1;
        return sampleIndex.at<int>(y - unknownBounds.y, x - unknownBounds.x);
    }

    void release() { *this = MattingLevel(); }
};

void raiseBadArg(const char *message)
{
    cv::error(cv::Error::StsBadArg, message, "globalMatting", "globalmatting", __LINE__);
}

bool isAborted(const std::atomic<bool> *abort)
{
    return abort && abort->load(std::memory_order_relaxed);
}

// Collects the unknown pixels row by row, numbers them in sampleIndex, and finds the boundary
// pixels. The boundary lists come out in column order (x outer, y inner), never holding a pixel
// of the outermost rows or columns; they are gathered from the unknown pixels' neighbours
// rather than by a column-wise scan of the whole trimap, which would miss the cache per pixel.
void buildLists(MattingLevel &level)
{
    const cv::Mat &trimap = level.trimap;
    const int rows = trimap.rows;
    const int cols = trimap.cols;
    level.unknown.clear();
    for (int y = 0; y < rows; ++y) {
        const uchar *t = trimap.ptr<uchar>(y);
        // memchr skips the known stretches, most of a photo, at memory speed.
        for (const void *hit = std::memchr(t, unknownValue, cols); hit;) {
            const int x = int(static_cast<const uchar *>(hit) - t);
            level.unknown.push_back({ cv::Point(x, y), int(level.unknown.size()) });
            hit = x + 1 < cols ? std::memchr(t + x + 1, unknownValue, cols - x - 1) : nullptr;
        }
    }

    cv::Rect &bounds = level.unknownBounds;
    bounds = cv::Rect();
    if (!level.unknown.empty()) {
        int left = cols, right = -1;
        for (const UnknownPixel &u : level.unknown) {
            left = std::min(left, u.position.x);
            right = std::max(right, u.position.x);
        }
        const int top = level.unknown.front().position.y;
        const int bottom = level.unknown.back().position.y;
        bounds = cv::Rect(left, top, right - left + 1, bottom - top + 1);
    }
    level.sampleIndex.create(bounds.size(), CV_32S);
    level.sampleIndex.setTo(-1);
    for (const UnknownPixel &u : level.unknown)
        level.sampleIndex.at<int>(u.position.y - bounds.y, u.position.x - bounds.x) = u.sample;

    level.foregroundBoundary.clear();
    level.backgroundBoundary.clear();
    const cv::Point neighbours[] = { { 0, -1 }, { -1, 0 }, { 1, 0 }, { 0, 1 } };
    for (const UnknownPixel &u : level.unknown) {
        for (const cv::Point &d : neighbours) {
            const cv::Point q = u.position + d;
            if (q.x < 1 || q.x > cols - 2 || q.y < 1 || q.y > rows - 2)
                continue;
            const uchar value = trimap.at<uchar>(q.y, q.x);
            if (value == foregroundValue)
                level.foregroundBoundary.push_back(q);
            else if (value == backgroundValue)
                level.backgroundBoundary.push_back(q);
        }
    }
    const auto columnOrder
        = [](const cv::Point &a, const cv::Point &b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
    for (std::vector<cv::Point> *list : { &level.foregroundBoundary, &level.backgroundBoundary }) {
        std::sort(list->begin(), list->end(), columnOrder);
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
}

bool hasBoundaries(const MattingLevel &level)
{
    return !level.foregroundBoundary.empty() && !level.backgroundBoundary.empty();
}

float estimateAlpha(const cv::Vec3b &F, const cv::Vec3b &B, const cv::Vec3b &I)
{
    const float fb0 = float(F[0]) - float(B[0]);
    const float fb1 = float(F[1]) - float(B[1]);
    const float fb2 = float(F[2]) - float(B[2]);
    const float dot = (float(I[0]) - float(B[0])) * fb0 + (float(I[1]) - float(B[1])) * fb1
        + (float(I[2]) - float(B[2])) * fb2;
    const float norm = fb0 * fb0 + 1e-6f + fb1 * fb1 + fb2 * fb2;
    return std::min(std::max(dot / norm, 0.f), 1.f);
}

float colorError(const cv::Vec3b &F, const cv::Vec3b &B, const cv::Vec3b &I, float alpha)
{
    float error = 0.f;
    for (int c = 0; c < 3; ++c)
        error += std::abs(double(I[c]) - (double(alpha) * F[c] + (1.0 - double(alpha)) * B[c]));
    return error;
}

// The cost and alpha of explaining pixel p by the pair (f, b) of its level.
struct PairEvaluation
{
    float cost;
    float alpha;
};

// Evaluates candidate pairs for one unknown pixel p of a level image.
class PairEvaluator
{
public:
    PairEvaluator(const cv::Mat &image, cv::Point p)
        : data(image.data)
        , step(image.step[0])
        , p(p)
        , I(colorAt(p))
    {
    }

    PairEvaluation operator()(cv::Point f, cv::Point b) const
    {
        return (*this)(f, colorAt(f), b, colorAt(b));
    }

    // For a pair whose colours F and B are at hand.
    PairEvaluation operator()(
        cv::Point f, const cv::Vec3b &F, cv::Point b, const cv::Vec3b &B) const
    {
        const float alpha = estimateAlpha(F, B, I);
        float cost = colorError(F, B, I, alpha);
        cost += float(std::abs(p.x - f.x) + std::abs(p.y - f.y));
        cost += float(std::abs(p.x - b.x) + std::abs(p.y - b.y));
        return { cost, alpha };
    }

private:
    const cv::Vec3b &colorAt(cv::Point q) const
    {
        return *reinterpret_cast<const cv::Vec3b *>(data + q.y * step + q.x * sizeof(cv::Vec3b));
    }

    const uchar *data;
    size_t step;
    cv::Point p;
    cv::Vec3b I;
};

cv::RNG shuffleGenerator(const std::optional<std::uint64_t> &seed)
{
    return cv::RNG(seed ? *seed : static_cast<std::uint64_t>(cv::getTickCount()));
}

// Every position may swap with any position: not a uniform shuffle, but all the search needs
// is a different visiting order per iteration.
void shuffleUnknownPixels(
    std::vector<UnknownPixel> &unknown, const std::optional<std::uint64_t> &seed)
{
    cv::RNG rng = shuffleGenerator(seed);
    const int n = static_cast<int>(unknown.size());
    for (int i = 0; i < n; ++i)
        std::swap(unknown[i], unknown[rng.uniform(0, n)]);
}

void initializeSamples(MattingLevel &level)
{
    cv::RNG rng;
    const int foregrounds = static_cast<int>(level.foregroundBoundary.size());
    const int backgrounds = static_cast<int>(level.backgroundBoundary.size());
    level.samples.clear();
    level.samples.reserve(level.unknown.size());
    for (size_t i = 0; i < level.unknown.size(); ++i) {
        MattingSample sample;
        sample.foreground = level.foregroundBoundary[rng.uniform(0, foregrounds)];
        sample.background = level.backgroundBoundary[rng.uniform(0, backgrounds)];
        sample.cost = FLT_MAX;
        sample.alpha = 0.f;
        level.samples.push_back(sample);
    }
}

// Hints the processor to fetch what a later visit will read. The shuffled order jumps
// across the level's samples and index, so without it every visit waits on memory.
void prefetch(const void *address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#elif defined(_MSC_VER)
    _mm_prefetch(static_cast<const char *>(address), _MM_HINT_T0);
#endif
}

// How many visits ahead the index rows around a pixel (far) and then its neighbours' samples
// (near, read from the by then cached index) are fetched.
constexpr size_t prefetchFar = 16;
constexpr size_t prefetchNear = 8;

// Returns false when stopped by the abort flag.
bool refineSamples(MattingLevel &level, int iterations, const std::atomic<bool> *abort,
    const std::optional<std::uint64_t> &shuffleSeed)
{
    cv::RNG rng;
    const cv::Mat &image = level.image;
    // Neighbours outside the unknown pixels' bounding box are never unknown.
    const cv::Rect &bounds = level.unknownBounds;
    const int lastX = bounds.x + bounds.width - 1;
    const int lastY = bounds.y + bounds.height - 1;
    const int foregrounds = static_cast<int>(level.foregroundBoundary.size());
    const int backgrounds = static_cast<int>(level.backgroundBoundary.size());
    // The boundary colours side by side, for the random draws.
    std::vector<cv::Vec3b> foregroundColors, backgroundColors;
    for (const cv::Point &f : level.foregroundBoundary)
        foregroundColors.push_back(image.at<cv::Vec3b>(f));
    for (const cv::Point &b : level.backgroundBoundary)
        backgroundColors.push_back(image.at<cv::Vec3b>(b));

    const std::vector<UnknownPixel> &unknown = level.unknown;
    const size_t count = unknown.size();
    const auto indexRow = [&](int y) { return level.sampleIndex.ptr<int>(y - bounds.y); };

    for (int iteration = 0; iteration < iterations; ++iteration) {
        if (isAborted(abort))
            return false;
        shuffleUnknownPixels(level.unknown, shuffleSeed);

        for (size_t i = 0; i < count; ++i) {
            if (i + prefetchFar < count) {
                const cv::Point &q = unknown[i + prefetchFar].position;
                for (int y = std::max(q.y - 1, bounds.y); y <= std::min(q.y + 1, lastY); ++y)
                    prefetch(indexRow(y) + (q.x - bounds.x));
            }
            if (i + prefetchNear < count) {
                const UnknownPixel &u = unknown[i + prefetchNear];
                prefetch(&level.samples[u.sample]);
                prefetch(image.ptr<cv::Vec3b>(u.position.y) + u.position.x);
                for (const int dy : { -1, 1 }) {
                    const int y = u.position.y + dy;
                    const int q
                        = y < bounds.y || y > lastY ? -1 : indexRow(y)[u.position.x - bounds.x];
                    if (q >= 0)
                        prefetch(&level.samples[q]);
                }
            }

            if (isAborted(abort))
                return false;
            const cv::Point &p = unknown[i].position;
            MattingSample &sample = level.samples[unknown[i].sample];
            const PairEvaluator evaluate(image, p);
            for (int y = std::max(p.y - 1, bounds.y); y <= std::min(p.y + 1, lastY); ++y) {
                const int *index = indexRow(y);
                for (int x = std::max(p.x - 1, bounds.x); x <= std::min(p.x + 1, lastX); ++x) {
                    const int q = index[x - bounds.x];
                    if (q < 0)
                        continue;
                    const MattingSample &neighbour = level.samples[q];
                    const PairEvaluation e = evaluate(neighbour.foreground, neighbour.background);
                    if (sample.cost > e.cost) {
                        sample.foreground = neighbour.foreground;
                        sample.background = neighbour.background;
                        sample.cost = e.cost;
                        sample.alpha = e.alpha;
                    }
                }
            }
        }

        for (size_t i = 0; i < count; ++i) {
            if (i + prefetchNear < count) {
                const UnknownPixel &u = unknown[i + prefetchNear];
                prefetch(&level.samples[u.sample]);
                prefetch(image.ptr<cv::Vec3b>(u.position.y) + u.position.x);
            }
            if (isAborted(abort))
                return false;
            const cv::Point &p = unknown[i].position;
            MattingSample &sample = level.samples[unknown[i].sample];
            const PairEvaluator evaluate(image, p);
            for (int k = 0; k < randomCandidates; ++k) {
                const int fi = rng.uniform(0, foregrounds);
                const int bi = rng.uniform(0, backgrounds);
                const cv::Point f = level.foregroundBoundary[fi];
                const cv::Point b = level.backgroundBoundary[bi];
                const PairEvaluation e = evaluate(f, foregroundColors[fi], b, backgroundColors[bi]);
                if (e.cost < sample.cost) {
                    sample.foreground = f;
                    sample.background = b;
                    sample.cost = e.cost;
                    sample.alpha = e.alpha;
                }
            }
        }
    }
    return true;
}

// Seeds the finer level with the pairs of the coarse parents (x / 2, y / 2), scaled up. A pixel
// whose parent was not unknown gets the parent's default pair (0, 0) and (0, 0).
void carrySamplesDown(const MattingLevel &coarse, MattingLevel &fine)
{
    fine.samples.clear();
    fine.samples.reserve(fine.unknown.size());
    for (const UnknownPixel &u : fine.unknown) {
        const cv::Point &p = u.position;
        const int parent = coarse.sampleAt(p.x / 2, p.y / 2);
        MattingSample sample = parent >= 0 ? coarse.samples[parent] : MattingSample();
        sample.foreground *= 2;
        sample.background *= 2;
        sample.cost = FLT_MAX;
        fine.samples.push_back(sample);
    }
}

// Pixels that are neither unknown nor background nor foreground keep their trimap value.
void writeAlpha(MattingLevel &level, const cv::Mat &trimap, cv::Mat &alpha)
{
    alpha.create(trimap.size(), CV_8UC1);
    trimap.copyTo(alpha);
    for (const UnknownPixel &u : level.unknown) {
        const float a = level.samples[u.sample].alpha;
        alpha.at<uchar>(u.position.y, u.position.x) = static_cast<uchar>(a * 255.f);
    }
}

} // namespace

void globalMatting(const cv::Mat &image, const cv::Mat &trimap, cv::Mat &alpha,
    const std::atomic<bool> *abort, std::optional<std::uint64_t> shuffleSeed)
{
    if (!image.data || image.empty())
        raiseBadArg("image is empty");
    if (image.type() != CV_8UC3)
        raiseBadArg("image mush have CV_8UC3 type");
    if (!trimap.data || trimap.empty())
        raiseBadArg("trimap is empty");
    if (trimap.type() != CV_8UC1)
        raiseBadArg("trimap mush have CV_8UC1 type");
    if (image.size() != trimap.size())
        raiseBadArg("image and trimap mush have same size");

    std::vector<MattingLevel> levels(pyramidLevelCount(image.size(), minLevelPixels));
    levels[0].image = image;
    levels[0].trimap = trimap;
    for (size_t k = 1; k < levels.size(); ++k) {
        if (isAborted(abort))
            return;
        pyrDownWithMask(
            levels[k - 1].image, levels[k - 1].trimap, levels[k].image, levels[k].trimap);
    }

    // A brushed unknown band a few dozen pixels wide vanishes at the coarsest levels of a large
    // photo, so the search starts at the coarsest level from which every finer level still has
    // both boundaries; only a trimap without them at full size gives no matte.
    int start = -1;
    for (size_t k = 0; k < levels.size(); ++k) {
        buildLists(levels[k]);
        if (!hasBoundaries(levels[k]))
            break;
        start = static_cast<int>(k);
    }
    if (start < 0)
        return;
    levels.resize(start + 1);

    initializeSamples(levels[start]);
    for (int k = start; k >= 0; --k) {
        if (isAborted(abort))
            return;
        MattingLevel &level = levels[k];
        const int iterations = k == start ? coarsestIterations : finerIterations;
        if (!refineSamples(level, iterations, abort, shuffleSeed) || isAborted(abort))
            return;
        if (k > 0) {
            carrySamplesDown(level, levels[k - 1]);
            level.release();
        }
    }

    if (isAborted(abort))
        return;
    writeAlpha(levels[0], trimap, alpha);
}
