/*
 * Tests the helpers that turn scribbles into a mark matrix and a segmentation result into mask
 * polygons. Synthetic results, 255 on the object, are traced with traceOutlines as the worker
 * does. contoursToPolygons is then checked for which outlines and holes it keeps by size, how
 * offset moves them and how smoothingRadius bounds smoothing, and it must give the same shapes on
 * any thread count. smoothContour is compared with a directly summed circular Gaussian.
 */
#include "model/maskoutline.h"

#include "model/markercolor.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

QRect boxOf(const MaskPolygon &p)
{
    return p.polygon.boundingRect();
}

// Traces a synthetic segmentation result the way the worker does.
MaskOutlines trace(const cv::Mat &result)
{
    // Tracing works on a copy, so callers can pass a const matrix and trace it more than once.
    cv::Mat mask = result.clone();
    MaskOutlines outlines;
    traceOutlines(mask, outlines);
    return outlines;
}

// A 500 x 400 result: a 200 x 200 square with a 100 x 100 hole holding a 40 x 40 island,
// and a separate 10 x 10 blob with a 4 x 4 hole.
cv::Mat squareWithHoleAndIsland()
{
    // cv::Mat takes rows first, so this is 500 wide and 400 high, matching the QSize(500, 400) it
    // is used with.
    cv::Mat m(400, 500, CV_8UC1, cv::Scalar(0));
    m(cv::Rect(50, 50, 200, 200)).setTo(255);
    m(cv::Rect(100, 100, 100, 100)).setTo(0);
    m(cv::Rect(130, 130, 40, 40)).setTo(255);
    m(cv::Rect(400, 300, 10, 10)).setTo(255);
    m(cv::Rect(403, 303, 4, 4)).setTo(0);
    return m;
}

} // namespace

// A pixel is a mark only when all four bytes match: the rows one bit off in alpha or in a channel
// expect 125 like any other value.
TEST(ScribbleToMask, ComparesAllThirtyTwoBitsOfEachPixel)
{
    struct Case
    {
        QRgb pixel;
        uchar mark;
    };
    const Case cases[] = {
        { 0xFFFF0000, 0 },
        { 0xFF00FF00, 255 },
        { 0x00000000, 125 },
        { 0xFEFF0000, 125 },
        { 0x7F00FF00, 125 },
        { 0xFF00FE00, 125 },
        { 0xFFFFFF00, 125 },
        { 0xFFFFFFFF, 125 },
    };
    // Row 0 stays transparent and must read 125 in every column; row 1 holds one case per column.
    QImage strokes(int(std::size(cases)), 2, QImage::Format_ARGB32);
    strokes.fill(0);
    for (int i = 0; i < int(std::size(cases)); ++i)
        strokes.setPixel(i, 1, cases[i].pixel);

    cv::Mat mask;
    // The counts start at -1, so the checks show that scribbleToMask sets them rather than adding
    // to them.
    int b = -1, f = -1;
    scribbleToMask(strokes, mask, b, f);
    ASSERT_EQ(mask.type(), CV_8UC1);
    ASSERT_EQ(mask.size(), cv::Size(strokes.width(), 2));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_EQ(mask.at<uchar>(0, i), 125) << i;
        EXPECT_EQ(mask.at<uchar>(1, i), cases[i].mark) << std::hex << cases[i].pixel;
    }
    // Row 1 has exactly one pixel mapped to 0 and one mapped to 255, so b counts the 0 marks and f
    // the 255 marks.
    EXPECT_EQ(b, 1);
    EXPECT_EQ(f, 1);

    // An empty image gives an empty matrix and resets both counts, which held 1, to 0.
    scribbleToMask(QImage(), mask, b, f);
    EXPECT_TRUE(mask.empty());
    EXPECT_EQ(b, 0);
    EXPECT_EQ(f, 0);
}

// Outside the content rectangle every pixel is MarkerColor::Background, yet it must read 125 and
// add nothing to b.
TEST(ScribbleToMask, ReadsOnlyTheContentRectangleOnAnyNumberOfBands)
{
    // Marks inside and outside the rectangle the strokes are said to cover.
    QImage strokes(23, 17, QImage::Format_ARGB32);
    strokes.fill(MarkerColor::Background);
    const QRect content(5, 3, 11, 9);
    for (int y = content.top(); y <= content.bottom(); ++y)
        for (int x = content.left(); x <= content.right(); ++x)
            strokes.setPixel(x, y, (x + y) % 3 == 0 ? MarkerColor::Foreground : 0u);
    cv::Mat expected(strokes.height(), strokes.width(), CV_8UC1, cv::Scalar(125));
    int foreground = 0;
    for (int y = content.top(); y <= content.bottom(); ++y)
        for (int x = content.left(); x <= content.right(); ++x)
            if ((x + y) % 3 == 0) {
                expected.at<uchar>(y, x) = 255;
                ++foreground;
            }

    // With 40 threads there are more threads than the rectangle's 9 rows, and the result must
    // still match.
    for (const int threads : { 1, 4, 40 }) {
        cv::Mat mask;
        int b = -1, f = -1;
        scribbleToMask(strokes, content, mask, b, f, threads);
        EXPECT_EQ(cv::norm(mask, expected, cv::NORM_INF), 0) << threads << " threads";
        EXPECT_EQ(b, 0) << threads << " threads";
        EXPECT_EQ(f, foreground) << threads << " threads";
    }
}

TEST(ContoursToPolygons, KeepsOutlinesAndHolesButNotIslandsOrSmallOutlines)
{
    const cv::Mat result = squareWithHoleAndIsland();
    const MaskOutlines outlines = trace(result);
    // Five contours: the square's outline, its hole, the island, the blob and the blob's hole.
    ASSERT_EQ(outlines.contours.size(), 5u);

    // 500 x 400 / 5000 = 40: the 10 x 10 blob is kept, its 4 x 4 hole is not.
    const QVector<MaskPolygon> polygons = contoursToPolygons(outlines, QSize(500, 400), 0, 0);
    QVector<QPair<QRect, bool>> found;
    for (const MaskPolygon &p : polygons)
        found.append({ boxOf(p), p.hole });
    std::sort(found.begin(), found.end(),
        [](const auto &a, const auto &b) { return a.first.x() < b.first.x(); });
    // The 40 x 40 island is missing although it is larger than the blob that is kept.
    const QVector<QPair<QRect, bool>> expected = {
        { QRect(50, 50, 200, 200), false },
        { QRect(99, 99, 102, 102), true }, // a hole is traced along the object's pixels around it
        { QRect(400, 300, 10, 10), false },
    };
    EXPECT_EQ(found, expected);

    // A photo 20 times larger makes the smallest area 800: the blob goes.
    const QVector<MaskPolygon> large = contoursToPolygons(outlines, QSize(5000, 1600), 0, 0);
    ASSERT_EQ(large.size(), 2);
    EXPECT_EQ(boxOf(large[0]), QRect(50, 50, 200, 200));
    EXPECT_TRUE(large[1].hole);
}

// A disc of radius 60 with a 20 hole adds a curved outline and hole for smoothing 3 and offset 4.
// The single-thread result is the reference.
TEST(ContoursToPolygons, ShapesTheSameOnAnyNumberOfThreads)
{
    cv::Mat result = squareWithHoleAndIsland();
    cv::circle(result, { 350, 120 }, 60, cv::Scalar(255), cv::FILLED);
    cv::circle(result, { 350, 120 }, 20, cv::Scalar(0), cv::FILLED);
    const MaskOutlines outlines = trace(result);
    const QVector<MaskPolygon> one = contoursToPolygons(outlines, QSize(500, 400), 3, 4);
    ASSERT_EQ(one.size(), 5);
    for (const int threads : { 2, 8 }) {
        const QVector<MaskPolygon> several
            = contoursToPolygons(outlines, QSize(500, 400), 3, 4, threads);
        ASSERT_EQ(several.size(), one.size()) << threads << " threads";
        for (int i = 0; i < one.size(); ++i) {
            EXPECT_EQ(several[i].polygon, one[i].polygon) << i << ", " << threads << " threads";
            EXPECT_EQ(several[i].hole, one[i].hole) << i << ", " << threads << " threads";
        }
    }
}

TEST(ContoursToPolygons, DropsOutlinesTooSmallToHaveABoxAndTheHolesOfDroppedOutlines)
{
    // In a tiny photo the smallest area is 0, so only the point count decides.
    cv::Mat result(40, 40, CV_8UC1, cv::Scalar(0));
    result.at<uchar>(5, 5) = 255; // one point
    result(cv::Rect(10, 5, 2, 1)).setTo(255); // two points
    result(cv::Rect(20, 20, 2, 2)).setTo(255); // four points, area 4
    // Only the 2 x 2 square, traced as four points, becomes a polygon; the one- and two-point
    // outlines are dropped.
    const QVector<MaskPolygon> polygons = contoursToPolygons(trace(result), QSize(40, 40), 0, 0);
    ASSERT_EQ(polygons.size(), 1);
    EXPECT_EQ(boxOf(polygons[0]), QRect(20, 20, 2, 2));

    // A hole of normal size inside an outline that is dropped goes with it.
    cv::Mat thin(400, 500, CV_8UC1, cv::Scalar(0));
    cv::rectangle(thin, cv::Rect(100, 100, 41, 2), cv::Scalar(255), cv::FILLED); // area 82
    // The 41 x 2 bar passes the smallest area for a 500 x 400 photo but not for a 5000 x 1000 one.
    EXPECT_EQ(contoursToPolygons(trace(thin), QSize(500, 400), 0, 0).size(), 1);
    EXPECT_TRUE(contoursToPolygons(trace(thin), QSize(5000, 1000), 0, 0).isEmpty());
}

TEST(ContoursToPolygons, EmptyOutlinesGiveNoPolygons)
{
    EXPECT_TRUE(contoursToPolygons(MaskOutlines(), QSize(100, 100), 2, 5).isEmpty());
    EXPECT_TRUE(
        contoursToPolygons(trace(cv::Mat(50, 50, CV_8UC1, cv::Scalar(0))), QSize(50, 50), 2, 5)
            .isEmpty());
}

TEST(ContoursToPolygons, OffsetGrowsTheObjectAndShrinksItsHoles)
{
    cv::Mat result(400, 500, CV_8UC1, cv::Scalar(0));
    result(cv::Rect(100, 100, 200, 200)).setTo(255);
    result(cv::Rect(160, 160, 80, 80)).setTo(0);
    const MaskOutlines outlines = trace(result);
    const QRect outer(100, 100, 200, 200);
    // The traced hole runs along the object's pixels around the cleared 80 x 80 square, so its box
    // is 82 wide.
    const QRect hole(159, 159, 82, 82);

    // Clipper works on the traced pixel centres; allow its one-pixel rounding.
    const auto expectGrown = [](const QRect &box, const QRect &traced, int g) {
        const QRect want = traced.adjusted(-g, -g, g, g);
        EXPECT_LE(std::abs(box.left() - want.left()), 1) << g;
        EXPECT_LE(std::abs(box.right() - want.right()), 1) << g;
        EXPECT_LE(std::abs(box.top() - want.top()), 1) << g;
        EXPECT_LE(std::abs(box.bottom() - want.bottom()), 1) << g;
    };
    struct Case
    {
        int offset;
        std::optional<int> outerGrowth; // on every side; none when the outline vanishes
        std::optional<int> holeGrowth; // on every side; none when the hole vanishes
    };
    // At 45 the 82-wide hole would shrink by 90 and vanishes. At -101 the 200-wide outline would
    // shrink by 202 and loses its points, while the hole grows by 101 on each side.
    const Case cases[]
        = { { 5, 5, -5 }, { -5, -5, 5 }, { 45, 45, std::nullopt }, { -101, std::nullopt, 101 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        const QVector<MaskPolygon> polygons
            = contoursToPolygons(outlines, QSize(500, 400), 0, c.offset);
        // A vanished hole leaves the list, but a vanished outline keeps index 0 as an empty
        // polygon.
        ASSERT_EQ(polygons.size(), c.holeGrowth ? 2 : 1);
        EXPECT_FALSE(polygons[0].hole);
        if (c.outerGrowth)
            expectGrown(boxOf(polygons[0]), outer, *c.outerGrowth);
        else
            EXPECT_TRUE(polygons[0].polygon.isEmpty()); // the outline stays, without points
        if (c.holeGrowth) {
            EXPECT_TRUE(polygons[1].hole);
            expectGrown(boxOf(polygons[1]), hole, *c.holeGrowth);
        }
    }
}

TEST(ContoursToPolygons, SmoothingChangesNothingWhenThePhotoIsBelowOneHundredPixels)
{
    cv::Mat result(90, 99, CV_8UC1, cv::Scalar(0));
    cv::circle(result, cv::Point(45, 40), 30, cv::Scalar(255), cv::FILLED);
    result(cv::Rect(40, 10, 3, 60)).setTo(0); // a notch, so the outline has corners
    const MaskOutlines outlines = trace(result);
    // A 99 x 90 photo gives radius 0 even at smoothing 10, so smoothing must leave every polygon
    // unchanged.
    EXPECT_EQ(smoothingRadius(QSize(99, 90), 10), 0);

    const QVector<MaskPolygon> plain = contoursToPolygons(outlines, QSize(99, 90), 0, 0);
    const QVector<MaskPolygon> smoothed = contoursToPolygons(outlines, QSize(99, 90), 10, 0);
    ASSERT_EQ(plain.size(), smoothed.size());
    ASSERT_FALSE(plain.isEmpty());
    for (int i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].polygon, smoothed[i].polygon);
        // With neither smoothing nor offset the polygon is the traced outline itself.
        const auto &contour = outlines.contours[0];
        if (i == 0) {
            ASSERT_EQ(size_t(plain[0].polygon.size()), contour.size());
            for (size_t k = 0; k < contour.size(); ++k)
                EXPECT_EQ(plain[0].polygon[int(k)], QPoint(contour[k].x, contour[k].y));
        }
    }
}

TEST(SmoothingRadius, FollowsTheSmallerSideOfThePhoto)
{
    // At smoothing 2, the smaller side 3000 gives radius 30 and 480 gives 4; zero or negative
    // smoothing gives 0.
    EXPECT_EQ(smoothingRadius(QSize(4000, 3000), 2), 30);
    EXPECT_EQ(smoothingRadius(QSize(640, 480), 2), 4);
    EXPECT_EQ(smoothingRadius(QSize(640, 480), 0), 0);
    EXPECT_EQ(smoothingRadius(QSize(640, 480), -3), 0);
}

// Smoothing is a circular convolution: compare with a direct one, including the points near
// the start of the outline, whose neighbours lie at its end.
TEST(SmoothContour, IsACircularGaussianOfTheOutline)
{
    std::vector<cv::Point> contour;
    for (int k = 0; k < 300; ++k) {
        const double a = 2 * CV_PI * k / 300;
        const double r = 100 + 15 * std::sin(7 * a) + (k % 3); // wobbly, with jitter
        contour.emplace_back(int(500 + r * std::cos(a)), int(500 + r * std::sin(a)));
    }
    // Radius 400 exceeds the 300-point outline, so the window wraps more than once; the double
    // modulo keeps negative indices in range.
    for (const int radius : { 1, 4, 30, 400 }) {
        SCOPED_TRACE(radius);
        const cv::Mat kernel = cv::getGaussianKernel(2 * radius + 1, 10.0, CV_64F);
        const int n = int(contour.size());
        std::vector<cv::Point> smoothed = contour;
        smoothContour(smoothed, radius);
        ASSERT_EQ(smoothed.size(), contour.size());
        for (int i = 0; i < n; ++i) {
            double x = 0, y = 0;
            for (int t = -radius; t <= radius; ++t) {
                const cv::Point &p = contour[((i + t) % n + n) % n];
                x += kernel.at<double>(t + radius) * p.x;
                y += kernel.at<double>(t + radius) * p.y;
            }
            // smoothContour keeps integer points, so up to one pixel from the exact sum is
            // accepted.
            EXPECT_LE(std::abs(smoothed[i].x - x), 1.0) << i;
            EXPECT_LE(std::abs(smoothed[i].y - y), 1.0) << i;
        }
    }
}

TEST(SmoothContour, KeepsStraightEdgesWhereTheyAre)
{
    // A 2000 x 1200 rectangle: the middle of each side is straight far beyond the kernel.
    std::vector<cv::Point> contour;
    // Each side uses a half-open range, so every corner appears once in the closed loop.
    const int left = 1234, top = 77, right = 3233, bottom = 1276;
    for (int x = left; x < right; ++x)
        contour.emplace_back(x, top);
    for (int y = top; y < bottom; ++y)
        contour.emplace_back(right, y);
    for (int x = right; x > left; --x)
        contour.emplace_back(x, bottom);
    for (int y = bottom; y > top; --y)
        contour.emplace_back(left, y);
    for (const int radius : { 3, 30, 60 }) {
        std::vector<cv::Point> smoothed = contour;
        smoothContour(smoothed, radius);
        for (size_t i = 0; i < contour.size(); ++i) {
            const cv::Point &p = contour[i];
            // A point is near a corner only within radius of both a vertical and a horizontal
            // side. Elsewhere the kernel sees collinear, evenly spaced neighbours whose weighted
            // mean is the point itself.
            const bool nearCorner = std::min(std::abs(p.x - left), std::abs(p.x - right)) <= radius
                && std::min(std::abs(p.y - top), std::abs(p.y - bottom)) <= radius;
            if (!nearCorner) {
                ASSERT_EQ(smoothed[i], p) << "radius " << radius << ", point " << i;
            }
        }
    }
}

TEST(AppendMaskPolygon, LeavesOutConsecutiveRepeatedPoints)
{
    QVector<MaskPolygon> list;
    // Only adjacent repeats go: the closing (1, 1) stays because (2, 2) precedes it.
    appendMaskPolygon({ { 1, 1 }, { 1, 1 }, { 2, 1 }, { 2, 2 }, { 2, 2 }, { 1, 1 } }, true, list);
    // An empty input still appends a polygon, empty and with the given hole flag.
    appendMaskPolygon({}, false, list);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(
        list[0].polygon, QPolygon({ QPoint(1, 1), QPoint(2, 1), QPoint(2, 2), QPoint(1, 1) }));
    EXPECT_TRUE(list[0].hole);
    EXPECT_TRUE(list[1].polygon.isEmpty());
    EXPECT_FALSE(list[1].hole);
}
