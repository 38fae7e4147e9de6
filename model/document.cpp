#include "model/document.h"

#include "model/background.h"
#include "model/base64text.h"
#include "model/foreground.h"
#include "model/imageio.h"
#include "model/imagelayer.h"
#include "model/markeraction.h"
#include "model/masklayer.h"
#include "model/matting.h"
#include "model/resultlayer.h"
#include "model/scribblecommands.h"
#include "model/shadow.h"
#include "model/strokebudget.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSaveFile>

#include <exiv2/exiv2.hpp>

#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>

namespace {

constexpr int marksVersion = 2;
// 300 dots per inch.
constexpr int resultDotsPerMeter = 11811;

// Writes through a temporary file that replaces fileName only once everything is written, so
// that a full disk or a failed write leaves the previous file as it was.
bool writeFileSafely(const QString &fileName, const std::function<bool(QIODevice *)> &write)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write (a full disk) can go unnoticed by the writer and, once buffered, by
    // QSaveFile::commit itself; the explicit flush reports it.
    if (!write(&file) || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool writeBytes(const QString &fileName, const QByteArray &bytes)
{
    return writeFileSafely(
        fileName, [&bytes](QIODevice *device) { return device->write(bytes) == bytes.size(); });
}

bool writeJson(const QString &fileName, const QJsonObject &json)
{
    return writeBytes(fileName, QJsonDocument(json).toJson(QJsonDocument::Indented));
}

// The picture encoded in memory; empty when the writer fails (an unknown format among them).
QByteArray encodeImage(const QImage &image, const QByteArray &format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return QByteArray();
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

// Whether the bytes read back as a picture of that size. Some writers (Qt's TIFF writer among
// them) report success for a file they could not finish; nothing is written that fails this.
bool decodesAs(QByteArray bytes, const QSize &size)
{
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    if (reader.size() != size)
        return false;
    // A JPEG is decoded at an eighth of its size, which reads all of its data but skips most
    // of the arithmetic: a fifth of the time.
    if (reader.format() == "jpeg")
        reader.setScaledSize(QSize((size.width() + 7) / 8, (size.height() + 7) / 8));
    return !reader.read().isNull();
}

// Writes an encoded picture once it is known to decode; false for empty bytes.
bool writePicture(const QString &fileName, const QByteArray &bytes, const QSize &size)
{
    return !bytes.isEmpty() && decodesAs(bytes, size) && writeBytes(fileName, bytes);
}

bool carriesSoftwareTag(const QByteArray &format)
{
    return format == "jpg" || format == "jpeg" || format == "tif" || format == "tiff";
}

// Sets the software tag in an encoded JPEG or TIFF held in memory, replacing its Exif block;
// false when the metadata library cannot do it.
bool addSoftwareTag(QByteArray &bytes, Exiv2::ExifData &exifData)
{
    initExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte *>(bytes.constData()), long(bytes.size()));
        if (!image.get()
            || (image->imageType() != Exiv2::ImageType::jpeg
                && image->imageType() != Exiv2::ImageType::tiff))
            return false;
        exifData["Exif.Image.Software"] = "Tarvelo";
        image->setExifData(exifData);
        image->writeMetadata();

        Exiv2::BasicIo &io = image->io();
        if (io.open() != 0)
            return false;
        const long size = io.size();
        if (size <= 0 || size > std::numeric_limits<int>::max())
            return false;
        QByteArray tagged(int(size), Qt::Uninitialized);
        const long read = io.read(reinterpret_cast<Exiv2::byte *>(tagged.data()), size);
        io.close();
        if (read != size)
            return false;
        bytes = tagged;
        return true;
    } catch (...) {
        return false;
    }
}

// The whole file as one JSON object; an empty object when it cannot be read or parsed. Only
// regular files are opened: a FIFO would block the reader forever.
QJsonObject readJsonObject(const QString &fileName)
{
    if (!isRegularFile(fileName))
        return QJsonObject();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > Document::maxFileBytes)
        return QJsonObject();
    const QByteArray text = file.readAll();
    // The parser's containers cost far more than the text: a file of tiny values is refused
    // before they are made.
    if (countJsonValues(text, StrokeBudget::maxJsonValues) > StrokeBudget::maxJsonValues)
        return QJsonObject();
    return QJsonDocument::fromJson(text).object();
}

// The photo of a project: PNG bytes (or another raster format that the bounded reader takes),
// refused unless its header claims a size the program accepts, so that a crafted header cannot
// make it allocate without bound.
QImage decodePhoto(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    return readImageBounded(reader);
}

// Rectangles of a file are kept where no photo reaches, so that the arithmetic on them (the
// composite's translation, the tabs' frames) cannot overflow.
QRect boundedRect(const QRect &rect)
{
    constexpr int limit = MarkerAction::maxCoordinate;
    if (rect.isEmpty())
        return QRect(qBound(-limit, rect.x(), limit), qBound(-limit, rect.y(), limit), 0, 0);
    return QRect(qBound(-limit, rect.x(), limit), qBound(-limit, rect.y(), limit),
        qMin(rect.width(), limit), qMin(rect.height(), limit));
}

void addScribbleLoad(QUndoStack &stack, Scribble *layer, const QVector<ScribbleAction *> &actions)
{
    if (!actions.isEmpty())
        stack.push(new ScribbleLoadCommand(layer, actions));
}

} // namespace

void writeLayerJson(QJsonObject &json, const Layer *layer)
{
    QJsonObject member;
    layer->toJson(member);
    json.insert(layer->name(), member);
}

void readLayerJson(const QJsonObject &json, Layer *layer)
{
    const QJsonObject member = json.value(layer->name()).toObject();
    if (member.isEmpty())
        return;
    layer->fromJson(member);

    auto *resultLayer = qobject_cast<ResultLayer *>(layer);
    if (!resultLayer)
        return;
    // We write "filter" whenever a layer has one, so its absence means the user had none, even
    // where the stored defaults install one.
    if (!member.contains("filter") && resultLayer->filter())
        resultLayer->setFilter({});
    const QRect rect = boundedRect(resultLayer->boundingRect());
    if (rect != resultLayer->boundingRect())
        resultLayer->setBoundingRect(rect);
}

Document::Document(const QImage &image)
    : QObject(nullptr)
{
    // A large photo can exhaust memory halfway: the layers made so far, and their threads, go.
    try {
        createLayers(image);
    } catch (...) {
        deleteLayers();
        throw;
    }
}

Document::~Document()
{
    deleteLayers();
}

void Document::deleteLayers()
{
    // The drawing threads read the photo, the mask and the matting strokes, and the mask's worker
    // reads the photo and the strokes: each goes before the layers it reads.
    delete shadow;
    shadow = nullptr;
    delete foreground;
    foreground = nullptr;
    delete background;
    background = nullptr;
    delete maskLayer;
    maskLayer = nullptr;
    delete matting;
    matting = nullptr;
    delete scribble;
    scribble = nullptr;
    delete imageLayer;
    imageLayer = nullptr;
}

void Document::createLayers(QImage image)
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    imageLayer = new ImageLayer(image);
    scribble = new Scribble(image.size(), "scribble");
    matting = new Matting(image.size());
    maskLayer = new MaskLayer(&imageLayer->image, &scribble->image);
    maskLayer->loadDefaults();
    background = new Background(&imageLayer->image, &maskLayer->image);
    background->loadDefaults();
    foreground = new Foreground(&imageLayer->image, &maskLayer->image, &matting->image);
    foreground->loadDefaults();
    shadow = new Shadow(&maskLayer->image);
    shadow->loadDefaults();

    connect(scribble, SIGNAL(imageChanged()), maskLayer, SLOT(process()));
    connect(matting, SIGNAL(imageChanged()), foreground, SLOT(update()));
    connect(maskLayer, SIGNAL(imageChanged()), foreground, SLOT(update()));
    connect(maskLayer, SIGNAL(imageChanged()), background, SLOT(update()));
    connect(maskLayer, SIGNAL(imageChanged()), shadow, SLOT(update()));
    connect(maskLayer, SIGNAL(imageChanged()), this, SLOT(maskChanged()));
}

void Document::maskChanged()
{
    emit maskChanged(maskLayer->image.isEmpty());
}

void Document::waitForRenders()
{
    background->waitForRenders();
    shadow->waitForRenders();
    foreground->waitForRenders();
}

QImage Document::resultImage()
{
    waitForRenders();
    const QRect r = background->boundingRect();
    if (r.isEmpty() || qint64(r.width()) * r.height() > maxImagePixels)
        return QImage();
    QImage result(r.size(), QImage::Format_ARGB32);
    if (result.isNull())
        return QImage();
    result.setDotsPerMeterX(resultDotsPerMeter);
    result.setDotsPerMeterY(resultDotsPerMeter);
    result.fill(0);

    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-qreal(r.x()), -qreal(r.y()));
    background->paint(&painter, QRect());
    painter.setOpacity(qBound(0, shadow->opacity(), 100) / 100.0);
    shadow->paint(&painter, QRect());
    painter.setOpacity(1);
    foreground->paint(&painter, QRect());
    return result;
}

bool Document::saveImage(const QString &fileName, int quality)
{
    // The whole file is made and checked in memory and then written once, so that a full disk
    // or a failing step leaves the previous file as it was and is reported.
    try {
        const QImage result = resultImage();
        if (result.isNull())
            return false;
        // The writer is chosen by the suffix, as QImage::save(fileName) would choose it.
        const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
        QByteArray bytes = encodeImage(result, format, quality);
        // Only JPEG and TIFF results carry the tag: PNG and BMP results hold no metadata.
        if (!bytes.isEmpty() && carriesSoftwareTag(format) && !addSoftwareTag(bytes, exifData))
            return false;
        return writePicture(fileName, bytes, result.size());
    } catch (...) {
        return false;
    }
}

bool Document::saveAlphaMask(const QString &fileName)
{
    try {
        foreground->waitForRenders();
        QImage mask;
        foreground->readImage([&mask](const LayerImage &layerImage) {
            // Without an object there is no alpha to save.
            const QImage *source = layerImage.image();
            if (layerImage.isEmpty() || source->isNull())
                return;
            mask = QImage(source->size(), QImage::Format_Indexed8);
            if (mask.isNull())
                return;
            QVector<QRgb> greys(256);
            for (int i = 0; i < 256; ++i)
                greys[i] = qRgb(i, i, i);
            mask.setColorTable(greys);
            for (int y = 0; y < source->height(); ++y) {
                const QRgb *from = reinterpret_cast<const QRgb *>(source->constScanLine(y));
                uchar *to = mask.scanLine(y);
                for (int x = 0; x < source->width(); ++x)
                    to[x] = uchar(qAlpha(from[x]));
            }
        });
        if (mask.isNull())
            return false;
        return writePicture(fileName, encodeImage(mask, "png", -1), mask.size());
    } catch (...) {
        return false;
    }
}

bool Document::saveProject(const QString &fileName)
{
    try {
        if (!StrokeBudget::fits({ scribble, matting, maskLayer }))
            return false;
        // The photo's Base64 text can pass what one string holds: the rest of the project is
        // made as JSON around an empty text, and the photo is encoded straight into the file
        // in its place, piece by piece.
        QJsonObject json;
        json.insert(imageLayer->name(), QJsonObject { { "image", QString() } });
        for (const Layer *layer : std::initializer_list<const Layer *> {
                 scribble, matting, maskLayer, foreground, background, shadow })
            writeLayerJson(json, layer);
        const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Indented);
        // Quotes inside texts are escaped, so this is found only where the photo goes.
        const QByteArray slot = "\"image\": \"\"";
        const int at = text.indexOf(slot);
        if (at < 0 || text.indexOf(slot, at + 1) >= 0)
            return false;
        const QByteArray png = imageLayer->encodedPhoto();
        if (png.isEmpty())
            return false;
        // A project that could not be opened again is not written.
        const qint64 base64Size = (qint64(png.size()) + 2) / 3 * 4;
        if (text.size() + base64Size > maxFileBytes)
            return false;

        const qint64 split = at + slot.size() - 1; // between the text's two quotes
        return writeFileSafely(fileName, [&](QIODevice *device) {
            if (device->write(text.constData(), split) != split)
                return false;
            // A multiple of three bytes, so that the pieces join into one Base64 text.
            constexpr qint64 piece = 3 << 20;
            for (qint64 i = 0; i < png.size(); i += piece) {
                const QByteArray encoded
                    = QByteArray::fromRawData(png.constData() + i, int(qMin(piece, png.size() - i)))
                          .toBase64();
                if (device->write(encoded) != encoded.size())
                    return false;
            }
            const qint64 rest = text.size() - split;
            return device->write(text.constData() + split, rest) == rest;
        });
    } catch (...) {
        return false;
    }
}

Document *Document::loadProject(const QString &fileName)
{
    try {
        const QJsonObject json = readJsonObject(fileName);
        const QJsonObject imageJson = json.value("image").toObject();
        if (imageJson.isEmpty())
            return nullptr;
        const QByteArray encoded = decodeBase64(imageJson.value("image").toString());
        const QImage photo = decodePhoto(encoded);
        if (photo.isNull())
            return nullptr;

        auto document = std::make_unique<Document>(photo);
        // The bytes are kept only where they are a PNG that decodes to the photo as the
        // document holds it.
        if (encoded.startsWith("\x89PNG\r\n\x1a\n")
            && (photo.format() == QImage::Format_RGB32 || photo.format() == QImage::Format_ARGB32))
            document->imageLayer->setEncodedPhoto(encoded);
        for (Layer *layer : std::initializer_list<Layer *> { document->matting,
                 document->maskLayer, document->foreground, document->background, document->shadow,
                 document->scribble })
            readLayerJson(json, layer);
        if (!StrokeBudget::fits({ document->scribble, document->matting, document->maskLayer }))
            return nullptr;
        // Drawing the strokes last lets the segmentation they start see all of them.
        document->scribble->update();
        document->matting->update();
        return document.release();
    } catch (...) {
        return nullptr;
    }
}

bool Document::saveMask(const QString &fileName)
{
    try {
        return writeMarks(fileName);
    } catch (...) {
        return false;
    }
}

bool Document::writeMarks(const QString &fileName)
{
    if (!StrokeBudget::fits({ scribble, matting }))
        return false;
    QJsonObject scribbleJson;
    scribble->actionsToJson(scribbleJson);
    QJsonObject mattingJson;
    matting->actionsToJson(mattingJson);
    const QJsonObject json { { "version", marksVersion }, { "width", scribble->size().width() },
        { "height", scribble->size().height() }, { "scribble", scribbleJson },
        { "matting", mattingJson } };
    return writeJson(fileName, json);
}

bool Document::loadMask(const QString &fileName)
{
    QVector<ScribbleAction *> scribbleActions;
    QVector<ScribbleAction *> mattingActions;
    try {
        const QJsonObject json = readJsonObject(fileName);
        if (json.value("version").toInt() != marksVersion)
            return false;
        if (json.value("width").toInt() != scribble->size().width()
            || json.value("height").toInt() != scribble->size().height())
            return false;
        parseActions(json.value("scribble").toObject(), scribbleActions);
        parseActions(json.value("matting").toObject(), mattingActions);
        StrokeBudget budget(scribble->size());
        if (!budget.add(scribbleActions) || !budget.add(mattingActions)) {
            qDeleteAll(scribbleActions);
            qDeleteAll(mattingActions);
            return false;
        }
    } catch (...) {
        qDeleteAll(scribbleActions);
        qDeleteAll(mattingActions);
        return false;
    }
    undoStack.beginMacro(QString());
    try {
        addScribbleLoad(undoStack, scribble, scribbleActions);
        addScribbleLoad(undoStack, matting, mattingActions);
    } catch (...) {
        // Drawing the new strokes failed halfway: the step is closed and taken back, so that
        // the layers keep their strokes and later edits do not land inside it.
        undoStack.endMacro();
        try {
            undoStack.undo();
        } catch (...) {
        }
        return false;
    }
    undoStack.endMacro();
    return true;
}
