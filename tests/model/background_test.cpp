/*
 * Tests a Background layer built on the photo and mask of LayerInputs. They cover how its text
 * properties parse into typed getters, how the inpaint region and inpaint mask come from the mask
 * rectangle, and which property changes render rather than only emit imageChanged. They also cover
 * painting in each mode and inpainting in original mode. Properties are set by name through
 * setProperty, and renderWith waits for the asynchronous render before a test reads layer.image.
 */
#include "model/background.h"

#include "algorithms/inpaint.h"
#include "layerinputs.h"
#include "testresultlayer.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QSize photoSize(60, 40);

// Paints into a fully transparent ARGB32 target, so any pixel the layer leaves alone reads as 0.
QImage paintLayer(Layer &layer, const QSize &size)
{
    QImage target(size, QImage::Format_ARGB32);
    target.fill(0);
    QPainter painter(&target);
    layer.paint(&painter, QRect());
    return target;
}

TEST(BackgroundTest, TypedGettersReadTheirTexts)
{
    LayerInputs in(photoSize);
    Background layer(&in.photo, &in.mask);
    const struct
    {
        const char *text;
        QSize size;
    } ratios[] = {
        { "16:9", QSize(16, 9) },
        { "4:3:2", QSize(4, 3) },
        { "a:b", QSize(0, 0) },
        { ":9", QSize(0, 9) },
        { "16", QSize() },
        { "", QSize() },
    };
    // Only the first two numbers of a ratio count, so "4:3:2" gives 4 x 3. A part that is not a
    // number reads as 0, as in "a:b" and ":9". Text with no colon gives an invalid QSize.
    for (const auto &row : ratios) {
        layer.setProperty("aspectRatio", row.text);
        EXPECT_EQ(layer.aspectRatio(), row.size) << row.text;
    }

    const struct
    {
        const char *text;
        BackgroundMode mode;
    } modes[] = {
        { "transparent", BackgroundMode::Transparent },
        { "color", BackgroundMode::Color },
        { "image", BackgroundMode::Image },
        { "original", BackgroundMode::Original },
        { "Color", BackgroundMode::Transparent },
        { "", BackgroundMode::Transparent },
    };
    // Names match case-sensitively: "Color" and the empty text both fall back to Transparent.
    for (const auto &row : modes) {
        layer.setProperty("mode", row.text);
        EXPECT_EQ(layer.mode(), row.mode) << row.text;
    }
}

// The first case traced: a 30-wide mask grows by 10 on each side, so x 50 becomes 40 and the width
// becomes 30 + 2 * 10 = 50. In the far-border case the 10 x 5 mask at (190, 95) grows by 3; the
// right edge 203 and the bottom edge 103 are clipped to 200 and 100, giving 13 x 8.
TEST(BackgroundTest, RegionIsTheMaskGrownByAThirdClippedToTheImage)
{
    const struct
    {
        const char *name;
        QRect mask;
        QRect region;
    } cases[] = {
        { "30 x 9 grows by 10", QRect(50, 50, 30, 9), QRect(40, 40, 50, 29) },
        { "3 x 3 grows by 2", QRect(50, 50, 3, 3), QRect(48, 48, 7, 7) },
        { "at the border is clipped", QRect(0, 0, 30, 9), QRect(0, 0, 40, 19) },
        { "at the far border is clipped", QRect(190, 95, 10, 5), QRect(187, 92, 13, 8) },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Background::inpaintRegion(c.mask, QSize(200, 100)), c.region) << c.name;
}

TEST(BackgroundTest, InpaintMaskHasTheDilatedHoleAndTheSourceRegion)
{
    LayerInputs in(photoSize);
    in.drawMask(QRect(20, 15, 10, 8));
    // A stroke of another colour is no part of the hole.
    LayerInputs::draw(in.mask, QRect(0, 0, 3, 3), 0xFF00FE00);
    // The matrix is indexed (row, column), so (19, 25) is x 25, y 19. The region spans x 10..39
    // and y 5..32, and every pixel in it is either hole or source, 30 * 28 in all.
    const cv::Mat holes = Background::buildInpaintMask(*in.mask.image(), QRect(10, 5, 30, 28));
    ASSERT_EQ(holes.size(), cv::Size(60, 40));
    EXPECT_EQ(holes.at<uchar>(19, 25), INPAINT_HOLE); // inside
    // The hole reaches x 17 although the mask starts at x 20, so the dilation is at least 3
    // pixels. It stays under 7, since x 13 is source.
    EXPECT_EQ(holes.at<uchar>(19, 17), INPAINT_HOLE); // grown over the left edge
    EXPECT_EQ(holes.at<uchar>(19, 13), INPAINT_SOURCE);
    EXPECT_EQ(holes.at<uchar>(5, 10), INPAINT_SOURCE); // region corners are inclusive
    EXPECT_EQ(holes.at<uchar>(32, 39), INPAINT_SOURCE);
    EXPECT_EQ(holes.at<uchar>(4, 10), INPAINT_KNOWN);
    EXPECT_EQ(holes.at<uchar>(1, 1), INPAINT_KNOWN);
    EXPECT_EQ(cv::countNonZero(holes == INPAINT_HOLE) + cv::countNonZero(holes == INPAINT_SOURCE),
        30 * 28);
}

// Counts the render requests, which every property change that renders makes at once.
class CountingBackground : public Background
{
public:
    using Background::Background;
    // Counts the call and then forwards it, so the render still runs and drawFinished still
    // arrives.
    void update() override
    {
        ++requests;
        Background::update();
    }
    int requests = 0;
};

TEST(BackgroundTest, OnlyModeInpaintAndFileNameRender)
{
    const struct
    {
        const char *key;
        QVariant value;
        bool renders;
    } cases[] = {
        { "color", "#102030", false },
        { "padding", 9, false },
        { "fitToResult", true, false },
        { "aspectRatio", "4:3", false },
        { "mode", "original", true },
        { "inpaint", true, true },
        { "imageFileName", "/nonexistent.png", true },
    };
    LayerInputs in(photoSize);
    CountingBackground layer(&in.photo, &in.mask);
    for (const auto &c : cases) {
        // New spies for each case, so every count starts at zero.
        QSignalSpy finished(&layer, SIGNAL(drawFinished()));
        QSignalSpy changed(&layer, SIGNAL(imageChanged()));
        // Reset so each case sees only the update calls made by its own setProperty.
        layer.requests = 0;
        layer.setProperty(c.key, c.value);
        // A rendering property calls update exactly once. The others call it never and emit
        // imageChanged exactly once.
        EXPECT_EQ(layer.requests, c.renders ? 1 : 0) << c.key;
        if (c.renders)
            EXPECT_TRUE(waitForSignals(finished, 1, "render")) << c.key;
        else
            EXPECT_EQ(changed.count(), 1) << c.key;
    }
}

TEST(BackgroundTest, PaintsEachMode)
{
    LayerInputs in(photoSize);
    Background layer(&in.photo, &in.mask);
    EXPECT_EQ(layer.boundingRect(), QRect(QPoint(0, 0), photoSize));
    layer.setProperty("color", "#102030");

    // Transparent and colour modes render nothing; colour mode fills the bounding rectangle.
    ASSERT_TRUE(renderWith(layer, "mode", "color"));
    // Colour mode renders no image; the colour is drawn at paint time over the bounding rectangle.
    EXPECT_TRUE(layer.image.image()->isNull());
    layer.setBoundingRect(QRect(5, 5, 10, 10));
    QImage painted = paintLayer(layer, photoSize);
    EXPECT_EQ(painted.pixel(5, 5), 0xFF102030u);
    EXPECT_EQ(painted.pixel(14, 14), 0xFF102030u);
    // The rectangle's right and bottom edges are exclusive: (14, 14) is filled, (15, 15) is not.
    EXPECT_EQ(painted.pixel(15, 15), 0u);
    ASSERT_TRUE(renderWith(layer, "mode", "transparent"));
    EXPECT_EQ(paintLayer(layer, photoSize).pixel(5, 5), 0u);

    // Image mode scales the picture into the bounding rectangle; an unreadable file gives none.
    QTemporaryDir dir;
    const QString fileName = dir.filePath("picture.png");
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(0xFF00C000);
    ASSERT_TRUE(picture.save(fileName));
    ASSERT_TRUE(renderWith(layer, "imageFileName", fileName));
    ASSERT_TRUE(renderWith(layer, "mode", "image"));
    // The image keeps the picture's own 2 x 2 size; scaling to the bounding rectangle happens only
    // when painting.
    EXPECT_EQ(layer.image.rect(), QRect(0, 0, 2, 2));
    painted = paintLayer(layer, photoSize);
    EXPECT_EQ(painted.pixel(5, 5), 0xFF00C000u);
    EXPECT_EQ(painted.pixel(14, 14), 0xFF00C000u);
    EXPECT_EQ(painted.pixel(15, 15), 0u);
    ASSERT_TRUE(renderWith(layer, "imageFileName", dir.filePath("missing.png")));
    EXPECT_TRUE(layer.image.isEmpty());
}

TEST(BackgroundTest, OriginalWithoutMaskIsThePhotoUnchanged)
{
    LayerInputs in(photoSize);
    in.paintObject(QRect(20, 15, 10, 8));
    Background layer(&in.photo, &in.mask);
    // The photo has an object painted in but no mask is drawn, so inpainting has no hole to fill.
    ASSERT_TRUE(renderWith(layer, "inpaint", true));
    ASSERT_TRUE(renderWith(layer, "mode", "original"));
    EXPECT_EQ(layer.image.rect(), in.photo.fullRect());
    EXPECT_EQ(*layer.image.image(), in.photo.image()->convertToFormat(QImage::Format_ARGB32));
}

// The hole is filled from the surroundings; nothing outside the dilated hole changes and
// every pixel keeps the photo's alpha.
TEST(BackgroundTest, FilledHoleKeepsAlphaAndTheRestOfThePhoto)
{
    // The object is large enough for its region to reach past the dilated hole.
    const QSize size(100, 60);
    LayerInputs in(size);
    const QRect object(30, 20, 30, 18);
    QImage photo(size, QImage::Format_ARGB32);
    // Red is 150 + x everywhere, so a hole pixel filled from the surroundings reads at least 150
    // red. Alpha changes by row, so alpha preservation is checked across many values.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgba(150 + x, 120 + y, 90, 100 + 2 * y));
    QPainter(&photo).fillRect(object, QColor::fromRgb(LayerInputs::objectColor));
    in.photo.setImage(photo);
    in.drawMask(object);

    Background layer(&in.photo, &in.mask);
    ASSERT_TRUE(renderWith(layer, "inpaint", true));
    ASSERT_TRUE(renderWith(layer, "mode", "original"));
    // Rebuilds the same mask the layer used, to know which pixels are allowed to change.
    const cv::Mat holes
        = Background::buildInpaintMask(*in.mask.image(), Background::inpaintRegion(object, size));
    const QImage &filled = *layer.image.image();
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            ASSERT_EQ(qAlpha(filled.pixel(x, y)), qAlpha(photo.pixel(x, y))) << x << "," << y;
            if (holes.at<uchar>(y, x) != INPAINT_HOLE)
                ASSERT_EQ(filled.pixel(x, y), photo.pixel(x, y)) << x << "," << y;
            else
                ASSERT_GE(qRed(filled.pixel(x, y)), 150) << x << "," << y;
        }
    }
}

} // namespace
