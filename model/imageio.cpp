#include "model/imageio.h"

#include "model/decoderwork.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgproc.hpp>

#include <mutex>

namespace {

std::mutex xmpMutex;

void lockXmp(void *, bool lock)
{
    if (lock)
        xmpMutex.lock();
    else
        xmpMutex.unlock();
}

// Exiv2's XMP toolkit must be initialised once before two threads could reach it (a background
// image loaded on a drawing thread while the GUI thread opens a photo), so this runs while the
// program starts.
const struct Exiv2Initializer
{
    Exiv2Initializer() { initExiv2(); }
} exiv2Initializer;

// The clockwise rotation asked for by the Exif orientation of a JPEG or TIFF file; throws on
// metadata errors. Only these two formats are turned: the others always load as stored.
int readOrientation(const QString &fileName)
{
    initExiv2();
    // Debian's Exiv2 opens narrow paths only: the file system's encoding keeps any name intact.
    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(fileName).constData()));
    if (!image.get())
        return 0;
    const int type = image->imageType();
    if (type != Exiv2::ImageType::jpeg && type != Exiv2::ImageType::tiff)
        return 0;
    image->readMetadata();
    const Exiv2::ExifData &exif = image->exifData();
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() == 0)
        return 0;
    switch (it->toLong()) {
    case 3:
        return 180;
    case 6:
        return 90;
    case 8:
        return 270;
    default:
        return 0;
    }
}

// The formats, as Qt names them when it recognises them from the content, whose header gives the
// size of the one picture that their decoder allocates. Icons and cursors (ICO, CUR, ICNS) hold
// pictures of any size behind a directory of small ones, vector pictures (SVG, SVGZ) are drawn at
// whatever size they claim after being unpacked in full, and MNG is an animation of layers: all
// of those are refused. A GIF's reader gives the size of its first frame but decodes the whole
// logical screen, at most 16384 x 16384 pixels: one whose screen is larger than its frame is
// refused once decoded.
const QByteArrayList rasterFormats = { "bmp", "gif", "jpeg", "pbm", "pgm", "png", "ppm", "tga",
    "tiff", "wbmp", "webp", "xbm", "xpm" };

// The format that the name of the reader's file asks for, as Qt names it.
QByteArray formatOfName(const QImageReader &reader)
{
    const QByteArray suffix = QFileInfo(reader.fileName()).suffix().toLower().toLatin1();
    if (suffix == "jpg")
        return "jpeg";
    if (suffix == "tif")
        return "tiff";
    return suffix;
}

// A 32-bit image's pixels as a 4-channel matrix without copying: on a little-endian machine the
// bytes of a pixel value 0xAARRGGBB lie in the order blue, green, red, alpha.
cv::Mat bgraView(const QImage &image)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "pixel bytes are read in little-endian order");
    CV_Assert(image.depth() == 32);
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar *>(image.constBits()),
        size_t(image.bytesPerLine()));
}

} // namespace

void initExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmp, nullptr);
    });
}

QSize boundedImageSize(QImageReader &reader)
{
    try {
        // The name decides nothing: an icon or a vector picture named .png is still refused.
        reader.setDecideFormatFromContent(true);
        QByteArray format = reader.format();
        if (!rasterFormats.contains(format)) {
            // TGA has no signature, and an uncompressed one without an image ID begins like a
            // cursor: a file that is named so is given to the TGA reader, which reads only
            // pictures whose header it understands.
            format = formatOfName(reader);
            if (format != "tga")
                return QSize();
            reader.setFileName(reader.fileName()); // a new handler, of the named format
            reader.setDecideFormatFromContent(false);
            reader.setFormat(format);
            if (!reader.canRead() || reader.format() != format)
                return QSize();
        }
        // What the header promises bounds the picture, not the decoder's work on the way to it.
        if (!DecoderWork::isBounded(reader.device(), format))
            return QSize();
        const QSize size = reader.size();
        // A BMP stored top row first gives its height as negative.
        const qint64 width = size.width();
        const qint64 height = format == "bmp" ? qAbs(qint64(size.height())) : size.height();
        if (width <= 0 || height <= 0 || width * height > maxImagePixels)
            return QSize();
        return QSize(int(width), int(height));
    } catch (...) {
        return QSize();
    }
}

QImage readImageBounded(QImageReader &reader)
{
    try {
        const QSize size = boundedImageSize(reader);
        if (!size.isValid())
            return QImage();
        // Nothing larger than its header said is taken, whatever the decoder made of the rest.
        const QImage image = reader.read();
        return image.size() == size ? image : QImage();
    } catch (...) {
        return QImage();
    }
}

bool isRegularFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    return info.exists() && info.isFile();
}

QImage loadImageWithOrientation(const QString &fileName)
{
    if (!isRegularFile(fileName))
        return QImage();
    try {
        // Qt's TIFF reader would turn the picture by itself, and the Exif rotation below a second
        // time.
        QImageReader reader(fileName);
        reader.setAutoTransform(false);
        QImage image = readImageBounded(reader);
        if (image.isNull())
            return QImage();

        // Damaged or unknown metadata reads as no rotation: the picture loads as stored.
        const int degrees = exifOrientation(fileName);
        if (degrees != 0)
            image = image.transformed(QTransform().rotate(degrees), Qt::FastTransformation);

        if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
            image = image.convertToFormat(QImage::Format_ARGB32);
        return image;
    } catch (...) {
        return QImage();
    }
}

int exifOrientation(const QString &fileName)
{
    if (!isRegularFile(fileName))
        return 0;
    try {
        return readOrientation(fileName);
    } catch (...) {
        return 0;
    }
}

void imageToBgrMat(const QImage &image, cv::Mat &mat)
{
    if (image.isNull()) {
        mat.release();
        return;
    }
    // cv::Mat::create, called by the conversion, keeps a matrix that already has this shape.
    cv::cvtColor(bgraView(image), mat, cv::COLOR_BGRA2BGR);
}

void bgrMatToImage(const cv::Mat &mat, QImage &image)
{
    if (mat.empty())
        return;
    CV_Assert(mat.type() == CV_8UC3 && image.width() >= mat.cols && image.height() >= mat.rows);
    image.detach(); // the view below writes through the shared buffer otherwise
    cv::Mat pixels = bgraView(image)(cv::Rect(0, 0, mat.cols, mat.rows));
    const int fromTo[] = { 0, 0, 1, 1, 2, 2 };
    cv::mixChannels(&mat, 1, &pixels, 1, fromTo, 3);
}

void maskToMat(const QImage &image, cv::Mat &mat)
{
    // A new matrix, never the caller's buffer, which another matrix may share.
    mat = cv::Mat(image.height(), image.width(), CV_8UC1);
    if (!image.isNull())
        cv::extractChannel(bgraView(image), mat, 1);
}
