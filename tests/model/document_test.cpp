/*
 * Tests Document: building it from a photo with stored defaults, composing the result, exporting
 * the image and alpha mask, saving and loading projects and marks files, and refusing bad,
 * oversized or over-budget input while leaving an open document untouched. DocumentTest clears
 * QSettings around each test, collects layer messages into a list, and writes files into a
 * temporary folder. busyDocument sets a member on every layer, so round trips cover them all.
 * Parameterised suites run one check over export formats, over every writer on a failing disk, and
 * over files just inside and just beyond each stroke bound.
 */
#include "model/document.h"

#include "craftedimages.h"
#include "support/memorylimit.h"
#include "support/waits.h"
#include "model/background.h"
#include "model/foreground.h"
#include "model/imageio.h"
#include "model/imagelayer.h"
#include "model/layerfilter.h"
#include "model/markeraction.h"
#include "model/markercolor.h"
#include "model/masklayer.h"
#include "model/matting.h"
#include "model/scribblecommands.h"
#include "model/shadow.h"
#include "model/strokebudget.h"
#include "strokeshapes.h"
#include "testresultlayer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sys/resource.h>

namespace {

// Every pixel differs from its neighbours, so a wrong offset or a lost channel shows, and the
// encoded picture is larger than the tiny files some tests allow.
QImage testPhoto(const QSize &size = QSize(64, 48), QImage::Format format = QImage::Format_RGB32)
{
    QImage photo(size, format);
    // Example: at (10, 20) the pixel is qRgba(40, 100, 200, 130). Alpha runs from 100 to 255, so
    // no pixel is fully transparent.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            photo.setPixel(
                x, y, qRgba(x * 4 % 256, y * 5 % 256, (x * y) % 256, 100 + (x + y) % 156));
    return photo;
}

MarkerAction *stroke(QRgb color, int width, const QVector<QPoint> &points)
{
    // The caller takes the raw pointer. In these tests it goes straight into a
    // ScribbleChangeCommand or into a vector handed to a layer.
    auto *action = new MarkerAction(width, color);
    action->points = QPolygon(points);
    return action;
}

// The mask as the worker would deliver it, without waiting for a segmentation.
void setMask(Document &document, const QRect &object)
{
    // QPolygon(object) gives the rectangle's corners, so the mask is one four-point contour. It is
    // set directly on the mask layer, with no undo step.
    document.maskLayer->setContours({ MaskPolygon { QPolygon(object), false } });
}

QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    // A missing or unreadable file gives an empty array, so a comparison with the expected content
    // fails instead of throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    // A short write counts as a failure, not only a failed open.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray projectWithImage(const QByteArray &imageBytes)
{
    // A project whose only member is the photo text. Other layer members are absent, and loading
    // such a file is exercised below.
    return R"({"image": {"image": ")" + imageBytes.toBase64() + R"("}})";
}

QJsonObject layerJson(const Layer *layer)
{
    QJsonObject json;
    // Layers are compared through the JSON the project writer makes for them, not member by
    // member.
    writeLayerJson(json, layer);
    return json;
}

QVector<const Layer *> layersOf(const Document &document)
{
    // Both documents list their layers in this same order, so index i pairs a saved layer with its
    // reloaded twin.
    return { document.imageLayer, document.scribble, document.matting, document.maskLayer,
        document.foreground, document.background, document.shadow };
}

bool near(QRgb actual, QRgb expected)
{
    // One step per channel absorbs rounding in blending. For example, half of 255 may land on 127
    // or 128.
    return std::abs(qRed(actual) - qRed(expected)) <= 1
        && std::abs(qGreen(actual) - qGreen(expected)) <= 1
        && std::abs(qBlue(actual) - qBlue(expected)) <= 1
        && std::abs(qAlpha(actual) - qAlpha(expected)) <= 1;
}

// Settings in the test program's temporary folder, emptied around each test; layer messages
// collected instead of shown in modal boxes.
class DocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler captures this, so TearDown removes it before the fixture goes away. Tests
        // then check the list for complaints.
        Layer::setMessageHandler([this](const QString &message) { messages << message; });
        // Cleared before each test as well as after it, so settings written by one test never
        // become another's stored defaults.
        QSettings().clear();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        Layer::setMessageHandler(nullptr);
        QSettings().clear();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // A document with strokes on every stroke layer, a filter, a shadow and moved rectangles,
    // so that a file written from it holds every kind of member.
    std::unique_ptr<Document> busyDocument(const QImage &photo = testPhoto())
    {
        auto document = std::make_unique<Document>(photo);
        QUndoStack &stack = document->undoStack;
        // Four pushes, one per stroke, so the undo stack holds four steps. Later tests compare
        // against that count.
        stack.push(new ScribbleChangeCommand(
            document->scribble, stroke(MarkerColor::Foreground, 12, { { 10, 20 }, { 11, 21 } })));
        stack.push(new ScribbleChangeCommand(document->scribble,
            stroke(MarkerColor::Background, 3, { { 1, 1 }, { 60, 2 }, { 62, 40 } })));
        stack.push(new ScribbleChangeCommand(
            document->matting, stroke(MarkerColor::Matting, 5, { { 20, 20 }, { 30, 25 } })));
        stack.push(new ScribbleChangeCommand(
            document->maskLayer, stroke(MarkerColor::Foreground, 4, { { 5, 30 }, { 15, 30 } })));
        document->maskLayer->setProperty("smoothing", 7);
        document->maskLayer->setProperty("offet", -3);
        document->maskLayer->setProperty("opacity", 40);
        document->foreground->setProperty("feathering", 4);
        document->foreground->setBoundingRect(QRect(1, 2, 30, 20));
        QSharedPointer<LayerFilter> colorize = document->foreground->createFilter("colorize");
        colorize->setProperty("streingth", 40);
        colorize->setProperty("color", "#123456");
        document->foreground->setFilter(colorize);
        document->background->setProperty("mode", "color");
        document->background->setProperty("color", "#abcdef");
        document->background->setProperty("padding", 12);
        document->background->setProperty("aspectRatio", "16:9");
        // The rectangle reaches beyond the 64 × 48 photo on every side, so the saved rectangle
        // carries negative coordinates and sizes larger than the photo.
        document->background->setBoundingRect(QRect(-5, -6, 80, 70));
        document->shadow->setProperty("enabled", true);
        document->shadow->setProperty("blurRadius", 7);
        document->shadow->setProperty("color", "#102030");
        // A filter is created by its layer, configured, and only then attached to the layer.
        QSharedPointer<LayerFilter> blur = document->shadow->createFilter("blur");
        blur->setProperty("radius", 4);
        document->shadow->setFilter(blur);
        return document;
    }

    QTemporaryDir dir;
    QStringList messages;
};

int countPixels(const QImage &image, const std::function<bool(QRgb)> &test)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

TEST_F(DocumentTest, NewDocumentHoldsThePhotoAndTheStoredDefaultsOfTheComputedLayers)
{
    // Written and synced before the Document exists, so its layers can read them as their stored
    // defaults.
    QSettings settings;
    settings.setValue("mask/smoothing", 9);
    settings.setValue("foreground/feathering", 7);
    settings.setValue("background/mode", "color");
    settings.setValue("shadow/enabled", true);
    settings.setValue("scribble/opacity", 10);
    settings.setValue("matting/opacity", 10);
    settings.sync();

    const QImage grey = testPhoto().convertToFormat(QImage::Format_Grayscale8);
    const QImage argb = testPhoto(QSize(64, 48), QImage::Format_ARGB32);
    // Grey, ARGB32 and RGB888 photos. The held copy is ARGB32 when the photo has alpha and RGB32
    // otherwise, with the same pixels.
    for (const QImage &photo : { grey, argb, testPhoto().convertToFormat(QImage::Format_RGB888) }) {
        SCOPED_TRACE(int(photo.format()));
        Document document(photo);
        const QImage *held = document.imageLayer->image.image();
        EXPECT_EQ(
            held->format(), photo.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        EXPECT_EQ(*held, photo.convertToFormat(held->format()));
        EXPECT_EQ(document.maskLayer->smoothing(), 9);
        EXPECT_EQ(document.foreground->feathering(), 7);
        EXPECT_EQ(document.background->mode(), BackgroundMode::Color);
        EXPECT_TRUE(document.shadow->isEnabled());
        // The stored opacity of 10 is not taken by either stroke layer, which keep 60. Only the
        // computed layers take their stored defaults.
        EXPECT_EQ(document.scribble->opacity(), 60);
        EXPECT_EQ(document.matting->opacity(), 60);
        EXPECT_EQ(document.undoStack.count(), 0);
    }
}

TEST_F(DocumentTest, CompositeHasTheBackgroundRectangleAt300DpiAndNothingWithoutAMask)
{
    Document document(testPhoto());
    const QImage result = document.resultImage();
    ASSERT_EQ(result.size(), QSize(64, 48));
    // 11811 dots per metre is 300 / 0.0254 rounded, that is 300 dpi.
    EXPECT_EQ(result.dotsPerMeterX(), 11811);
    EXPECT_EQ(result.dotsPerMeterY(), 11811);
    // Without a mask every pixel of the composite is 0, fully transparent.
    EXPECT_EQ(countPixels(result, [](QRgb p) { return p != 0; }), 0);

    document.background->setBoundingRect(QRect(7, 3, 20, 10));
    EXPECT_EQ(document.resultImage().size(), QSize(20, 10));

    // A zero-width rectangle gives a null result. saveImage then refuses and writes no file,
    // rather than leaving an empty one.
    document.background->setBoundingRect(QRect(7, 3, 0, 10));
    EXPECT_TRUE(document.resultImage().isNull());
    EXPECT_FALSE(document.saveImage(path("empty.png"), -1));
    EXPECT_FALSE(QFile::exists(path("empty.png")));
}

TEST_F(DocumentTest, CompositePaintsTheShadowAtItsOpacityAndTheOtherLayersFully)
{
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(qRgb(200, 100, 50));
    Document document(photo);
    // Foreground and background are set to an opacity of 10, yet the checks below find their exact
    // colours. Only the shadow's opacity shows in the composite.
    document.foreground->setProperty("feathering", 0);
    document.foreground->setProperty("opacity", 10);
    document.background->setProperty("mode", "color");
    document.background->setProperty("color", "#0000ff");
    document.background->setProperty("opacity", 10);
    document.shadow->setProperty("enabled", true);
    document.shadow->setProperty("blurRadius", 0);
    document.shadow->setProperty("opacity", 50);
    document.shadow->setBoundingRect(QRect(8, 8, 64, 48));
    QSignalSpy maskChanged(&document, SIGNAL(maskChanged(bool)));
    setMask(document, QRect(10, 10, 20, 16));
    // One maskChanged emission for the new contour, whose argument is false.
    ASSERT_EQ(maskChanged.count(), 1);
    EXPECT_EQ(maskChanged.takeFirst().at(0), QVariant(false));

    // Translated by the background rectangle: (x, y) of the photo is (x - 2, y - 1) here.
    document.background->setBoundingRect(QRect(2, 1, 60, 45));
    const QImage result = document.resultImage();
    ASSERT_EQ(result.size(), QSize(60, 45));
    // (15, 15) lies inside the mask rectangle, x 10 to 29 and y 10 to 25, so it keeps the photo's
    // colour.
    EXPECT_EQ(result.pixel(15 - 2, 15 - 1), qRgb(200, 100, 50));
    // (3, 3) is outside the object and before the shadow rectangle, which starts at 8, so only the
    // blue background shows.
    EXPECT_EQ(result.pixel(3 - 2, 3 - 1), qRgb(0, 0, 255));
    // Shadow only: black at half opacity over the blue.
    EXPECT_PRED2(near, result.pixel(35 - 2, 30 - 1), qRgb(0, 0, 128));
}

// The composite waits for renders already requested instead of leaving a busy layer out.
TEST_F(DocumentTest, SaveRightAfterAnEditShowsTheEdit)
{
    // Each case edits a document and saves at once. The check reads the saved file back.
    const struct
    {
        const char *name;
        QSize size;
        std::function<void(Document &)> before; // rendered to its end before the edit
        std::function<void(Document &)> edit;
        std::function<void(const QImage &saved, const QImage &photo)> check;
    } cases[] = {
        { "the photo behind the object", QSize(320, 240), nullptr,
            [](Document &document) {
                // The mask and background settings are made together and saved at once. No render
                // has finished before the save.
                setMask(document, QRect(100, 80, 120, 90));
                document.background->setProperty("mode", "original");
                document.background->setProperty("inpaint", true);
            },
            [](const QImage &saved, const QImage &photo) {
                ASSERT_EQ(saved.size(), photo.size());
                // (5, 5) is outside the object, so the saved pixel is opaque and has the photo's
                // colour there.
                EXPECT_EQ(qAlpha(saved.pixel(5, 5)), 255);
                EXPECT_EQ(saved.pixel(5, 5) & 0xFFFFFF, photo.pixel(5, 5) & 0xFFFFFF);
            } },
        // Large enough that the shadow's render is still running when the save starts; the
        // crop around the shadow's corner keeps the composite itself quick.
        { "the shadow alone", QSize(2400, 1800),
            [](Document &document) {
                setMask(document, QRect(600, 500, 800, 600));
                document.background->setProperty("mode", "color");
                document.background->setProperty("color", "#0000ff");
                // The crop is 200 × 200 from (1300, 1000). The object spans x 600 to 1399 and y
                // 500 to 1099, so the crop covers its corner and the shadow beyond it.
                document.background->setBoundingRect(QRect(1300, 1000, 200, 200));
            },
            [](Document &document) { document.shadow->setProperty("enabled", true); },
            [](const QImage &saved, const QImage &photo) {
                ASSERT_EQ(saved.size(), QSize(200, 200));
                // (x, y) of the photo is (x - 1300, y - 1000) here.
                EXPECT_EQ(saved.pixel(1390 - 1300, 1090 - 1000), photo.pixel(1390, 1090));
                // Black at three quarters over the blue, below and right of the object.
                EXPECT_PRED2(near, saved.pixel(1420 - 1300, 1120 - 1000), qRgb(0, 0, 64));
                // (1480, 1180) lies beyond the shadow's reach, so only the blue background shows.
                EXPECT_EQ(saved.pixel(1480 - 1300, 1180 - 1000), qRgb(0, 0, 255));
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage photo = testPhoto(c.size);
        Document document(photo);
        if (c.before) {
            c.before(document);
            // The renders started by the before step must be done, so that at save time only the
            // edit's renders are pending.
            ASSERT_TRUE(rendersEnd({ document.background, document.shadow, document.foreground }));
        }
        c.edit(document);
        ASSERT_TRUE(document.saveImage(path("now.png"), -1));
        c.check(QImage(path("now.png")), photo);
    }
    // No layer reported a message during any case.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// A photo opened from a JPEG whose Exif names a camera.
QImage photoWithExif(const QString &fileName)
{
    // The JPEG is written at quality 95, then Exiv2 adds a Make and a Software tag. A failed save
    // gives a null image, which the caller asserts against.
    if (!testPhoto().save(fileName, "JPEG", 95))
        return QImage();
    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(fileName).constData()));
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "SourceCamera";
    exif["Exif.Image.Software"] = "SourceEditor";
    image->setExifData(exif);
    image->writeMetadata();
    return loadImageWithOrientation(fileName);
}

Exiv2::ExifData exifOf(const QString &fileName)
{
    try {
        auto image
            = Exiv2::ImageFactory::open(std::string(QFile::encodeName(fileName).constData()));
        image->readMetadata();
        return image->exifData();
    } catch (const Exiv2::Error &) {
        return Exiv2::ExifData();
    }
}

// suffix names the file, format is what QImageReader should report for it, and tagged says whether
// a Software tag is expected in the export.
struct ExportCase
{
    const char *suffix;
    const char *format;
    bool tagged;
};

// GoogleTest prints parameters with this in failure messages.
void PrintTo(const ExportCase &c, std::ostream *os)
{
    *os << c.suffix;
}

class ExportTest : public DocumentTest, public ::testing::WithParamInterface<ExportCase>
{
};

TEST_P(ExportTest, RoundTripCarriesOnlyTheSoftwareTag)
{
    const ExportCase c = GetParam();
    // Qt builds differ in their image plugins, so a missing writer skips the case instead of
    // failing it.
    if (!QImageWriter::supportedImageFormats().contains(c.suffix))
        GTEST_SKIP() << "no image writer for " << c.suffix;
    const QImage photo = photoWithExif(path("source.jpg"));
    ASSERT_FALSE(photo.isNull());
    ASSERT_EQ(exifOf(path("source.jpg"))["Exif.Image.Make"].toString(), "SourceCamera");

    Document document(photo);
    document.background->setProperty("mode", "original");
    const QString target = path(QString("result.") + c.suffix);
    ASSERT_TRUE(document.saveImage(target, 90));

    QImageReader reader(target);
    EXPECT_EQ(reader.size(), photo.size());
    EXPECT_EQ(reader.format(), QByteArray(c.format));
    const Exiv2::ExifData exif = exifOf(target);
    // The source's Make tag never reaches the export. Only the program's own Software tag may be
    // present.
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Make")), exif.end());
    if (c.tagged) {
        ASSERT_NE(exif.findKey(Exiv2::ExifKey("Exif.Image.Software")), exif.end());
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Software"))->toString(), "Tarvelo");
    } else {
        // Formats without a tag carry no Exif at all.
        EXPECT_TRUE(exif.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportTest,
    ::testing::Values(ExportCase { "jpg", "jpeg", true }, ExportCase { "tif", "tiff", true },
        ExportCase { "png", "png", false }, ExportCase { "bmp", "bmp", false }),
    [](const ::testing::TestParamInfo<ExportCase> &info) {
        // Each instance is named after its suffix, for example
        // Formats/ExportTest.RoundTripCarriesOnlyTheSoftwareTag/jpg.
        return std::string(info.param.suffix);
    });

// A writer that makes a picture of another size than the result (Qt's icon writer shrinks
// anything above 256 pixels), or none, reports success all the same: what it wrote is not saved.
TEST_F(DocumentTest, ResultThatWouldBeWrittenAtAnotherSizeIsNotSaved)
{
    Document document(testPhoto(QSize(300, 200)));
    ASSERT_EQ(document.resultImage().size(), QSize(300, 200));
    // The icon writer would change the 300-pixel size. The other two names, one with an unknown
    // suffix and one with none, have no writer. No file may remain in any of the three cases.
    for (const char *name : { "result.ico", "result.noformat", "result" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(document.saveImage(path(name), 90));
        EXPECT_FALSE(QFileInfo::exists(path(name)));
    }
    // The same writer keeps a picture within its sizes.
    Document small(testPhoto(QSize(200, 100)));
    EXPECT_TRUE(small.saveImage(path("small.ico"), 90));
    // A 200 × 100 result is within the icon writer's sizes, so the file keeps its size.
    EXPECT_EQ(QImageReader(path("small.ico")).size(), QSize(200, 100));
}

TEST_F(DocumentTest, AlphaMaskIsTheForegroundAlphaAtThePhotoSize)
{
    Document document(testPhoto());
    document.foreground->setProperty("feathering", 0);
    // Without a mask there is no alpha to save, so the call fails and creates nothing.
    EXPECT_FALSE(document.saveAlphaMask(path("mask.png")));
    EXPECT_FALSE(QFile::exists(path("mask.png")));

    setMask(document, QRect(10, 10, 20, 16));
    // A small background crop does not crop the alpha mask, which stays at the photo's 64 × 48.
    document.background->setBoundingRect(QRect(5, 5, 10, 10));
    ASSERT_TRUE(document.saveAlphaMask(path("mask.png")));

    QImageReader reader(path("mask.png"));
    // Either 8-bit single-channel form is accepted, since the reader may report the PNG as indexed
    // or as grey.
    EXPECT_TRUE(reader.imageFormat() == QImage::Format_Indexed8
        || reader.imageFormat() == QImage::Format_Grayscale8);
    const QImage mask = reader.read();
    ASSERT_EQ(mask.size(), QSize(64, 48));
    // (15, 15) lies inside the mask and is white. (2, 2) and (50, 40) lie outside it and are
    // black.
    EXPECT_EQ(qGray(mask.pixel(15, 15)), 255);
    EXPECT_EQ(qGray(mask.pixel(2, 2)), 0);
    EXPECT_EQ(qGray(mask.pixel(50, 40)), 0);
}

// Makes every write past a few bytes fail, as on a full disk, for as long as it lives.
class FullDisk
{
public:
    explicit FullDisk(rlim_t bytes)
    {
        // The old limit and the old SIGXFSZ handler are kept so the destructor can restore them.
        // With the signal ignored, a write past the limit fails with an error instead of ending
        // the process.
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit changes, and the hard limit from m_old stays, so the destructor may
        // raise it again.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk()
    {
        // The limit is restored before the handler, so no write between the two can exceed the
        // test's limit.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int);
};

struct WriteCase
{
    const char *name;
    const char *fileName;
    // Saves the document to the file name and returns the writer's result, so one test body drives
    // every writer.
    std::function<bool(Document &, const QString &)> save;
};

void PrintTo(const WriteCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnwritableTest : public DocumentTest, public ::testing::WithParamInterface<WriteCase>
{
};

// A failed save returns false and leaves the previous file as it was.
TEST_P(UnwritableTest, FailsAndKeepsThePreviousFile)
{
    const WriteCase c = GetParam();
    std::unique_ptr<Document> document = busyDocument();
    document->background->setProperty("mode", "original");
    setMask(*document, QRect(10, 10, 20, 16));
    const QByteArray previous = "the previous file";

    // A save into a folder that does not exist fails, and the folder is not created on the way.
    EXPECT_FALSE(c.save(*document, path(QString("missing/") + c.fileName)));
    EXPECT_FALSE(QFileInfo::exists(path("missing")));

    // The complete file's size, from a save under another name. Disks that fill up anywhere
    // before its end, also after the picture and before its tag, fail the save.
    const QString complete = path(QString("complete-") + c.fileName);
    ASSERT_TRUE(c.save(*document, complete));
    const rlim_t size = rlim_t(QFileInfo(complete).size());
    ASSERT_TRUE(QFile::remove(complete));
    const QString target = path(c.fileName);
    ASSERT_TRUE(writeAll(target, previous));
    // The room goes from tiny to one byte short of the file. Example: for a 10000-byte file it is
    // 64, 5000, 9992 and 9999 bytes, so even a failure at the very end must fail the save.
    for (const rlim_t room : { rlim_t(64), size / 2, size - 8, size - 1 }) {
        {
            FullDisk full(room);
            EXPECT_FALSE(c.save(*document, target)) << room << " of " << size << " bytes";
        }
        // Checked after FullDisk's scope, with the limit lifted, so the read itself cannot be cut
        // short.
        EXPECT_EQ(readAll(target), previous);
    }
    // Only the target remains: failed saves leave no partial or side files in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { c.fileName });

    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    // The permission change may not stop every process from writing. The check runs only where the
    // folder really is read-only.
    if (!QFileInfo(dir.path()).isWritable()) {
        EXPECT_FALSE(c.save(*document, target));
        EXPECT_EQ(readAll(target), previous);
    }
    // Write permission is restored so the next save and the temporary folder's removal can work.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The same document saves once the disk has room.
    EXPECT_TRUE(c.save(*document, target));
    EXPECT_NE(readAll(target), previous);
}

// The JPEG and TIFF cases save with Exif tags, and the others cover the plain image writer, the
// alpha mask, the project and the marks file.
INSTANTIATE_TEST_SUITE_P(Writers, UnwritableTest,
    ::testing::Values(WriteCase { "Image", "result.png",
                          [](Document &d, const QString &f) { return d.saveImage(f, -1); } },
        WriteCase { "TaggedJpeg", "result.jpg",
            [](Document &d, const QString &f) { return d.saveImage(f, 90); } },
        WriteCase { "TaggedTiff", "result.tif",
            [](Document &d, const QString &f) { return d.saveImage(f, -1); } },
        WriteCase { "AlphaMask", "result-mask.png",
            [](Document &d, const QString &f) { return d.saveAlphaMask(f); } },
        WriteCase { "Project", "work.tarvelo",
            [](Document &d, const QString &f) { return d.saveProject(f); } },
        WriteCase {
            "Marks", "strokes.tmk", [](Document &d, const QString &f) { return d.saveMask(f); } }),
    [](const ::testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

// Noise, which PNG cannot compress: the project of a photo of a few megapixels is larger than
// the pieces its Base64 text is written and read in.
QImage noisePhoto(const QSize &size)
{
    // The seed is fixed so every run sees the same pixels. Each pixel is opaque with a random
    // 24-bit colour.
    QImage photo(size, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xFF000000u | (random() & 0xFFFFFFu);
    }
    return photo;
}

// A project whose photo does not fit into the memory left is not saved: the save fails, the
// previous file stays and the document saves once there is room.
TEST_F(DocumentTest, ProjectShortOfMemoryFailsAndKeepsThePreviousFile)
{
    if (!memoryLimitsWork())
        GTEST_SKIP() << "memory limits cannot be set under the sanitizers";
    const QImage photo = noisePhoto(QSize(2000, 1500));
    Document document(photo);
    // Renders done now are not charged to the ceiling, so only the project save runs short.
    document.resultImage(); // the first renders, which need memory of their own, are done
    const QString target = path("work.tarvelo");
    ASSERT_TRUE(writeAll(target, "the previous file"));
    {
        // 8 << 20 is 8,388,608 bytes, while the 2000 × 1500 RGB32 photo alone takes 12,000,000, so
        // the save cannot fit.
        MemoryCeiling ceiling(8 << 20);
        EXPECT_FALSE(document.saveProject(target));
    }
    EXPECT_EQ(readAll(target), "the previous file");

    // With the ceiling gone, the same document saves and loads back with the photo unchanged.
    ASSERT_TRUE(document.saveProject(target));
    std::unique_ptr<Document> loaded(Document::loadProject(target));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded->imageLayer->image.image(), photo);
}

TEST_F(DocumentTest, ProjectGivesBackEveryLayerAndThePhoto)
{
    // An ARGB photo, so the round trip must also keep alpha.
    const QImage photo = testPhoto(QSize(64, 48), QImage::Format_ARGB32);
    std::unique_ptr<Document> document = busyDocument(photo);
    ASSERT_TRUE(document->saveProject(path("work.tarvelo")));

    std::unique_ptr<Document> loaded(Document::loadProject(path("work.tarvelo")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded->imageLayer->image.image(), photo);
    for (int i = 0; i < layersOf(*document).size(); ++i)
        EXPECT_EQ(layerJson(layersOf(*loaded)[i]), layerJson(layersOf(*document)[i]))
            << layersOf(*document)[i]->name().toStdString();
    ASSERT_TRUE(loaded->foreground->filter());
    EXPECT_EQ(loaded->foreground->filter()->name(), "colorize");
    EXPECT_EQ(loaded->scribble->actions().size(), 2);
    // Loading makes no undo step, so the loaded document starts with an empty stack.
    EXPECT_EQ(loaded->undoStack.count(), 0);
    // The strokes are drawn again, not only listed: the segmentation and the matting read them.
    const std::pair<const Layer *, const Layer *> strokeLayers[]
        = { { document->scribble, loaded->scribble }, { document->matting, loaded->matting } };
    for (const auto &[saved, reloaded] : strokeLayers) {
        SCOPED_TRACE(saved->name().toStdString());
        // A saved layer with an empty image would make the equality below trivially true.
        ASSERT_FALSE(saved->image.isEmpty());
        EXPECT_EQ(reloaded->image.rect(), saved->image.rect());
        EXPECT_EQ(*reloaded->image.image(), *saved->image.image());
    }

    // What was read is written back unchanged: numbers read as reals stay integers.
    ASSERT_TRUE(loaded->saveProject(path("again.tarvelo")));
    // The two files match byte for byte, so a load followed by a save changes nothing.
    EXPECT_EQ(readAll(path("again.tarvelo")), readAll(path("work.tarvelo")));
}

TEST_F(DocumentTest, ProjectTextFollowsTheFileLayout)
{
    std::unique_ptr<Document> document = busyDocument();
    ASSERT_TRUE(document->saveProject(path("work.tarvelo")));
    const QString text = QString::fromUtf8(readAll(path("work.tarvelo")));

    // busyDocument's first stroke, width 12 through (10, 20) and (11, 21), indented four spaces
    // per level with its keys in alphabetical order.
    const QString stroke = "            {\n"
                           "                \"color\": \"#00ff00\",\n"
                           "                \"lineWidth\": 12,\n"
                           "                \"points\": [\n"
                           "                    [\n"
                           "                        10,\n"
                           "                        20\n"
                           "                    ],\n"
                           "                    [\n"
                           "                        11,\n"
                           "                        21\n"
                           "                    ]\n"
                           "                ],\n"
                           "                \"type\": \"marker\"\n"
                           "            }";
    EXPECT_TRUE(text.contains(stroke)) << text.toStdString();

    const QStringList topLevel { "background", "foreground", "image", "mask", "matting", "scribble",
        "shadow" };
    int previous = -1;
    // Each key must appear, at four spaces of indent, after the previous key. A key that is
    // missing gives -1 and fails.
    for (const QString &key : topLevel) {
        const int at = text.indexOf("\n    \"" + key + "\": {");
        EXPECT_GT(at, previous) << key.toStdString();
        previous = at;
    }
    const QStringList backgroundKeys { "aspectRatio", "boundingRect", "color", "fitToResult",
        "imageFileName", "inpaint", "mode", "opacity", "padding" };
    previous = text.indexOf("\"background\"");
    for (const QString &key : backgroundKeys) {
        // The search starts from the previous hit, so the keys must appear in this order within
        // the background member, at eight spaces of indent.
        const int at = text.indexOf("\n        \"" + key + "\": ", previous);
        EXPECT_GT(at, previous) << key.toStdString();
        previous = at;
    }
    EXPECT_TRUE(text.contains("\"filter\": {\n            \"colorize\": {\n"
                              "                \"color\": \"#123456\",\n"
                              "                \"streingth\": 40\n"));
    EXPECT_TRUE(text.contains("\"opacity\": 100,"));
    // No number is written with a fraction, as ".0," would show.
    EXPECT_FALSE(text.contains(".0,"));
    EXPECT_FALSE(text.contains("\"version\""));

    const QJsonObject json = QJsonDocument::fromJson(readAll(path("work.tarvelo"))).object();
    // Strict decoding: the photo text the program writes must be pure Base64, with nothing to
    // skip.
    const QByteArray png
        = QByteArray::fromBase64(json["image"].toObject()["image"].toString().toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_TRUE(png.startsWith("\x89PNG"));
}

// A photo stored in another format than PNG loads, and is written back as PNG.
TEST_F(DocumentTest, ProjectPhotoIsWrittenAsPngWhateverItWasReadFrom)
{
    QByteArray bmp;
    QBuffer buffer(&bmp);
    // The photo is stored as BMP bytes, not PNG, inside an otherwise empty project.
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && testPhoto().save(&buffer, "BMP"));
    ASSERT_TRUE(writeAll(path("bmp.tarvelo"), projectWithImage(bmp)));

    std::unique_ptr<Document> loaded(Document::loadProject(path("bmp.tarvelo")));
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->saveProject(path("png.tarvelo")));
    const QJsonObject json = QJsonDocument::fromJson(readAll(path("png.tarvelo"))).object();
    const QByteArray png
        = QByteArray::fromBase64(json["image"].toObject()["image"].toString().toLatin1());
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    // The rewritten project holds a PNG with the same pixels as the BMP it was read from.
    EXPECT_EQ(QImage::fromData(png).convertToFormat(QImage::Format_RGB32), testPhoto());
}

// A photo text of more than four million characters, as a photo of a megapixel or more makes,
// with what other writers and hand edits put between its digits: line breaks, blanks, padding
// and stray characters. The photo comes back unchanged, byte for byte, as the whole text decodes.
TEST_F(DocumentTest, ProjectPhotoTextWithBreaksAndStrayCharactersLoadsUnchanged)
{
    const QImage photo = noisePhoto(QSize(1100, 1000));
    const auto encoded = [&photo](const char *format) {
        return QString::fromLatin1(written(photo, format).toBase64());
    };
    const QString bmp = encoded("BMP");
    const QString png = encoded("PNG");
    // Both texts must exceed 4 << 20, which is 4,194,304 characters, or the cases below would not
    // reach that length.
    ASSERT_GT(bmp.size(), 4 << 20);
    ASSERT_GT(png.size(), 4 << 20);
    const int boundary = 4 << 20;
    const struct
    {
        const char *what;
        QString text;
    } cases[] = {
        { "BMP with a leading blank", ' ' + bmp },
        { "BMP in lines of 76 ending in LF", withSeparators(bmp, 76, "\n") },
        { "PNG in lines of 76 ending in CR LF", withSeparators(png, 76, "\r\n") },
        { "PNG with a blank every 64", withSeparators(png, 64, " ") },
        { "PNG with stray characters",
            png.left(boundary - 3) + "=!" + QChar(0xE9) + png.mid(boundary - 3) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // QJsonDocument writes the text, so the control characters and non-ASCII characters in it
        // are escaped as JSON requires.
        const QJsonObject json { { "image", QJsonObject { { "image", c.text } } } };
        ASSERT_TRUE(writeAll(path("photo.tarvelo"), QJsonDocument(json).toJson()));
        std::unique_ptr<Document> loaded(Document::loadProject(path("photo.tarvelo")));
        // EXPECT rather than ASSERT, so the remaining cases still run. The if guards the
        // dereference.
        EXPECT_TRUE(loaded) << "refused";
        if (loaded) {
            EXPECT_TRUE(*loaded->imageLayer->image.image() == photo) << "another photo";
        }
    }
}

TEST_F(DocumentTest, ProjectWithoutAFilterReloadsWithoutOneWhateverTheStoredDefaults)
{
    // The stored blur radius gives a fresh document a foreground filter, as the next assert shows.
    // The test then removes it.
    QSettings().setValue("foreground/filter/blur/radius", 6);
    Document document(testPhoto());
    ASSERT_TRUE(document.foreground->filter());
    document.foreground->setFilter({});
    ASSERT_TRUE(document.saveProject(path("plain.tarvelo")));

    std::unique_ptr<Document> loaded(Document::loadProject(path("plain.tarvelo")));
    ASSERT_TRUE(loaded);
    // A project without a filter reloads without one. The stored blur default does not fill the
    // gap.
    EXPECT_FALSE(loaded->foreground->filter());
}

TEST_F(DocumentTest, MarksFileReplacesTheStrokesInOneUndoStep)
{
    std::unique_ptr<Document> source = busyDocument();
    ASSERT_TRUE(source->saveMask(path("strokes.tmk")));
    const QJsonObject json = QJsonDocument::fromJson(readAll(path("strokes.tmk"))).object();
    // keys() is sorted, so this is the exact set of members of a marks file: no mask, no photo.
    EXPECT_EQ(json.keys(), (QStringList { "height", "matting", "scribble", "version", "width" }));
    EXPECT_EQ(json["version"], QJsonValue(2));
    EXPECT_EQ(json["width"], QJsonValue(64));
    EXPECT_EQ(json["scribble"].toObject().keys(), QStringList { "actions" });

    Document target(testPhoto());
    target.undoStack.push(new ScribbleChangeCommand(
        target.matting, stroke(MarkerColor::Matting, 2, { { 1, 1 }, { 5, 5 } })));
    ASSERT_TRUE(target.loadMask(path("strokes.tmk")));
    // The load adds exactly one step: 1 + 1 = 2.
    EXPECT_EQ(target.undoStack.count(), 2);
    EXPECT_EQ(layerJson(target.scribble)["scribble"].toObject()["actions"],
        layerJson(source->scribble)["scribble"].toObject()["actions"]);
    EXPECT_EQ(layerJson(target.matting)["matting"].toObject()["actions"],
        layerJson(source->matting)["matting"].toObject()["actions"]);
    // Undoing that one step restores both layers together: scribble empties and matting gets back
    // its single stroke.
    target.undoStack.undo();
    EXPECT_EQ(target.scribble->actions().size(), 0);
    EXPECT_EQ(target.matting->actions().size(), 1);

    // Empty lists keep the strokes but still make one (empty) step.
    ASSERT_TRUE(writeAll(path("empty.tmk"),
        R"({"version": 2, "width": 64, "height": 48, "scribble": {"actions": []}})"));
    ASSERT_TRUE(target.loadMask(path("empty.tmk")));
    // After the undo the index was 1. The new load drops the undone step and pushes its own, so
    // the index is 2.
    EXPECT_EQ(target.undoStack.index(), 2);
    EXPECT_EQ(target.matting->actions().size(), 1);
}

QByteArray marks(const QByteArray &version, int width = 64, int height = 48)
{
    // The version goes in verbatim, so cases can pass a fraction, a quoted value or 1e300. Width
    // and height default to testPhoto's 64 × 48.
    return R"({"version": )" + version + R"(, "width": )" + QByteArray::number(width)
        + R"(, "height": )" + QByteArray::number(height)
        + R"(, "scribble": {"actions": [{"type": "marker", "color": "#ff0000", "lineWidth": 3,
          "points": [[1, 1], [9, 9]]}]}})";
}

struct BadFile
{
    const char *name;
    bool marksFile;
    // marksFile picks loadMask or loadProject. content receives the valid project and marks bytes
    // so that cases can cut them.
    std::function<QByteArray(const QByteArray &project, const QByteArray &marks)> content;
};

// Each file is refused without touching the open document or its undo stack.
TEST_F(DocumentTest, BadFilesAreRefusedAndLeaveTheOpenDocumentAlone)
{
    const std::vector<BadFile> table {
        { "not JSON", false, [](auto, auto) { return QByteArray(R"({"image": {"image": )"); } },
        { "JSON array", false, [](auto, auto) { return QByteArray("[1, 2, 3]"); } },
        { "no image", false, [](auto, auto) { return QByteArray(R"({"scribble": {}})"); } },
        { "image not an object", false,
            [](auto, auto) { return QByteArray(R"({"image": "iVBORw0KGgo="})"); } },
        { "image text missing", false,
            [](auto, auto) { return QByteArray(R"({"image": {"picture": "x"}})"); } },
        { "image text a number", false,
            [](auto, auto) { return QByteArray(R"({"image": {"image": 12}})"); } },
        { "image text not an image", false,
            [](auto, auto) { return projectWithImage("no picture in here"); } },
        { "PNG header of 100000 x 100000", false,
            [](auto, auto) { return projectWithImage(monoPng(100000, 100000, 1)); } },
        { "image an icon", false,
            [](auto, auto) { return projectWithImage(iconFile(monoPng(16, 16, 16), 16)); } },
        { "image a compressed SVG", false,
            [](auto, auto) { return projectWithImage(gzipped(svgPicture(64, 48))); } },
        // Small photos whose decoding is not bounded by their size.
        { "image a 1 x 1 PNG whose data goes on with deflated zeros", false,
            [](auto, auto) {
                // A 1 × 1 8-bit grey PNG: two bytes of rows, one filter byte and one pixel,
                // followed by 4 << 20 deflated zero bytes in its image data.
                return projectWithImage(
                    pngFile(1, 1, 8, 0, false, QByteArray(2, '\0'), 9, 4 << 20));
            } },
        { "image a JPEG of more scans than encoders write", false,
            [](auto, auto) {
                // A progressive JPEG whose last scan appears 200 more times before the end marker.
                return projectWithImage(withRepeatedLastScan(
                    written(testPhoto(), "jpeg",
                        [](QImageWriter &writer) { writer.setProgressiveScanWrite(true); }),
                    200));
            } },
        { "image an animated WebP", false,
            [](auto, auto) {
                // Three frames of a 1 × 1 lossless still on a 64 × 48 canvas.
                return projectWithImage(animatedWebp(64, 48, 3,
                    written(QImage(1, 1, QImage::Format_RGB32), "webp",
                        [](QImageWriter &writer) { writer.setQuality(100); })));
            } },
        { "truncated project", false,
            [](const QByteArray &project, auto) { return project.left(project.size() / 2); } },
        { "empty file", false, [](auto, auto) { return QByteArray(); } },
        { "version 1", true, [](auto, auto) { return marks("1"); } },
        { "version 3", true, [](auto, auto) { return marks("3"); } },
        { "version 2.5", true, [](auto, auto) { return marks("2.5"); } },
        { "version as text", true, [](auto, auto) { return marks("\"2\""); } },
        { "version missing", true,
            [](auto, auto) { return QByteArray(R"({"width": 64, "height": 48})"); } },
        { "version huge", true, [](auto, auto) { return marks("1e300"); } },
        { "width one pixel more", true, [](auto, auto) { return marks("2", 65, 48); } },
        { "height one pixel less", true, [](auto, auto) { return marks("2", 64, 47); } },
        { "width as text", true,
            [](auto, auto) {
                return QByteArray(R"({"version": 2, "width": "64", "height": 48})");
            } },
        { "marks not JSON", true, [](auto, auto) { return QByteArray("version 2"); } },
        { "truncated marks", true,
            [](auto, const QByteArray &marksFile) {
                // The last three bytes are cut, which leaves the JSON unclosed.
                return marksFile.left(marksFile.size() - 3);
            } },
    };

    std::unique_ptr<Document> source = busyDocument();
    // A valid project and marks file from another document give the truncation cases their
    // material.
    ASSERT_TRUE(source->saveProject(path("valid.tarvelo")));
    ASSERT_TRUE(source->saveMask(path("valid.tmk")));
    const QByteArray project = readAll(path("valid.tarvelo"));
    const QByteArray marksFile = readAll(path("valid.tmk"));

    std::unique_ptr<Document> open = busyDocument();
    // The step count and scribble JSON of the open document are the baseline that every refusal
    // must leave unchanged.
    const int steps = open->undoStack.count();
    const QJsonObject before = layerJson(open->scribble);
    for (const BadFile &bad : table) {
        SCOPED_TRACE(bad.name);
        const QString fileName = path("bad");
        ASSERT_TRUE(writeAll(fileName, bad.content(project, marksFile)));
        if (bad.marksFile) {
            EXPECT_FALSE(open->loadMask(fileName));
        } else {
            std::unique_ptr<Document> loaded(Document::loadProject(fileName));
            EXPECT_FALSE(loaded);
        }
        EXPECT_EQ(open->undoStack.count(), steps);
        EXPECT_EQ(layerJson(open->scribble), before);
    }
    QBuffer claimed;
    claimed.setData(monoPng(100000, 100000, 1));
    // The reader does report the claimed 100000 × 100000, so the refusal above is not due to an
    // unreadable header.
    ASSERT_EQ(QImageReader(&claimed).size(), QSize(100000, 100000));
    EXPECT_FALSE(Document::loadProject(path("does not exist.tarvelo")));
    // A folder given as the marks file is refused.
    EXPECT_FALSE(open->loadMask(dir.path()));
    // A file far larger than any of ours is refused before it is read (sparse: costs no disk).
    QFile huge(path("huge.tmk"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // (3 << 29) + 1 is 1,610,612,737 bytes, one byte past 1.5 GiB.
    ASSERT_TRUE(huge.resize((qint64(3) << 29) + 1));
    huge.close();
    EXPECT_FALSE(open->loadMask(huge.fileName()));
    EXPECT_FALSE(Document::loadProject(huge.fileName()));
    EXPECT_EQ(open->undoStack.count(), steps);
}

struct StrokeFileCase
{
    const char *name;
    QSize photo;
    // The stroke layer whose "actions" the file fills.
    const char *layer;
    // Returns the elements of the file's "actions" array as JSON text.
    std::function<QByteArray()> actions;
    // Whether the file is padded with numbers up to the most values a file may hold (and one
    // more when it does not fit).
    bool padded;
    bool fits;
};

void PrintTo(const StrokeFileCase &c, std::ostream *os)
{
    *os << c.name;
}

// 400 × 300, the photo size at which the drawing bound is computed.
const QSize moderatePhoto(400, 300);

// n copies of the stroke, as the elements of an "actions" array.
QByteArray repeated(const QByteArray &stroke, qint64 n)
{
    // Elements are joined by commas with none trailing, and n of 0 gives empty text.
    QByteArray text;
    for (qint64 i = 0; i < n; ++i)
        text += (i ? "," : "") + stroke;
    return text;
}

// As many zigzags of 400 points drawn with a pen of 2 as fit the drawing bound of the moderate
// photo, and extra ones more.
QByteArray zigzags(int extra)
{
    MarkerAction model(2, MarkerColor::Foreground);
    model.points = zigzag(moderatePhoto, 400);
    // Integer division: fit copies stay within maxDrawingCost. extra 1 makes one stroke beyond it.
    const qint64 fit = StrokeBudget::maxDrawingCost
        / StrokeBudget::drawingCost(model, moderatePhoto, std::numeric_limits<qint64>::max());
    return repeated(strokeJson(model.lineWidth, model.points), fit + extra);
}

class StrokeFileTest : public DocumentTest, public ::testing::WithParamInterface<StrokeFileCase>
{
protected:
    // The marks file of the case for the photo's size; project, when given, is a project
    // written by the program, whose members the strokes replace.
    QByteArray file(const QByteArray &project = QByteArray())
    {
        const StrokeFileCase &c = GetParam();
        QByteArray text;
        const QByteArray layer = QByteArray("\"") + c.layer + "\":{";
        // Example without a project: the text is
        // {"version":2,"width":64,"height":48,"matting":{}}, whose layer member the replace below
        // fills.
        if (project.isEmpty()) {
            text = R"({"version":2,"width":)" + QByteArray::number(c.photo.width())
                + R"(,"height":)" + QByteArray::number(c.photo.height()) + "," + layer + "}}";
        } else {
            QJsonObject json = QJsonDocument::fromJson(project).object();
            QJsonObject member = json[c.layer].toObject();
            // The layer's own actions are removed first, so the key is not written twice after the
            // replace.
            member.remove("actions");
            json[c.layer] = member;
            // Compact JSON, so the layer member reads "name":{ exactly as the search text does.
            text = QJsonDocument(json).toJson(QJsonDocument::Compact);
        }
        text.replace(layer, layer + R"("actions":[)" + c.actions() + "],");
        // Drops the comma that the insertion leaves before a closing brace, as in
        // "matting":{"actions":[…],} when the member had no other key.
        text.replace(",}", "}");
        if (!c.padded)
            return text;
        // The final brace is chopped and a padding array opens in its place, to be closed with
        // "]}".
        text.chop(1);
        text += R"(,"padding":[)";
        const qint64 numbers = StrokeBudget::maxJsonValues
            - countJsonValues(text + "]}", std::numeric_limits<qint64>::max()) + (c.fits ? 0 : 1);
        text += repeated("0", numbers) + "]}";
        return text;
    }
};

// A file within every bound loads; one just beyond a bound is refused, whichever stroke layer
// holds the strokes, and the open document keeps its strokes and its undo steps.
TEST_P(StrokeFileTest, LoadsWithinTheBudgetAndIsRefusedBeyondIt)
{
    const StrokeFileCase &c = GetParam();
    // Marks files carry only the scribble and matting members, so mask strokes are tested through
    // projects alone.
    const bool marksLayer = QByteArray(c.layer) != "mask";
    if (marksLayer) {
        Document open(testPhoto(c.photo));
        open.undoStack.push(new ScribbleChangeCommand(
            open.matting, stroke(MarkerColor::Matting, 2, { { 1, 1 }, { 5, 5 } })));
        open.undoStack.push(new ScribbleChangeCommand(
            open.scribble, stroke(MarkerColor::Background, 3, { { 1, 9 }, { 9, 9 } })));
        const QJsonObject before = layerJson(open.scribble);
        const QJsonObject mattingBefore = layerJson(open.matting);
        ASSERT_TRUE(writeAll(path("strokes.tmk"), file()));
        EXPECT_EQ(open.loadMask(path("strokes.tmk")), c.fits);
        if (c.fits) {
            // Two steps before the load, plus one for the load that fits. A refusal leaves two
            // steps and both layers as they were.
            EXPECT_EQ(open.undoStack.count(), 3);
        } else {
            EXPECT_EQ(open.undoStack.count(), 2);
            EXPECT_EQ(layerJson(open.scribble), before);
            EXPECT_EQ(layerJson(open.matting), mattingBefore);
        }
    }

    Document source(testPhoto(c.photo));
    ASSERT_TRUE(source.saveProject(path("plain.tarvelo")));
    // A plain project of the same photo size, with the case's strokes spliced into its layer
    // member.
    ASSERT_TRUE(writeAll(path("strokes.tarvelo"), file(readAll(path("plain.tarvelo")))));
    std::unique_ptr<Document> loaded(Document::loadProject(path("strokes.tarvelo")));
    EXPECT_EQ(bool(loaded), c.fits);
}

// The writers refuse what the readers would: a document whose strokes are beyond the budget is
// not saved, and one within it is, and loads back.
class StrokeDocumentTest : public StrokeFileTest
{
};

TEST_P(StrokeDocumentTest, WritersRefuseWhatTheReadersWould)
{
    const StrokeFileCase &c = GetParam();
    Document document(testPhoto(c.photo));
    Scribble *layer = QByteArray(c.layer) == "mask" ? document.maskLayer
        : QByteArray(c.layer) == "matting"          ? document.matting
                                                    : document.scribble;
    QVector<ScribbleAction *> strokes;
    // The parsed strokes belong to this test, which deletes them at the end.
    parseActions(QJsonDocument::fromJson("{\"actions\": [" + c.actions() + "]}").object(), strokes);
    // Not drawn: only the writers read them.
    layer->setActions(strokes);

    // The marks writer is tried only for stroke layers that marks files carry.
    if (layer != document.maskLayer) {
        EXPECT_EQ(document.saveMask(path("strokes.tmk")), c.fits);
        EXPECT_EQ(QFile::exists(path("strokes.tmk")), c.fits);
        Document target(testPhoto(c.photo));
        if (c.fits) {
            EXPECT_TRUE(target.loadMask(path("strokes.tmk")));
        }
    }
    EXPECT_EQ(document.saveProject(path("strokes.tarvelo")), c.fits);
    EXPECT_EQ(QFile::exists(path("strokes.tarvelo")), c.fits);
    if (c.fits) {
        EXPECT_TRUE(std::unique_ptr<Document>(Document::loadProject(path("strokes.tarvelo"))));
    }

    // The layer lets go of the strokes before they are deleted, so it holds no deleted pointers.
    layer->setActions({});
    qDeleteAll(strokes);
}

// Files just inside and just beyond each bound.
const std::vector<StrokeFileCase> strokeFileCases {
    { "JsonValuesAtTheBound", QSize(64, 48), "matting", [] { return QByteArray(); }, true, true },
    { "JsonValuesOneBeyond", QSize(64, 48), "matting", [] { return QByteArray(); }, true, false },
    { "PointsOfAStrokeAtTheBound", QSize(64, 48), "matting",
        [] { return strokeJson(1, jitter(StrokeBudget::maxStrokePoints)); }, false, true },
    { "PointsOfAStrokeOneBeyond", QSize(64, 48), "scribble",
        [] { return strokeJson(1, jitter(StrokeBudget::maxStrokePoints + 1)); }, false, false },
    { "DrawingAtTheBound", moderatePhoto, "matting", [] { return zigzags(0); }, false, true },
    { "DrawingOneStrokeBeyond", moderatePhoto, "matting", [] { return zigzags(1); }, false, false },
    { "MaskDrawingOneStrokeBeyond", moderatePhoto, "mask", [] { return zigzags(1); }, false,
        false },
};

std::string caseName(const ::testing::TestParamInfo<StrokeFileCase> &info)
{
    return info.param.name;
}

// Rows whose strokes a document can hold: no file member of their own making.
std::vector<StrokeFileCase> documentCases()
{
    std::vector<StrokeFileCase> rows;
    // Padded rows are left out: a document has no padding member, so its writers cannot produce
    // that file.
    std::copy_if(strokeFileCases.begin(), strokeFileCases.end(), std::back_inserter(rows),
        [](const StrokeFileCase &c) { return !c.padded; });
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Files, StrokeFileTest, ::testing::ValuesIn(strokeFileCases), caseName);
INSTANTIATE_TEST_SUITE_P(
    Documents, StrokeDocumentTest, ::testing::ValuesIn(documentCases()), caseName);

// A long session by hand on a 12 MP photo, hundreds of strokes of thousands of points with
// markers from fine to the widest, is written, read back and drawn, far inside the budget.
TEST_F(DocumentTest, LongHandDrawnSessionSavesAndLoads)
{
    // 4000 × 3000 is 12 megapixels. 300 strokes of 2000 points each cycle through the six widths.
    const QSize photoSize(4000, 3000);
    QImage photo(photoSize, QImage::Format_RGB32);
    photo.fill(qRgb(90, 120, 150));
    Document document(photo);
    std::mt19937 random(17);
    QVector<ScribbleAction *> strokes;
    const int widths[] = { 3, 6, 12, 20, 30, 50 };
    for (int i = 0; i < 300; ++i)
        strokes << stroke(i % 2 ? MarkerColor::Foreground : MarkerColor::Background, widths[i % 6],
            handStroke(photoSize, 2000, random));
    // The widest marker at the smallest zoom: sixteen image pixels for every screen pixel.
    for (int i = 0; i < 20; ++i) {
        // Drawn on a 250 × 187 grid, then scaled by 16 to the photo, as strokes drawn at that zoom
        // land.
        QPolygon far = handStroke(photoSize / 16, 200, random);
        for (QPoint &p : far)
            p *= 16;
        strokes << stroke(MarkerColor::Background, 4800, far);
    }
    StrokeBudget budget(photoSize);
    // The session must fit the budget with room to spare: under half of the values and under two
    // thirds of the drawing cost.
    ASSERT_TRUE(budget.add(strokes));
    EXPECT_LT(budget.values() * 2, StrokeBudget::maxStrokeValues);
    EXPECT_LT(budget.drawingCost() * 3, StrokeBudget::maxDrawingCost * 2);
    // The strokes go to the matting layer as one load step, so the marks file and the project both
    // carry them.
    document.undoStack.push(new ScribbleLoadCommand(document.matting, strokes));

    ASSERT_TRUE(document.saveMask(path("session.tmk")));
    ASSERT_TRUE(document.saveProject(path("session.tarvelo")));
    Document target(photo);
    ASSERT_TRUE(target.loadMask(path("session.tmk")));
    EXPECT_EQ(target.matting->actions().size(), strokes.size());
    std::unique_ptr<Document> loaded(Document::loadProject(path("session.tarvelo")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->matting->actions().size(), strokes.size());
}

// Members of the wrong type and numbers no editor offers load, but every computation on them
// stays within bounds: no crash, no endless segmentation, no enormous allocation.
TEST_F(DocumentTest, ProjectNumbersBeyondTheEditorsAreBounded)
{
    std::unique_ptr<Document> source = busyDocument();
    ASSERT_TRUE(source->saveProject(path("valid.tarvelo")));
    QJsonObject json = QJsonDocument::fromJson(readAll(path("valid.tarvelo"))).object();
    QJsonObject mask = json["mask"].toObject();
    // Each value lies beyond what the editors offer. The expectations below show each one clamped
    // to its layer's bound.
    mask["smoothing"] = 1e8;
    mask["offet"] = -2147483648.0;
    json["mask"] = mask;
    QJsonObject background = json["background"].toObject();
    background["padding"] = 1e12;
    background["mode"] = 42;
    background["boundingRect"] = QJsonObject { { "x", -2147483648.0 }, { "y", 0 },
        { "width", 2147483647 }, { "height", 2147483647 } };
    json["background"] = background;
    QJsonObject shadow = json["shadow"].toObject();
    shadow["blurRadius"] = -1e9;
    shadow["opacity"] = 1e9;
    shadow["enabled"] = "yes";
    // An array where a rectangle object belongs, which loads as an empty QRect.
    shadow["boundingRect"] = QJsonArray { 1, 2, 3, 4 };
    shadow["filter"] = QJsonObject { { "blur", QJsonObject { { "radius", 2e9 } } } };
    json["shadow"] = shadow;
    QJsonObject foreground = json["foreground"].toObject();
    foreground["feathering"] = 2147483647;
    foreground["filter"] = QJsonObject { { "pixelate", "radius" } };
    json["foreground"] = foreground;
    QJsonObject scribble = json["scribble"].toObject();
    QJsonArray actions = scribble["actions"].toArray();
    actions.append(QJsonObject { { "type", "marker" }, { "color", 7 }, { "lineWidth", 1e12 },
        { "points", QJsonArray { QJsonArray { 1e15, 3 }, "x", QJsonArray { 2, 2 } } } });
    scribble["actions"] = actions;
    json["scribble"] = scribble;
    ASSERT_TRUE(writeAll(path("odd.tarvelo"), QJsonDocument(json).toJson()));

    std::unique_ptr<Document> loaded(Document::loadProject(path("odd.tarvelo")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->maskLayer->smoothing(), MaskLayer::maxSmoothing);
    EXPECT_EQ(loaded->maskLayer->offset(), -MaskLayer::maxOffset);
    EXPECT_EQ(loaded->background->padding(), Background::maxPadding);
    const QRect rect = loaded->background->boundingRect();
    EXPECT_LE(std::abs(qint64(rect.x())), MarkerAction::maxCoordinate);
    EXPECT_LE(qint64(rect.width()), MarkerAction::maxCoordinate);
    EXPECT_EQ(loaded->shadow->boundingRect(), QRect());
    // The result is null with these members loaded. After the background rectangle is set to the
    // photo below, it is 64 × 48.
    EXPECT_TRUE(loaded->resultImage().isNull());

    // The line width of 1e12 is clamped to maxLineWidth.
    EXPECT_EQ(static_cast<MarkerAction *>(loaded->scribble->actions().last())->lineWidth,
        MarkerAction::maxLineWidth);
    QSignalSpy finished(loaded->maskLayer, SIGNAL(processingFinished()));
    // With smoothing clamped, the outline finishes within the wait instead of running on.
    loaded->maskLayer->process();
    EXPECT_TRUE(waitForSignals(finished, 1, "outline"));
    loaded->background->setBoundingRect(QRect(0, 0, 64, 48));
    EXPECT_EQ(loaded->resultImage().size(), QSize(64, 48));
}

// Mutates a valid file: a few bytes flipped, a cut, or both.
QByteArray mutate(const QByteArray &valid, std::mt19937 &random)
{
    QByteArray bytes = valid;
    // 0 flips bytes only, 1 cuts only, and 2 flips then cuts.
    const int kind = std::uniform_int_distribution<int>(0, 2)(random);
    if (kind != 1) {
        const int flips = std::uniform_int_distribution<int>(1, 4)(random);
        for (int i = 0; i < flips; ++i) {
            const int at = std::uniform_int_distribution<int>(0, bytes.size() - 1)(random);
            // XOR with 1 to 255 always changes the byte. valid must not be empty, or the position
            // range would be invalid.
            bytes[at] = char(bytes[at] ^ std::uniform_int_distribution<int>(1, 255)(random));
        }
    }
    if (kind != 0)
        bytes.truncate(std::uniform_int_distribution<int>(0, bytes.size())(random));
    return bytes;
}

// Run under AddressSanitizer by scripts/sanitize.sh; a hang trips the test's time limit.
TEST_F(DocumentTest, MutatedProjectAndMarksFilesNeitherCrashNorHang)
{
    // A small photo keeps the Base64 text short, so most mutations land in the members.
    std::unique_ptr<Document> source = busyDocument(testPhoto(QSize(64, 48)).scaled(16, 12));
    ASSERT_TRUE(source->saveProject(path("valid.tarvelo")));
    ASSERT_TRUE(source->saveMask(path("valid.tmk")));
    const QByteArray project = readAll(path("valid.tarvelo"));
    const QByteArray marksFile = readAll(path("valid.tmk"));

    // The fixed seed makes every run try the same 3000 mutations.
    std::mt19937 random(20261216);
    int projectsLoaded = 0;
    for (int i = 0; i < 1500; ++i) {
        ASSERT_TRUE(writeAll(path("fuzz.tarvelo"), mutate(project, random)));
        std::unique_ptr<Document> loaded(Document::loadProject(path("fuzz.tarvelo")));
        if (loaded) {
            ++projectsLoaded;
            // The composite is rendered, so the loaded and possibly odd members also reach the
            // computations.
            loaded->resultImage();
        }
    }
    int marksLoaded = 0;
    // One host document takes every marks load in turn.
    Document host(testPhoto(QSize(64, 48)).scaled(16, 12));
    for (int i = 0; i < 1500; ++i) {
        ASSERT_TRUE(writeAll(path("fuzz.tmk"), mutate(marksFile, random)));
        marksLoaded += host.loadMask(path("fuzz.tmk")) ? 1 : 0;
        // Each successful load adds a step. Clearing past 50 keeps 1500 loads from piling up undo
        // steps.
        if (host.undoStack.count() > 50)
            host.undoStack.clear();
    }
    // The mutations reach the readers of the members, not only the parser's refusals.
    EXPECT_GT(projectsLoaded, 0);
    EXPECT_GT(marksLoaded, 0);
}

} // namespace
