#include "model/shadow.h"

#include "layerinputs.h"
#include "testresultlayer.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <functional>

namespace {

// The box average of the 0/255 mask around (x, y), as the shadow's alpha: the naive reference
// for the blur, with nothing outside the mask adding to the sum.
int boxAverage(const QImage &mask, int x, int y, int b)
{
    const int f = b / 2;
    int sum = 0;
    for (int dy = -f; dy < b - f; ++dy)
        for (int dx = -f; dx < b - f; ++dx)
            if (mask.rect().contains(x + dx, y + dy))
                sum += qGreen(mask.pixel(x + dx, y + dy));
    return cvRound(double(sum) / (b * b));
}

TEST(ShadowTest, BoundingRectLiesBelowAndRightOfTheMask)
{
    const struct
    {
        QSize size;
        QRect rect;
    } cases[] = {
        { QSize(1000, 800), QRect(16, 16, 1000, 800) },
        { QSize(150, 99), QRect(0, 0, 150, 99) },
    };
    for (const auto &c : cases) {
        LayerInputs in(c.size);
        const Shadow layer(&in.mask);
        EXPECT_EQ(layer.boundingRect(), c.rect);
    }
}

struct ShadowCase
{
    const char *name;
    bool enabled;
    int blurRadius;
    QRect mask;
    QSize imageSize; // null size: no image
    QRect content;
    std::function<void(const QImage &shadow, const QImage &mask)> check;
};

TEST(ShadowTest, RendersTheBlurredShapeInItsColour)
{
    const QSize maskSize(80, 60);
    const QRect inner(20, 20, 40, 20);
    const QRect atBorder(0, 25, 30, 15);
    // Half the widest box, by which the mask is padded when the box reaches past it.
    const int half = Shadow::maxBlurRadius / 2;
    const auto exactShape = [](const QImage &shadow, const QImage &mask) {
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                ASSERT_EQ(shadow.pixel(x, y), mask.pixel(x, y) ? 0xFF000000u : 0u);
    };
    const ShadowCase cases[] = {
        { "disabled gives no image", false, 10, inner, QSize(), QRect(), nullptr },
        { "blur 10 inside keeps the size", true, 10, inner, maskSize, inner.adjusted(-5, -5, 5, 5),
            [](const QImage &shadow, const QImage &mask) {
                for (const QPoint p : { QPoint(20, 30), QPoint(17, 18), QPoint(40, 30),
                         QPoint(62, 42), QPoint(10, 10) })
                    EXPECT_NEAR(qAlpha(shadow.pixel(p)), boxAverage(mask, p.x(), p.y(), 10), 1)
                        << p.x() << "," << p.y();
            } },
        { "blur 10 at the border pads by 5", true, 10, atBorder, maskSize + QSize(10, 10),
            atBorder.adjusted(-5, -5, 5, 5).translated(5, 5),
            [](const QImage &shadow, const QImage &mask) {
                // Mask point (x, y) is image point (x + 5, y + 5); the blur spreads left of it.
                EXPECT_GT(qAlpha(shadow.pixel(2, 32)), 0);
                EXPECT_NEAR(qAlpha(shadow.pixel(5, 32)), boxAverage(mask, 0, 27, 10), 1);
                EXPECT_NEAR(qAlpha(shadow.pixel(20, 30)), boxAverage(mask, 15, 25, 10), 1);
            } },
        { "blur 0 is the exact shape", true, 0, atBorder, maskSize, atBorder, exactShape },
        { "blur 1 is the exact shape", true, 1, inner, maskSize, inner, exactShape },
        { "a blur below 0 is the exact shape", true, -7, inner, maskSize, inner, exactShape },
        // Half of a 2 x 2 box over the mask's left edge: value 128.
        { "value 128 gives alpha 128 over the colour", true, 2, inner, maskSize,
            inner.adjusted(-1, -1, 1, 1),
            [](const QImage &shadow, const QImage &) {
                EXPECT_EQ(shadow.pixel(20, 30), 0x80000000u);
                EXPECT_EQ(shadow.pixel(10, 30), 0u);
            } },
        // A box far wider than any the tab offers is bounded instead of padding by a billion
        // pixels.
        { "a huge blur is bounded", true, 2000000000, inner, maskSize + QSize(2 * half, 2 * half),
            inner.adjusted(-half, -half, half, half).translated(half, half), nullptr },
    };
    for (const ShadowCase &c : cases) {
        SCOPED_TRACE(c.name);
        LayerInputs in(maskSize);
        in.drawMask(c.mask);
        Shadow layer(&in.mask);
        ASSERT_TRUE(renderWith(layer, "blurRadius", c.blurRadius));
        ASSERT_TRUE(renderWith(layer, "enabled", c.enabled));
        EXPECT_EQ(layer.isVisible(), c.enabled);
        EXPECT_EQ(layer.image.size(), c.imageSize.isValid() ? c.imageSize : QSize(0, 0));
        EXPECT_EQ(layer.image.rect(), c.content);
        EXPECT_EQ(layer.boundingRect(), QRect(QPoint(0, 0), maskSize));
        if (c.check)
            c.check(*layer.image.image(), *in.mask.image());
    }
}

TEST(ShadowTest, TakesItsColourAndClearsWhenTurnedOff)
{
    LayerInputs in(QSize(30, 20));
    in.drawMask(QRect(10, 5, 10, 10));
    Shadow layer(&in.mask);
    ASSERT_TRUE(renderWith(layer, "color", "#102030"));
    ASSERT_TRUE(renderWith(layer, "blurRadius", 0));
    ASSERT_TRUE(renderWith(layer, "enabled", true));
    EXPECT_EQ(layer.image.image()->pixel(12, 7), 0xFF102030u);
    EXPECT_EQ(layer.image.image()->pixel(2, 2), 0u);

    ASSERT_TRUE(renderWith(layer, "enabled", false));
    EXPECT_TRUE(layer.image.image()->isNull());
    EXPECT_FALSE(layer.isVisible());
}

} // namespace
