#include "model/imageio.h"

#include "craftedimages.h"
#include "model/decoderwork.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <ostream>

namespace {

// A 400 by 300 picture in four colours: red, green / blue, white from the top left.
QImage quadrants()
{
    QImage image(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            image.setPixel(x, y,
                y < 150 ? (x < 200 ? 0xFFFF0000 : 0xFF00FF00)
                        : (x < 200 ? 0xFF0000FF : 0xFFFFFFFF));
    return image;
}

void setOrientation(const QString &fileName, int orientation)
{
    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(fileName).constData()));
    image->readMetadata();
    image->exifData()["Exif.Image.Orientation"] = uint16_t(orientation);
    image->writeMetadata();
}

QByteArray fileHash(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

bool nearColour(QRgb actual, QRgb expected)
{
    return std::abs(qRed(actual) - qRed(expected)) < 40
        && std::abs(qGreen(actual) - qGreen(expected)) < 40
        && std::abs(qBlue(actual) - qBlue(expected)) < 40;
}

struct OrientationCase
{
    const char *name;
    const char *format;
    int orientation; // 0: no Exif data at all
    QSize size;
    QRgb topLeft;
    int degrees;
};

void PrintTo(const OrientationCase &c, std::ostream *os)
{
    *os << c.name << "." << c.format << " with orientation " << c.orientation;
}

class OrientationTest : public ::testing::TestWithParam<OrientationCase>
{
protected:
    QTemporaryDir dir;
};

TEST_P(OrientationTest, LoadsUprightAndLeavesTheFileAlone)
{
    const OrientationCase &c = GetParam();
    if (!QImageWriter::supportedImageFormats().contains(c.format))
        GTEST_SKIP() << "no image writer for " << c.format;
    const QString fileName = dir.filePath(QString::fromUtf8(c.name) + "." + c.format);
    ASSERT_TRUE(quadrants().save(fileName, c.format, 95));
    if (c.orientation != 0)
        setOrientation(fileName, c.orientation);
    const QByteArray before = fileHash(fileName);

    const QImage image = loadImageWithOrientation(fileName);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.size);
    EXPECT_PRED2(nearColour, image.pixel(5, 5), c.topLeft)
        << std::hex << image.pixel(5, 5) << " instead of " << c.topLeft;
    EXPECT_TRUE(image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32);
    EXPECT_EQ(exifOrientation(fileName), c.degrees);
    EXPECT_EQ(fileHash(fileName), before);
}

const QSize landscape(400, 300), portrait(300, 400);
INSTANTIATE_TEST_SUITE_P(Files, OrientationTest,
    ::testing::Values(OrientationCase { "plain", "jpg", 0, landscape, 0xFFFF0000, 0 },
        OrientationCase { "upright", "jpg", 1, landscape, 0xFFFF0000, 0 },
        OrientationCase { "upsideDown", "jpg", 3, landscape, 0xFFFFFFFF, 180 },
        OrientationCase { "turnedLeft", "jpg", 6, portrait, 0xFF0000FF, 90 },
        OrientationCase { "turnedRight", "jpg", 8, portrait, 0xFF00FF00, 270 },
        OrientationCase { "mirrored", "jpg", 2, landscape, 0xFFFF0000, 0 },
        OrientationCase { "tiff", "tif", 6, portrait, 0xFF0000FF, 90 },
        // Other formats load as stored whatever their metadata says.
        OrientationCase { "png", "png", 6, landscape, 0xFFFF0000, 0 },
        OrientationCase { "nonAscii-\xc3\xa4\xe4\xb8\xad", "jpg", 6, portrait, 0xFF0000FF, 90 }),
    [](const ::testing::TestParamInfo<OrientationCase> &info) {
        std::string name;
        for (const char *p = info.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

// A little-endian TIFF whose one directory claims a grey picture of width x height with a
// single strip of a few bytes.
QByteArray hugeTiff(quint32 width, quint32 height)
{
    QByteArray bytes("II*\0\x08\0\0\0", 8);
    const quint16 entries[][2] = { { 256, 4 }, { 257, 4 }, { 258, 3 }, { 259, 3 }, { 262, 3 },
        { 273, 4 }, { 277, 3 }, { 278, 4 }, { 279, 4 } };
    const quint32 values[] = { width, height, 8, 1, 1, 122, 1, height, 4 };
    auto put16 = [&bytes](quint16 v) { bytes.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto put32 = [&](quint32 v) {
        put16(quint16(v & 0xFFFF));
        put16(quint16(v >> 16));
    };
    put16(9);
    for (int i = 0; i < 9; ++i) {
        put16(entries[i][0]);
        put16(entries[i][1]);
        put32(1);
        if (entries[i][1] == 3) {
            put16(quint16(values[i]));
            put16(0);
        } else {
            put32(values[i]);
        }
    }
    put32(0);
    bytes.append(QByteArray(4, '\x7F')); // the strip, at offset 122
    return bytes;
}

// An uncompressed true-colour TGA 2.0 file of width x height, with a one-byte image ID or
// without one (then its first bytes read as a cursor's directory).
QByteArray tgaFile(int width, int height, bool withId = true)
{
    const QByteArray id = withId ? QByteArray("\x7f", 1) : QByteArray();
    return QByteArray(1, char(id.size())) + QByteArray("\x00\x02\0\0\0\0\0\0\0\0\0", 11)
        + littleEndian(quint32(width), 2) + littleEndian(quint32(height), 2)
        + QByteArray("\x18\x20", 2) + id + QByteArray(width * height * 3, '\x40')
        + QByteArray(8, '\0') + "TRUEVISION-XFILE." + QByteArray(1, '\0');
}

QImage noiseImage(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    std::mt19937 random(5);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int i = 0; i < image.bytesPerLine(); ++i)
            line[i] = uchar(random());
    }
    return image;
}

// A progressive grey JPEG as libjpeg's standard progression writes it: six scans.
QByteArray progressiveGreyJpeg(int side)
{
    return written(noiseImage(side, side, QImage::Format_Grayscale8), "jpeg",
        [](QImageWriter &writer) { writer.setProgressiveScanWrite(true); });
}

// A CMYK JPEG as libjpeg writes it, with its Adobe marker, progressive or not.
QByteArray cmykJpeg(int width, int height, bool progressive)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * 4);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = JSAMPLE(i * 37);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char *>(buffer), int(size));
    std::free(buffer);
    return bytes;
}

// The rows of an 8-bit RGB picture of noise, every row behind its filter byte; interlaced, each
// pass's pixels are taken one by one from where the pass samples the picture. Every sample is
// lowest or above.
QByteArray noiseRows(int width, int height, bool interlaced, int lowest = 0)
{
    struct Pass
    {
        int x, y, dx, dy;
    };
    const std::vector<Pass> adam7 = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 },
        { 2, 0, 4, 4 }, { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
    std::mt19937 random(3);
    QByteArray rows;
    for (const Pass &pass : interlaced ? adam7 : std::vector<Pass> { { 0, 0, 1, 1 } }) {
        for (int y = pass.y; y < height; y += pass.dy) {
            QByteArray row(1, '\0');
            for (int x = pass.x; x < width; x += pass.dx)
                for (int channel = 0; channel < 3; ++channel)
                    row += char(lowest + int(random() % unsigned(256 - lowest)));
            if (row.size() > 1)
                rows += row;
        }
    }
    return rows;
}

// What the loader makes of files that are not what their name promises. Every one fails like
// an unreadable file, at once and without decoding what its header claims.
TEST(ImageLoadingTest, BadFilesGiveANullImageAtOnce)
{
    QTemporaryDir dir;
    auto write = [&dir](const char *name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QByteArray header = monoPng(100000, 100000, 1);
    ASSERT_LE(header.size(), 120);
    const QByteArray smallPng = monoPng(16, 16, 16);
    ASSERT_TRUE(quadrants().save(dir.filePath("good.jpg"), "jpg", 90));
    const QString icns = dir.filePath("icon.icns");
    const bool icnsWritten = QImage(16, 16, QImage::Format_ARGB32).save(icns, "icns");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.jpg"));
    const QByteArray scanned = progressiveGreyJpeg(64);
    const QByteArray still = written(QImage(1, 1, QImage::Format_RGB32), "webp",
        [](QImageWriter &writer) { writer.setQuality(100); });
    const QString fifo = dir.filePath("fifo.jpg");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const struct
    {
        const char *what;
        QString fileName;
        QSize size; // empty: the load fails
        bool named = false; // read only for its name, which bytes in memory do not have
    } cases[] = {
        { "a header claiming 100000 x 100000", write("huge.png", header), QSize() },
        { "a TIFF claiming 100000 x 100000", write("huge.tif", hugeTiff(100000, 100000)), QSize() },
        // Complete and valid, but one pixel row above the limit.
        { "a valid picture above the limit", write("large.png", monoPng(16385, 16384, 16384)),
            QSize() },
        // Icons and cursors: their directory says nothing about the size of the PNG inside.
        { "an icon of 256 x 256 around a header claiming 100000 x 100000",
            write("huge.ico", iconFile(header)), QSize() },
        { "an icon of 256 x 256 around a valid picture above the limit",
            write("large.ico", iconFile(monoPng(16385, 16384, 16384))), QSize() },
        { "a small icon named .png", write("icon.png", iconFile(smallPng, 16)), QSize() },
        { "a small cursor named .bmp", write("cursor.bmp", iconFile(smallPng, 16, 2)), QSize() },
        { "an ICNS icon", icnsWritten ? icns : dir.filePath("missing.icns"), QSize() },
        // Vector pictures claim any size, and a compressed one is unpacked in full to learn it.
        { "an SVG named .jpg", write("vector.jpg", svgPicture(64, 48)), QSize() },
        { "a compressed SVG that unpacks to 16 MB",
            write("bomb.svgz", gzipped(svgPicture(64, 48, 16 << 20))), QSize() },
        // The reader reports the frame's 1 x 1 but decodes the whole logical screen.
        { "a GIF whose screen of 4000 x 3000 holds one pixel",
            write("screen.gif", gifFile(4000, 3000, 1, 1)), QSize() },
        // Read as a TGA for its name only where its content is no other format's.
        { "an icon named .tga", write("icon.tga", iconFile(smallPng, 16)), QSize() },
        { "a TGA without an image ID named .png", write("plain.png", tgaFile(5, 3, false)),
            QSize() },
        { "a TGA without an image ID", write("plain.tga", tgaFile(5, 3, false)), QSize(5, 3),
            true },
        // Small files that would keep their decoder busy for seconds or minutes, or make it
        // allocate gigabytes, for a picture of a few pixels.
        { "a JPEG of more scans than encoders write",
            write("scans.jpg",
                withRepeatedLastScan(scanned, DecoderWork::maxJpegScans + 1 - jpegScans(scanned))),
            QSize() },
        { "a 1 x 1 PNG whose image data goes on with 4 MB of deflated zeros",
            write("endless.png", pngFile(1, 1, 8, 0, false, QByteArray(2, '\0'), 9, 4 << 20)),
            QSize() },
        { "a TIFF of 65535 samples per pixel",
            write("samples.tif",
                tiffFile(
                    { { 64, 1, 65535, 8, qCompress(QByteArray(64 * 65535, '\0')).mid(4), 8 } })),
            QSize() },
        { "a TIFF of 1 x 1 in a tile of 64 MB",
            write("tile.tif",
                tiffFile({ { 1, 1, 1, 8, qCompress(QByteArray(8192 * 8192, '\0')).mid(4), 8, 8192,
                    8192 } })),
            QSize() },
        { "an animated WebP", write("animation.webp", animatedWebp(64, 64, 3, still)), QSize() },
        { "a FIFO", fifo, QSize() },
        { "a folder", dir.filePath("folder.jpg"), QSize() },
        { "a missing file", dir.filePath("missing.jpg"), QSize() },
        { "a good photo", dir.filePath("good.jpg"), QSize(400, 300) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QImage image;
        EXPECT_NO_THROW(image = loadImageWithOrientation(c.fileName));
        EXPECT_EQ(image.isNull(), c.size.isEmpty());
        if (!c.size.isEmpty()) {
            EXPECT_EQ(image.size(), c.size);
        }
        EXPECT_EQ(exifOrientation(c.fileName), 0);

        // The same bytes in memory, as a project's photo and a pasted picture come.
        QFile file(c.fileName);
        if (!isRegularFile(c.fileName) || !file.open(QIODevice::ReadOnly))
            continue;
        QBuffer buffer;
        buffer.setData(file.readAll());
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QImageReader reader(&buffer);
        EXPECT_NO_THROW(image = readImageBounded(reader));
        EXPECT_EQ(image.isNull(), c.size.isEmpty() || c.named);
    }

    // The limit itself still decodes (here as 1-bit pixels, without the loader's conversion to
    // a gigabyte of 32-bit ones).
    QImageReader reader(write("limit.png", monoPng(16384, 16384, 16384)));
    EXPECT_EQ(readImageBounded(reader).size(), QSize(16384, 16384));
}

// A BMP of width x height stored top row first, which its header says with a negative height.
QByteArray topDownBmp(int width, int height)
{
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const QByteArray pixels(rowBytes * height, '\x40');
    auto le = [](qint32 value, int bytes) { return littleEndian(quint32(value), bytes); };
    return "BM" + le(54 + pixels.size(), 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(width, 4)
        + le(-height, 4) + le(1, 2) + le(24, 2) + le(0, 4) + le(pixels.size(), 4)
        + QByteArray(16, '\0') + pixels;
}

// Every raster format that is read decodes exactly the size its header gives, from a file
// whatever its name and from bytes in memory.
TEST(ImageLoadingTest, RasterFormatsLoadAtTheSizeTheirHeaderGives)
{
    QTemporaryDir dir;
    QImage picture(37, 23, QImage::Format_ARGB32);
    picture.fill(0x80FF0000);
    struct Row
    {
        QByteArray format;
        QByteArray bytes;
        QSize size;
    };
    std::vector<Row> rows;
    for (const char *format :
        { "bmp", "jpeg", "pbm", "pgm", "png", "ppm", "tiff", "wbmp", "webp", "xbm", "xpm" }) {
        // Without its plugin a format is neither written nor read.
        if (!QImageWriter::supportedImageFormats().contains(format))
            continue;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buffer, format).write(picture)) << format;
        rows.push_back({ format, buffer.data(), picture.size() });
    }
    rows.push_back({ "bmp", topDownBmp(5, 3), QSize(5, 3) });
    rows.push_back({ "tga", tgaFile(5, 3), QSize(5, 3) });
    rows.push_back({ "gif", gifFile(4, 3, 4, 3), QSize(4, 3) });
    rows.push_back({ "ppm", "P3\n2 1\n255\n255 0 0 0 0 255\n", QSize(2, 1) });

    // As common encoders write them: none of these is beyond what a decoder may be made to do.
    const QImage photo = noiseImage(37, 23, QImage::Format_RGB32);
    const QByteArray progressive = written(
        photo, "jpeg", [](QImageWriter &writer) { writer.setProgressiveScanWrite(true); });
    EXPECT_EQ(jpegScans(progressive), 10);
    const QByteArray progressiveCmyk = cmykJpeg(37, 23, true);
    EXPECT_EQ(jpegScans(progressiveCmyk), 18);
    const QByteArray grey = progressiveGreyJpeg(37);
    const QByteArray atTheBound
        = withRepeatedLastScan(grey, DecoderWork::maxJpegScans - jpegScans(grey));
    const QByteArray lossy = written(photo, "webp");
    const QByteArray lossless
        = written(photo, "webp", [](QImageWriter &writer) { writer.setQuality(100); });
    EXPECT_TRUE(lossy.contains("VP8 "));
    EXPECT_TRUE(lossless.contains("VP8L"));
    QImage indexed(37, 23, QImage::Format_Indexed8);
    indexed.setColorTable({ 0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFFFFFFFF });
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            indexed.setPixel(x, y, uint((x + y) % 4));
    for (const Row &row : std::vector<Row> {
             { "jpeg", progressive, QSize(37, 23) },
             { "jpeg", grey, QSize(37, 37) },
             { "jpeg", atTheBound, QSize(37, 37) },
             { "jpeg", cmykJpeg(37, 23, false), QSize(37, 23) },
             { "jpeg", progressiveCmyk, QSize(37, 23) },
             { "png", written(noiseImage(37, 23, QImage::Format_RGBA64), "png"), QSize(37, 23) },
             { "png", written(indexed, "png"), QSize(37, 23) },
             // Rows of noise stored as they are, the most data a picture needs.
             { "png", pngFile(37, 23, 8, 2, false, noiseRows(37, 23, false), 0), QSize(37, 23) },
             { "png", pngFile(37, 23, 8, 2, true, noiseRows(37, 23, true), 0), QSize(37, 23) },
             { "png", pngFile(1, 1, 8, 2, true, noiseRows(1, 1, true), 0), QSize(1, 1) },
             // The most that a real encoder writes: fixed Huffman codes over noise of the bytes
             // they spend 9 bits on, an eighth more data than the rows.
             { "png", pngAround(160, 120, 8, 2, false, fixedCodes(noiseRows(160, 120, false, 144))),
                 QSize(160, 120) },
             { "png", pngAround(160, 120, 8, 2, true, fixedCodes(noiseRows(160, 120, true, 144))),
                 QSize(160, 120) },
             { "tiff", written(noiseImage(37, 23, QImage::Format_RGBA64), "tiff"), QSize(37, 23) },
             { "tiff",
                 tiffFile({ { 5, 3, 1, 8, QByteArray(15, '\x40') },
                     { 7, 2, 1, 8, QByteArray(14, '\x40') } }),
                 QSize(5, 3) },
             { "tiff", tiffFile({ { 5, 3, 1, 8, QByteArray(256 * 256, '\x40'), 1, 256, 256 } }),
                 QSize(5, 3) },
             { "webp", lossy, QSize(37, 23) },
             { "webp", lossless, QSize(37, 23) },
             { "gif", animatedGif(4, 3, { 0, 1 }), QSize(4, 3) },
         })
        rows.push_back(row);

    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.format.toStdString() + " in row " + std::to_string(i));
        // Each reads a reader of its own, as the program does.
        for (const bool decode : { false, true }) {
            QBuffer buffer;
            buffer.setData(row.bytes);
            ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
            QImageReader reader(&buffer);
            if (decode) {
                EXPECT_EQ(readImageBounded(reader).size(), row.size);
            } else {
                EXPECT_EQ(boundedImageSize(reader), row.size);
                EXPECT_EQ(reader.format(), row.format);
            }
        }

        // Named as another format.
        const QString fileName = dir.filePath(QString("picture%1.gif").arg(i));
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.bytes);
        file.close();
        EXPECT_EQ(loadImageWithOrientation(fileName).size(), row.size);
    }

    // Of an animation, its first picture: the black frame before the white one.
    QBuffer animation;
    animation.setData(animatedGif(4, 3, { 0, 1 }));
    ASSERT_TRUE(animation.open(QIODevice::ReadOnly));
    QImageReader reader(&animation);
    EXPECT_EQ(readImageBounded(reader).pixel(3, 2), qRgb(0, 0, 0));
}

TEST(ImageLoadingTest, DamagedExifLoadsAsStored)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath("damaged.jpg");
    ASSERT_TRUE(quadrants().save(fileName, "jpg", 95));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // An APP1 segment right after the start marker that claims Exif but holds no TIFF header.
    const QByteArray segment = QByteArray("\xFF\xE1\x00\x10"
                                          "Exif\0\0",
                                   10)
        + QByteArray(8, '\x5A');
    bytes.insert(2, segment);
    file.resize(0);
    file.write(bytes);
    file.close();

    const QImage image = loadImageWithOrientation(fileName);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(400, 300));
    EXPECT_EQ(exifOrientation(fileName), 0);
}

TEST(ImageLoadingTest, FormatsOtherThan32BitBecomeArgb32)
{
    QTemporaryDir dir;
    QImage grey(8, 4, QImage::Format_Grayscale8);
    grey.fill(0x80);
    QImage alpha(8, 4, QImage::Format_ARGB32);
    alpha.fill(0x80FF0000);
    QImage indexed = alpha.convertToFormat(QImage::Format_Indexed8);
    ASSERT_TRUE(grey.save(dir.filePath("grey.png")));
    ASSERT_TRUE(alpha.save(dir.filePath("alpha.png")));
    ASSERT_TRUE(indexed.save(dir.filePath("indexed.bmp")));

    const QImage loadedGrey = loadImageWithOrientation(dir.filePath("grey.png"));
    EXPECT_EQ(loadedGrey.format(), QImage::Format_ARGB32);
    EXPECT_EQ(loadedGrey.pixel(1, 1), 0xFF808080u);
    const QImage loadedAlpha = loadImageWithOrientation(dir.filePath("alpha.png"));
    EXPECT_EQ(loadedAlpha.format(), QImage::Format_ARGB32);
    EXPECT_EQ(loadedAlpha.pixel(1, 1), 0x80FF0000u);
    EXPECT_EQ(
        loadImageWithOrientation(dir.filePath("indexed.bmp")).format(), QImage::Format_ARGB32);
}

TEST(ImageConversionTest, ByteOrder)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, 0xFF102030);
    image.setPixel(1, 0, 0x00FFFFFF);

    cv::Mat bgr;
    imageToBgrMat(image, bgr);
    ASSERT_EQ(bgr.type(), CV_8UC3);
    ASSERT_EQ(bgr.size(), cv::Size(2, 1));
    EXPECT_EQ(bgr.at<cv::Vec3b>(0, 0), cv::Vec3b(0x30, 0x20, 0x10));
    EXPECT_EQ(bgr.at<cv::Vec3b>(0, 1), cv::Vec3b(0xFF, 0xFF, 0xFF));

    // A matrix of the right shape is written in place.
    const uchar *buffer = bgr.data;
    image.setPixel(1, 0, 0xFF010203);
    imageToBgrMat(image, bgr);
    EXPECT_EQ(bgr.data, buffer);
    EXPECT_EQ(bgr.at<cv::Vec3b>(0, 1), cv::Vec3b(0x03, 0x02, 0x01));

    QImage target(3, 2, QImage::Format_ARGB32);
    target.fill(0x80FFFFFF);
    const QImage untouched = target;
    bgrMatToImage(cv::Mat(1, 1, CV_8UC3, cv::Scalar(0x30, 0x20, 0x10)), target);
    EXPECT_EQ(target.pixel(0, 0), 0x80102030u);
    EXPECT_EQ(target.pixel(1, 0), 0x80FFFFFFu);
    EXPECT_EQ(untouched.pixel(0, 0), 0x80FFFFFFu) << "a shared copy must not change";

    QImage mask(2, 1, QImage::Format_ARGB32);
    mask.setPixel(0, 0, 0xFF00FF00);
    mask.setPixel(1, 0, 0x00000000);
    cv::Mat shared(1, 2, CV_8UC1, cv::Scalar(7));
    cv::Mat m = shared;
    maskToMat(mask, m);
    ASSERT_EQ(m.type(), CV_8UC1);
    EXPECT_EQ(m.at<uchar>(0, 0), 255);
    EXPECT_EQ(m.at<uchar>(0, 1), 0);
    EXPECT_EQ(shared.at<uchar>(0, 0), 7) << "the result must be a new matrix";
}

} // namespace
