#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

// The computations that place the background's frame, which is the crop of the composite result.
// They read plain rectangles and settings, so they are free of any document.

// Everything a frame is computed from, gathered from the document's layers.
struct FrameSources
{
    QRect photo; // the image layer's bounding rectangle
    QRect foregroundBounds;
    QRect foregroundContent; // the foreground image's content, in its own pixels
    bool shadowEnabled = false;
    QRect shadowBounds;
    QRect shadowContent;
    bool imageMode = false;
    QSize pictureSize { -1, -1 }; // the background picture's upright size; read in image mode only
    int padding = 0;
    bool fitToResult = false;
    QSize aspectRatio { -1, -1 }; // the stored ratio
};

// The ratios offered for the frame; entry 0, (-1, -1), stands for none.
const QVector<QSize> &aspectRatioTable();

// "w:h", or the empty text for a size without area.
QString aspectRatioText(const QSize &size);

// The entry of the table whose proportions size has, whichever way round; 0 for none. Sizes that
// equal an entry's proportions exactly get that entry; others get the nearest entry within 0.01.
int aspectRatioIndex(const QSize &size);

// The picture's pixel size from its header, turned as its Exif orientation asks; (-1, -1) when
// the file cannot be read or is a picture that the loader refuses. Never throws.
QSize backgroundImageSize(const QString &fileName);

// The picture's shape around the photo: its short side is the photo's long side, centred on it.
// A picture without a size gives a square.
QRect imageModeRect(const QSize &pictureSize, const QRect &photo);

// A frame of the ratio's proportions that keeps the shorter side of the photo (or, in image mode,
// of the picture's shape), with the ratio's first number along the longer side; centred on the
// photo.
QRect aspectRatioRect(const QSize &ratio, const FrameSources &sources);

// The object's content in result coordinates, with the shadow's when it is enabled, grown by
// padding percent of its shorter side's hundredths.
QRect fitToResultRect(const FrameSources &sources);

// The frame after a reset: fitted to the result, else the stored ratio, else the picture's shape
// in image mode, else the photo.
QRect defaultBoundingRect(const FrameSources &sources);
