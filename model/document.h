#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUndoStack>

#include <exiv2/exif.hpp>

class Background;
class Foreground;
class ImageLayer;
class Layer;
class MaskLayer;
class Matting;
class QJsonObject;
class Scribble;
class Shadow;

// One open photo with everything done to it: the undo stack, the seven layers built over the
// photo and wired so that new strokes flow through the mask into the result layers, and the
// reading and writing of composites, alpha masks, project files and marks files.
class Document : public QObject
{
    Q_OBJECT

public:
    // Formats other than RGB32 and ARGB32 are converted to RGB32; ARGB32 keeps its alpha.
    explicit Document(const QImage &image);
    ~Document() override;

    // Project and marks files larger than this are not read, and a project that would be
    // larger is not written. The largest photo the program opens fits unless it is noise.
    static constexpr qint64 maxFileBytes = qint64(1) << 30;

    // The background, the shadow at its opacity and the foreground, cropped to the background's
    // rectangle at 300 dpi. Waits for the renders already requested, so that a save or a copy
    // right after an edit shows the edit. Null when the rectangle has no area or is larger than
    // any picture the program accepts.
    QImage resultImage();
    // The composite in the format of the file's suffix, with the software tag in JPEG and TIFF.
    bool saveImage(const QString &fileName, int quality);
    // The foreground's alpha as an 8-bit grey PNG of the photo's size.
    bool saveAlphaMask(const QString &fileName);

    // Every layer with the photo; the old file stays untouched unless the new one is complete.
    // False, with nothing written, when the strokes are beyond what a file may hold.
    bool saveProject(const QString &fileName);
    // A new document, or null when the file is no project this program can read.
    static Document *loadProject(const QString &fileName);

    // The scribble and matting strokes, tied to the photo's size; false, with nothing written,
    // when they are beyond what a file may hold.
    bool saveMask(const QString &fileName);
    // Replaces the strokes in one undo step; false, with nothing pushed, for a file that is not
    // a marks file of version 2 for a photo of this size, or whose strokes are beyond what a
    // file may hold.
    bool loadMask(const QString &fileName);

    QUndoStack undoStack;
    MaskLayer *maskLayer = nullptr;
    Shadow *shadow = nullptr;
    Scribble *scribble = nullptr;
    Matting *matting = nullptr;
    Background *background = nullptr;
    Foreground *foreground = nullptr;
    ImageLayer *imageLayer = nullptr;
    // Written into every saved result; it only ever holds the software tag.
    Exiv2::ExifData exifData;

signals:
    void maskChanged(bool empty);

private slots:
    void maskChanged();

private:
    void createLayers(QImage image);
    void deleteLayers();
    bool writeMarks(const QString &fileName);
    void waitForRenders();
};

// The layer's member of a project: the object its toJson fills, under the layer's name.
void writeLayerJson(QJsonObject &json, const Layer *layer);
// Reads the layer from its member of a project when that is a non-empty object.
void readLayerJson(const QJsonObject &json, Layer *layer);
