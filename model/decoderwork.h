#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// A picture's header bounds what it decodes to, not the work its decoder does to get there: a
// small file can make a decoder run for minutes or allocate gigabytes for a picture of a few
// pixels. These are the bounds that the readers hold a file to before it is decoded.
namespace DecoderWork {

// Scans of a JPEG. Encoders write one for a baseline picture and up to 18 for a progressive
// one (libjpeg's standard progression for four components); every scan makes the decoder pass
// over all the picture's blocks again. libtiff holds the JPEG data in TIFF files to the same
// bound.
constexpr int maxJpegScans = 100;

// The most compressed image data a PNG of rawBytes of rows and filter bytes in rows rows may
// hold: the rows themselves, an eighth more for encoders that code incompressible data with
// fixed Huffman codes, a stored block for every row and some room for the stream's own header.
// The decoder inflates all of it, also what lies beyond the picture.
qint64 maxPngImageData(qint64 rawBytes, qint64 rows);

// Bits of one pixel of a TIFF: four times those of the 32-bit picture it becomes.
constexpr int maxTiffBitsPerPixel = 128;
// The largest buffer of a strip, tile or row a TIFF of pixels may make its decoder allocate:
// four times the 32-bit picture, and never less than the buffer of an ordinary tile.
qint64 maxTiffBuffer(qint64 pixels);

// Whether the picture that device holds, in format as Qt names it, can be decoded within the
// bounds above; WebP animations are never read. Reads from the device's position and puts it
// back; never throws.
bool isBounded(QIODevice *device, const QByteArray &format);

} // namespace DecoderWork
