/*
 * Tests inpaintImage and its parts. Each test marks pixels in a mask as INPAINT_HOLE,
 * INPAINT_SOURCE or INPAINT_KNOWN. inpaintImage must then give every hole pixel a colour taken
 * from a source pixel and mark it INPAINT_FILLED, leaving all other pixels and mask values alone.
 * Other tests check pyrDownKnownPixels, which builds the coarser levels. The rest drive
 * PatchMatcher directly: its weight table, its spiral gathering of known neighbours, its patch
 * distance and its abort flag. Runs use testSeed through fill or InpaintSeeder, so repeated runs
 * give the same bytes.
 */
#include "algorithms/inpaint.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <functional>
#include <set>
#include <string>

namespace {

constexpr uint64_t testSeed = 12345;

// Packs the three bytes into one int so colours can go in a std::set; (1, 2, 3) gives 1 + 512 +
// 196608 = 197121.
int pack(const cv::Vec3b &c)
{
    return c[0] | c[1] << 8 | c[2] << 16;
}

// Random colours that never reach 210, so that colours above it mark pixels that must not be
// copied into the hole.
cv::Mat noiseImage(cv::Size size)
{
    // The fixed seed 7 gives the same noise for every call of a given size; integer uniform fills
    // exclude the upper bound 210.
    cv::Mat image(size, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(image, cv::RNG::UNIFORM, 0, 210);
    return image;
}

// Runs the inpainter with a fixed seed.
bool fill(cv::Mat &image, cv::Mat &mask, InpaintProgress &progress,
    const std::atomic<bool> *abort = nullptr)
{
    return inpaintImage(image, mask, progress, abort, testSeed);
}

bool sameBytes(const cv::Mat &a, const cv::Mat &b)
{
    // cv::norm throws on mismatched sizes or types, so those are compared first and the && stops
    // before the norm.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// levels is the pyramid depth the run must report in progress.levels; drawHole paints INPAINT_HOLE
// into a mask that starts as all source pixels with a known band on top.
struct FillCase
{
    std::string name;
    cv::Size size;
    int levels;
    std::function<void(cv::Mat &mask)> drawHole;
};

void PrintTo(const FillCase &c, std::ostream *os)
{
    *os << c.name;
}

class InpaintFill : public testing::TestWithParam<FillCase>
{
};

// Odd sizes with two or more levels: there the halved mask does not line up with the even
// pixels of the finer level, which is where carried-down matches used to overwrite known pixels.
TEST_P(InpaintFill, FillsEveryHolePixelFromSourcesAndLeavesTheRestAlone)
{
    const FillCase &c = GetParam();
    cv::Mat image = noiseImage(c.size);
    cv::Mat mask(c.size, CV_8UC1, cv::Scalar(INPAINT_SOURCE));
    // A band of known pixels that may not be copied: bright colours no source pixel has.
    cv::Rect band(0, 0, c.size.width, c.size.height / 8);
    mask(band).setTo(INPAINT_KNOWN);
    image(band).setTo(cv::Scalar(250, 240, 230));
    c.drawHole(mask);
    // White never occurs in the noise, so a hole pixel left unfilled fails the source-colour
    // check.
    image.setTo(cv::Scalar(255, 255, 255), mask == INPAINT_HOLE);

    // Only source pixels may be copied, so the band's colours and the white hole are absent from
    // this set.
    std::set<int> sourceColors;
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            if (mask.at<uchar>(y, x) == INPAINT_SOURCE)
                sourceColors.insert(pack(image.at<cv::Vec3b>(y, x)));

    // Taken before filling, since the fill rewrites hole pixels to INPAINT_FILLED.
    const cv::Mat hole = mask == INPAINT_HOLE;
    const cv::Mat originalImage = image.clone(), originalMask = mask.clone();
    InpaintProgress progress;
    EXPECT_TRUE(fill(image, mask, progress));
    // After a successful run, progress must name the last level and a percent still below 100.
    EXPECT_EQ(progress.levels, c.levels);
    EXPECT_EQ(progress.level, progress.levels - 1);
    EXPECT_LT(progress.percent, 100);

    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            const cv::Vec3b color = image.at<cv::Vec3b>(y, x);
            // A hole pixel must now be marked filled and carry a colour some source pixel had;
            // every other pixel keeps both its colour and its mask value.
            if (hole.at<uchar>(y, x)) {
                ASSERT_EQ(mask.at<uchar>(y, x), INPAINT_FILLED) << "at " << x << ", " << y;
                ASSERT_TRUE(sourceColors.count(pack(color))) << "at " << x << ", " << y;
            } else {
                ASSERT_EQ(mask.at<uchar>(y, x), originalMask.at<uchar>(y, x))
                    << "at " << x << ", " << y;
                ASSERT_EQ(color, originalImage.at<cv::Vec3b>(y, x)) << "at " << x << ", " << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Holes, InpaintFill,
    testing::Values(FillCase { "BlobInTheMiddle", { 301, 199 }, 2,
                        [](cv::Mat &m) {
                            cv::ellipse(m, { 151, 101 }, { 41, 27 }, 30, 0, 360, INPAINT_HOLE, -1);
                            cv::circle(m, { 187, 121 }, 15, INPAINT_HOLE, -1);
                        } },
        FillCase { "TouchingTheRightAndBottomBorders", { 301, 199 }, 2,
            [](cv::Mat &m) {
                // The circle is centred on the bottom-right pixel (300, 198), so the hole touches
                // both edges.
                cv::circle(m, { 300, 198 }, 45, INPAINT_HOLE, -1);
                cv::line(m, { 5, 197 }, { 295, 60 }, INPAINT_HOLE, 3);
            } },
        FillCase { "CornerAndThinLinesOverThreeLevels", { 409, 403 }, 3,
            [](cv::Mat &m) {
                // The hole covers the top-left corner, so patches there reach outside the image on
                // two sides.
                m(cv::Rect(0, 0, 60, 70)).setTo(INPAINT_HOLE);
                cv::line(m, { 80, 390 }, { 400, 120 }, INPAINT_HOLE, 1);
                cv::ellipse(m, { 250, 250 }, { 40, 30 }, 0, 0, 360, INPAINT_HOLE, -1);
            } }),
    [](const testing::TestParamInfo<FillCase> &info) { return info.param.name; });

// Each case must still return true while changing neither image nor mask: no hole to fill, no
// source pixel to copy from, or an abort flag already raised.
TEST(Inpaint, LeavesImageAndMaskAloneWithoutHoleOrSourceOrWhenAborted)
{
    struct Case
    {
        const char *name;
        uchar background;
        bool withHole;
        bool aborted;
    };
    const Case cases[] = {
        { "no hole", INPAINT_SOURCE, false, false },
        { "no source", INPAINT_KNOWN, true, false },
        { "aborted before the call", INPAINT_SOURCE, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat image = noiseImage({ 257, 203 });
        cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(c.background));
        if (c.withHole)
            cv::circle(mask, { 120, 100 }, 30, INPAINT_HOLE, -1);
        const cv::Mat originalImage = image.clone(), originalMask = mask.clone();
        std::atomic<bool> abort { c.aborted };
        InpaintProgress progress;
        EXPECT_TRUE(fill(image, mask, progress, &abort));
        EXPECT_TRUE(sameBytes(image, originalImage));
        EXPECT_TRUE(sameBytes(mask, originalMask));
    }
}

TEST(Inpaint, RejectsBadArguments)
{
    cv::Mat image(40, 30, CV_8UC3, cv::Scalar::all(0)), mask(40, 30, CV_8UC1, cv::Scalar(0));
    cv::Mat gray(40, 30, CV_8UC1, cv::Scalar(0)), floatMask(40, 30, CV_32FC1, cv::Scalar(0));
    cv::Mat smallMask(39, 30, CV_8UC1, cv::Scalar(0)), empty;
    // The pairs are a grey image, a float mask, a mask one row short, an empty mask and an empty
    // image; each must throw cv::Exception.
    const std::pair<cv::Mat *, cv::Mat *> cases[] = { { &gray, &mask }, { &image, &floatMask },
        { &image, &smallMask }, { &image, &empty }, { &empty, &mask } };
    for (const auto &c : cases) {
        InpaintProgress progress;
        EXPECT_THROW(inpaintImage(*c.first, *c.second, progress, nullptr), cv::Exception);
    }
}

TEST(Inpaint, RefillsAHoleInStripesWithStripes)
{
    // Vertical stripes, four pixels of each colour.
    cv::Mat image(193, 259, CV_8UC3);
    const cv::Vec3b dark(30, 60, 90), light(200, 180, 160);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<cv::Vec3b>(y, x) = (x / 4) % 2 ? light : dark;
    const cv::Mat original = image.clone();
    cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(INPAINT_SOURCE));
    cv::circle(mask, { 130, 95 }, 35, INPAINT_HOLE, -1);
    const cv::Mat hole = mask == INPAINT_HOLE;
    // Red is neither stripe colour, so hole pixels left at it count as breaks in the pattern.
    image.setTo(cv::Scalar(0, 0, 255), hole);

    InpaintProgress progress;
    fill(image, mask, progress);

    // Each row of the hole should carry on the stripes, possibly shifted by a whole period
    // somewhere: count the pixels whose colour differs from their left neighbour's where the
    // pattern would not change colour, and the reverse.
    int holePixels = 0, offPattern = 0;
    for (int y = 0; y < image.rows; ++y) {
        // x starts at 1 because each pixel is compared with its left neighbour.
        for (int x = 1; x < image.cols; ++x) {
            if (!hole.at<uchar>(y, x))
                continue;
            ++holePixels;
            const bool changes = image.at<cv::Vec3b>(y, x) != image.at<cv::Vec3b>(y, x - 1);
            const bool shouldChange
                = original.at<cv::Vec3b>(y, x) != original.at<cv::Vec3b>(y, x - 1);
            offPattern += changes != shouldChange;
        }
    }
    // Fewer than one hole pixel in twenty may break the stripe rhythm.
    EXPECT_LT(offPattern, holePixels / 20) << "of " << holePixels << " hole pixels";
}

// The colours of the object in the hole must not reach the coarse levels the fill matches on.
// Reference: the 5 x 5 binomial average of the known pixels alone, for windows inside the image.
TEST(Inpaint, CoarserLevelsAverageKnownPixelsOnly)
{
    cv::Mat image = noiseImage({ 75, 61 });
    cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(INPAINT_SOURCE));
    mask(cv::Rect(0, 0, 75, 8)).setTo(INPAINT_KNOWN);
    cv::circle(mask, { 37, 30 }, 14, INPAINT_HOLE, -1);
    image.setTo(cv::Scalar(255, 255, 255), mask == INPAINT_HOLE);

    cv::Mat coarse, coarseMask, plain;
    // coarse must match the plain pyrDown wherever no hole pixel falls in the window, and
    // coarseMask must equal a nearest-neighbour halving of the mask.
    pyrDownKnownPixels(image, mask, coarse, coarseMask);
    cv::pyrDown(image, plain);
    ASSERT_EQ(coarse.size(), plain.size());
    cv::Mat nearest;
    cv::resize(mask, nearest, plain.size(), 0, 0, cv::INTER_NEAREST);
    EXPECT_TRUE(sameBytes(coarseMask, nearest));

    // Binomial taps: a window with no hole pixel weighs 16 * 16 = 256, matching pyrDown's kernel.
    const int taps[5] = { 1, 4, 6, 4, 1 };
    int mixedWindows = 0;
    // Skipping the outer coarse ring keeps 2x ± 2 inside the fine image: for width 75 the coarse
    // width is 38, and x = 36 reaches fx = 74.
    for (int y = 1; y < coarse.rows - 1; ++y) {
        for (int x = 1; x < coarse.cols - 1; ++x) {
            double sum[3] = { 0, 0, 0 }, weight = 0;
            bool mixed = false;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const int fx = 2 * x + dx, fy = 2 * y + dy;
                    if (mask.at<uchar>(fy, fx) == INPAINT_HOLE) {
                        mixed = true;
                        continue;
                    }
                    const int w = taps[dx + 2] * taps[dy + 2];
                    weight += w;
                    for (int ch = 0; ch < 3; ++ch)
                        sum[ch] += w * image.at<cv::Vec3b>(fy, fx)[ch];
                }
            }
            // Coarse hole pixels and windows with no known pixel have no reference value.
            if (coarseMask.at<uchar>(y, x) == INPAINT_HOLE || weight == 0)
                continue;
            mixedWindows += mixed;
            for (int ch = 0; ch < 3; ++ch) {
                // A mixed window must equal the average of its non-hole pixels, renormalised by
                // their weight, within 1.
                const int expected
                    = mixed ? cvRound(sum[ch] / weight) : plain.at<cv::Vec3b>(y, x)[ch];
                ASSERT_NEAR(coarse.at<cv::Vec3b>(y, x)[ch], expected, 1) << x << "," << y;
                // The noise never reaches 210; the hole is white.
                ASSERT_LT(coarse.at<cv::Vec3b>(y, x)[ch], 210) << x << "," << y;
            }
        }
    }
    // Guards that the hole's rim produced enough mixed windows for the renormalisation to be
    // exercised.
    EXPECT_GT(mixedWindows, 20);
}

TEST(Inpaint, RepeatsARunWithTheSameSeed)
{
    cv::Mat first = noiseImage({ 131, 67 }), second = first.clone();
    cv::Mat firstMask(first.size(), CV_8UC1, cv::Scalar(INPAINT_SOURCE));
    cv::circle(firstMask, { 60, 30 }, 12, INPAINT_HOLE, -1);
    cv::Mat secondMask = firstMask.clone();
    InpaintProgress progress;
    fill(first, firstMask, progress);
    // The same seed on identical inputs must give identical bytes; progress is reused between the
    // runs.
    fill(second, secondMask, progress);
    EXPECT_TRUE(sameBytes(first, second));
}

TEST(PatchMatcher, WeightTableHasTheRobustCurve)
{
    // A 1 x 1 image is enough, since only the weight table is read.
    cv::Mat image(1, 1, CV_8UC3), mask(1, 1, CV_8UC1), field(1, 1, CV_32SC2);
    InpaintSeeder seeder(testSeed);
    PatchMatcher matcher(image, mask, field, 10, 16, nullptr, seeder);
    matcher.buildWeightTables();
    // Indexed by colour difference + 256. The expected entries are symmetric in d, grow with |d|,
    // and peak at 65536 for d = -256, which must also be the table's maximum.
    const std::array<int, 512> &w = matcher.weightTable();
    const std::pair<int, int> expected[] = { { 0, 0 }, { 1, 46 }, { -1, 46 }, { 2, 183 },
        { -2, 183 }, { 4, 715 }, { -4, 715 }, { -256, 65536 } };
    for (const auto &[d, weight] : expected)
        EXPECT_EQ(w[d + 256], weight) << "d = " << d;
    EXPECT_EQ(*std::max_element(w.begin(), w.end()), 65536);
}

class PatchMatcherOnNoise : public testing::Test
{
protected:
    // field starts at (-1, -1) for every pixel; the image is 23 x 17 noise.
    PatchMatcherOnNoise()
        : image(noiseImage({ 23, 17 }))
        , mask(image.size(), CV_8UC1)
        , field(image.size(), CV_32SC2, cv::Scalar(-1, -1))
    {
        // About a third of the pixels are holes, the rest a mix of known and source pixels.
        cv::RNG rng(3);
        for (int y = 0; y < mask.rows; ++y)
            for (int x = 0; x < mask.cols; ++x)
                mask.at<uchar>(y, x) = rng.uniform(0, 3) == 0
                    ? INPAINT_HOLE
                    : (rng.uniform(0, 2) ? INPAINT_SOURCE : INPAINT_KNOWN);
    }

    // Corners, the middle, and the last columns, where a patch just fits or just overhangs the
    // right edge.
    const cv::Point probes[9] = { { 0, 0 }, { 22, 16 }, { 11, 8 }, { 0, 16 }, { 22, 3 }, { 5, 1 },
        { 21, 9 }, { 20, 12 }, { 19, 14 } };
    cv::Mat image, mask, field;
    InpaintSeeder seeder { testSeed };
};

// Step-by-step square spiral, the reference for the clipped walk of gatherKnownNeighbours.
std::vector<cv::Point> naiveSpiral(const cv::Mat &mask, cv::Point p, int patchSize)
{
    std::vector<cv::Point> known;
    // 23 * 17 - 1 = 390 pixels besides p, so a patchSize of 1000 ends the walk after the whole
    // image.
    const int others = mask.rows * mask.cols - 1;
    int visited = 0, x = p.x, y = p.y;
    const int dx[4] = { 1, 0, -1, 0 }, dy[4] = { 0, 1, 0, -1 };
    for (int run = 1, turn = 0; (int)known.size() < patchSize && visited < others; ++turn) {
        for (int s = 0; s < run && (int)known.size() < patchSize; ++s) {
            x += dx[turn % 4];
            y += dy[turn % 4];
            if (x < 0 || y < 0 || x >= mask.cols || y >= mask.rows)
                continue;
            ++visited;
            if (mask.at<uchar>(y, x) != INPAINT_HOLE)
                known.emplace_back(x - p.x, y - p.y);
        }
        // The run grows after every second turn, giving run lengths 1, 1, 2, 2, 3, 3 and so on.
        if (turn % 2)
            ++run;
    }
    return known;
}

TEST_F(PatchMatcherOnNoise, GathersKnownNeighboursAlongTheSpiral)
{
    for (const int patchSize : { 16, 100, 1000 }) {
        PatchMatcher matcher(image, mask, field, 10, patchSize, nullptr, seeder);
        for (const cv::Point p : probes) {
            SCOPED_TRACE(testing::Message() << "patch " << patchSize << " at " << p);
            matcher.gatherKnownNeighbours(p);
            const std::vector<cv::Point> expected = naiveSpiral(mask, p, patchSize);
            // gatherKnownNeighbours must give the same offsets in the same order, each with the
            // colour at p plus its offset.
            ASSERT_EQ(matcher.patch().size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                const PatchPixel &pp = matcher.patch()[i];
                ASSERT_EQ(cv::Point(pp.dx, pp.dy), expected[i]) << "pixel " << i;
                ASSERT_EQ(pp.color, image.at<cv::Vec3b>(p + expected[i]));
            }
        }
    }
}

TEST_F(PatchMatcherOnNoise, PatchDistanceChargesMissingPixelsAndStopsAtTheBest)
{
    PatchMatcher matcher(image, mask, field, 10, 16, nullptr, seeder);
    matcher.buildWeightTables();
    const std::array<int, 512> &w = matcher.weightTable();
    for (const cv::Point p : probes) {
        matcher.gatherKnownNeighbours(p);
        for (const cv::Point c : probes) {
            SCOPED_TRACE(testing::Message() << "patch at " << p << ", candidate " << c);
            int naive = 0;
            for (const PatchPixel &pp : matcher.patch()) {
                const cv::Point q(c.x + pp.dx, c.y + pp.dy);
                if (!cv::Rect(0, 0, image.cols, image.rows).contains(q)
                    || mask.at<uchar>(q) == INPAINT_HOLE) {
                    // A pixel missing at the candidate, outside the image or a hole, costs 196608
                    // = 3 * 65536, the table's maximum on all three channels.
                    naive += 196608;
                    continue;
                }
                for (int k = 0; k < 3; ++k)
                    naive += w[pp.color[k] - image.at<cv::Vec3b>(q)[k] + 256];
            }
            // Starting from INT_MAX, the first call must replace best with the full sum and record
            // the candidate.
            int best = INT_MAX;
            cv::Point bestPosition(-5, -5);
            matcher.patchDistance(c, best, bestPosition);
            EXPECT_EQ(best, naive);
            EXPECT_EQ(bestPosition, c);
            // An equal sum keeps the earlier candidate.
            bestPosition = cv::Point(-5, -5);
            // A second call with the same candidate gives an equal sum, which must leave
            // bestPosition untouched: only a strictly smaller sum replaces it.
            matcher.patchDistance(c, best, bestPosition);
            EXPECT_EQ(best, naive);
            EXPECT_EQ(bestPosition, cv::Point(-5, -5));
        }
    }
}

// A flag raised before a level starts stops it before its first hole pixel.
TEST_F(PatchMatcherOnNoise, AbortRaisedBeforeTheLevelFillsNoHolePixel)
{
    // The flag is raised before inpaintLevel starts, so neither the image nor the mask may change.
    const std::atomic<bool> abort { true };
    const cv::Mat originalImage = image.clone(), originalMask = mask.clone();
    PatchMatcher matcher(image, mask, field, 10, 16, &abort, seeder);
    InpaintProgress progress;
    matcher.inpaintLevel(progress);
    EXPECT_TRUE(sameBytes(image, originalImage));
    EXPECT_TRUE(sameBytes(mask, originalMask));
}

} // namespace
