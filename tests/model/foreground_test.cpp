#include "model/foreground.h"

#include "layerinputs.h"
#include "testresultlayer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QSize photoSize(40, 30);
// The object in the photo; the mask below reaches 3 pixels further left, over background.
const QRect object(10, 8, 20, 14);
const QRect maskRect(7, 8, 23, 14);

int alphaAt(const Foreground &layer, int x, int y)
{
    return qAlpha(layer.image.image()->pixel(x, y));
}

struct ForegroundCase
{
    const char *name;
    int feathering;
    QRect strokes; // null for none
    std::function<void(const Foreground &, const LayerInputs &)> check;
};

TEST(ForegroundTest, RendersTheMaskFeatheredAndMatted)
{
    const ForegroundCase cases[] = {
        { "feathering 0 is the mask with the photo's colours", 0, QRect(),
            [](const Foreground &layer, const LayerInputs &in) {
                const QImage &image = *layer.image.image();
                for (int y = 0; y < image.height(); ++y) {
                    for (int x = 0; x < image.width(); ++x) {
                        const QRgb pixel = image.pixel(x, y);
                        ASSERT_EQ(qAlpha(pixel), maskRect.contains(x, y) ? 255 : 0)
                            << x << "," << y;
                        ASSERT_EQ(pixel & 0xFFFFFFu, in.photo.image()->pixel(x, y) & 0xFFFFFFu);
                    }
                }
            } },
        { "feathering 2 softens both sides of the edge", 2, QRect(),
            [](const Foreground &layer, const LayerInputs &) {
                const int inside = alphaAt(layer, maskRect.left(), 15);
                const int outside = alphaAt(layer, maskRect.left() - 1, 15);
                EXPECT_GT(inside, 128);
                EXPECT_LT(inside, 255);
                EXPECT_GT(outside, 0);
                EXPECT_LT(outside, 128);
                EXPECT_EQ(alphaAt(layer, maskRect.left() + 3, 15), 255);
                EXPECT_EQ(alphaAt(layer, maskRect.left() - 4, 15), 0);
            } },
        // Taken as foreground, the mask's overreach (photo background) would stay opaque.
        { "a matting stroke over the mask makes it unknown", 0, QRect(5, 8, 8, 14),
            [](const Foreground &layer, const LayerInputs &) {
                for (int y = 9; y < 21; ++y) {
                    EXPECT_LT(alphaAt(layer, 8, y), 64) << y;
                    EXPECT_GT(alphaAt(layer, 11, y), 192) << y;
                }
            } },
        { "strokes touching no background give the feathered mask", 2, QRect(14, 12, 6, 4),
            [](const Foreground &layer, const LayerInputs &) {
                EXPECT_EQ(alphaAt(layer, 16, 14), 255);
                EXPECT_GT(alphaAt(layer, maskRect.left() - 1, 15), 0);
                EXPECT_LT(alphaAt(layer, maskRect.left() - 1, 15), 128);
            } },
    };
    for (const ForegroundCase &c : cases) {
        SCOPED_TRACE(c.name);
        LayerInputs in(photoSize);
        in.paintObject(object);
        in.drawMask(maskRect);
        if (!c.strokes.isNull())
            in.drawMatting(c.strokes);
        Foreground layer(&in.photo, &in.mask, &in.matting);
        ASSERT_TRUE(renderWith(layer, "feathering", c.feathering));
        EXPECT_EQ(layer.image.rect(), maskRect | c.strokes);
        EXPECT_EQ(layer.image.size(), photoSize);
        c.check(layer, in);
    }
}

TEST(ForegroundTest, EmptyMaskClearsTheLastCutOut)
{
    LayerInputs in(photoSize);
    in.paintObject(object);
    in.drawMask(maskRect);
    in.drawMatting(QRect(5, 8, 8, 14));
    Foreground layer(&in.photo, &in.mask, &in.matting);
    ASSERT_TRUE(renderAndWait(layer));
    ASSERT_FALSE(layer.image.isEmpty());

    in.clearMask();
    ASSERT_TRUE(renderAndWait(layer));
    EXPECT_TRUE(layer.image.isEmpty());
    EXPECT_EQ(layer.image.size(), photoSize);
    const QImage &image = *layer.image.image();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), 0u) << x << "," << y;
}

// Values only a file can hold: below 0 feathers nothing, a huge one is bounded instead of
// building a kernel of millions of taps.
TEST(ForegroundTest, OutOfRangeFeatheringIsBounded)
{
    for (const int feathering : { -7, 2000000000 }) {
        SCOPED_TRACE(feathering);
        LayerInputs in(photoSize);
        in.drawMask(maskRect);
        Foreground layer(&in.photo, &in.mask, &in.matting);
        ASSERT_TRUE(renderWith(layer, "feathering", feathering));
        EXPECT_EQ(layer.image.rect(), maskRect);
        if (feathering < 0)
            EXPECT_EQ(alphaAt(layer, maskRect.left(), 15), 255);
        else
            EXPECT_LT(alphaAt(layer, maskRect.left(), 15), 255);
    }
}

} // namespace
