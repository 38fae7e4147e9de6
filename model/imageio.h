#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>

#include <opencv2/core.hpp>

// Prepares Exiv2 for use from several threads and silences its log. Runs by itself when the
// program starts; calling it again does nothing.
void initExiv2();

class QImageReader;

// The most pixels a picture from outside may have: a header that claims more is refused before
// anything is decoded, so a crafted file cannot make the program allocate without bound.
constexpr qint64 maxImagePixels = qint64(1) << 28;

// The size of the picture that a fresh reader would decode, as its header gives it: only for
// raster formats, recognised from the content whatever the name says, whose header gives the
// size that their decoder allocates (no icons, vector pictures or animations), only within
// maxImagePixels, and only when the decoder's work stays within the bounds of DecoderWork. An
// invalid size otherwise; never throws.
QSize boundedImageSize(QImageReader &reader);

// Reads a fresh reader's picture when boundedImageSize accepts it and the decoded picture has
// exactly the size that the header gave; a null image otherwise. Never throws.
QImage readImageBounded(QImageReader &reader);

// Whether fileName names a regular file: a FIFO or a device would block the reader forever.
bool isRegularFile(const QString &fileName);

// Loads an image file upright according to its Exif orientation (JPEG and TIFF), as RGB32 or
// ARGB32; a null image when the file cannot be read, is not a regular file, is not in a format
// that readImageBounded reads or is too large. The file is never written, and nothing is thrown.
QImage loadImageWithOrientation(const QString &fileName);

// The clockwise rotation in degrees (0, 90, 180 or 270) that the file's Exif orientation asks
// for; 0 for everything else, errors included.
int exifOrientation(const QString &fileName);

// The colours of a 32-bit image as an 8-bit BGR matrix; mat is reused when it already has the
// image's size and type.
void imageToBgrMat(const QImage &image, cv::Mat &mat);

// Writes the colours of an 8-bit BGR matrix into the 32-bit image, keeping the image's alpha.
// The image must be at least as large as the matrix.
void bgrMatToImage(const cv::Mat &mat, QImage &image);

// The green channel of a 32-bit mask image as a new 8-bit matrix: 255 for the object, 0 elsewhere.
void maskToMat(const QImage &image, cv::Mat &mat);
