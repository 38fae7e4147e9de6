/*
 * Checks the frame geometry for the background layer without any widgets. defaultBoundingRect runs
 * through a table of FrameSources built by small helpers. Each helper takes its sources by value
 * and returns a changed copy, so a case is built by nesting calls, innermost first. The ratio
 * table, the picture-size reader and imageModeRect are checked apart, and the ratio tests tie
 * aspectRatioRect and aspectRatioIndex together so that each entry's frame leads back to that
 * entry.
 */
#include "ui/backgroundframe.h"

#include "model/craftedimages.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Foreground and shadow bounds start equal to the photo, so content rectangles given later are in
// photo coordinates until a case moves those bounds.
FrameSources photoOf(int width, int height)
{
    FrameSources sources;
    sources.photo = QRect(0, 0, width, height);
    sources.foregroundBounds = sources.photo;
    sources.shadowBounds = sources.photo;
    return sources;
}

struct FrameCase
{
    const char *name;
    FrameSources sources;
    QRect expected;
};

// Google Test calls PrintTo to show a parameter; printing the name alone keeps failure output
// readable instead of a byte dump of the struct.
void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.name;
}

FrameSources withRatio(FrameSources sources, QSize ratio)
{
    sources.aspectRatio = ratio;
    return sources;
}

FrameSources withPicture(FrameSources sources, QSize picture)
{
    sources.imageMode = true;
    sources.pictureSize = picture;
    return sources;
}

// The FitWithPadding case shows a padding of 5 giving a 25-pixel margin round the 1000 by 500
// object.
FrameSources fitted(FrameSources sources, QRect object, int padding)
{
    sources.fitToResult = true;
    sources.foregroundContent = object;
    sources.padding = padding;
    return sources;
}

FrameSources withShadow(FrameSources sources, bool enabled)
{
    // The shadow lies 60 pixels right and down of the photo; its content reaches past the object.
    sources.shadowEnabled = enabled;
    sources.shadowBounds = sources.photo.translated(60, 60);
    // With the shadow enabled this content lands at (160,160)-(1259,759), so the fitted frame
    // becomes its union with the object, (100,100)-(1259,759).
    sources.shadowContent = QRect(QPoint(100, 100), QPoint(1199, 699));
    return sources;
}

class FrameTable : public ::testing::TestWithParam<FrameCase>
{
};

TEST_P(FrameTable, DefaultBoundingRect)
{
    EXPECT_EQ(defaultBoundingRect(GetParam().sources), GetParam().expected);
}

const FrameSources landscape = photoOf(4000, 3000);
const FrameSources portrait = photoOf(3000, 4000);
const QRect object(QPoint(100, 100), QPoint(1099, 599)); // 1000 x 500

// On the 4000 by 3000 photo, 16:9 keeps the height and widens to 3000*16/9 = 5333, centred so it
// starts at -667. On the portrait photo, 3:2 keeps the width and grows to 4500 tall, 250 above and
// below. In picture mode the frame's shorter side is the photo's longer side, 4000, so a 1920 by
// 1080 picture gives 7111 by 4000. The last argument names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(Cases, FrameTable,
    ::testing::Values(FrameCase { "Photo", landscape, landscape.photo },
        FrameCase { "Ratio16x9OnLandscape", withRatio(landscape, { 16, 9 }),
            QRect(QPoint(-667, 0), QPoint(4665, 2999)) },
        FrameCase { "Ratio9x16IsTheSameEntry", withRatio(landscape, { 9, 16 }),
            QRect(QPoint(-667, 0), QPoint(4665, 2999)) },
        FrameCase { "Ratio3x2OnPortrait", withRatio(portrait, { 3, 2 }),
            QRect(QPoint(0, -250), QPoint(2999, 4249)) },
        FrameCase { "UnknownRatioKeepsPhoto", withRatio(landscape, { 100, 1 }), landscape.photo },
        FrameCase { "WidePicture", withPicture(landscape, { 1920, 1080 }),
            QRect(QPoint(-1556, -500), QPoint(5554, 3499)) },
        FrameCase { "TallPicture", withPicture(landscape, { 1080, 1920 }),
            QRect(QPoint(0, -2056), QPoint(3999, 5054)) },
        FrameCase { "UnreadablePictureGivesSquare", withPicture(landscape, { -1, -1 }),
            QRect(QPoint(0, -500), QPoint(3999, 3499)) },
        // A ratio in image mode keeps the picture shape's shorter side.
        FrameCase { "RatioOnPicture", withRatio(withPicture(landscape, { 1920, 1080 }), { 1, 1 }),
            QRect(QPoint(0, -500), QPoint(3999, 3499)) },
        FrameCase {
            "FitWithPadding", fitted(landscape, object, 5), object.adjusted(-25, -25, 25, 25) },
        FrameCase { "FitNarrowObjectHasNoMargin", fitted(landscape, QRect(100, 100, 99, 500), 5),
            QRect(100, 100, 99, 500) },
        FrameCase { "FitWithoutPadding", fitted(landscape, object, 0), object },
        FrameCase { "FitFollowsMovedForeground",
            [] {
                // Shifting the foreground bounds by (10,-20) must shift the fitted frame by the
                // same amount, as the object content is placed relative to them.
                FrameSources s = fitted(landscape, object, 0);
                s.foregroundBounds = s.photo.translated(10, -20);
                return s;
            }(),
            object.translated(10, -20) },
        FrameCase {
            "FitIgnoresDisabledShadow", withShadow(fitted(landscape, object, 0), false), object },
        FrameCase { "FitIncludesEnabledShadow", withShadow(fitted(landscape, object, 0), true),
            QRect(QPoint(100, 100), QPoint(1259, 759)) },
        FrameCase {
            "FitWinsOverRatio", withRatio(fitted(landscape, object, 0), { 16, 9 }), object }),
    [](const ::testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

TEST(AspectRatio, TextAndIndex)
{
    // A ratio with a zero or negative side has no text.
    EXPECT_EQ(aspectRatioText({ 16, 9 }), "16:9");
    EXPECT_EQ(aspectRatioText({ 0, 9 }), QString());
    EXPECT_EQ(aspectRatioText({ -1, -1 }), QString());

    // Lookup goes by proportion, not by exact numbers or orientation: 9:16 and 1600:900 both find
    // the 16:9 entry at 15, while a shape that matches no entry, such as 100:1, gives 0.
    const struct
    {
        QSize size;
        int index;
    } cases[] = { { { 16, 9 }, 15 }, { { 9, 16 }, 15 }, { { 4, 3 }, 4 }, { { 3, 4 }, 4 },
        { { 1600, 900 }, 15 }, { { 0, 9 }, 0 }, { { -1, -1 }, 0 }, { { 100, 1 }, 0 },
        // Within 0.01 of an earlier entry, yet each finds its own.
        { { 19, 13 }, 18 }, { { 22, 17 }, 19 }, { { 24, 19 }, 20 }, { { 1900, 1300 }, 18 },
        { { 16, 11 }, 16 }, { { 13, 10 }, 12 }, { { 14, 11 }, 14 } };
    for (const auto &c : cases)
        EXPECT_EQ(aspectRatioIndex(c.size), c.index) << c.size.width() << "x" << c.size.height();
}

// Every entry's frame, whose sides are truncated, must find its entry again, or a dragged frame
// of kept proportions would lose its ratio.
TEST(AspectRatio, EveryFrameMatchesItsEntryBack)
{
    const QVector<QSize> &table = aspectRatioTable();
    ASSERT_EQ(table.size(), 21);
    // Besides the two shared photos, the 1024 by 683 one gives frame sides that truncate
    // differently; the loop starts at 1 and leaves entry 0 out.
    for (const FrameSources &photo : { landscape, portrait, photoOf(1024, 683) }) {
        for (int i = 1; i < table.size(); ++i) {
            const QRect frame = aspectRatioRect(table[i], photo);
            EXPECT_EQ(aspectRatioIndex(frame.size()), i)
                << aspectRatioText(table[i]).toStdString() << " on " << photo.photo.width() << "x"
                << photo.photo.height();
            // Each entry's own size must also find itself rather than an earlier entry close to
            // it.
            EXPECT_EQ(aspectRatioIndex(table[i]), i);
        }
    }
}

TEST(BackgroundImageSize, ReadsHeaderAndExifTurn)
{
    QTemporaryDir dir;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString png = dir.filePath("picture.png");
    const QString turned = dir.filePath("turned.jpg");
    ASSERT_TRUE(picture.save(png));
    ASSERT_TRUE(picture.save(turned));
    // Exiv2 writes an EXIF orientation of 6, a quarter turn, into the JPEG copy, so its size must
    // read swapped as 30 by 40; the PNG copy has no such tag and reads 40 by 30.
    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(turned).constData()));
    image->readMetadata();
    image->exifData()["Exif.Image.Orientation"] = uint16_t(6);
    image->writeMetadata();
    QFile text(dir.filePath("text.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    EXPECT_EQ(backgroundImageSize(png), QSize(40, 30));
    EXPECT_EQ(backgroundImageSize(turned), QSize(30, 40));
    // Text under a picture name, a missing file and a directory each give the invalid size
    // (-1,-1).
    EXPECT_EQ(backgroundImageSize(text.fileName()), QSize(-1, -1));
    EXPECT_EQ(backgroundImageSize(dir.filePath("missing.png")), QSize(-1, -1));
    EXPECT_EQ(backgroundImageSize(dir.path()), QSize(-1, -1));
}

// What the loader refuses has no size either: nothing is unpacked or trusted to learn one.
TEST(BackgroundImageSize, RefusedPicturesHaveNone)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        QByteArray bytes;
    } files[] = {
        { "icon.png", iconFile(monoPng(16, 16, 16), 16) },
        { "vector.jpg", svgPicture(64, 48) },
        { "bomb.svgz", gzipped(svgPicture(64, 48, 16 << 20)) },
    };
    for (const auto &file : files) {
        // SCOPED_TRACE puts the file's name into any failure from this iteration.
        SCOPED_TRACE(file.name);
        QFile out(dir.filePath(file.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.bytes);
        out.close();
        EXPECT_EQ(backgroundImageSize(out.fileName()), QSize(-1, -1));
    }
}

TEST(ImageModeRect, AbsurdPictureStaysBounded)
{
    // With a width of 4000, a 1 by 2^28 proportion would call for a height far past the int range;
    // the frame must still be valid, 4000 wide and taller than that.
    const QRect frame = imageModeRect({ 1, 1 << 28 }, landscape.photo);
    EXPECT_EQ(frame.width(), 4000);
    EXPECT_GT(frame.height(), 4000);
    EXPECT_TRUE(frame.isValid());
}

} // namespace
