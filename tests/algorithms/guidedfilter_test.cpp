/*
 * Tests GuidedFilter and applyGuidedFilter against ReferenceFilter, a slow double-precision filter
 * that sums every box window directly. A parameterised suite runs each FilterCase on seeded random
 * images and compares the results. It checks the exact double output, the output rounded to p's
 * type, and a single-task run. Separate tests cover three things: a constant input must come back
 * unchanged, bad guide channels, radii or eps must throw from the constructor with exact codes and
 * messages, and a flat guide with eps 0 must give a finite result.
 */
#include "algorithms/guidedfilter.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A plain double-precision guided filter that sums every window directly, with the reflect-101
// border written out, to hold the fast implementation against.
class ReferenceFilter
{
public:
    // Keeps the guide as double channels in I; every p given to filter must have the guide's rows
    // and cols, since mean reads both through the same indices.
    ReferenceFilter(const cv::Mat &guide, int r, double eps)
        : rows(guide.rows)
        , cols(guide.cols)
        , r(r)
        , eps(eps)
    {
        cv::Mat g;
        guide.convertTo(g, CV_64F);
        cv::split(g, I);
    }

    // Filters one channel of p (any depth) and returns it as CV_64F.
    cv::Mat filter(const cv::Mat &p) const
    {
        cv::Mat pd;
        p.convertTo(pd, CV_64F);
        // Each mean is a (2r+1) x (2r+1) box average, so meanP, meanI and meanIp are the window
        // statistics of the per-pixel regression of p on the guide.
        const cv::Mat meanP = mean(pd);
        std::vector<cv::Mat> meanI, meanIp;
        for (const cv::Mat &c : I) {
            meanI.push_back(mean(c));
            meanIp.push_back(mean(c.mul(pd)));
        }
        const int n = static_cast<int>(I.size());
        std::vector<cv::Mat> a(n);
        for (cv::Mat &m : a)
            m.create(rows, cols, CV_64F);
        cv::Mat b(rows, cols, CV_64F);
        // Holds every ordered channel pair, so each off-diagonal product is computed twice; entry
        // c * n + d is the window mean of I[c] * I[d].
        std::vector<cv::Mat> meanII(n * n);
        for (int c = 0; c < n; ++c)
            for (int d = 0; d < n; ++d)
                meanII[c * n + d] = mean(I[c].mul(I[d]));
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < cols; ++x) {
                // Starting from the identity keeps the 3 x 3 matrix invertible when fewer than
                // three channels fill it; cov's unused entries stay zero, so the padding adds only
                // zero coefficients.
                cv::Matx33d sigma = cv::Matx33d::eye();
                cv::Vec3d cov;
                for (int c = 0; c < n; ++c) {
                    cov[c] = meanIp[c].at<double>(y, x)
                        - meanI[c].at<double>(y, x) * meanP.at<double>(y, x);
                    for (int d = 0; d < n; ++d)
                        sigma(c, d) = meanII[c * n + d].at<double>(y, x)
                            - meanI[c].at<double>(y, x) * meanI[d].at<double>(y, x)
                            + (c == d ? eps : 0.0);
                }
                cv::Vec3d coef;
                // For a grey guide the system is one equation: a = cov / (var + eps).
                if (n == 1)
                    coef[0] = cov[0] / sigma(0, 0);
                else
                    coef = sigma.inv() * cov;
                // b = mean(p) - sum over c of a_c * mean(I_c), so that the fitted line passes
                // through the window means.
                double bv = meanP.at<double>(y, x);
                for (int c = 0; c < n; ++c) {
                    a[c].at<double>(y, x) = coef[c];
                    bv -= coef[c] * meanI[c].at<double>(y, x);
                }
                b.at<double>(y, x) = bv;
            }
        }
        // Averages a and b over the windows around each pixel before applying them: q = mean(b) +
        // sum over c of mean(a_c) * I_c.
        cv::Mat q = mean(b);
        for (int c = 0; c < n; ++c)
            q += mean(a[c]).mul(I[c]);
        return q;
    }

private:
    // Box average with reflect-101 borders. For r = 1 at x = 0, the sample at x - 1 = -1 reads
    // column 1. The sum always divides by the full (2r+1)^2 area, because reflected samples count
    // as window members, even when the window is larger than the image.
    cv::Mat mean(const cv::Mat &m) const
    {
        cv::Mat out(rows, cols, CV_64F);
        const double area = double(2 * r + 1) * (2 * r + 1);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < cols; ++x) {
                double sum = 0;
                for (int dy = -r; dy <= r; ++dy) {
                    const int yy = cv::borderInterpolate(y + dy, rows, cv::BORDER_REFLECT_101);
                    for (int dx = -r; dx <= r; ++dx)
                        sum += m.at<double>(
                            yy, cv::borderInterpolate(x + dx, cols, cv::BORDER_REFLECT_101));
                }
                out.at<double>(y, x) = sum / area;
            }
        }
        return out;
    }

    int rows, cols, r;
    double eps;
    std::vector<cv::Mat> I;
};

// Uniform values in [low, high) from a fixed seed, so each run sees the same image; a high of 256
// gives 8-bit values spanning 0..255.
cv::Mat randomImage(int rows, int cols, int type, double low, double high, uint64 seed)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, low, high);
    return m;
}

struct FilterCase
{
    std::string name;
    int rows, cols;
    int guideType;
    int pType;
    int r;
    double eps;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << c.name;
}

class GuidedFilterReference : public testing::TestWithParam<FilterCase>
{
};

// Images are tall enough to span several of the filter's row chunks, so the seams between
// them are covered; guides of 8 bits keep 0..255, float guides are used as they are.
TEST_P(GuidedFilterReference, MatchesDirectWindowSums)
{
    const FilterCase &c = GetParam();
    // Depth CV_32F and above counts as float; these images are drawn from [0, 1) instead of
    // 0..255.
    const bool floatGuide = CV_MAT_DEPTH(c.guideType) >= CV_32F;
    const cv::Mat guide = randomImage(c.rows, c.cols, c.guideType, 0, floatGuide ? 1.0 : 256.0, 1);
    const bool floatP = CV_MAT_DEPTH(c.pType) >= CV_32F;
    const cv::Mat p = randomImage(c.rows, c.cols, c.pType, 0, floatP ? 1.0 : 256.0, 2);

    const ReferenceFilter reference(guide, c.r, c.eps);
    std::vector<cv::Mat> pChannels;
    cv::split(p, pChannels);

    // With depth CV_64F the result is not rounded; applyGuidedFilter's default depth keeps p's
    // type, as the asserts below require.
    const cv::Mat exact = GuidedFilter(guide, c.r, c.eps).filterImage(p, CV_64F);
    const cv::Mat rounded = applyGuidedFilter(guide, p, c.r, c.eps);
    // The split into tasks changes nothing beyond the last bits of the running sums.
    const cv::Mat oneTask = GuidedFilter(guide, c.r, c.eps, 1).filterImage(p, CV_64F);
    // The single-task run must match the default split to within 1e-9.
    EXPECT_LE(cv::norm(oneTask, exact, cv::NORM_INF), 1e-9);
    ASSERT_EQ(exact.type(), CV_MAKETYPE(CV_64F, p.channels()));
    ASSERT_EQ(rounded.type(), p.type());
    std::vector<cv::Mat> exactChannels, roundedChannels;
    cv::split(exact, exactChannels);
    cv::split(rounded, roundedChannels);

    // The filter works in floats: a regression over windows of 8-bit values loses a few
    // thousandths of a grey level to cancellation in f_mean(I * I) - mean(I)^2.
    const double tolerance = floatP ? 1e-4 : 0.02;
    for (size_t ch = 0; ch < pChannels.size(); ++ch) {
        // The reference filters one channel at a time against the whole guide, matching the
        // per-channel output of filterImage.
        const cv::Mat expected = reference.filter(pChannels[ch]);
        EXPECT_LE(cv::norm(exactChannels[ch], expected, cv::NORM_INF), tolerance)
            << "channel " << ch;
        if (!floatP) {
            // With depth -1 the result is rounded and saturated back to 8 bits.
            cv::Mat expected8;
            // convertTo rounds and saturates, so a difference of 1 allows results that land on
            // opposite sides of a .5 boundary.
            expected.convertTo(expected8, CV_8U);
            EXPECT_LE(cv::norm(roundedChannels[ch], expected8, cv::NORM_INF), 1)
                << "channel " << ch;
        }
    }
}

// WindowLargerThanImage uses r 6 on a 9 x 7 image, so the 13-pixel window reflects more than once.
// RadiusZero makes each window a single pixel.
INSTANTIATE_TEST_SUITE_P(Cases, GuidedFilterReference,
    testing::Values(FilterCase { "GreyGuide", 101, 61, CV_8UC1, CV_8UC1, 3, 0.065025 },
        FilterCase { "ColourGuide", 101, 61, CV_8UC3, CV_8UC1, 3, 0.065025 },
        FilterCase { "ColourGuideLargeEps", 70, 45, CV_8UC3, CV_8UC1, 5, 400.0 },
        FilterCase { "TwoChannelInput", 83, 40, CV_8UC3, CV_8UC2, 2, 0.065025 },
        FilterCase { "FloatGuideAndInput", 90, 37, CV_32FC3, CV_32FC1, 4, 1e-3 },
        FilterCase { "DoubleGuide", 75, 33, CV_64FC1, CV_32FC1, 3, 1e-3 },
        FilterCase { "WindowLargerThanImage", 9, 7, CV_8UC3, CV_8UC1, 6, 10.0 },
        FilterCase { "RadiusZero", 40, 30, CV_8UC3, CV_8UC1, 0, 0.065025 }),
    [](const testing::TestParamInfo<FilterCase> &info) { return info.param.name; });

// A constant p has no covariance with the guide, so every a is 0 and b equals p; the 8-bit result
// must therefore match exactly.
TEST(GuidedFilter, ConstantInputStaysConstant)
{
    for (const int guideType : { CV_8UC1, CV_8UC3 }) {
        const cv::Mat guide = randomImage(120, 90, guideType, 0, 256, 3);
        const cv::Mat p8(guide.size(), CV_8UC1, cv::Scalar(77));
        const cv::Mat q8 = applyGuidedFilter(guide, p8, 20, 0.065025);
        EXPECT_EQ(cv::norm(q8, p8, cv::NORM_INF), 0) << "guide type " << guideType;

        const cv::Mat pf(guide.size(), CV_32FC1, cv::Scalar(0.3));
        const cv::Mat qf = applyGuidedFilter(guide, pf, 5, 0.065025);
        EXPECT_LE(cv::norm(qf, pf, cv::NORM_INF), 1e-4) << "guide type " << guideType;
    }
}

TEST(GuidedFilter, RejectsBadArguments)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // For INT_MAX = 2147483647, INT_MAX / 2 + 1 = 1073741824 gives 2 * r + 1 = 2147483649, past an
    // int, while 1073741823 gives exactly INT_MAX.
    const struct
    {
        int guideType;
        int r;
        double eps;
        int code;
        const char *message;
    } cases[] = {
        { CV_8UC2, 2, 0.1, cv::Error::StsAssert, "I.channels() == 1 || I.channels() == 3" },
        { CV_8UC4, 2, 0.1, cv::Error::StsAssert, "I.channels() == 1 || I.channels() == 3" },
        { CV_8UC3, -1, 0.1, cv::Error::StsOutOfRange,
            "r must be at least 0 and 2 * r + 1 must fit an int" },
        // The first radius whose window side no longer fits an int.
        { CV_8UC1, INT_MAX / 2 + 1, 0.1, cv::Error::StsOutOfRange,
            "r must be at least 0 and 2 * r + 1 must fit an int" },
        { CV_8UC3, INT_MAX, 0.1, cv::Error::StsOutOfRange,
            "r must be at least 0 and 2 * r + 1 must fit an int" },
        { CV_8UC3, 2, nan, cv::Error::StsOutOfRange, "eps must be a finite number not below 0" },
        { CV_8UC1, 2, inf, cv::Error::StsOutOfRange, "eps must be a finite number not below 0" },
        { CV_8UC3, 2, -1e-9, cv::Error::StsOutOfRange, "eps must be a finite number not below 0" },
    };
    // Every case must fail in the constructor itself, as e.func shows, with the exact code and
    // message text; the guide's zero content plays no part.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
            << "channels " << CV_MAT_CN(c.guideType) << ", r " << c.r << ", eps " << c.eps);
        const cv::Mat guide(10, 10, c.guideType, cv::Scalar::all(0));
        try {
            GuidedFilter filter(guide, c.r, c.eps);
            // FAIL() returns from the test body, so a case that does not throw also ends the loop.
            FAIL() << "no error";
        } catch (const cv::Exception &e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.err, c.message);
            EXPECT_EQ(e.func, "GuidedFilter::GuidedFilter");
        }
    }
}

// eps 0 over a flat guide leaves nothing to fit: the result is the mean of p, not NaN, with
// either guide and any split into tasks.
TEST(GuidedFilter, FlatGuideWithEpsZeroGivesTheMeanOfP)
{
    for (const int guideType : { CV_8UC1, CV_8UC3 }) {
        for (const int threads : { 1, 3 }) {
            SCOPED_TRACE(testing::Message()
                << "channels " << CV_MAT_CN(guideType) << ", threads " << threads);
            const cv::Mat guide(64, 40, guideType, cv::Scalar::all(90));
            const cv::Mat p = randomImage(64, 40, CV_32FC1, 0, 1, 4);
            // Depth -1 keeps p's float type; threads selects how many tasks the rows are split
            // into.
            const cv::Mat q = applyGuidedFilter(guide, p, 3, 0.0, -1, threads);
            // checkRange fails on any NaN or infinity, which a division of a zero variance by eps
            // 0 would produce.
            ASSERT_TRUE(cv::checkRange(q));
            // q = mean(mean(p)) when every a is 0.
            cv::Mat meanP, expected;
            // A radius of 3 is a 7 x 7 window; cv::blur's default reflect-101 border matches the
            // filter's border, so two blurs reproduce mean(mean(p)).
            cv::blur(p, meanP, cv::Size(7, 7));
            cv::blur(meanP, expected, cv::Size(7, 7));
            EXPECT_LE(cv::norm(q, expected, cv::NORM_INF), 1e-5);
        }
    }
}

} // namespace
