/*
 * Checks how a Foreground layer turns a photo, a mask and matting strokes into a cut-out. Each
 * test builds its inputs with LayerInputs, renders the layer and reads the alpha of layer.image.
 * The tests cover four things: feathering blurs the mask's edge, strokes over background make it
 * unknown for matting, an emptied mask clears the cut-out, and feathering read from a file is
 * clamped. On real matting images, the alpha is compared with global matting plus a guided filter
 * run directly on the photo.
 */
#include "model/foreground.h"

#include "algorithms/globalmatting.h"
#include "algorithms/guidedfilter.h"
#include "layerinputs.h"
#include "model/imageio.h"
#include "testresultlayer.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>

namespace {

const QSize photoSize(40, 30);
// The object in the photo; the mask below reaches 3 pixels further left, over background.
const QRect object(10, 8, 20, 14);
// The object covers x 10..29, and the mask covers x 7..29, so columns 7 to 9 are mask over plain
// background.
const QRect maskRect(7, 8, 23, 14);

int alphaAt(const Foreground &layer, int x, int y)
{
    // Only the alpha channel is returned; colour is checked separately where needed.
    return qAlpha(layer.image.image()->pixel(x, y));
}

struct ForegroundCase
{
    const char *name;
    int feathering;
    // A null rect also leaves maskRect | strokes equal to maskRect in the rect check below.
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
                        // The low 24 bits are the RGB, so the cut-out keeps the photo's colours
                        // whatever its alpha.
                        ASSERT_EQ(pixel & 0xFFFFFFu, in.photo.image()->pixel(x, y) & 0xFFFFFFu);
                    }
                }
            } },
        { "feathering 2 softens both sides of the edge", 2, QRect(),
            [](const Foreground &layer, const LayerInputs &) {
                // Column 7 is the mask's first column and column 6 the first outside it; a radius
                // of 2 (a 5-wide kernel) pulls both part-way towards each other.
                const int inside = alphaAt(layer, maskRect.left(), 15);
                const int outside = alphaAt(layer, maskRect.left() - 1, 15);
                EXPECT_GT(inside, 128);
                EXPECT_LT(inside, 255);
                EXPECT_GT(outside, 0);
                EXPECT_LT(outside, 128);
                // Three columns in and four columns out are beyond the kernel's 2-pixel reach, so
                // they stay fully opaque and fully clear.
                EXPECT_EQ(alphaAt(layer, maskRect.left() + 3, 15), 255);
                EXPECT_EQ(alphaAt(layer, maskRect.left() - 4, 15), 0);
            } },
        // Taken as foreground, the mask's overreach (photo background) would stay opaque.
        { "a matting stroke over the mask makes it unknown", 0, QRect(5, 8, 8, 14),
            [](const Foreground &layer, const LayerInputs &) {
                // Rows 9 to 20 skip the band's top and bottom edges. Column 8 is mask over
                // background inside the stroke (x 5..12), so matting must clear it; column 11 is
                // object and must stay nearly opaque.
                for (int y = 9; y < 21; ++y) {
                    EXPECT_LT(alphaAt(layer, 8, y), 64) << y;
                    EXPECT_GT(alphaAt(layer, 11, y), 192) << y;
                }
            } },
        { "strokes touching no background give the feathered mask", 2, QRect(14, 12, 6, 4),
            [](const Foreground &layer, const LayerInputs &) {
                // This stroke lies wholly inside the object, so with no background in it the
                // result at its centre and at the mask's edge is the feathered mask's.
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
        // The layer's rect is the union of the mask's and the strokes' rects, while its image
        // stays the photo's full size.
        EXPECT_EQ(layer.image.rect(), maskRect | c.strokes);
        EXPECT_EQ(layer.image.size(), photoSize);
        c.check(layer, in);
    }
}

// A first render with marks must leave a non-empty image, so that the second render has a cut-out
// to clear.
TEST(ForegroundTest, EmptyMaskClearsTheLastCutOut)
{
    LayerInputs in(photoSize);
    in.paintObject(object);
    in.drawMask(maskRect);
    in.drawMatting(QRect(5, 8, 8, 14));
    Foreground layer(&in.photo, &in.mask, &in.matting);
    ASSERT_TRUE(renderAndWait(layer));
    ASSERT_FALSE(layer.image.isEmpty());

    // After clearing, the image keeps the photo's size, but every pixel, including alpha, becomes
    // 0.
    in.clearMask();
    ASSERT_TRUE(renderAndWait(layer));
    EXPECT_TRUE(layer.image.isEmpty());
    EXPECT_EQ(layer.image.size(), photoSize);
    const QImage &image = *layer.image.image();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), 0u) << x << "," << y;
}

// Values only a file can hold: below 0 feathers nothing, and a radius beyond what the editor
// offers blurs like the widest it offers instead of stalling the render on a huge kernel.
TEST(ForegroundTest, OutOfRangeFeatheringIsBounded)
{
    const QSize size(300, 200);
    const QRect rect(100, 60, 120, 80);
    const struct
    {
        int feathering;
        // The cases are 150 and 2000000000, which both compare against the blur at maxFeathering,
        // and -7, which compares against the unblurred mask.
        int referenceRadius; // the radius of the reference blur; -1 for the unblurred mask
    } cases[] = { { -7, -1 }, { 150, Foreground::maxFeathering },
        { 2000000000, Foreground::maxFeathering } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.feathering);
        LayerInputs in(size);
        in.drawMask(rect);
        Foreground layer(&in.photo, &in.mask, &in.matting);
        ASSERT_TRUE(renderWith(layer, "feathering", c.feathering));
        EXPECT_EQ(layer.image.rect(), rect);

        cv::Mat expected;
        maskToMat(*in.mask.image(), expected);
        if (c.referenceRadius > 0) {
            // The kernel is 2r+1 wide, and with sigma 0 OpenCV derives the sigma from the kernel
            // size, as the layer's own feathering is expected to.
            const int k = 2 * c.referenceRadius + 1;
            cv::GaussianBlur(expected, expected, cv::Size(k, k), 0, 0, cv::BORDER_DEFAULT);
        }
        // Only every 7th pixel in each direction is sampled to keep the comparison short.
        for (int y = 0; y < size.height(); y += 7)
            for (int x = 0; x < size.width(); x += 7)
                ASSERT_EQ(alphaAt(layer, x, y), expected.at<uchar>(y, x)) << x << "," << y;
    }
}

} // namespace

namespace {

// Mean absolute alpha error over the trimap's unknown pixels, on a 0..1 scale.
double unknownError(const cv::Mat &alpha, const cv::Mat &truth, const cv::Mat &trimap)
{
    // A comparison gives 255 or 0, so dividing by 255 makes a 0/1 weight that keeps only unknown
    // pixels in the sum.
    const cv::Mat unknown = trimap == 128;
    cv::Mat difference;
    cv::absdiff(alpha, truth, difference);
    return cv::sum(difference.mul(unknown / 255))[0] / 255.0 / cv::countNonZero(unknown);
}

cv::Mat readGrey(const QString &fileName)
{
    // A missing or unreadable file gives a null image, which becomes an empty Mat that the caller
    // checks.
    const QImage image = QImage(fileName).convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull())
        return cv::Mat();
    // The Mat only borrows the QImage's bits with its row stride, so clone() is needed before the
    // local image is destroyed.
    return cv::Mat(image.height(), image.width(), CV_8UC1, const_cast<uchar *>(image.constBits()),
        size_t(image.bytesPerLine()))
        .clone();
}

} // namespace

class ForegroundOnMattingImages : public ::testing::TestWithParam<const char *>
{
};

// With the mask drawn from a trimap's foreground and matting strokes over its unknown band, the
// layer's alpha there is as good as matting and filtering the photo directly.
TEST_P(ForegroundOnMattingImages, MatchesTheDirectMatting)
{
    const QString dir = QStringLiteral(TARVELO_SHARED_DATA_DIR "/matting/");
    const QString name = QString(GetParam()) + ".png";
    const QImage photoImage = QImage(dir + "images/" + name);
    const cv::Mat trimap = readGrey(dir + "trimaps/" + name);
    const cv::Mat truth = readGrey(dir + "alpha/" + name);
    // Without the data files the test is skipped rather than failed.
    if (photoImage.isNull() || trimap.empty() || truth.empty())
        GTEST_SKIP() << "no matting images under " << dir.toStdString();

    LayerInputs in(photoImage.size());
    in.photo.setImage(photoImage.convertToFormat(QImage::Format_RGB32));
    // Trimap value 255 becomes mask foreground and 128 becomes a matting stroke; 0 is left
    // unmarked.
    for (int y = 0; y < trimap.rows; ++y) {
        for (int x = 0; x < trimap.cols; ++x) {
            const uchar t = trimap.at<uchar>(y, x);
            if (t == 255)
                in.mask.image()->setPixel(x, y, MarkerColor::Foreground);
            else if (t == 128)
                in.matting.image()->setPixel(x, y, MarkerColor::Matting);
        }
    }
    const cv::Rect foreground = cv::boundingRect(trimap == 255);
    const cv::Rect unknown = cv::boundingRect(trimap == 128);
    // Each layer's rect is the bounding box of its marks, so it does not spread over the whole
    // picture.
    in.mask.setRect(QRect(foreground.x, foreground.y, foreground.width, foreground.height));
    in.matting.setRect(QRect(unknown.x, unknown.y, unknown.width, unknown.height));

    Foreground layer(&in.photo, &in.mask, &in.matting);
    ASSERT_TRUE(renderAndWait(layer));
    cv::Mat layerAlpha(trimap.size(), CV_8UC1);
    const QImage &rendered = *layer.image.image();
    for (int y = 0; y < trimap.rows; ++y)
        for (int x = 0; x < trimap.cols; ++x)
            layerAlpha.at<uchar>(y, x) = uchar(qAlpha(rendered.pixel(x, y)));

    // Matting draws random samples, so the direct error is a mean over a few runs; without
    // the guided filter the error would be 15 to 60 % higher.
    cv::Mat colors;
    imageToBgrMat(*in.photo.image(), colors);
    // Matting samples at random, so three runs are averaged.
    const int directRuns = 3;
    double directError = 0;
    for (int run = 0; run < directRuns; ++run) {
        cv::Mat matte;
        globalMatting(colors, trimap, matte, nullptr);
        const cv::Mat direct = applyGuidedFilter(colors, matte, 20, 0.065025);
        directError += unknownError(direct, truth, trimap) / directRuns;
    }
    const double layerError = unknownError(layerAlpha, truth, trimap);
    RecordProperty("directError", std::to_string(directError));
    RecordProperty("layerError", std::to_string(layerError));
    // The layer may be at most 15 % worse than the averaged direct error.
    EXPECT_LT(layerError, directError * 1.15);

    // Away from the strokes the matte has no say: there, also inside the strokes' bounding box,
    // the alpha is the feathered mask's.
    cv::Mat feathered;
    maskToMat(*in.mask.image(), feathered);
    // The reference blur uses the layer's own feathering, so it matches whatever value the render
    // used.
    const int f = layer.feathering();
    cv::GaussianBlur(
        feathered, feathered, cv::Size(2 * f + 1, 2 * f + 1), 0, 0, cv::BORDER_DEFAULT);
    const cv::Mat definite = trimap != 128;
    // This guards the next check: inside the unknown bounding box there must be definite pixels,
    // or that check would test nothing there.
    ASSERT_GT(cv::countNonZero(definite(unknown)), 0);
    EXPECT_EQ(cv::countNonZero((layerAlpha != feathered) & definite), 0);
}

// Each name is looked up as a PNG under images/, trimaps/ and alpha/ of the shared matting
// directory.
INSTANTIATE_TEST_SUITE_P(
    Matting, ForegroundOnMattingImages, ::testing::Values("GT01", "GT02", "GT03", "GT04", "GT05"));
