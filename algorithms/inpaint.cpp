#include "algorithms/inpaint.h"

#include "algorithms/pyramid.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A pyramid level of fewer pixels than this is too small to hold structure worth matching.
constexpr int64_t minLevelArea = 10000;

// What a patch pixel costs when its counterpart is outside the level or not yet filled: the
// largest colour difference in all three channels.
constexpr int missingPixelCost = 3 * 65536;

// Asks for a cache line ahead of its use. On a large level the shuffled second pass and the
// random candidates jump all over memory, and waiting for one line after another would take
// most of the run time.
inline void prefetch(const void *address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

bool inside(const cv::Mat &m, int x, int y)
{
    return x >= 0 && y >= 0 && x < m.cols && y < m.rows;
}

// Prefills the even pixels of the finer level from the matches of the coarser one. Only pixels
// that are holes at the finer level are written, and only from pixels that are sources there:
// with odd level sizes the nearest-neighbour mask reduction does not map (x, y) to (2x, 2y), so
// an unchecked copy would overwrite known pixels of the caller's photo.
cv::Mat carryDown(
    const cv::Mat &coarseMask, const cv::Mat &coarseField, cv::Mat &fineImage, cv::Mat &fineMask)
{
    const cv::Point2i none = PatchMatcher::noMatch;
    cv::Mat fineField(fineImage.size(), CV_32SC2, cv::Scalar(none.x, none.y));
    for (int y = 0; y < coarseMask.rows; ++y) {
        const uchar *m = coarseMask.ptr<uchar>(y);
        const cv::Point2i *f = coarseField.ptr<cv::Point2i>(y);
        for (int x = 0; x < coarseMask.cols; ++x) {
            if (m[x] != INPAINT_FILLED || f[x] == none)
                continue;
            const int tx = 2 * x, ty = 2 * y, sx = 2 * f[x].x, sy = 2 * f[x].y;
            if (!inside(fineMask, tx, ty) || fineMask.at<uchar>(ty, tx) != INPAINT_HOLE)
                continue;
            if (!inside(fineMask, sx, sy) || fineMask.at<uchar>(sy, sx) != INPAINT_SOURCE)
                continue;
            fineField.at<cv::Point2i>(ty, tx) = cv::Point2i(sx, sy);
            fineMask.at<uchar>(ty, tx) = INPAINT_FILLED;
            fineImage.at<cv::Vec3b>(ty, tx) = fineImage.at<cv::Vec3b>(sy, sx);
        }
    }
    return fineField;
}

} // namespace

void pyrDownKnownPixels(
    const cv::Mat &image, const cv::Mat &mask, cv::Mat &coarserImage, cv::Mat &coarserMask)
{
    pyrDownWithMask(image, mask, coarserImage, coarserMask);

    // Only the coarse pixels whose window reaches a hole pixel differ from the plain halving.
    cv::Mat touched;
    cv::pyrDown(mask == INPAINT_HOLE, touched, coarserImage.size());
    // The 5-tap binomial kernel of cv::pyrDown, centred on the fine pixel (2x, 2y).
    static const int taps[5] = { 1, 4, 6, 4, 1 };
    for (int y = 0; y < coarserImage.rows; ++y) {
        const uchar *t = touched.ptr<uchar>(y);
        cv::Vec3b *out = coarserImage.ptr<cv::Vec3b>(y);
        for (int x = 0; x < coarserImage.cols; ++x) {
            if (!t[x])
                continue;
            int sum[3] = { 0, 0, 0 };
            int weight = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                const int fy = 2 * y + dy;
                if (fy < 0 || fy >= image.rows)
                    continue;
                const uchar *m = mask.ptr<uchar>(fy);
                const cv::Vec3b *c = image.ptr<cv::Vec3b>(fy);
                for (int dx = -2; dx <= 2; ++dx) {
                    const int fx = 2 * x + dx;
                    if (fx < 0 || fx >= image.cols || m[fx] == INPAINT_HOLE)
                        continue;
                    const int w = taps[dy + 2] * taps[dx + 2];
                    weight += w;
                    for (int ch = 0; ch < 3; ++ch)
                        sum[ch] += w * c[fx][ch];
                }
            }
            // A window of hole pixels only gives a hole pixel, whose colour nothing reads.
            if (weight > 0) {
                for (int ch = 0; ch < 3; ++ch)
                    out[x][ch] = uchar((sum[ch] + weight / 2) / weight);
            }
        }
    }
}

const cv::Point2i PatchMatcher::noMatch(-1, -1);

InpaintSeeder::InpaintSeeder(uint64_t seed)
    : state(seed)
    , fixed(seed != 0)
{
}

uint64_t InpaintSeeder::next()
{
    if (!fixed)
        return static_cast<uint64_t>(cv::getTickCount());
    // SplitMix64: well-spread seeds from a counter.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

PatchMatcher::PatchMatcher(cv::Mat &image, cv::Mat &mask, cv::Mat &field, int candidateCount,
    int patchSize, const std::atomic<bool> *abort, InpaintSeeder &seeder)
    : image(image)
    , mask(mask)
    , field(field)
    , candidateCount(candidateCount)
    , patchSize(patchSize)
    , abort(abort)
    , seeder(seeder)
{
    CV_Assert(image.type() == CV_8UC3 && mask.type() == CV_8UC1 && field.type() == CV_32SC2);
    CV_Assert(mask.size() == image.size() && field.size() == image.size());
    patchPixels.reserve(std::max(patchSize, 0));
}

void PatchMatcher::buildWeightTables()
{
    // A robust difference: quadratic for small differences, logarithmic for large ones.
    const double a = 0.0625;
    const double norm = std::log(1.0 + 1.0 / (a * a));
    for (int d = -256; d < 256; ++d) {
        const double t = d / 256.0 / a;
        weights[d + 256] = static_cast<int>(65536.0 * std::log(1.0 + t * t) / norm);
    }
}

void PatchMatcher::collectSources()
{
    sources.clear();
    for (int y = 0; y < mask.rows; ++y) {
        const uchar *m = mask.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x) {
            if (m[x] == INPAINT_SOURCE)
                sources.emplace_back(x, y);
        }
    }
}

// Orders the hole along anti-diagonals of its bounding box, so that the first pass grows the
// fill from the top-left corner with known pixels above and to the left.
void PatchMatcher::collectDiagonalFront()
{
    holes.clear();
    int minX = INT_MAX, minY = INT_MAX, maxX = -1, maxY = -1;
    for (int y = 0; y < mask.rows; ++y) {
        const uchar *m = mask.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x) {
            if (m[x] == INPAINT_HOLE) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0)
        return;
    const int boxWidth = maxX - minX + 1, boxHeight = maxY - minY + 1;
    for (int d = 0; d <= boxWidth + boxHeight - 2; ++d) {
        const int yFirst = minY + std::min(d, boxHeight - 1);
        const int yLast = minY + std::max(0, d - (boxWidth - 1));
        for (int y = yFirst; y >= yLast; --y) {
            const int x = minX + d - (y - minY);
            const uchar v = mask.at<uchar>(y, x);
            if (v == INPAINT_HOLE || v == INPAINT_FILLED)
                holes.emplace_back(x, y);
        }
    }
}

// Fetches the rows around p that its patch and the propagation from its neighbours will read.
void PatchMatcher::prefetchAround(cv::Point p) const
{
    const int radius = 2;
    const int x = std::max(p.x - radius, 0);
    for (int y = std::max(p.y - radius, 0); y <= std::min(p.y + radius, image.rows - 1); ++y) {
        prefetch(mask.ptr<uchar>(y) + x);
        prefetch(image.ptr<uchar>(y) + 3 * x);
        prefetch(field.ptr<cv::Point2i>(y) + x);
    }
}

void PatchMatcher::shufflePoints(int step)
{
    cv::RNG rng(seeder.next());
    const int n = static_cast<int>(holes.size());
    for (int k = 0; k < n; k += step)
        std::swap(holes[k], holes[rng.uniform(0, n)]);
}

bool PatchMatcher::inpaintLevel(InpaintProgress &progress)
{
    collectSources();
    collectDiagonalFront();
    if (holes.empty() || sources.empty())
        return false;
    buildWeightTables();

    // The first pass keeps most of the diagonal order; the second visits every pixel in random
    // order once all of them have been filled.
    shufflePoints(10);
    const int64_t n = static_cast<int64_t>(holes.size());
    for (const int offset : { 0, 50 }) {
        for (int64_t i = 0; i < n; ++i) {
            if (aborted())
                break;
            const int64_t lookAhead = 12;
            if (i + lookAhead < n)
                prefetchAround(holes[i + lookAhead]);
            progress.percent = offset + static_cast<int>(50 * i / n);
            inpaintPoint(holes[i]);
        }
        if (offset == 0)
            shufflePoints(1);
    }
    return true;
}

void PatchMatcher::inpaintPoint(cv::Point p)
{
    gatherKnownNeighbours(p);

    int best = INT_MAX;
    cv::Point bestPosition(0, 0);
    // Evaluating the best position again cannot win, so repeated proposals are skipped.
    auto tryCandidate = [&](cv::Point c) {
        if (best != INT_MAX && c == bestPosition)
            return;
        patchDistance(c, best, bestPosition);
    };

    const cv::Point2i current = field.at<cv::Point2i>(p);
    if (current != noMatch && inside(image, current.x, current.y))
        tryCandidate(current);

    // Neighbours matched to q suggest that p matches q shifted back by their offset.
    for (const PatchPixel &pp : patchPixels) {
        if (best == 0)
            break;
        const cv::Point2i f = field.at<cv::Point2i>(p.y + pp.dy, p.x + pp.dx);
        if (f == noMatch)
            continue;
        const cv::Point c(f.x - pp.dx, f.y - pp.dy);
        if (inside(mask, c.x, c.y) && mask.at<uchar>(c) == INPAINT_SOURCE)
            tryCandidate(c);
    }

    // All random candidates are drawn before the first is tried: the same candidates in the
    // same order, but their memory is fetched in parallel instead of one after another.
    cv::RNG rng(seeder.next());
    if (best != 0 && candidateCount > 0) {
        const int sourceCount = static_cast<int>(sources.size());
        randomDraws.resize(candidateCount);
        for (int &index : randomDraws) {
            index = rng.uniform(0, sourceCount);
            prefetch(&sources[index]);
        }
        const PatchPixel first = patchPixels.empty() ? PatchPixel {} : patchPixels.front();
        for (const int index : randomDraws) {
            const cv::Point q(sources[index].x + first.dx, sources[index].y + first.dy);
            if (inside(image, q.x, q.y)) {
                prefetch(mask.ptr<uchar>(q.y) + q.x);
                prefetch(image.ptr<uchar>(q.y) + 3 * q.x);
            }
        }
        for (size_t k = 0; k < randomDraws.size() && best != 0; ++k)
            tryCandidate(sources[randomDraws[k]]);
    }

    if (best == INT_MAX)
        return;
    image.at<cv::Vec3b>(p) = image.at<cv::Vec3b>(bestPosition);
    mask.at<uchar>(p) = INPAINT_FILLED;
    field.at<cv::Point2i>(p) = bestPosition;
}

// Walks a square spiral around p (right, down, left, up with runs 1, 1, 2, 2, 3, 3, ...),
// clipping each run to the level instead of stepping through the positions outside it.
void PatchMatcher::gatherKnownNeighbours(cv::Point p)
{
    patchPixels.clear();
    patchMinDx = patchMaxDx = patchMinDy = patchMaxDy = 0;
    const int64_t others = static_cast<int64_t>(image.rows) * image.cols - 1;
    int64_t visited = 0;
    const size_t wanted = static_cast<size_t>(std::max(patchSize, 0));

    auto visit = [&](int x, int y) {
        ++visited;
        if (mask.at<uchar>(y, x) == INPAINT_HOLE)
            return;
        const int dx = x - p.x, dy = y - p.y;
        const int imageOffset = dy * static_cast<int>(image.step) + dx * 3;
        const int maskOffset = dy * static_cast<int>(mask.step) + dx;
        patchPixels.push_back({ dx, dy, image.at<cv::Vec3b>(y, x), imageOffset, maskOffset });
        patchMinDx = std::min(patchMinDx, dx);
        patchMaxDx = std::max(patchMaxDx, dx);
        patchMinDy = std::min(patchMinDy, dy);
        patchMaxDy = std::max(patchMaxDy, dy);
    };

    int cx = p.x, cy = p.y;
    static const int dirX[4] = { 1, 0, -1, 0 }, dirY[4] = { 0, 1, 0, -1 };
    for (int run = 1, turn = 0; patchPixels.size() < wanted && visited < others; ++turn) {
        const int ddx = dirX[turn % 4], ddy = dirY[turn % 4];
        // The run visits (cx, cy) + s * (ddx, ddy) for s = 1 ... run; keep the steps inside.
        int first = 1, last = run;
        const auto clip = [&](int c, int d, int n) {
            if (d > 0) {
                first = std::max(first, -c);
                last = std::min(last, n - 1 - c);
            } else if (d < 0) {
                first = std::max(first, c - (n - 1));
                last = std::min(last, c);
            } else if (c < 0 || c >= n) {
                last = 0;
            }
        };
        clip(cx, ddx, image.cols);
        clip(cy, ddy, image.rows);
        for (int s = first; s <= last && patchPixels.size() < wanted; ++s)
            visit(cx + s * ddx, cy + s * ddy);
        cx += ddx * run;
        cy += ddy * run;
        if (turn % 2 == 1)
            ++run;
    }
}

void PatchMatcher::patchDistance(cv::Point c, int &bestDistance, cv::Point &bestPosition) const
{
    const int *w = weights.data() + 256;
    int sum = 0;
    if (c.x + patchMinDx >= 0 && c.x + patchMaxDx < image.cols && c.y + patchMinDy >= 0
        && c.y + patchMaxDy < image.rows) {
        // The whole patch lies inside the level: no bounds checks.
        const uchar *imageBase = image.ptr<uchar>(c.y) + 3 * c.x;
        const uchar *maskBase = mask.ptr<uchar>(c.y) + c.x;
        for (const PatchPixel &pp : patchPixels) {
            if (maskBase[pp.maskOffset] == INPAINT_HOLE) {
                sum += missingPixelCost;
            } else {
                const uchar *q = imageBase + pp.imageOffset;
                sum += w[pp.color[0] - q[0]] + w[pp.color[1] - q[1]] + w[pp.color[2] - q[2]];
            }
            if (sum >= bestDistance)
                return;
        }
    } else {
        for (const PatchPixel &pp : patchPixels) {
            const int x = c.x + pp.dx, y = c.y + pp.dy;
            if (!inside(image, x, y) || mask.at<uchar>(y, x) == INPAINT_HOLE) {
                sum += missingPixelCost;
            } else {
                const cv::Vec3b &q = image.at<cv::Vec3b>(y, x);
                sum += w[pp.color[0] - q[0]] + w[pp.color[1] - q[1]] + w[pp.color[2] - q[2]];
            }
            if (sum >= bestDistance)
                return;
        }
    }
    bestDistance = sum;
    bestPosition = c;
}

bool inpaintImage(cv::Mat &image, cv::Mat &mask, InpaintProgress &progress,
    const std::atomic<bool> *abort, uint64_t seed)
{
    if (image.type() != CV_8UC3)
        CV_Error(cv::Error::StsBadArg, "image must be an 8-bit 3-channel BGR matrix");
    if (mask.type() != CV_8UC1 || mask.size() != image.size())
        CV_Error(
            cv::Error::StsBadArg, "mask must be an 8-bit 1-channel matrix of the image's size");

    auto aborted = [abort] { return abort && abort->load(std::memory_order_relaxed); };

    const int levels = pyramidLevelCount(image.size(), minLevelArea);
    progress = InpaintProgress { 0, 0, levels };

    std::vector<cv::Mat> images(levels), masks(levels);
    images[0] = image;
    masks[0] = mask;
    for (int k = 1; k < levels; ++k) {
        if (aborted())
            return true;
        pyrDownKnownPixels(images[k - 1], masks[k - 1], images[k], masks[k]);
    }

    InpaintSeeder seeder(seed);
    const cv::Point2i none = PatchMatcher::noMatch;
    cv::Mat field(images[levels - 1].size(), CV_32SC2, cv::Scalar(none.x, none.y));
    for (int j = levels - 1; j >= 0; --j) {
        if (aborted())
            return true;
        progress.percent = 0;
        progress.level = levels - 1 - j;
        // The coarsest level searches broadly; the finer ones refine the carried matches.
        const bool coarsest = j == levels - 1;
        PatchMatcher matcher(
            images[j], masks[j], field, coarsest ? 200 : 10, coarsest ? 100 : 16, abort, seeder);
        matcher.inpaintLevel(progress);
        // A stopped run is dropped by the caller: spare it the carry-down.
        if (aborted())
            return true;
        if (j > 0) {
            field = carryDown(masks[j], field, images[j - 1], masks[j - 1]);
            images[j].release();
            masks[j].release();
        }
    }
    return true;
}
