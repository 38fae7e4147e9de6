#include "algorithms/globalmatting.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <ostream>
#include <string>

namespace {

constexpr std::uint64_t Seed = 12345;

// A photo whose unknown band is an exact mix of a foreground on the right and a background on
// the left, with alpha rising linearly across the band. Both colours drift down the rows, so
// only a pair taken near the pixel's own row explains it well.
struct Composite
{
    cv::Mat image;
    cv::Mat trimap;
    cv::Mat truth; // CV_32F alpha, 0..1
};

Composite makeComposite(int rows, int cols, int bandX, int bandWidth)
{
    Composite c { cv::Mat(rows, cols, CV_8UC3), cv::Mat(rows, cols, CV_8UC1),
        cv::Mat(rows, cols, CV_32FC1) };
    for (int y = 0; y < rows; ++y) {
        const double t = double(y) / rows;
        const cv::Vec3d foreground(210, 60 + 150 * t, 30);
        const cv::Vec3d background(20 + 120 * t, 190, 230 - 60 * t);
        for (int x = 0; x < cols; ++x) {
            const double alpha = std::min(1.0, std::max(0.0, (x - bandX + 0.5) / bandWidth));
            const cv::Vec3d mix = alpha * foreground + (1 - alpha) * background;
            c.image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(mix[0]),
                cv::saturate_cast<uchar>(mix[1]), cv::saturate_cast<uchar>(mix[2]));
            c.truth.at<float>(y, x) = float(alpha);
            c.trimap.at<uchar>(y, x) = x < bandX ? 0 : (x < bandX + bandWidth ? 128 : 255);
        }
    }
    return c;
}

// Mean |alpha - truth| over the unknown pixels, and whether every known pixel kept its value.
struct MatteCheck
{
    double meanError;
    bool knownExact;
};

MatteCheck checkMatte(const cv::Mat &alpha, const Composite &c)
{
    double sum = 0;
    int count = 0;
    bool knownExact = true;
    for (int y = 0; y < alpha.rows; ++y) {
        for (int x = 0; x < alpha.cols; ++x) {
            const uchar t = c.trimap.at<uchar>(y, x);
            const uchar a = alpha.at<uchar>(y, x);
            if (t == 128) {
                sum += std::abs(a / 255.0 - c.truth.at<float>(y, x));
                ++count;
            } else if (a != t) {
                knownExact = false;
            }
        }
    }
    return { count ? sum / count : 0.0, knownExact };
}

struct RampCase
{
    std::string name;
    int rows, cols, bandX, bandWidth;
};

void PrintTo(const RampCase &c, std::ostream *os)
{
    *os << c.name;
}

class GlobalMattingRamp : public testing::TestWithParam<RampCase>
{
};

TEST_P(GlobalMattingRamp, RecoversAlphaAcrossTheBand)
{
    const RampCase &rc = GetParam();
    const Composite c = makeComposite(rc.rows, rc.cols, rc.bandX, rc.bandWidth);
    cv::Mat alpha;
    globalMatting(c.image, c.trimap, alpha, nullptr, Seed);
    ASSERT_EQ(alpha.type(), CV_8UC1);
    ASSERT_EQ(alpha.size(), c.image.size());
    const MatteCheck check = checkMatte(alpha, c);
    EXPECT_TRUE(check.knownExact);
    // The pair from the pixel's own row explains it to within rounding: the 8-bit mix is off
    // by up to half a level per channel (about 0.003 in alpha for these colours) and the
    // output truncates (0.002 on average). 0.01, under three grey levels on average, leaves
    // room for pairs from a neighbouring row, whose colours drift by about a level per row,
    // while a wrong pairing or a swapped foreground and background costs tenths.
    EXPECT_LT(check.meanError, 0.01);
}

// 120 x 200 runs as one level with ten iterations; 300 x 400 and 240 x 420 as two levels, the
// finer one seeded from the coarse samples.
INSTANTIATE_TEST_SUITE_P(Cases, GlobalMattingRamp,
    testing::Values(RampCase { "SingleLevel", 120, 200, 80, 30 },
        RampCase { "TwoLevels", 300, 400, 150, 20 }, RampCase { "WideBand", 240, 420, 170, 40 }),
    [](const testing::TestParamInfo<RampCase> &info) { return info.param.name; });

struct UntouchedCase
{
    std::string name;
    cv::Mat image;
    cv::Mat trimap;
    bool abort;
};

void PrintTo(const UntouchedCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<UntouchedCase> untouchedCases()
{
    std::vector<UntouchedCase> cases;
    const Composite ramp = makeComposite(60, 80, 30, 20);

    cv::Mat noUnknown = ramp.trimap.clone();
    noUnknown.setTo(255, noUnknown == 128);
    cases.push_back({ "NoUnknownPixel", ramp.image, noUnknown, false });

    // An unknown block inside the foreground, background far away.
    cv::Mat foregroundOnly(60, 80, CV_8UC1, cv::Scalar(255));
    foregroundOnly(cv::Rect(40, 20, 10, 10)).setTo(128);
    foregroundOnly(cv::Rect(0, 0, 10, 60)).setTo(0);
    cases.push_back({ "UnknownTouchesOnlyForeground", ramp.image, foregroundOnly, false });

    // Unknown pixels meet the background only in the outermost column, which no boundary list
    // holds.
    cv::Mat outerFrame(60, 80, CV_8UC1, cv::Scalar(255));
    outerFrame.col(0).setTo(0);
    outerFrame.col(1).setTo(128);
    cases.push_back({ "BackgroundOnlyInOuterColumn", ramp.image, outerFrame, false });
    cv::Mat rightFrame(60, 80, CV_8UC1, cv::Scalar(255));
    rightFrame.col(79).setTo(0);
    rightFrame.col(78).setTo(128);
    cases.push_back({ "BackgroundOnlyInRightOuterColumn", ramp.image, rightFrame, false });

    cv::Mat tinyTrimap = (cv::Mat_<uchar>(2, 5) << 0, 128, 255, 128, 0, 0, 128, 255, 128, 0);
    cases.push_back(
        { "ImageOfTwoRows", ramp.image(cv::Rect(0, 0, 5, 2)).clone(), tinyTrimap, false });

    cases.push_back({ "AbortRaisedBeforeTheCall", ramp.image, ramp.trimap, true });
    return cases;
}

class GlobalMattingUntouched : public testing::TestWithParam<UntouchedCase>
{
};

TEST_P(GlobalMattingUntouched, LeavesTheOutputAsItWas)
{
    const UntouchedCase &c = GetParam();
    const std::atomic<bool> abort(c.abort);

    cv::Mat empty;
    globalMatting(c.image, c.trimap, empty, &abort, Seed);
    EXPECT_TRUE(empty.empty());

    cv::Mat previous(7, 9, CV_8UC1, cv::Scalar(42));
    const uchar *data = previous.data;
    globalMatting(c.image, c.trimap, previous, &abort, Seed);
    EXPECT_EQ(previous.data, data);
    EXPECT_EQ(previous.size(), cv::Size(9, 7));
    EXPECT_EQ(cv::countNonZero(previous != 42), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlobalMattingUntouched, testing::ValuesIn(untouchedCases()),
    [](const testing::TestParamInfo<UntouchedCase> &info) { return info.param.name; });

// Regression: a band a few pixels wide vanishes at the coarsest pyramid level of a large photo
// (here 1/8 scale), whose boundary lists then come out empty; that must not cost the matte.
TEST(GlobalMatting, ThinBandOnALargeImageStillGetsAMatte)
{
    const int rows = 800, cols = 1000, bandX = 401, bandWidth = 6;
    const Composite c = makeComposite(rows, cols, bandX, bandWidth);

    // The fixture really loses the band at the coarsest of its four levels.
    cv::Mat coarse = c.trimap;
    for (int level = 1; level < 4; ++level)
        cv::resize(coarse, coarse, cv::Size((coarse.cols + 1) / 2, (coarse.rows + 1) / 2), 0, 0,
            cv::INTER_NEAREST);
    ASSERT_EQ(cv::countNonZero(coarse == 128), 0);

    cv::Mat alpha;
    globalMatting(c.image, c.trimap, alpha, nullptr, Seed);
    ASSERT_FALSE(alpha.empty());
    const MatteCheck check = checkMatte(alpha, c);
    EXPECT_TRUE(check.knownExact);
    EXPECT_LT(check.meanError, 0.01);
}

TEST(GlobalMatting, RunsWithTheTickSeededOrder)
{
    const Composite c = makeComposite(120, 200, 80, 30);
    cv::Mat alpha;
    globalMatting(c.image, c.trimap, alpha, nullptr);
    ASSERT_FALSE(alpha.empty());
    EXPECT_LT(checkMatte(alpha, c).meanError, 0.01);
}

TEST(GlobalMatting, RejectsBadArgumentsWithTheirMessages)
{
    const cv::Mat image(10, 12, CV_8UC3, cv::Scalar::all(0));
    const cv::Mat trimap(10, 12, CV_8UC1, cv::Scalar(128));
    const struct
    {
        cv::Mat image, trimap;
        const char *message;
    } cases[] = {
        { cv::Mat(), trimap, "image is empty" },
        { cv::Mat(10, 12, CV_8UC1), trimap, "image mush have CV_8UC3 type" },
        { image, cv::Mat(), "trimap is empty" },
        { image, cv::Mat(10, 12, CV_8UC3), "trimap mush have CV_8UC1 type" },
        { image, cv::Mat(10, 11, CV_8UC1), "image and trimap mush have same size" },
    };
    for (const auto &c : cases) {
        cv::Mat alpha;
        try {
            globalMatting(c.image, c.trimap, alpha, nullptr);
            ADD_FAILURE() << "no error for: " << c.message;
        } catch (const cv::Exception &e) {
            EXPECT_EQ(e.code, cv::Error::StsBadArg);
            EXPECT_EQ(e.err, c.message);
            EXPECT_EQ(e.func, "globalMatting");
        }
        EXPECT_TRUE(alpha.empty());
    }
}

} // namespace
