#include "algorithms/guidedfilter.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

// The filter runs over chunks of rows in parallel. A chunk's products (I * p and the like) live
// in a small scratch plane per task and the box means go straight into the planes that use them,
// so the only full-size planes are the ones the filter keeps, the coefficients a and b (whose
// means need their neighbours' rows) and the result.

namespace {

// Argument errors, raised as OpenCV's own with the filter's function and source names.
[[noreturn]] void fail(int code, const char *message, int line)
{
    cv::error(code, message, "GuidedFilter::GuidedFilter", "guidedfilter", line);
    std::abort(); // cv::error always throws
}

// Row range of a chunk and the rows its box window reaches, clipped to the image.
struct Chunk
{
    int y0, y1;
    int top, bottom;
    int rows() const { return y1 - y0; }
    int reachRows() const { return bottom - top; }
};

// Scratch planes of one task, reused for each of its chunks.
class ChunkScratch
{
public:
    ChunkScratch(int count, int maxRows, int cols, int type)
        : m_buffers(count)
    {
        for (cv::Mat &buffer : m_buffers)
            buffer.create(maxRows, cols, type);
    }

    // Plane i as a matrix of exactly `rows` rows: a blur of a row range of it sees these rows
    // as its whole image, not the larger buffer behind them.
    cv::Mat plane(int i, int rows) const
    {
        const cv::Mat &b = m_buffers[i];
        return cv::Mat(rows, b.cols, b.type(), b.data);
    }

private:
    std::vector<cv::Mat> m_buffers;
};

// The chunks of an image and the tasks that share them out, one per thread, each task taking
// the same number of chunks.
class ChunkPlan
{
public:
    ChunkPlan(const cv::Mat &image, int windowSize, int threads)
        : m_rows(image.rows)
        , m_cols(image.cols)
        , m_radius(windowSize / 2)
    {
        // Each chunk re-reads windowSize - 1 rows around it; chunks a few windows high keep
        // that overhead small while the scratch planes stay a few megabytes. Counted in 64 bits:
        // a window may be as wide as an int allows.
        const int64_t rows = m_rows;
        const int64_t targetRows = std::max<int64_t>(32, 3 * int64_t(windowSize));
        m_tasks = int(
            std::max<int64_t>(1, std::min<int64_t>(threads, (rows + targetRows - 1) / targetRows)));
        const int64_t chunksPerTask = std::max<int64_t>(1, rows / (m_tasks * targetRows));
        m_chunks = int(m_tasks * chunksPerTask);
        m_chunkRows = int(std::max<int64_t>(1, (rows + m_chunks - 1) / m_chunks));
    }

    // One scratch per task, so that the passes of one filtering reuse the same memory.
    std::vector<ChunkScratch> makeScratch(int planes, int depth) const
    {
        const int maxRows
            = int(std::min<int64_t>(m_rows, int64_t(m_chunkRows) + 2 * int64_t(m_radius)));
        std::vector<ChunkScratch> scratch;
        for (int t = 0; t < m_tasks; ++t)
            scratch.emplace_back(planes, maxRows, m_cols, CV_MAKETYPE(depth, 1));
        return scratch;
    }

    // Runs body(chunk, scratch) for every chunk on OpenCV's thread pool.
    template <typename Body> void run(std::vector<ChunkScratch> &scratch, const Body &body) const
    {
        CV_Assert(int(scratch.size()) == m_tasks);
        cv::parallel_for_(cv::Range(0, m_tasks), [&](const cv::Range &range) {
            for (int t = range.start; t < range.end; ++t) {
                for (int c = m_chunks * t / m_tasks; c < m_chunks * (t + 1) / m_tasks; ++c) {
                    Chunk chunk;
                    chunk.y0 = int(std::min<int64_t>(m_rows, int64_t(c) * m_chunkRows));
                    if (chunk.y0 >= m_rows)
                        break;
                    chunk.y1 = int(std::min<int64_t>(m_rows, int64_t(chunk.y0) + m_chunkRows));
                    chunk.top = int(std::max<int64_t>(0, int64_t(chunk.y0) - m_radius));
                    chunk.bottom = int(std::min<int64_t>(m_rows, int64_t(chunk.y1) + m_radius));
                    body(chunk, scratch[t]);
                }
            }
        });
    }

private:
    int m_rows, m_cols, m_radius;
    int m_tasks, m_chunks, m_chunkRows;
};

// f_mean over the chunk's rows: the box mean over a windowSize x windowSize window, reflect-101
// at the image border. `src` starts at image row srcTop and must hold every row the window
// reaches; the blur then reads real neighbouring rows and reflects only at the image's own
// top and bottom, exactly as one blur of the whole image would.
void boxMean(const cv::Mat &src, int srcTop, const Chunk &chunk, int windowSize, cv::Mat dst)
{
    CV_DbgAssert(dst.rows == chunk.rows() && dst.type() == src.type());
    cv::blur(src.rowRange(chunk.y0 - srcTop, chunk.y1 - srcTop), dst,
        cv::Size(windowSize, windowSize), cv::Point(-1, -1), cv::BORDER_DEFAULT);
}

// Per-pixel product x * y over the rows the chunk's window reaches.
template <typename T>
cv::Mat reachProduct(const cv::Mat &x, const cv::Mat &y, const Chunk &chunk, cv::Mat dst)
{
    for (int row = chunk.top; row < chunk.bottom; ++row) {
        const T *a = x.ptr<T>(row);
        const T *b = y.ptr<T>(row);
        T *out = dst.ptr<T>(row - chunk.top);
        for (int i = 0; i < x.cols; ++i)
            out[i] = a[i] * b[i];
    }
    return dst;
}

// src.convertTo(dst, depth) (scale 1, shift 0) in row stripes on OpenCV's thread pool, so
// that the first touch of a large new matrix is spread over the threads too.
void convertRows(const cv::Mat &src, cv::Mat &dst, int depth)
{
    dst.create(src.size(), CV_MAKETYPE(depth, src.channels()));
    cv::parallel_for_(cv::Range(0, src.rows), [&](const cv::Range &range) {
        cv::Mat out = dst.rowRange(range.start, range.end);
        src.rowRange(range.start, range.end).convertTo(out, depth);
    });
}

// A matrix that a blur may read beyond the chunk without stepping outside the image.
cv::Mat wholeMatrix(const cv::Mat &m)
{
    return m.isSubmatrix() ? m.clone() : m;
}

} // namespace

// The guide-dependent part of the filter; filterImage brings each input channel to the
// guide's depth and hands it to filterChannel.
class GuidedFilterImpl
{
public:
    virtual ~GuidedFilterImpl() = default;
    cv::Mat filterImage(const cv::Mat &p, int depth) const;

protected:
    GuidedFilterImpl(int guideDepth, int windowSize, double eps, int threads)
        : m_guideDepth(guideDepth)
        , m_windowSize(windowSize)
        , m_eps(eps)
        , m_threads(threads)
    {
    }
    virtual cv::Mat filterChannel(const cv::Mat &p) const = 0;

    int m_guideDepth;
    int m_windowSize;
    double m_eps;
    int m_threads;
};

// The filter with a one-channel guide.
class GuidedFilterMono : public GuidedFilterImpl
{
public:
    GuidedFilterMono(const cv::Mat &I, int windowSize, double eps, int threads);
    ~GuidedFilterMono() override = default;

protected:
    cv::Mat filterChannel(const cv::Mat &p) const override;

private:
    template <typename T> void prepare();
    template <typename T> cv::Mat filter(const cv::Mat &p) const;

    cv::Mat m_guide;
    cv::Mat m_guideMean;
    cv::Mat m_guideVariance;
};

// The filter with a three-channel guide.
class GuidedFilterColor : public GuidedFilterImpl
{
public:
    GuidedFilterColor(const cv::Mat &I, int windowSize, double eps, int threads);
    ~GuidedFilterColor() override = default;

protected:
    cv::Mat filterChannel(const cv::Mat &p) const override;

private:
    template <typename T> void prepare(const cv::Mat &I);
    template <typename T> cv::Mat filter(const cv::Mat &p) const;

    std::vector<cv::Mat> m_guideChannels;
    std::vector<cv::Mat> m_channelMeans;
    // Entries 00, 01, 02, 11, 12, 22 of the symmetric matrix.
    std::vector<cv::Mat> m_inverseCovariance;
};

namespace {

// Guides are worked on in their own floating-point depth, or in floats with their values
// unscaled (an 8-bit guide stays in 0..255).
int workingDepth(const cv::Mat &I)
{
    return I.depth() == CV_64F ? CV_64F : CV_32F;
}

} // namespace

cv::Mat GuidedFilterImpl::filterImage(const cv::Mat &p, int depth) const
{
    cv::Mat p2;
    if (p.depth() == m_guideDepth)
        p2 = p;
    else
        convertRows(p, p2, m_guideDepth);

    cv::Mat result;
    if (p2.channels() == 1) {
        result = filterChannel(p2);
    } else {
        std::vector<cv::Mat> channels;
        cv::split(p2, channels);
        for (cv::Mat &channel : channels)
            channel = filterChannel(channel);
        cv::merge(channels, result);
    }

    cv::Mat converted;
    convertRows(result, converted, depth == -1 ? p.depth() : depth);
    return converted;
}

GuidedFilterMono::GuidedFilterMono(const cv::Mat &I, int windowSize, double eps, int threads)
    : GuidedFilterImpl(workingDepth(I), windowSize, eps, threads)
{
    // A deep copy, converted to floats unless the guide is in floating point already.
    convertRows(I, m_guide, m_guideDepth);
    if (m_guideDepth == CV_32F)
        prepare<float>();
    else
        prepare<double>();
}

template <typename T> void GuidedFilterMono::prepare()
{
    m_guideMean.create(m_guide.size(), m_guide.type());
    m_guideVariance.create(m_guide.size(), m_guide.type());
    const ChunkPlan plan(m_guide, m_windowSize, m_threads);
    std::vector<ChunkScratch> scratch = plan.makeScratch(1, m_guideDepth);
    plan.run(scratch, [&](const Chunk &chunk, ChunkScratch &s) {
        const cv::Mat ii = reachProduct<T>(m_guide, m_guide, chunk, s.plane(0, chunk.reachRows()));
        boxMean(m_guide, 0, chunk, m_windowSize, m_guideMean.rowRange(chunk.y0, chunk.y1));
        boxMean(ii, chunk.top, chunk, m_windowSize, m_guideVariance.rowRange(chunk.y0, chunk.y1));
        for (int y = chunk.y0; y < chunk.y1; ++y) {
            const T *mean = m_guideMean.ptr<T>(y);
            T *variance = m_guideVariance.ptr<T>(y);
            for (int i = 0; i < m_guide.cols; ++i)
                variance[i] = variance[i] - mean[i] * mean[i];
        }
    });
}

cv::Mat GuidedFilterMono::filterChannel(const cv::Mat &p) const
{
    return m_guideDepth == CV_32F ? filter<float>(p) : filter<double>(p);
}

template <typename T> cv::Mat GuidedFilterMono::filter(const cv::Mat &input) const
{
    CV_Assert(input.size() == m_guide.size());
    const cv::Mat p = wholeMatrix(input);
    const T e = static_cast<T>(m_eps);
    const ChunkPlan plan(m_guide, m_windowSize, m_threads);
    std::vector<ChunkScratch> scratch = plan.makeScratch(1, m_guideDepth);

    // a = cov_Ip / (var_I + eps) and b = mean_p - a * mean_I, over the means of I * p and p.
    cv::Mat a(m_guide.size(), m_guide.type()), b(m_guide.size(), m_guide.type());
    plan.run(scratch, [&](const Chunk &chunk, ChunkScratch &s) {
        const cv::Mat ip = reachProduct<T>(m_guide, p, chunk, s.plane(0, chunk.reachRows()));
        boxMean(ip, chunk.top, chunk, m_windowSize, a.rowRange(chunk.y0, chunk.y1));
        boxMean(p, 0, chunk, m_windowSize, b.rowRange(chunk.y0, chunk.y1));
        for (int y = chunk.y0; y < chunk.y1; ++y) {
            const T *mI = m_guideMean.ptr<T>(y), *var = m_guideVariance.ptr<T>(y);
            T *ay = a.ptr<T>(y), *by = b.ptr<T>(y);
            for (int i = 0; i < m_guide.cols; ++i) {
                const T meanIp = ay[i], meanP = by[i];
                const T cov = meanIp - mI[i] * meanP;
                // A flat window with eps 0 has no slope to fit: a = 0 leaves the mean of p.
                const T denominator = var[i] + e;
                const T ai = denominator != 0 ? cov / denominator : T(0);
                ay[i] = ai;
                by[i] = meanP - ai * mI[i];
            }
        }
    });

    // q = mean(a) * I + mean(b), mean(a) going straight into q.
    cv::Mat q(m_guide.size(), m_guide.type());
    plan.run(scratch, [&](const Chunk &chunk, ChunkScratch &s) {
        const cv::Mat meanB = s.plane(0, chunk.rows());
        boxMean(a, 0, chunk, m_windowSize, q.rowRange(chunk.y0, chunk.y1));
        boxMean(b, 0, chunk, m_windowSize, meanB);
        for (int y = chunk.y0; y < chunk.y1; ++y) {
            const T *mB = meanB.ptr<T>(y - chunk.y0), *I = m_guide.ptr<T>(y);
            T *out = q.ptr<T>(y);
            for (int i = 0; i < m_guide.cols; ++i)
                out[i] = out[i] * I[i] + mB[i];
        }
    });
    return q;
}

GuidedFilterColor::GuidedFilterColor(const cv::Mat &I, int windowSize, double eps, int threads)
    : GuidedFilterImpl(workingDepth(I), windowSize, eps, threads)
{
    if (m_guideDepth == CV_32F)
        prepare<float>(I);
    else
        prepare<double>(I);
}

template <typename T> void GuidedFilterColor::prepare(const cv::Mat &I)
{
    const cv::Size size = I.size();
    const int type = CV_MAKETYPE(m_guideDepth, 1);
    for (int c = 0; c < 3; ++c) {
        m_guideChannels.emplace_back(size, type);
        m_channelMeans.emplace_back(size, type);
    }
    for (int k = 0; k < 6; ++k)
        m_inverseCovariance.emplace_back(size, type);

    // Convert and split in one pass, without a full-size three-channel copy.
    cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range &range) {
        cv::Mat row;
        for (int y = range.start; y < range.end; ++y) {
            I.row(y).convertTo(row, m_guideDepth);
            const T *src = row.ptr<T>();
            T *dst[3] = { m_guideChannels[0].ptr<T>(y), m_guideChannels[1].ptr<T>(y),
                m_guideChannels[2].ptr<T>(y) };
            for (int i = 0; i < size.width; ++i) {
                dst[0][i] = src[3 * i];
                dst[1][i] = src[3 * i + 1];
                dst[2][i] = src[3 * i + 2];
            }
        }
    });

    const std::vector<cv::Mat> &ch = m_guideChannels;
    const T e = static_cast<T>(m_eps);
    const ChunkPlan plan(ch[0], m_windowSize, m_threads);
    std::vector<ChunkScratch> scratch = plan.makeScratch(1, m_guideDepth);
    plan.run(scratch, [&](const Chunk &chunk, ChunkScratch &s) {
        for (int c = 0; c < 3; ++c)
            boxMean(ch[c], 0, chunk, m_windowSize, m_channelMeans[c].rowRange(chunk.y0, chunk.y1));
        // The means of I_c * I_d go straight into the inverse's planes, inverted below.
        int k = 0;
        for (int c = 0; c < 3; ++c) {
            for (int d = c; d < 3; ++d, ++k) {
                const cv::Mat prod
                    = reachProduct<T>(ch[c], ch[d], chunk, s.plane(0, chunk.reachRows()));
                boxMean(prod, chunk.top, chunk, m_windowSize,
                    m_inverseCovariance[k].rowRange(chunk.y0, chunk.y1));
            }
        }
        for (int y = chunk.y0; y < chunk.y1; ++y) {
            T *m[6];
            for (int j = 0; j < 6; ++j)
                m[j] = m_inverseCovariance[j].ptr<T>(y);
            const T *mu0 = m_channelMeans[0].ptr<T>(y), *mu1 = m_channelMeans[1].ptr<T>(y),
                    *mu2 = m_channelMeans[2].ptr<T>(y);
            for (int i = 0; i < size.width; ++i) {
                // The covariance, regularised by eps on its diagonal.
                const T s00 = m[0][i] - mu0[i] * mu0[i] + e;
                const T s01 = m[1][i] - mu0[i] * mu1[i];
                const T s02 = m[2][i] - mu0[i] * mu2[i];
                const T s11 = m[3][i] - mu1[i] * mu1[i] + e;
                const T s12 = m[4][i] - mu1[i] * mu2[i];
                const T s22 = m[5][i] - mu2[i] * mu2[i] + e;
                // Its inverse by cofactors.
                const T i00 = s11 * s22 - s12 * s12;
                const T i01 = s12 * s02 - s01 * s22;
                const T i02 = s01 * s12 - s11 * s02;
                const T i11 = s00 * s22 - s02 * s02;
                const T i12 = s02 * s01 - s00 * s12;
                const T i22 = s00 * s11 - s01 * s01;
                // A singular covariance (a flat window with eps 0) has no inverse; zeros make
                // a = 0 there, which leaves the mean of p.
                const T det = i00 * s00 + i01 * s01 + i02 * s02;
                const bool singular = det == 0;
                m[0][i] = singular ? T(0) : i00 / det;
                m[1][i] = singular ? T(0) : i01 / det;
                m[2][i] = singular ? T(0) : i02 / det;
                m[3][i] = singular ? T(0) : i11 / det;
                m[4][i] = singular ? T(0) : i12 / det;
                m[5][i] = singular ? T(0) : i22 / det;
            }
        }
    });
}

cv::Mat GuidedFilterColor::filterChannel(const cv::Mat &p) const
{
    return m_guideDepth == CV_32F ? filter<float>(p) : filter<double>(p);
}

template <typename T> cv::Mat GuidedFilterColor::filter(const cv::Mat &input) const
{
    const std::vector<cv::Mat> &ch = m_guideChannels;
    CV_Assert(input.size() == ch[0].size());
    const cv::Mat p = wholeMatrix(input);
    const cv::Size size = p.size();
    const int type = ch[0].type();
    const ChunkPlan plan(p, m_windowSize, m_threads);
    std::vector<ChunkScratch> scratch = plan.makeScratch(1, m_guideDepth);

    // a = inverse covariance * cov_Ip and b = mean_p - a . mean_I, computed in place over the
    // means of I_c * p (in a) and of p (in b).
    cv::Mat a[3] = { cv::Mat(size, type), cv::Mat(size, type), cv::Mat(size, type) };
    cv::Mat b(size, type);
    plan.run(scratch, [&](const Chunk &chunk, ChunkScratch &s) {
        for (int c = 0; c < 3; ++c) {
            const cv::Mat ip = reachProduct<T>(ch[c], p, chunk, s.plane(0, chunk.reachRows()));
            boxMean(ip, chunk.top, chunk, m_windowSize, a[c].rowRange(chunk.y0, chunk.y1));
        }
        boxMean(p, 0, chunk, m_windowSize, b.rowRange(chunk.y0, chunk.y1));
        for (int y = chunk.y0; y < chunk.y1; ++y) {
            const T *mu0 = m_channelMeans[0].ptr<T>(y), *mu1 = m_channelMeans[1].ptr<T>(y),
                    *mu2 = m_channelMeans[2].ptr<T>(y);
            const T *inv[6];
            for (int j = 0; j < 6; ++j)
                inv[j] = m_inverseCovariance[j].ptr<T>(y);
            T *a0 = a[0].ptr<T>(y), *a1 = a[1].ptr<T>(y), *a2 = a[2].ptr<T>(y);
            T *by = b.ptr<T>(y);
            for (int i = 0; i < size.width; ++i) {
                const T meanP = by[i];
                const T cov0 = a0[i] - mu0[i] * meanP;
                const T cov1 = a1[i] - mu1[i] * meanP;
                const T cov2 = a2[i] - mu2[i] * meanP;
                const T ai0 = inv[0][i] * cov0 + inv[1][i] * cov1 + inv[2][i] * cov2;
                const T ai1 = inv[1][i] * cov0 + inv[3][i] * cov1 + inv[4][i] * cov2;
                const T ai2 = inv[2][i] * cov0 + inv[4][i] * cov1 + inv[5][i] * cov2;
                a0[i] = ai0;
                a1[i] = ai1;
                a2[i] = ai2;
                by[i] = meanP - ai0 * mu0[i] - ai1 * mu1[i] - ai2 * mu2[i];
            }
        }
    });

    // q = mean(a_0) * I_0 + mean(a_1) * I_1 + mean(a_2) * I_2 + mean(b), summed in this order
    // term by term in q's own rows, so one scratch plane holds each further mean in turn.
    cv::Mat q(size, type);
    plan.run(scratch, [&](const Chunk &chunk, ChunkScratch &s) {
        const cv::Mat out = q.rowRange(chunk.y0, chunk.y1);
        const cv::Mat mean = s.plane(0, chunk.rows());
        boxMean(a[0], 0, chunk, m_windowSize, out);
        for (int y = chunk.y0; y < chunk.y1; ++y) {
            const T *I0 = ch[0].ptr<T>(y);
            T *qy = q.ptr<T>(y);
            for (int i = 0; i < size.width; ++i)
                qy[i] = qy[i] * I0[i];
        }
        for (int c = 1; c <= 3; ++c) {
            boxMean(c < 3 ? a[c] : b, 0, chunk, m_windowSize, mean);
            for (int y = chunk.y0; y < chunk.y1; ++y) {
                const T *m = mean.ptr<T>(y - chunk.y0);
                T *qy = q.ptr<T>(y);
                if (c < 3) {
                    const T *I = ch[c].ptr<T>(y);
                    for (int i = 0; i < size.width; ++i)
                        qy[i] = qy[i] + m[i] * I[i];
                } else {
                    for (int i = 0; i < size.width; ++i)
                        qy[i] = qy[i] + m[i];
                }
            }
        }
    });
    return q;
}

GuidedFilter::GuidedFilter(const cv::Mat &I, int r, double eps, int threads)
{
    if (I.channels() != 1 && I.channels() != 3)
        fail(cv::Error::StsAssert, "I.channels() == 1 || I.channels() == 3", __LINE__);
    // The window side 2r + 1 must be an int; every larger radius is refused.
    if (r < 0 || r > (INT_MAX - 1) / 2)
        fail(cv::Error::StsOutOfRange, "r must be at least 0 and 2 * r + 1 must fit an int",
            __LINE__);
    if (!(eps >= 0) || std::isinf(eps))
        fail(cv::Error::StsOutOfRange, "eps must be a finite number not below 0", __LINE__);
    if (threads <= 0)
        threads = std::max(1, int(std::thread::hardware_concurrency()));
    const int windowSize = 2 * r + 1;
    if (I.channels() == 1)
        m_impl = std::make_unique<GuidedFilterMono>(I, windowSize, eps, threads);
    else
        m_impl = std::make_unique<GuidedFilterColor>(I, windowSize, eps, threads);
}

GuidedFilter::~GuidedFilter() = default;

cv::Mat GuidedFilter::filterImage(const cv::Mat &p, int depth) const
{
    return m_impl->filterImage(p, depth);
}

cv::Mat applyGuidedFilter(
    const cv::Mat &I, const cv::Mat &p, int r, double eps, int depth, int threads)
{
    return GuidedFilter(I, r, eps, threads).filterImage(p, depth);
}
