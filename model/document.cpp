#include "model/document.h"

#include "model/background.h"
#include "model/foreground.h"
#include "model/imageio.h"
#include "model/imagelayer.h"
#include "model/markeraction.h"
#include "model/masklayer.h"
#include "model/matting.h"
#include "model/resultlayer.h"
#include "model/scribblecommands.h"
#include "model/shadow.h"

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

bool writeJson(const QString &fileName, const QJsonObject &json)
{
    const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Indented);
    return writeFileSafely(
        fileName, [&text](QIODevice *device) { return device->write(text) == text.size(); });
}

bool writeImage(const QString &fileName, const QImage &image, const QByteArray &format, int quality)
{
    return writeFileSafely(fileName, [&](QIODevice *device) {
        QImageWriter writer(device, format);
        writer.setQuality(quality);
        return writer.write(image);
    });
}

// The whole file as one JSON object; an empty object when it cannot be read or parsed. Only
// regular files are opened: a FIFO would block the reader forever.
// No file of ours comes near this: the photo of the largest picture the program opens takes
// well under it as Base64 PNG. A larger file is refused before it is read into memory.
const qint64 maxJsonFileBytes = qint64(1) << 30;

QJsonObject readJsonObject(const QString &fileName)
{
    if (!isRegularFile(fileName))
        return QJsonObject();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxJsonFileBytes)
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The photo of a project: Base64 PNG (or any format Qt recognises), refused unless its header
// claims a size the program accepts, so that a crafted header cannot make it allocate without
// bound.
QImage decodePhoto(const QString &base64)
{
    QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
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

void addScribbleLoad(QUndoStack &stack, Scribble *layer, const QJsonObject &json)
{
    QVector<ScribbleAction *> actions;
    parseActions(json, actions);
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
    createLayers(image);
}

Document::~Document()
{
    // The drawing threads read the photo, the mask and the matting strokes, and the mask's worker
    // reads the photo and the strokes: each goes before the layers it reads.
    delete shadow;
    delete foreground;
    delete background;
    delete maskLayer;
    delete matting;
    delete scribble;
    delete imageLayer;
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
    const QImage result = resultImage();
    if (result.isNull())
        return false;
    // The writer is chosen by the suffix, as QImage::save(fileName) would choose it.
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (!writeImage(fileName, result, format, quality))
        return false;

    // The result is saved whether or not the tag can be written. Only JPEG and TIFF results
    // carry it: PNG and BMP results hold no metadata.
    try {
        auto image
            = Exiv2::ImageFactory::open(std::string(QFile::encodeName(fileName).constData()));
        if (image.get()
            && (image->imageType() == Exiv2::ImageType::jpeg
                || image->imageType() == Exiv2::ImageType::tiff)) {
            exifData["Exif.Image.Software"] = "Tarvelo";
            image->setExifData(exifData);
            image->writeMetadata();
        }
    } catch (...) {
    }
    return true;
}

bool Document::saveAlphaMask(const QString &fileName)
{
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
    return !mask.isNull() && writeImage(fileName, mask, "PNG", -1);
}

bool Document::saveProject(const QString &fileName)
{
    QJsonObject json;
    for (const Layer *layer : std::initializer_list<const Layer *> {
             imageLayer, scribble, matting, maskLayer, foreground, background, shadow })
        writeLayerJson(json, layer);
    return writeJson(fileName, json);
}

Document *Document::loadProject(const QString &fileName)
{
    const QJsonObject json = readJsonObject(fileName);
    const QJsonObject imageJson = json.value("image").toObject();
    if (imageJson.isEmpty())
        return nullptr;
    const QString base64 = imageJson.value("image").toString();
    const QImage photo = decodePhoto(base64);
    if (photo.isNull())
        return nullptr;

    auto *document = new Document(photo);
    // The text is kept only where it is a PNG that decodes to the photo as the document holds
    // it; "iVBORw0KGgo" is the PNG signature in Base64.
    if (base64.startsWith(QLatin1String("iVBORw0KGgo"))
        && (photo.format() == QImage::Format_RGB32 || photo.format() == QImage::Format_ARGB32))
        document->imageLayer->setEncodedPhoto(base64);
    for (Layer *layer : std::initializer_list<Layer *> { document->matting, document->maskLayer,
             document->foreground, document->background, document->shadow, document->scribble })
        readLayerJson(json, layer);
    // Drawing the strokes last lets the segmentation they start see all of them.
    document->scribble->update();
    document->matting->update();
    return document;
}

bool Document::saveMask(const QString &fileName)
{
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
    const QJsonObject json = readJsonObject(fileName);
    if (json.value("version").toInt() != marksVersion)
        return false;
    if (json.value("width").toInt() != scribble->size().width()
        || json.value("height").toInt() != scribble->size().height())
        return false;
    undoStack.beginMacro(QString());
    addScribbleLoad(undoStack, scribble, json.value("scribble").toObject());
    addScribbleLoad(undoStack, matting, json.value("matting").toObject());
    undoStack.endMacro();
    return true;
}
