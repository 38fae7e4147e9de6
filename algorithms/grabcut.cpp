#include "algorithms/grabcut.h"

#include "algorithms/foreachband.h"
#include "algorithms/gmm.h"
#include "algorithms/maxflow.h"
#include "algorithms/pyramid.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// A half-size level with fewer pixels than this ends the pyramid.
constexpr std::int64_t pyramidStopPixels = 120000;
// Weight of the neighbour term, and the terminal capacity of a definite pixel: more than its
// four neighbour edges together, so marks always stay on their side.
constexpr double neighbourWeight = 250.0;
constexpr double markWeight = 9 * neighbourWeight;
constexpr int bandThickness = 10;
constexpr int bandMinArea = 10;

// The largest squared distance of two 8-bit colours.
constexpr int maxSquaredDistance = 3 * 255 * 255;

[[noreturn]] void fail(int code, const char *message, const char *function, int line)
{
    cv::error(code, message, function, "grabcut", line);
    std::abort(); // cv::error always throws
}

inline bool isUnknown(uchar value)
{
    return value != BGD_VAL && value != FGD_VAL;
}

// Whether the n values from p on are all definite (0 or 255); a null row counts as definite.
// Written without branches, so that the compiler runs it on vectors.
inline bool allDefinite(const uchar *p, int n)
{
    if (!p)
        return true;
    uchar unknown = 0;
    for (int i = 0; i < n; i++)
        unknown |= uchar(uchar(p[i] + 1) > 1);
    return !unknown;
}

// The pixels of a level are looked at in runs of this many: at the finer levels nearly all of
// them are definite, and a run of definite pixels with definite neighbours is passed over.
constexpr int definiteRun = 32;

inline cv::Vec3d colorAt(const cv::Vec3b &c)
{
    return cv::Vec3d(c[0], c[1], c[2]);
}

inline int squaredDistance(const cv::Vec3b &a, const cv::Vec3b &b)
{
    const int d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// Sum of the squared differences of n bytes, on vectors where the library offers them.
std::int64_t sumOfSquaredDifferences(const uchar *a, const uchar *b, int n)
{
    std::int64_t total = 0;
    int i = 0;
#if CV_SIMD128
    // Each 32-bit lane adds 4 products a vector; emptied after 2048 vectors, long before the
    // four lanes together could pass 2^32 (2048 * 16 * 255^2 < 2^31).
    while (i + 16 <= n) {
        cv::v_uint32x4 lanes = cv::v_setzero_u32();
        for (int k = 0; k < 2048 && i + 16 <= n; k++, i += 16) {
            const cv::v_uint8x16 d = cv::v_absdiff(cv::v_load(a + i), cv::v_load(b + i));
            lanes = cv::v_dotprod_expand(d, d, lanes);
        }
        total += cv::v_reduce_sum(lanes);
    }
#endif
    for (; i < n; i++) {
        const int d = a[i] - b[i];
        total += d * d;
    }
    return total;
}

// Sums of 8-bit colours per mixture component, kept in integers. They are exact in any
// order, so bands of samples summed on several threads give, to the last bit, the model that
// adding the samples one by one gives (in doubles that is exact too, as long as every sum stays
// below 2^53, which the largest picture keeps far from).
struct ComponentSums
{
    std::int64_t count[GMM::componentsCount] = {};
    std::int64_t color[GMM::componentsCount][3] = {};
    std::int64_t product[GMM::componentsCount][3][3] = {};

    void add(int ci, int c0, int c1, int c2)
    {
        const int c[3] = { c0, c1, c2 };
        count[ci]++;
        for (int i = 0; i < 3; i++) {
            color[ci][i] += c[i];
            for (int j = i; j < 3; j++)
                product[ci][i][j] += c[i] * c[j];
        }
    }

    void add(const ComponentSums &other)
    {
        for (int ci = 0; ci < GMM::componentsCount; ci++) {
            count[ci] += other.count[ci];
            for (int i = 0; i < 3; i++) {
                color[ci][i] += other.color[ci][i];
                for (int j = i; j < 3; j++)
                    product[ci][i][j] += other.product[ci][i][j];
            }
        }
    }

    // One learning pass of the model over these samples.
    void learn(GMM &gmm) const
    {
        gmm.beginSampling();
        for (int ci = 0; ci < GMM::componentsCount; ci++) {
            if (count[ci] == 0)
                continue;
            cv::Vec3d colorSum;
            cv::Matx33d productSum;
            for (int i = 0; i < 3; i++) {
                colorSum[i] = static_cast<double>(color[ci][i]);
                for (int j = i; j < 3; j++)
                    productSum(i, j) = productSum(j, i) = static_cast<double>(product[ci][i][j]);
            }
            gmm.accumulateSums(ci, static_cast<int>(count[ci]), colorSum, productSum);
        }
        gmm.finishSampling();
    }
};

void learnFromClusters(GMM &gmm, const cv::Mat &samples, const cv::Mat &labels, int threads)
{
    const int parts = bandCount(samples.rows, threads);
    std::vector<ComponentSums> sums(parts);
    forEachBand(samples.rows, parts, [&](int begin, int end, int part) {
        ComponentSums &band = sums[part];
        for (int i = begin; i < end; i++) {
            const float *s = samples.ptr<float>(i);
            band.add(labels.at<int>(i, 0), cvRound(s[0]), cvRound(s[1]), cvRound(s[2]));
        }
    });
    for (int part = 1; part < parts; part++)
        sums[0].add(sums[part]);
    sums[0].learn(gmm);
}

constexpr int kmeansIterations = 10;

// k-means over colour samples, step by step as the library's cv::kmeans runs it with k-means++
// centres, one attempt and kmeansIterations iterations: the same arithmetic in the same order,
// so the same labels and the same draws from `rng`. The library computes each distance through
// a call of its own and hands out short pieces of its loops; here the colours lie in three
// plain arrays, and bands of samples go to the threads.
//
// The samples are 8-bit colours, whole numbers from 0 to 255, so every distance while the
// centres are samples is a whole number that single precision holds exactly, and every sum of
// them one that double precision does: k-means++ is worked out exactly, in any order. The
// iterations' centres are means, and there each float operation is the library's, in its
// order.
//
// Returns false, having drawn nothing from `rng`, for input of another shape or with fewer
// samples than clusters; and false with `rng` moved on when a cluster runs empty, where the
// library moves a sample of its own choosing. The caller then lets the library cluster from
// the generator's state before the call.
bool clusterColours(const cv::Mat &samples, cv::Mat &labels, cv::RNG &rng, int threads)
{
    constexpr int K = GMM::componentsCount;
    constexpr int trials = 3; // candidates per k-means++ centre
    const int n = samples.rows;
    if (samples.type() != CV_32FC1 || samples.cols != 3 || !samples.isContinuous() || n < K)
        return false;
    // Bands of whole vectors of samples.
    constexpr int bandSamples = 4096;
    const int parts = std::max(1, std::min(threads, n / bandSamples));
    const auto forEachPart = [&](const auto &body) {
        forEachBand(n / 4, parts, [&](int begin, int end, int part) {
            body(4 * begin, end == n / 4 ? n : 4 * end, part);
        });
    };

    // The colours in three arrays, padded to whole vectors.
    const int padded = (n + 3) / 4 * 4;
    std::vector<float> channels[3];
    for (auto &channel : channels)
        channel.resize(size_t(padded));
    float *x = channels[0].data(), *y = channels[1].data(), *z = channels[2].data();
    const float *in = samples.ptr<float>();
    forEachPart([&](int begin, int end, int) {
        for (int i = begin; i < end; i++) {
            x[i] = in[3 * i];
            y[i] = in[3 * i + 1];
            z[i] = in[3 * i + 2];
        }
    });

    // k-means++: the first centre drawn at random, each further one the best of `trials`
    // samples drawn with a chance in proportion to their distance from the centres so far.
    // Distances of whole numbers up to 3 * 255 * 255 are exact in floats, and so are sums of up
    // to 64 of them; longer sums are kept in integers.
    std::vector<float> buffers[3];
    for (auto &buffer : buffers)
        buffer.resize(size_t(padded));
    float *dist = buffers[0].data(), *best = buffers[1].data(), *trial = buffers[2].data();
    std::vector<std::int64_t> partSums(static_cast<size_t>(parts));
    const auto distances = [&](int c, const float *bound, float *out) {
        const float cr = x[c], cg = y[c], cb = z[c];
        forEachPart([&](int begin, int end, int part) {
            std::int64_t sum = 0;
            int i = begin;
#if CV_SIMD128
            const cv::v_float32x4 vr = cv::v_setall_f32(cr), vg = cv::v_setall_f32(cg),
                                  vb = cv::v_setall_f32(cb);
            while (i + 4 <= end) {
                cv::v_float32x4 lanes = cv::v_setzero_f32();
                for (const int stop = std::min(end - (end - i) % 4, i + 64); i < stop; i += 4) {
                    const cv::v_float32x4 dr = cv::v_load(x + i) - vr;
                    const cv::v_float32x4 dg = cv::v_load(y + i) - vg;
                    const cv::v_float32x4 db = cv::v_load(z + i) - vb;
                    cv::v_float32x4 d = dr * dr + dg * dg + db * db;
                    if (bound)
                        d = cv::v_min(d, cv::v_load(bound + i));
                    cv::v_store(out + i, d);
                    lanes = lanes + d;
                }
                sum += static_cast<std::int64_t>(cv::v_reduce_sum(lanes));
            }
#endif
            for (; i < end; i++) {
                const float dr = x[i] - cr, dg = y[i] - cg, db = z[i] - cb;
                const float d = dr * dr + dg * dg + db * db;
                out[i] = bound ? std::min(d, bound[i]) : d;
                sum += static_cast<std::int64_t>(out[i]);
            }
            partSums[size_t(part)] = sum;
        });
        std::int64_t sum = 0;
        for (const std::int64_t part : partSums)
            sum += part;
        return sum;
    };
    int centres[K];
    centres[0] = int(unsigned(rng) % unsigned(n));
    std::int64_t sum0 = distances(centres[0], nullptr, dist);
    for (int k = 1; k < K; k++) {
        double bestSum = std::numeric_limits<double>::max();
        int bestCentre = -1;
        for (int t = 0; t < trials; t++) {
            // The library subtracts the distances one by one from the drawn point until it is
            // not above 0; all of its steps are exact, so this is where the running sum of the
            // distances first reaches the point.
            const double p = double(rng) * double(sum0);
            int ci = 0;
            std::int64_t prefix = 0;
            for (; ci < n - 1; ci++) {
                prefix += static_cast<std::int64_t>(dist[ci]);
                if (double(prefix) >= p)
                    break;
            }
            const std::int64_t s = distances(ci, dist, trial);
            if (double(s) < bestSum) {
                bestSum = double(s);
                bestCentre = ci;
                std::swap(best, trial);
            }
        }
        if (bestCentre < 0)
            return false;
        centres[k] = bestCentre;
        sum0 = static_cast<std::int64_t>(bestSum);
        std::swap(dist, best);
    }

    float cx[K], cy[K], cz[K];
    for (int k = 0; k < K; k++) {
        cx[k] = x[centres[k]];
        cy[k] = y[centres[k]];
        cz[k] = z[centres[k]];
    }
    // Each sample goes to the nearest centre, the first of equally near ones; a distance is the
    // library's: the three squares added in turn, in single precision. Each band also adds up
    // its clusters' colours, in integers, for the next centres.
    std::vector<int> label(static_cast<size_t>(padded), 0);
    struct Sums
    {
        std::int64_t colour[K][3] = {};
        int count[K] = {};
    };
    std::vector<Sums> sums(static_cast<size_t>(parts));
    const auto assign = [&] {
        forEachPart([&](int begin, int end, int part) {
            Sums &own = sums[size_t(part)];
            own = Sums();
            int i = begin;
#if CV_SIMD128
            for (; i + 4 <= end; i += 4) {
                const cv::v_float32x4 vx = cv::v_load(x + i), vy = cv::v_load(y + i),
                                      vz = cv::v_load(z + i);
                cv::v_float32x4 nearest;
                cv::v_int32x4 which = cv::v_setzero_s32();
                for (int k = 0; k < K; k++) {
                    cv::v_float32x4 t = vx - cv::v_setall_f32(cx[k]);
                    cv::v_float32x4 d = t * t;
                    t = vy - cv::v_setall_f32(cy[k]);
                    d = d + t * t;
                    t = vz - cv::v_setall_f32(cz[k]);
                    d = d + t * t;
                    if (k == 0) {
                        nearest = d;
                        continue;
                    }
                    const cv::v_float32x4 closer = d < nearest;
                    nearest = cv::v_select(closer, d, nearest);
                    which = cv::v_select(
                        cv::v_reinterpret_as_s32(closer), cv::v_setall_s32(k), which);
                }
                cv::v_store(label.data() + i, which);
            }
#endif
            for (; i < end; i++) {
                float nearest = 0;
                int which = 0;
                for (int k = 0; k < K; k++) {
                    float t = x[i] - cx[k];
                    float d = t * t;
                    t = y[i] - cy[k];
                    d += t * t;
                    t = z[i] - cz[k];
                    d += t * t;
                    if (k == 0 || nearest > d) {
                        nearest = d;
                        which = k;
                    }
                }
                label[size_t(i)] = which;
            }
            for (i = begin; i < end; i++) {
                const int k = label[size_t(i)];
                own.colour[k][0] += static_cast<std::int64_t>(x[i]);
                own.colour[k][1] += static_cast<std::int64_t>(y[i]);
                own.colour[k][2] += static_cast<std::int64_t>(z[i]);
                own.count[k]++;
            }
        });
        for (size_t part = 1; part < sums.size(); part++)
            for (int k = 0; k < K; k++) {
                for (int c = 0; c < 3; c++)
                    sums[0].colour[k][c] += sums[part].colour[k][c];
                sums[0].count[k] += sums[part].count[k];
            }
    };
    assign();

    // The library adds each cluster's colours in single precision, sample by sample. Whole
    // numbers are exact in floats up to 2^24, and the sums only grow, so a sum that ends there
    // is the exact one; a cluster whose sum goes beyond is added up once more, in turn.
    constexpr std::int64_t exactInFloat = std::int64_t(1) << 24;
    // The library stops once no centre moves by more than the square of FLT_EPSILON; the
    // last round's centres only give a measure of compactness, which is not used here.
    const double stillShift = double(FLT_EPSILON) * double(FLT_EPSILON);
    for (int iteration = 1; iteration < kmeansIterations; iteration++) {
        const Sums &total = sums[0];
        float sx[K], sy[K], sz[K];
        bool inTurn[K];
        bool anyInTurn = false;
        for (int k = 0; k < K; k++) {
            if (total.count[k] == 0)
                return false;
            const std::int64_t *colour = total.colour[k];
            sx[k] = float(colour[0]);
            sy[k] = float(colour[1]);
            sz[k] = float(colour[2]);
            inTurn[k] = std::max({ colour[0], colour[1], colour[2] }) > exactInFloat;
            anyInTurn |= inTurn[k];
        }
        if (anyInTurn) {
            for (int k = 0; k < K; k++)
                if (inTurn[k])
                    sx[k] = sy[k] = sz[k] = 0;
            for (int i = 0; i < n; i++) {
                const int k = label[size_t(i)];
                if (inTurn[k]) {
                    sx[k] += x[i];
                    sy[k] += y[i];
                    sz[k] += z[i];
                }
            }
        }
        double shift = 0;
        for (int k = 0; k < K; k++) {
            const float scale = 1.f / float(total.count[k]);
            const float mx = sx[k] * scale, my = sy[k] * scale, mz = sz[k] * scale;
            double moved = 0;
            for (const double t : { double(mx - cx[k]), double(my - cy[k]), double(mz - cz[k]) })
                moved += t * t;
            shift = std::max(shift, moved);
            cx[k] = mx;
            cy[k] = my;
            cz[k] = mz;
        }
        if (iteration + 1 == kmeansIterations || shift <= stillShift)
            break;
        assign();
    }
    labels.create(n, 1, CV_32SC1);
    std::copy(label.begin(), label.begin() + n, labels.ptr<int>());
    return true;
}

void clusterSamples(const cv::Mat &samples, cv::Mat &labels, int threads)
{
    cv::RNG &rng = cv::theRNG();
    const std::uint64_t before = rng.state;
    if (clusterColours(samples, labels, rng, threads))
        return;
    rng.state = before;
    const cv::TermCriteria criteria(cv::TermCriteria::MAX_ITER, kmeansIterations, 0.0);
    cv::kmeans(samples, GMM::componentsCount, labels, criteria, 0, cv::KMEANS_PP_CENTERS);
}

// Clusters both sample lists as running k-means on the background and then on the foreground
// samples would, both drawing from this thread's random generator, in that order; but the two
// run at once. k-means++ with one attempt takes a fixed number of draws, so the foreground
// run starts on a thread of its own from the state that the background run is going to leave.
// When the background run leaves another state after all (another version of the library),
// or the foreground run failed, the foreground samples are clustered again here, in turn.
// On one thread the two simply run in turn.
void clusterBoth(
    const cv::Mat &bgd, const cv::Mat &fgd, cv::Mat &bgdLabels, cv::Mat &fgdLabels, int threads)
{
    if (threads < 2) {
        clusterSamples(bgd, bgdLabels, threads);
        clusterSamples(fgd, fgdLabels, threads);
        return;
    }
    constexpr int kmeansDraws = 25;
    cv::RNG &rng = cv::theRNG();
    cv::RNG predicted = rng;
    for (int i = 0; i < kmeansDraws; i++)
        predicted.next();

    bool fgdDone = false;
    cv::RNG fgdEnd;
    std::thread fgdRun;
    try {
        fgdRun = std::thread([&] {
            try {
                cv::theRNG() = predicted;
                clusterSamples(fgd, fgdLabels, threads);
                fgdEnd = cv::theRNG();
                fgdDone = true;
            } catch (...) {
                // Clustered again below, where its error reaches the caller.
            }
        });
    } catch (const std::system_error &) {
    }
    try {
        clusterSamples(bgd, bgdLabels, threads);
    } catch (...) {
        if (fgdRun.joinable())
            fgdRun.join();
        throw;
    }
    if (fgdRun.joinable())
        fgdRun.join();
    if (fgdDone && rng.state == predicted.state) {
        rng = fgdEnd;
        return;
    }
    clusterSamples(fgd, fgdLabels, threads);
}

} // namespace

void checkMask(const cv::Mat &image, const cv::Mat &mask, int threads)
{
    if (mask.empty())
        fail(cv::Error::StsBadArg, "mask is empty", "checkMask", __LINE__);
    if (mask.type() != CV_8UC1)
        fail(cv::Error::StsBadArg, "mask must have CV_8UC1 type", "checkMask", __LINE__);
    if (mask.cols != image.cols || mask.rows != image.rows)
        fail(cv::Error::StsBadArg, "mask must have as many rows and cols as img", "checkMask",
            __LINE__);
    std::atomic<bool> bad(false);
    forEachBand(mask.rows, threads, [&](int begin, int end, int) {
        for (int y = begin; y < end && !bad.load(std::memory_order_relaxed); y++) {
            const uchar *m = mask.ptr<uchar>(y);
            uchar wrong = 0;
            int x = 0;
#if CV_SIMD128
            const cv::v_uint8x16 bgd = cv::v_setall_u8(BGD_VAL), fgd = cv::v_setall_u8(FGD_VAL),
                                 prBgd = cv::v_setall_u8(PR_BGD_VAL),
                                 prFgd = cv::v_setall_u8(PR_FGD_VAL);
            cv::v_uint8x16 wrongLanes = cv::v_setzero_u8();
            for (; x + 16 <= mask.cols; x += 16) {
                const cv::v_uint8x16 v = cv::v_load(m + x);
                wrongLanes = wrongLanes | ~((v == bgd) | (v == fgd) | (v == prBgd) | (v == prFgd));
            }
            wrong = uchar(cv::v_check_any(wrongLanes));
#endif
            for (; x < mask.cols; x++) {
                const uchar v = m[x];
                wrong |= uchar(v != BGD_VAL && v != FGD_VAL && v != PR_BGD_VAL && v != PR_FGD_VAL);
            }
            if (wrong) {
                bad = true;
                return;
            }
        }
    });
    if (bad)
        fail(cv::Error::StsBadArg,
            "mask element value must be equelBGD_VAL or FGD_VAL or PR_BGD_VAL or PR_FGD_VAL",
            "checkMask", __LINE__);
}

void initGMMs(const cv::Mat &image, const cv::Mat &mask, GMM &bgdGMM, GMM &fgdGMM, int threads)
{
    // The bands count their samples first, so that each can then copy its own to their place:
    // the lists come out in row-major order, as one pass over the picture makes them.
    const int parts = bandCount(image.rows, threads);
    std::vector<int> bgdStart(parts + 1, 0), fgdStart(parts + 1, 0);
    forEachBand(image.rows, parts, [&](int begin, int end, int part) {
        int bgd = 0, fgd = 0;
        for (int y = begin; y < end; y++) {
            const uchar *m = mask.ptr<uchar>(y);
            for (int x = 0; x < image.cols; x++) {
                bgd += m[x] == BGD_VAL;
                fgd += m[x] == FGD_VAL;
            }
        }
        bgdStart[part + 1] = bgd;
        fgdStart[part + 1] = fgd;
    });
    for (int part = 0; part < parts; part++) {
        bgdStart[part + 1] += bgdStart[part];
        fgdStart[part + 1] += fgdStart[part];
    }
    if (bgdStart[parts] == 0 || fgdStart[parts] == 0)
        fail(cv::Error::StsAssert, "!bgdSamples.empty() && !fgdSamples.empty()", "initGMMs",
            __LINE__);

    cv::Mat bgd(bgdStart[parts], 3, CV_32FC1), fgd(fgdStart[parts], 3, CV_32FC1);
    forEachBand(image.rows, parts, [&](int begin, int end, int part) {
        float *b = bgd.ptr<float>(bgdStart[part]);
        float *f = fgd.ptr<float>(fgdStart[part]);
        for (int y = begin; y < end; y++) {
            const cv::Vec3b *p = image.ptr<cv::Vec3b>(y);
            const uchar *m = mask.ptr<uchar>(y);
            for (int x = 0; x < image.cols; x++) {
                if (isUnknown(m[x]))
                    continue;
                float *&out = m[x] == BGD_VAL ? b : f;
                *out++ = p[x][0];
                *out++ = p[x][1];
                *out++ = p[x][2];
            }
        }
    });

    cv::Mat bgdLabels, fgdLabels;
    clusterBoth(bgd, fgd, bgdLabels, fgdLabels, threads);

    learnFromClusters(bgdGMM, bgd, bgdLabels, threads);
    learnFromClusters(fgdGMM, fgd, fgdLabels, threads);
}

void assignComponents(const cv::Mat &image, const cv::Mat &mask, const GMM &bgdGMM,
    const GMM &fgdGMM, cv::Mat &componentIdx, int threads)
{
    componentIdx.create(image.size(), CV_32SC1);
    // The marks gather in a few rows, so the rows go out in small chunks to whichever thread is
    // free.
    forEachChunk(image.rows, 8, threads, [&](int begin, int end, int) {
        for (int y = begin; y < end; y++) {
            const cv::Vec3b *p = image.ptr<cv::Vec3b>(y);
            const uchar *m = mask.ptr<uchar>(y);
            int *idx = componentIdx.ptr<int>(y);
            for (int x = 0; x < image.cols; x++) {
                if (m[x] == BGD_VAL)
                    idx[x] = bgdGMM.bestComponent(colorAt(p[x]));
                else if (m[x] == FGD_VAL)
                    idx[x] = fgdGMM.bestComponent(colorAt(p[x]));
            }
        }
    });
}

void relearnModels(const cv::Mat &image, const cv::Mat &mask, const cv::Mat &componentIdx,
    GMM &bgdGMM, GMM &fgdGMM, int threads)
{
    // Chunks of rows go to whichever thread is free, as the marks gather in a few rows; each
    // chunk keeps its own sums, which are exact in any order.
    constexpr int chunkRows = 16;
    const int chunks = std::max(1, chunkCount(image.rows, chunkRows));
    std::vector<ComponentSums> bgdSums(chunks), fgdSums(chunks);
    forEachChunk(image.rows, chunkRows, threads, [&](int begin, int end, int chunk) {
        ComponentSums &bgd = bgdSums[chunk];
        ComponentSums &fgd = fgdSums[chunk];
        for (int y = begin; y < end; y++) {
            const cv::Vec3b *p = image.ptr<cv::Vec3b>(y);
            const uchar *m = mask.ptr<uchar>(y);
            const int *idx = componentIdx.ptr<int>(y);
            for (int x = 0; x < image.cols; x++) {
                if (m[x] == BGD_VAL)
                    bgd.add(idx[x], p[x][0], p[x][1], p[x][2]);
                else if (m[x] == FGD_VAL)
                    fgd.add(idx[x], p[x][0], p[x][1], p[x][2]);
            }
        }
    });
    for (int chunk = 1; chunk < chunks; chunk++) {
        bgdSums[0].add(bgdSums[chunk]);
        fgdSums[0].add(fgdSums[chunk]);
    }
    bgdSums[0].learn(bgdGMM);
    fgdSums[0].learn(fgdGMM);
}

double computeBeta(const cv::Mat &image, int threads)
{
    // The distances are integers, so integer sums are exact in any order, band by band; every
    // neighbour pair counts twice, once from each side. Over the bytes of a row, the difference
    // of a pixel and its right neighbour is that of each byte and the third byte after it.
    const int parts = bandCount(image.rows, threads);
    const int rowBytes = 3 * image.cols;
    std::vector<std::int64_t> sums(parts, 0);
    forEachBand(image.rows, parts, [&](int begin, int end, int part) {
        std::int64_t sum = 0;
        for (int y = begin; y < end; y++) {
            const uchar *p = image.ptr<uchar>(y);
            sum += sumOfSquaredDifferences(p, p + 3, rowBytes - 3);
            if (y + 1 < image.rows)
                sum += sumOfSquaredDifferences(p, image.ptr<uchar>(y + 1), rowBytes);
        }
        sums[part] = sum;
    });
    std::int64_t sum = 0;
    for (std::int64_t part : sums)
        sum += part;
    const double s = 2.0 * static_cast<double>(sum);
    if (s <= std::numeric_limits<double>::epsilon())
        return 0;
    const double rows = image.rows, cols = image.cols;
    return 1.0 / (2 * s / (4 * rows * cols - 3 * cols - 3 * rows + 2));
}

void buildLevelGraph(const cv::Mat &image, const cv::Mat &mask, const GMM &bgdGMM,
    const GMM &fgdGMM, double lambda, TileFlowGraph &graph, double beta, double gamma)
{
    const int rows = image.rows, cols = image.cols;
    const int parts = bandCount(rows, graph.threadCount);

    // Neighbour capacities depend only on the integer squared distance; a table pays off
    // once the level has more edges than the table has entries.
    std::vector<double> weights;
    if (static_cast<std::int64_t>(rows) * cols * 2 > maxSquaredDistance) {
        weights.resize(maxSquaredDistance + 1);
        forEachBand(maxSquaredDistance + 1, parts, [&](int begin, int end, int) {
            for (int d2 = begin; d2 < end; d2++)
                weights[d2] = gamma * std::exp(-beta * d2);
        });
    }
    const auto weight
        = [&](int d2) { return weights.empty() ? gamma * std::exp(-beta * d2) : weights[d2]; };

    // Only the unknown pixels are open to the cut. A definite pixel's terminal capacity
    // exceeds its four edges together, so every minimum cut leaves it on its marked side, and
    // an edge between two definite pixels costs every such cut the same. So the graph holds
    // the unknown pixels, their edges, and their definite neighbours as fixed ends of those
    // edges; the definite pixels away from the unknown ones stay out of it, which at the finer
    // levels is nearly the whole picture.
    //
    // Each chunk of rows writes the edges of its own nodes only (every edge's capacity is
    // computed from both of its ends, with the same value), so the chunks share no node. The
    // undecided band runs through some rows and not others, so the rows are handed out in
    // small chunks to whichever thread is free. The flow that the terminal capacities carry
    // is kept per chunk and added up in chunk order.
    const int chunkRows = 8;
    std::vector<double> carried(chunkCount(rows, chunkRows), 0.0);
    forEachChunk(rows, chunkRows, graph.threadCount, [&](int begin, int end, int chunk) {
        double flow = 0;
        for (int y = begin; y < end; y++) {
            const cv::Vec3b *p = image.ptr<cv::Vec3b>(y);
            const cv::Vec3b *above = y > 0 ? image.ptr<cv::Vec3b>(y - 1) : nullptr;
            const cv::Vec3b *below = y + 1 < rows ? image.ptr<cv::Vec3b>(y + 1) : nullptr;
            const uchar *m = mask.ptr<uchar>(y);
            const uchar *mAbove = above ? mask.ptr<uchar>(y - 1) : nullptr;
            const uchar *mBelow = below ? mask.ptr<uchar>(y + 1) : nullptr;
            for (int x = 0; x < cols; x++) {
                // A run whose pixels and neighbours are all definite adds nothing to the graph.
                if (x % definiteRun == 1 && x + definiteRun < cols
                    && allDefinite(m + x - 1, definiteRun + 2)
                    && allDefinite(mAbove ? mAbove + x : nullptr, definiteRun)
                    && allDefinite(mBelow ? mBelow + x : nullptr, definiteRun)) {
                    x += definiteRun - 1;
                    continue;
                }
                const bool open = isUnknown(m[x]);
                const bool right = x + 1 < cols && (open || isUnknown(m[x + 1]));
                const bool down = below && (open || isUnknown(mBelow[x]));
                const bool up = above && (open || isUnknown(mAbove[x]));
                const bool left = x > 0 && (open || isUnknown(m[x - 1]));
                if (!(open || right || down || up || left))
                    continue;
                const int n = graph.pixelNode(x, y);
                // The solve reads a node's queue link and stamp before it writes them. A page
                // read first is mapped to the system's zero page, and the write then costs a
                // second fault that flushes the address cache of every thread of the solve:
                // writing their initial 0 here makes the first touch a write, on these threads.
                graph.activeNext[n] = 0;
                graph.stamp[n] = 0;
                uint8_t bits = 0;
                const auto setEdge = [&](int direction, const cv::Vec3b &other) {
                    const double w = weight(squaredDistance(p[x], other));
                    graph.residual[direction][n] = w;
                    if (w != 0)
                        bits |= TileFlowGraph::edgeBit(direction);
                };
                if (right)
                    setEdge(TileFlowGraph::Right, p[x + 1]);
                if (down)
                    setEdge(TileFlowGraph::Down, below[x]);
                if (up)
                    setEdge(TileFlowGraph::Up, above[x]);
                if (left)
                    setEdge(TileFlowGraph::Left, p[x - 1]);
                graph.flags[n] |= bits;

                if (m[x] == BGD_VAL) {
                    flow += graph.placeTerminalWeights(n, 0, lambda);
                } else if (m[x] == FGD_VAL) {
                    flow += graph.placeTerminalWeights(n, lambda, 0);
                } else {
                    const cv::Vec3d c = colorAt(p[x]);
                    flow += graph.placeTerminalWeights(
                        n, -std::log(bgdGMM(c)), -std::log(fgdGMM(c)));
                }
            }
        }
        carried[chunk] = flow;
    });
    for (double flow : carried)
        graph.flow += flow;
}

void solveLevel(TileFlowGraph &graph, cv::Mat &mask)
{
    graph.computeFlow();
    forEachBand(mask.rows, graph.threadCount, [&](int begin, int end, int) {
        for (int y = begin; y < end; y++) {
            uchar *m = mask.ptr<uchar>(y);
            for (int x = 0; x < mask.cols; x++) {
                if (x % definiteRun == 0 && x + definiteRun <= mask.cols
                    && allDefinite(m + x, definiteRun)) {
                    x += definiteRun - 1;
                    continue;
                }
                if (isUnknown(m[x]))
                    m[x] = graph.isSinkSide(graph.pixelNode(x, y)) ? BGD_VAL : FGD_VAL;
            }
        }
    });
}

void propagateToFinerLevel(const cv::Mat &coarseMask, cv::Mat &finerMask, int threads)
{
    cv::Mat up;
    cv::resize(coarseMask, up, finerMask.size(), 0, 0, cv::INTER_NEAREST);

    // Outlines only run around the foreground, so they are traced within its bounding box
    // (taken from the smaller coarse mask, scaled up and widened): the tracer counts all that
    // lies outside its image as background, as it is, so it finds the same contours sooner.
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    const cv::Rect coarseBox = cv::boundingRect(coarseMask);
    if (!coarseBox.empty()) {
        const double sx = double(up.cols) / coarseMask.cols;
        const double sy = double(up.rows) / coarseMask.rows;
        const cv::Point tl(static_cast<int>(std::floor(coarseBox.x * sx)) - 2,
            static_cast<int>(std::floor(coarseBox.y * sy)) - 2);
        const cv::Point br(static_cast<int>(std::ceil(coarseBox.br().x * sx)) + 2,
            static_cast<int>(std::ceil(coarseBox.br().y * sy)) + 2);
        const cv::Rect box = cv::Rect(tl, br) & cv::Rect(0, 0, up.cols, up.rows);
        cv::findContours(
            up(box), contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE, box.tl());
    }
    drawUncertainBand(up, contours, hierarchy, bandMinArea, threads);

    forEachBand(finerMask.rows, threads, [&](int begin, int end, int) {
        for (int y = begin; y < end; y++) {
            uchar *f = finerMask.ptr<uchar>(y);
            const uchar *u = up.ptr<uchar>(y);
            for (int x = 0; x < finerMask.cols; x++)
                if (isUnknown(f[x]))
                    f[x] = u[x];
        }
    });
}

namespace {

// The band that one thick line from a point to one of its eight neighbours (or to itself) leaves
// in the picture, as runs of columns per row, relative to the first point. The library draws
// such a line with integer arithmetic alone, so its pixels move with the points: drawn once on
// a small canvas, it can be stamped anywhere. From a point inside the picture, the library's
// line near an edge is this shape cut off at the edge (a test holds it to that, for pictures
// of every small size).
struct StepStamp
{
    struct Run
    {
        int dy, x0, x1; // columns [x0, x1) of row dy
    };
    std::vector<Run> runs;
};

const std::array<StepStamp, 9> &stepStamps()
{
    static const std::array<StepStamp, 9> stamps = [] {
        std::array<StepStamp, 9> result;
        constexpr int centre = 3 * bandThickness;
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                cv::Mat canvas(2 * centre + 1, 2 * centre + 1, CV_8UC1, cv::Scalar(0));
                cv::line(canvas, cv::Point(centre, centre), cv::Point(centre + dx, centre + dy),
                    cv::Scalar(PR_FGD_VAL), bandThickness, cv::LINE_8);
                StepStamp &stamp = result[size_t((dy + 1) * 3 + dx + 1)];
                for (int y = 0; y < canvas.rows; y++) {
                    const uchar *row = canvas.ptr<uchar>(y);
                    for (int x = 0; x < canvas.cols;) {
                        if (!row[x]) {
                            x++;
                            continue;
                        }
                        const int start = x;
                        while (x < canvas.cols && row[x])
                            x++;
                        stamp.runs.push_back({ y - centre, start - centre, x - centre });
                    }
                }
            }
        }
        return result;
    }();
    return stamps;
}

} // namespace

void drawUncertainBand(cv::Mat &up, const std::vector<std::vector<cv::Point>> &contours,
    const std::vector<cv::Vec4i> &hierarchy, int minArea, int threads)
{
    const int count = static_cast<int>(contours.size());
    const auto bigEnough = [&](int i) { return cv::boundingRect(contours[i]).area() > minArea; };
    // Islands inside holes get no band of their own: they are left as decided.
    std::vector<int> drawn;
    for (int outer = 0; outer >= 0 && outer < count; outer = hierarchy[outer][0]) {
        if (!bigEnough(outer))
            continue;
        drawn.push_back(outer);
        for (int hole = hierarchy[outer][2]; hole >= 0 && hole < count; hole = hierarchy[hole][0])
            if (bigEnough(hole))
                drawn.push_back(hole);
    }
    if (drawn.empty())
        return;

    // A closed outline drawn with thick lines is the union of its segments, each a thick line
    // with round ends, so bands of rows can draw the segments that reach them on their own
    // threads, each band into its own rows only.
    //
    // Traced outlines step from a pixel to a neighbouring one, and such a step is stamped from
    // its drawn shape, cut to the picture as the library cuts it. Other segments are drawn by
    // the library into an empty picture around the segment, whose sides are the picture's own
    // sides where the segment comes near them and lie further off than the line reaches
    // elsewhere. Only at the band's ends may a side cut the line, `margin` rows away from the
    // rows that are kept: the library's thick lines can lose a pixel in the first row of the
    // picture they are clipped to.
    constexpr int margin = 8;
    constexpr int reach = bandThickness / 2 + 2; // how far a segment's band reaches off its ends
    const std::array<StepStamp, 9> &stamps = stepStamps();
    const cv::Rect picture(0, 0, up.cols, up.rows);
    forEachBand(up.rows, threads, [&](int begin, int end, int) {
        cv::Mat canvas;
        for (const int i : drawn) {
            const std::vector<cv::Point> &contour = contours[i];
            const size_t n = contour.size();
            for (size_t k = 0; k < n; k++) {
                const cv::Point &a = contour[k == 0 ? n - 1 : k - 1];
                const cv::Point &b = contour[k];
                if (std::max(a.y, b.y) + reach < begin || std::min(a.y, b.y) - reach >= end)
                    continue;
                const int dx = b.x - a.x, dy = b.y - a.y;
                if (std::abs(dx) <= 1 && std::abs(dy) <= 1 && picture.contains(a)) {
                    for (const StepStamp::Run &run : stamps[size_t((dy + 1) * 3 + dx + 1)].runs) {
                        const int y = a.y + run.dy;
                        const int x0 = std::max(0, a.x + run.x0);
                        const int x1 = std::min(up.cols, a.x + run.x1);
                        if (y >= begin && y < end && x0 < x1) {
                            uchar *row = up.ptr<uchar>(y);
                            std::fill(row + x0, row + x1, uchar(PR_FGD_VAL));
                        }
                    }
                    continue;
                }
                constexpr int clear = 2 * reach;
                const cv::Point tl(std::max(0, std::min(a.x, b.x) - clear),
                    std::max({ 0, begin - margin, std::min(a.y, b.y) - clear }));
                const cv::Point br(std::min(up.cols, std::max(a.x, b.x) + clear + 1),
                    std::min({ up.rows, end + margin, std::max(a.y, b.y) + clear + 1 }));
                canvas.create(br.y - tl.y, br.x - tl.x, CV_8UC1);
                canvas.setTo(0);
                cv::line(canvas, a - tl, b - tl, cv::Scalar(PR_FGD_VAL), bandThickness, cv::LINE_8);
                for (int y = std::max(begin, tl.y); y < std::min(end, br.y); y++) {
                    const uchar *line = canvas.ptr<uchar>(y - tl.y);
                    for (int x = 0; x < canvas.cols; x++)
                        if (line[x])
                            up.ptr<uchar>(y)[tl.x + x] = PR_FGD_VAL;
                }
            }
        }
    });
}

// Each of the four 5 x 5 steps of the closing and the opening looks 2 pixels further, so a
// pixel comes out of them as its value when every pixel within 8 of it has that value, and a
// piece of the mask comes out as from the whole mask when it is smoothed from a copy that
// reaches 8 pixels further on every side that is not the mask's edge. The mask is cut into
// tiles; a tile whose pixels and those within 8 of it all have one value stays as it is, which
// at the finer levels is nearly every tile. The others are smoothed in runs along each row of
// tiles, on several threads, and written back once all have been smoothed.
void smoothMask(cv::Mat &mask, int threads)
{
    constexpr int side = 64;
    constexpr int reach = 8;
    // Which value each block of reach x reach pixels holds, or `mixed`.
    constexpr int mixed = 256;
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
    const cv::Rect picture(0, 0, mask.cols, mask.rows);
    const int blockColumns = (mask.cols + reach - 1) / reach;
    const int blockRows = (mask.rows + reach - 1) / reach;
    std::vector<int> blocks(size_t(blockColumns) * blockRows);
    static_assert(reach == sizeof(std::uint64_t), "a block row is read as one word");
    const int wholeBlocks = mask.cols / reach;
    forEachChunk(blockRows, 8, threads, [&](int begin, int end, int) {
        std::vector<std::uint64_t> firsts(static_cast<size_t>(blockColumns));
        std::vector<std::uint64_t> differs(static_cast<size_t>(blockColumns));
        for (int by = begin; by < end; by++) {
            const int y0 = by * reach, y1 = std::min(mask.rows, y0 + reach);
            const uchar *top = mask.ptr<uchar>(y0);
            for (int bx = 0; bx < blockColumns; bx++)
                firsts[size_t(bx)] = top[bx * reach] * 0x0101010101010101ull;
            std::fill(differs.begin(), differs.end(), 0);
            for (int y = y0; y < y1; y++) {
                const uchar *p = mask.ptr<uchar>(y);
                for (int bx = 0; bx < wholeBlocks; bx++) {
                    std::uint64_t eight;
                    std::memcpy(&eight, p + bx * reach, sizeof eight);
                    differs[size_t(bx)] |= eight ^ firsts[size_t(bx)];
                }
                for (int x = wholeBlocks * reach; x < mask.cols; x++)
                    differs[size_t(wholeBlocks)] |= p[x] ^ (firsts[size_t(wholeBlocks)] & 0xff);
            }
            for (int bx = 0; bx < blockColumns; bx++)
                blocks[size_t(by) * blockColumns + bx]
                    = differs[size_t(bx)] ? mixed : int(firsts[size_t(bx)] & 0xff);
        }
    });
    constexpr int blocksPerSide = side / reach;
    const int columns = (mask.cols + side - 1) / side, rows = (mask.rows + side - 1) / side;
    // A tile stays when its blocks and the ring of blocks around them hold one value.
    const auto unchanged = [&](int row, int column) {
        const int by0 = std::max(0, row * blocksPerSide - 1);
        const int by1 = std::min(blockRows, (row + 1) * blocksPerSide + 1);
        const int bx0 = std::max(0, column * blocksPerSide - 1);
        const int bx1 = std::min(blockColumns, (column + 1) * blocksPerSide + 1);
        const int v = blocks[size_t(by0) * blockColumns + bx0];
        if (v == mixed)
            return false;
        for (int by = by0; by < by1; by++)
            for (int bx = bx0; bx < bx1; bx++)
                if (blocks[size_t(by) * blockColumns + bx] != v)
                    return false;
        return true;
    };

    struct Run
    {
        cv::Rect area; // where the smoothed pixels go
        cv::Mat smoothed;
    };
    std::vector<std::vector<Run>> runs(static_cast<size_t>(rows));
    forEachChunk(rows, 1, threads, [&](int row, int, int) {
        for (int column = 0; column < columns;) {
            if (unchanged(row, column)) {
                column++;
                continue;
            }
            const int first = column++;
            while (column < columns && !unchanged(row, column))
                column++;
            const cv::Rect area
                = cv::Rect(first * side, row * side, (column - first) * side, side) & picture;
            const cv::Rect around = cv::Rect(area.x - reach, area.y - reach, area.width + 2 * reach,
                                        area.height + 2 * reach)
                & picture;
            cv::Mat piece;
            mask(around).copyTo(piece);
            cv::morphologyEx(piece, piece, cv::MORPH_CLOSE, kernel);
            cv::morphologyEx(piece, piece, cv::MORPH_OPEN, kernel);
            runs[size_t(row)].push_back({ area, piece(area - around.tl()) });
        }
    });
    forEachChunk(rows, 1, threads, [&](int row, int, int) {
        for (const Run &run : runs[size_t(row)])
            run.smoothed.copyTo(mask(run.area));
    });
}

namespace {

// Frees one graph at a time, on a thread of its own unless the call is to use one thread.
class GraphRelease
{
public:
    explicit GraphRelease(int threads)
        : m_ownThread(threads >= 2)
    {
    }
    GraphRelease(const GraphRelease &) = delete;
    GraphRelease &operator=(const GraphRelease &) = delete;
    ~GraphRelease() { wait(); }

    void start(std::unique_ptr<TileFlowGraph> graph)
    {
        wait();
        if (!m_ownThread)
            return; // freed here, as it goes out of scope
        try {
            m_thread = std::thread([freed = std::move(graph)]() mutable { freed.reset(); });
        } catch (const std::system_error &) {
            // Without a thread the graph went with the function object that would have run.
        }
    }

    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    bool m_ownThread;
    std::thread m_thread;
};

} // namespace

void mygrabCut(
    cv::InputArray _image, cv::InputOutputArray _mask, const std::atomic<bool> *cancel, int threads)
{
    if (_image.empty())
        fail(cv::Error::StsBadArg, "image is empty", "mygrabCut", __LINE__);
    if (_image.type() != CV_8UC3)
        fail(cv::Error::StsBadArg, "image mush have CV_8UC3 type", "mygrabCut", __LINE__);
    const cv::Mat image = _image.getMat();
    const cv::Mat mask = _mask.getMat();
    if (threads <= 0)
        threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    checkMask(image, mask, threads);

    const int levels = pyramidLevelCount(image.size(), pyramidStopPixels);
    std::vector<cv::Mat> images(levels), masks(levels);
    images[0] = image;
    masks[0] = mask;
    // One contrast measure, taken from the full image, scales the neighbour term at every level.
    double beta = 0;

    // Learning the models takes longest of the steps before the first level, and k-means
    // leaves processors idle on its way. The pyramid and the contrast measure do not depend on
    // the models, so unless the call is to use one thread, a thread of their own makes them
    // meanwhile; should both fail, the pyramid's error is the one passed on, as when the steps
    // run in turn.
    std::exception_ptr pyramidError;
    const auto makePyramid = [&] {
        try {
            for (int k = 1; k < levels; k++)
                pyrDownWithMask(images[k - 1], masks[k - 1], images[k], masks[k]);
            beta = computeBeta(image, threads);
        } catch (...) {
            pyramidError = std::current_exception();
        }
    };
    std::thread pyramidThread;
    if (threads < 2) {
        makePyramid();
    } else {
        try {
            pyramidThread = std::thread(makePyramid);
        } catch (const std::system_error &) {
            makePyramid();
        }
    }
    const auto joinPyramid = [&] {
        if (pyramidThread.joinable())
            pyramidThread.join();
        if (pyramidError)
            std::rethrow_exception(pyramidError);
    };

    cv::Mat bgdModel, fgdModel;
    GMM bgdGMM(bgdModel), fgdGMM(fgdModel);
    try {
        cv::Mat componentIdx;
        initGMMs(image, mask, bgdGMM, fgdGMM, threads);
        assignComponents(image, mask, bgdGMM, fgdGMM, componentIdx, threads);
        relearnModels(image, mask, componentIdx, bgdGMM, fgdGMM, threads);
    } catch (...) {
        joinPyramid();
        throw;
    }
    joinPyramid();

    // Returning a solved graph's memory to the system takes a while, for the pages its band
    // touched; a thread of its own does it while the level's result is smoothed and carried
    // down. It has ended before the next level's graph is made, and before the call returns.
    GraphRelease release(threads);
    for (int i = levels - 1; i >= 0; i--) {
        if (cancel && cancel->load())
            return;
        const int width = images[i].cols, height = images[i].rows;
        release.wait();
        {
            // Below the coarsest level only a band of unknown pixels enters the graph.
            const TileFlowGraph::Fill fill
                = i == levels - 1 ? TileFlowGraph::Fill::Dense : TileFlowGraph::Fill::Sparse;
            auto graph = std::make_unique<TileFlowGraph>(
                width, height, threads, TileFlowGraph::blockSideFor(width, height, threads), fill);
            buildLevelGraph(
                images[i], masks[i], bgdGMM, fgdGMM, markWeight, *graph, beta, neighbourWeight);
            images[i].release();
            solveLevel(*graph, masks[i]);
            release.start(std::move(graph));
        }
        // Smoothing the level's own result before it is carried down keeps the caller's
        // strokes intact for the finest level; at level 0 the two are the same mask.
        if (i != levels - 1)
            smoothMask(masks[i], threads);
        if (i > 0)
            propagateToFinerLevel(masks[i], masks[i - 1], threads);
        masks[i].release();
    }
}
