#include "model/strokebudget.h"

#include "model/markeraction.h"
#include "model/markercolor.h"
#include "strokeshapes.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct ValueCase
{
    const char *name;
    const char *json;
    qint64 values;
};

// Counts as the parser would make values, whatever the strings and the spacing hold.
TEST(JsonValueCount, CountsTheValuesOutsideStrings)
{
    const std::vector<ValueCase> table {
        { "empty object", "{}", 1 },
        { "numbers of every form", "[1, -2.5e3, 0.25E-1, 7]", 5 },
        { "literals", "[true,false,null]", 4 },
        { "keys count", R"({"a": 1, "b": {"c": [2, 3]}})", 9 },
        { "points", R"({"points": [[1, 2], [3, 4]]})", 9 },
        { "structure inside a string", R"(["[{1, 2}]: \"x\"", 3])", 3 },
        { "escaped backslash ends the string", R"(["a\\", 1, 2])", 4 },
        { "escaped quote does not", R"(["a\"b, 1", 2])", 3 },
        { "spacing and padding", "  [ 1 ,\n\t2 ,\r\n  3   ]                   ", 4 },
        { "unterminated string", R"(["abc, 1, 2)", 2 },
        { "nothing", "", 0 },
    };
    for (const ValueCase &c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(countJsonValues(c.json, std::numeric_limits<qint64>::max()), c.values);
    }
}

TEST(JsonValueCount, StopsOncePastTheLimit)
{
    QByteArray text = "[";
    for (int i = 0; i < 1000; ++i)
        text += "1,";
    text += "1]";
    EXPECT_EQ(countJsonValues(text, 1002), 1002);
    EXPECT_EQ(countJsonValues(text, 10), 11);
}

MarkerAction *stroke(int width, const QPolygon &points)
{
    auto *action = new MarkerAction(width, MarkerColor::Foreground);
    action->points = points;
    return action;
}

struct BudgetCase
{
    const char *name;
    QSize layer;
    // The strokes of the case; the test deletes them.
    std::function<std::vector<MarkerAction *>()> strokes;
    bool fits;
};

// n strokes like the one given, which is deleted.
std::vector<MarkerAction *> copies(MarkerAction *first, qint64 n)
{
    std::unique_ptr<MarkerAction> model(first);
    std::vector<MarkerAction *> list;
    for (qint64 i = 0; i < n; ++i)
        list.push_back(stroke(model->lineWidth, model->points));
    return list;
}

// How many strokes like the one given fit the drawing bound of a layer of size.
qint64 copiesThatFit(const QPolygon &points, int width, const QSize &size)
{
    MarkerAction model(width, MarkerColor::Foreground);
    model.points = points;
    return StrokeBudget::maxDrawingCost
        / StrokeBudget::drawingCost(model, size, std::numeric_limits<qint64>::max());
}

const QSize small(64, 48);
const QSize moderate(400, 300);
// Each stroke's own values: its object, keys and members, and three for every point.
constexpr qint64 valuesOfStroke = 9;
constexpr int pointsPerStroke = StrokeBudget::maxStrokePoints;
constexpr qint64 fullStrokes
    = StrokeBudget::maxStrokeValues / (valuesOfStroke + 3 * qint64(pointsPerStroke));
constexpr qint64 valuesLeft
    = StrokeBudget::maxStrokeValues - fullStrokes * (valuesOfStroke + 3 * qint64(pointsPerStroke));

// Strokes whose values add up to the bound, and one point more.
std::vector<MarkerAction *> strokesOfValues(int extraPoints)
{
    std::vector<MarkerAction *> list = copies(stroke(1, jitter(pointsPerStroke)), fullStrokes);
    list.push_back(stroke(1, jitter(int((valuesLeft - valuesOfStroke) / 3) + extraPoints)));
    return list;
}

class StrokeBudgetBounds : public ::testing::TestWithParam<BudgetCase>
{
};

void PrintTo(const BudgetCase &c, std::ostream *os)
{
    *os << c.name;
}

TEST_P(StrokeBudgetBounds, FitsJustInsideAndNotJustBeyond)
{
    const BudgetCase &c = GetParam();
    const std::vector<MarkerAction *> strokes = c.strokes();
    QVector<ScribbleAction *> list;
    for (MarkerAction *s : strokes)
        list.append(s);
    StrokeBudget budget(c.layer);
    EXPECT_EQ(budget.add(list), c.fits);
    EXPECT_EQ(budget.fits(), c.fits);
    // Once beyond, more strokes never make it fit again.
    EXPECT_EQ(budget.add({}), c.fits);
    qDeleteAll(list);
}

INSTANTIATE_TEST_SUITE_P(Bounds, StrokeBudgetBounds,
    ::testing::Values(
        BudgetCase { "PointsOfAStrokeAtTheBound", small,
            [] { return std::vector<MarkerAction *> { stroke(1, jitter(pointsPerStroke)) }; },
            true },
        BudgetCase { "PointsOfAStrokeOneBeyond", small,
            [] { return std::vector<MarkerAction *> { stroke(1, jitter(pointsPerStroke + 1)) }; },
            false },
        BudgetCase {
            "ValuesOfTheStrokesAtTheBound", small, [] { return strokesOfValues(0); }, true },
        BudgetCase {
            "ValuesOfTheStrokesOnePointBeyond", small, [] { return strokesOfValues(1); }, false },
        BudgetCase { "DrawingAtTheBound", moderate,
            [] {
                return copies(stroke(2, comb(moderate, 400)),
                    copiesThatFit(comb(moderate, 400), 2, moderate));
            },
            true },
        BudgetCase { "DrawingOneStrokeBeyond", moderate,
            [] {
                return copies(stroke(2, comb(moderate, 400)),
                    copiesThatFit(comb(moderate, 400), 2, moderate) + 1);
            },
            false },
        BudgetCase { "WideDrawingAtTheBound", moderate,
            [] {
                return copies(
                    stroke(4800, jitter(1000)), copiesThatFit(jitter(1000), 4800, moderate));
            },
            true },
        BudgetCase { "WideDrawingOneStrokeBeyond", moderate,
            [] {
                return copies(
                    stroke(4800, jitter(1000)), copiesThatFit(jitter(1000), 4800, moderate) + 1);
            },
            false }),
    [](const ::testing::TestParamInfo<BudgetCase> &info) { return std::string(info.param.name); });

// Thin strokes, whose cost is a whole number of pixels and points, add up to the drawing bound
// exactly: that fits, and a pixel more does not.
TEST(StrokeBudget, CostExactlyOnTheDrawingBoundFits)
{
    const QSize layer(4000, 3000);
    const QPolygon line(QVector<QPoint> { { 0, 0 }, { 2999, 2899 } });
    MarkerAction model(1, MarkerColor::Foreground);
    model.points = line;
    const qint64 cost = StrokeBudget::drawingCost(model, layer, std::numeric_limits<qint64>::max());
    const qint64 count = StrokeBudget::maxDrawingCost / cost;
    ASSERT_EQ(count * cost, StrokeBudget::maxDrawingCost);

    for (const int extraPixels : { 0, 1 }) {
        SCOPED_TRACE(extraPixels);
        std::vector<MarkerAction *> strokes = copies(stroke(1, line), count - 1);
        strokes.push_back(
            stroke(1, QPolygon(QVector<QPoint> { { 0, 0 }, { 2999 + extraPixels, 2899 } })));
        QVector<ScribbleAction *> list(strokes.begin(), strokes.end());
        StrokeBudget budget(layer);
        EXPECT_EQ(budget.add(list), extraPixels == 0);
        if (extraPixels == 0) {
            EXPECT_EQ(budget.drawingCost(), StrokeBudget::maxDrawingCost);
        } else {
            EXPECT_GT(budget.drawingCost(), StrokeBudget::maxDrawingCost);
        }
        qDeleteAll(list);
    }
}

// What makes a stroke slow to draw makes it cost more: its points, its width, the rows its
// edges cross, and crossings that the painter must sort into long rows.
TEST(StrokeBudget, CostGrowsWithWhatTheDrawingDoes)
{
    const QSize layer(4000, 3000);
    const auto cost = [&](int width, const QPolygon &points) {
        MarkerAction s(width, MarkerColor::Foreground);
        s.points = points;
        return StrokeBudget::drawingCost(s, layer, std::numeric_limits<qint64>::max());
    };
    QPolygon hand;
    QPolygon across;
    for (int i = 0; i < 2000; ++i) {
        hand << QPoint(1000 + 2 * i / 3, 1000 + (i / 7) % 40);
        across << QPoint(i % 2 ? 3999 : 0, (i * 37) % 3000);
    }
    EXPECT_LT(cost(12, hand.mid(0, 1000)), cost(12, hand));
    EXPECT_LT(cost(12, hand), cost(300, hand));
    EXPECT_LT(cost(12, hand), cost(12, across));
    EXPECT_LT(cost(12, across), cost(12, comb(layer, 2000)));
    // A stroke drawn outside the layer still has its points handled.
    EXPECT_GT(cost(12, hand.translated(-100000, 0)), 0);
    // Thin pens are drawn pixel by pixel along the line, clipped to the layer.
    EXPECT_LT(cost(1, across.mid(0, 2)), cost(1, across));
    EXPECT_LT(cost(1, QPolygon(QVector<QPoint> { { -10, -10 }, { -5000, -10 } })),
        cost(1, QPolygon(QVector<QPoint> { { 10, 10 }, { 3000, 10 } })));
}

// Past the limit the measurement stops: a stroke made to cost hours is known to be too costly
// at once.
TEST(StrokeBudget, StopsMeasuringPastTheLimit)
{
    const QSize layer(4000, 3000);
    MarkerAction s(16384, MarkerColor::Foreground);
    s.points = comb(layer, 20000);
    const qint64 limited = StrokeBudget::drawingCost(s, layer, 1000000);
    EXPECT_GT(limited, 1000000);
    EXPECT_LT(limited, StrokeBudget::drawingCost(s, layer, std::numeric_limits<qint64>::max()));
}

} // namespace
