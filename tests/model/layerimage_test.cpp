/*
 * Tests LayerImageImpl, which holds a layer's QImage together with the rect of its content. The
 * tests cover the empty state, sharing the buffer set with setImage, and clearing to transparent
 * without touching the shared picture, including a large image. They also cover create, which
 * reuses a buffer of the same size and format, and copyFrom, which converts to ARGB32 without
 * premultiplying.
 */
#include "model/layerimage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(LayerImageImplTest, NewImageIsEmpty)
{
    LayerImageImpl layerImage;
    EXPECT_TRUE(layerImage.isEmpty());
    EXPECT_TRUE(layerImage.image()->isNull());
    EXPECT_EQ(layerImage.size(), QSize(0, 0));
    EXPECT_EQ(layerImage.fullRect(), QRect(0, 0, 0, 0));
    // The full rect of an empty image is 0,0,0,0, while the content rect is a null QRect.
    EXPECT_EQ(layerImage.rect(), QRect());
}

TEST(LayerImageImplTest, SetImageSharesItAndMakesItAllContent)
{
    QImage picture(640, 480, QImage::Format_ARGB32);
    picture.fill(0xFF102030);
    LayerImageImpl layerImage;
    layerImage.setImage(picture);
    EXPECT_FALSE(layerImage.isEmpty());
    EXPECT_EQ(layerImage.rect(), QRect(0, 0, 640, 480));
    // Equal bit pointers show that setImage shares the picture's buffer instead of copying it.
    EXPECT_EQ(layerImage.image()->constBits(), picture.constBits());

    layerImage.setRect(QRect(10, 10, 5, 5));
    EXPECT_EQ(layerImage.rect(), QRect(10, 10, 5, 5));

    // Clearing keeps the size but writes into a buffer of its own, which is why the picture below
    // keeps its colour.
    layerImage.fillTransparent();
    EXPECT_TRUE(layerImage.isEmpty());
    EXPECT_EQ(layerImage.size(), QSize(640, 480));
    EXPECT_EQ(layerImage.image()->pixel(3, 3), 0u);
    EXPECT_EQ(picture.pixel(3, 3), 0xFF102030u) << "the shared picture must not change";

    layerImage.clear();
    EXPECT_TRUE(layerImage.isEmpty());
    EXPECT_TRUE(layerImage.image()->isNull());

    // A null image leaves the layer image empty.
    layerImage.setImage(QImage());
    EXPECT_TRUE(layerImage.isEmpty());
}

// Large images are cleared in bands of rows on several threads: every row, and the shared
// picture still untouched.
TEST(LayerImageImplTest, LargeImageIsClearedInEveryRow)
{
    // These odd sizes keep the rows from splitting evenly into bands, so a band that drops its
    // remainder rows would show here.
    QImage picture(1301, 1003, QImage::Format_ARGB32);
    picture.fill(0xFF102030);
    LayerImageImpl layerImage;
    layerImage.setImage(picture);
    layerImage.fillTransparent();
    const QImage &cleared = *layerImage.image();
    for (int y = 0; y < cleared.height(); ++y) {
        // Each row is read raw and every one of its pixels must be zero.
        const QRgb *line = reinterpret_cast<const QRgb *>(cleared.constScanLine(y));
        ASSERT_EQ(std::count(line, line + cleared.width(), 0u), cleared.width()) << "row " << y;
    }
    // The last pixel of the shared picture must keep its colour.
    EXPECT_EQ(picture.pixel(1300, 1002), 0xFF102030u);
}

TEST(LayerImageImplTest, CreateReusesTheBufferAndClearsIt)
{
    LayerImageImpl layerImage;
    layerImage.create(QSize(32, 16), QImage::Format_ARGB32);
    const uchar *buffer = layerImage.image()->constBits();
    layerImage.image()->fill(0xFFFFFFFF);
    layerImage.setRect(layerImage.fullRect());

    // The same size and format must reuse the buffer, but clear it and mark it empty.
    layerImage.create(QSize(32, 16), QImage::Format_ARGB32);
    EXPECT_EQ(layerImage.image()->constBits(), buffer);
    EXPECT_EQ(layerImage.image()->pixel(31, 15), 0u);
    EXPECT_TRUE(layerImage.isEmpty());

    // A different format gives a new image in that format.
    layerImage.create(QSize(32, 16), QImage::Format_RGB32);
    EXPECT_EQ(layerImage.image()->format(), QImage::Format_RGB32);

    // A negative size gives a null image.
    layerImage.create(QSize(-1, -1), QImage::Format_ARGB32);
    EXPECT_TRUE(layerImage.image()->isNull());
    EXPECT_TRUE(layerImage.isEmpty());
}

TEST(LayerImageImplTest, CopyFromKeepsPixelValues)
{
    // A transparent pixel with colour shows that nothing is premultiplied on the way.
    QImage source(3, 2, QImage::Format_ARGB32_Premultiplied);
    source.fill(0xFF0000FF);
    // The pixel is written raw through the scan line, since setPixel would convert it.
    reinterpret_cast<QRgb *>(source.scanLine(1))[2] = 0x00123456;

    LayerImageImpl layerImage;
    layerImage.copyFrom(source);
    EXPECT_EQ(layerImage.image()->format(), QImage::Format_ARGB32);
    EXPECT_EQ(layerImage.rect(), QRect(0, 0, 3, 2));
    // It is read raw as well, so any premultiplying on the way would change its colour bytes.
    EXPECT_EQ(reinterpret_cast<const QRgb *>(layerImage.image()->constScanLine(1))[2], 0x00123456u);
    EXPECT_EQ(layerImage.image()->pixel(0, 0), 0xFF0000FFu);

    // Copying from a null image leaves the layer image empty.
    layerImage.copyFrom(QImage());
    EXPECT_TRUE(layerImage.isEmpty());
}

} // namespace
