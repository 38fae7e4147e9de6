/*
 * Tests reading MarkerAction strokes from JSON, writing them back and measuring them. Each table
 * row sends one "actions" element through parseActions into a list that already holds a stroke.
 * The row says whether a MarkerAction should be appended and with what width, colour and points,
 * and the test then paints whatever was read.
 */
#include "model/markeraction.h"
#include "model/markercolor.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

// One table row; width, colour and points are checked only when read is true.
struct ParseCase
{
    const char *name;
    const char *json; // one element of "actions"
    bool read;
    int lineWidth;
    QRgb color;
    QVector<QPoint> points;
};

// A row prints as its name; its point list would otherwise print as raw bytes.
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class StrokeJson : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(StrokeJson, ReadsOrSkips)
{
    const ParseCase &c = GetParam();
    // The element is wrapped in an "actions" array, so a row whose element is not an object still
    // parses as valid JSON.
    const QByteArray text = QByteArray("{\"actions\": [") + c.json + "]}";
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(text, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << c.json;

    // The list already holds a stroke, so the checks show that parsing appends after it and leaves
    // earlier entries in place.
    MarkerAction kept(1, MarkerColor::Foreground);
    QVector<ScribbleAction *> list { &kept };
    parseActions(json, list);
    ASSERT_EQ(list.size(), c.read ? 2 : 1);
    EXPECT_EQ(list.first(), &kept);
    if (!c.read)
        return;

    // The appended action is owned here from now on, and the cast checks that a "marker" entry
    // became a MarkerAction.
    std::unique_ptr<MarkerAction> read(dynamic_cast<MarkerAction *>(list.last()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->lineWidth, c.lineWidth);
    EXPECT_EQ(read->color, c.color);
    EXPECT_EQ(read->points, QPolygon(c.points));

    // Whatever was read paints and measures without trouble.
    QImage image(64, 64, QImage::Format_ARGB32);
    QPainter painter(&image);
    read->paint(&painter);
    read->boundingRect();
}

// Widths are clamped: one above the range becomes MarkerAction::maxLineWidth, a negative or
// fractional one becomes 0. Points that are not an array give none. An element that is not an
// object, or whose type is not the string "marker", is skipped. Each row's name becomes its test
// name.
INSTANTIATE_TEST_SUITE_P(Cases, StrokeJson,
    ::testing::Values(ParseCase { "Marker",
                          R"({"type": "marker", "lineWidth": 12, "color": "#ff0000",
                      "points": [[1, 2], [30, 40]]})",
                          true, 12, MarkerColor::Background, { { 1, 2 }, { 30, 40 } } },
        // Points that are no pair of numbers are dropped rather than read as (0, 0), which
        // would draw a stray line to the corner.
        ParseCase { "BadPointsDropped",
            R"({"type": "marker", "lineWidth": 12, "color": "#ff0000",
                      "points": [[1, 2], [3], "x", ["a", "b"], null, [5, 6, 7]]})",
            true, 12, MarkerColor::Background, { { 1, 2 }, { 5, 6 } } },
        ParseCase { "FractionsRounded",
            R"({"type": "marker", "lineWidth": 4, "color": "#00ff00",
                      "points": [[1.4, 2.6]]})",
            true, 4, MarkerColor::Foreground, { { 1, 3 } } },
        ParseCase { "FarPointsDropped",
            R"({"type": "marker", "lineWidth": 4, "color": "#00ff00",
                      "points": [[1e300, 0], [0, -5e9], [7, 8]]})",
            true, 4, MarkerColor::Foreground, { { 7, 8 } } },
        ParseCase { "HugeWidthBounded",
            R"({"type": "marker", "lineWidth": 3e9, "color": "#ffff00", "points": []})", true,
            MarkerAction::maxLineWidth, MarkerColor::Matting, {} },
        ParseCase { "NegativeWidthBounded",
            R"({"type": "marker", "lineWidth": -7, "color": "#ffffff",
                      "points": [[1, 1], [9, 9]]})",
            true, 0, MarkerColor::Erase, { { 1, 1 }, { 9, 9 } } },
        ParseCase { "FractionalWidthIsZero",
            R"({"type": "marker", "lineWidth": 2.5, "color": "#ffffff", "points": 5})", true, 0,
            MarkerColor::Erase, {} },
        ParseCase { "MissingFieldsOpaqueBlack", R"({"type": "marker"})", true, 0, 0xFF000000, {} },
        ParseCase { "UnknownType", R"({"type": "brush", "lineWidth": 3})", false, 0, 0, {} },
        ParseCase { "TypeNotAString", R"({"type": 1})", false, 0, 0, {} },
        ParseCase { "NotAnObject", R"([1, 2])", false, 0, 0, {} }),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

TEST(StrokeJson, WritesWhatItReads)
{
    // Writing a Matting stroke gives the colour string "#ffff00" and type "marker", and a stroke
    // built from that object restores width, colour and points.
    MarkerAction stroke(10, MarkerColor::Matting);
    stroke.points << QPoint(100, 100) << QPoint(120, 110);
    QJsonObject json;
    stroke.toJson(json);
    EXPECT_EQ(json.value("color").toString(), "#ffff00");
    EXPECT_EQ(json.value("type").toString(), "marker");

    const MarkerAction back(json);
    EXPECT_EQ(back.lineWidth, 10);
    EXPECT_EQ(back.color, MarkerColor::Matting);
    EXPECT_EQ(back.points, stroke.points);
}

TEST(MarkerAction, BoundingRect)
{
    // The rectangle stays null until the points hold two different positions. With width 10 it
    // then reaches 7 pixels past points spanning 100..120 across and 100..110 down.
    MarkerAction stroke(10, MarkerColor::Foreground);
    EXPECT_TRUE(stroke.boundingRect().isNull());
    stroke.points << QPoint(100, 100);
    EXPECT_TRUE(stroke.boundingRect().isNull());
    stroke.points << QPoint(100, 100);
    EXPECT_TRUE(stroke.boundingRect().isNull());
    stroke.points << QPoint(120, 110);
    EXPECT_EQ(stroke.boundingRect(), QRect(QPoint(93, 93), QPoint(127, 117)));
}

} // namespace
