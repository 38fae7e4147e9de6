#include "model/decoderwork.h"

#include "model/imageio.h"

#include <QIODevice>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Reads a device forward, a chunk at a time, from where it stands, and puts it back there when
// it goes, so that the picture's own reader finds the device as it left it.
class ForwardReader
{
public:
    explicit ForwardReader(QIODevice *device)
        : m_device(device)
        , m_start(device->pos())
        , m_buffer(64 << 10)
    {
    }
    ~ForwardReader() { m_device->seek(m_start); }
    ForwardReader(const ForwardReader &) = delete;
    ForwardReader &operator=(const ForwardReader &) = delete;

    // The next byte, or -1 at the end.
    int get()
    {
        if (m_at == m_size && !fill())
            return -1;
        return quint8(m_buffer[size_t(m_at++)]);
    }

    bool read(char *out, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int byte = get();
            if (byte < 0)
                return false;
            out[i] = char(byte);
        }
        return true;
    }

    // Passes over count bytes; false when the data ends first.
    bool skip(qint64 count)
    {
        const qint64 buffered = m_size - m_at;
        if (count <= buffered) {
            m_at += int(count);
            return true;
        }
        m_at = m_size = 0;
        const qint64 target = m_device->pos() + (count - buffered);
        return target <= m_device->size() && m_device->seek(target);
    }

    // Passes over everything up to and including the next byte of this value; false when the
    // data ends first.
    bool find(quint8 value)
    {
        for (;;) {
            const char *from = m_buffer.data() + m_at;
            const void *found = std::memchr(from, value, size_t(m_size - m_at));
            if (found) {
                m_at += int(static_cast<const char *>(found) - from) + 1;
                return true;
            }
            if (!fill())
                return false;
        }
    }

private:
    bool fill()
    {
        const qint64 got = m_device->read(m_buffer.data(), qint64(m_buffer.size()));
        m_at = 0;
        m_size = got > 0 ? int(got) : 0;
        return m_size > 0;
    }

    QIODevice *m_device;
    qint64 m_start;
    std::vector<char> m_buffer;
    int m_at = 0;
    int m_size = 0;
};

quint32 bigEndian32(const char *bytes)
{
    return quint32(quint8(bytes[0])) << 24 | quint32(quint8(bytes[1])) << 16
        | quint32(quint8(bytes[2])) << 8 | quint32(quint8(bytes[3]));
}

// Counts the scans (SOS markers) of a JPEG up to its end, as the decoder finds them: a segment
// is passed over by its length, and in the coded data that follows a scan's header only 0xFF
// followed by a code other than 0x00 (a coded 0xFF), 0xFF (fill) or a restart marker ends it.
bool jpegScansWithinBound(ForwardReader &in)
{
    if (in.get() != 0xFF || in.get() != 0xD8)
        return false;
    int scans = 0;
    for (;;) {
        int code = 0;
        do {
            // Where the data ends, so does the decoder's work.
            if (!in.find(0xFF))
                return true;
            do
                code = in.get();
            while (code == 0xFF);
            if (code < 0)
                return true;
        } while (code == 0x00 || (code >= 0xD0 && code <= 0xD7));
        if (code == 0xD9) // the end of the picture
            return true;
        if (code == 0x01) // a marker without a segment
            continue;
        const int high = in.get();
        const int low = in.get();
        if (low < 0)
            return true;
        if (code == 0xDA && ++scans > DecoderWork::maxJpegScans)
            return false;
        const int length = high << 8 | low;
        if (length < 2 || !in.skip(length - 2))
            return true;
    }
}

// The bytes of a PNG's rows with their filter bytes, and the number of rows, over the seven
// passes of an interlaced picture.
void pngRows(
    qint64 width, qint64 height, int bitsPerPixel, bool interlaced, qint64 &bytes, qint64 &rows)
{
    struct Pass
    {
        int x, y, dx, dy;
    };
    static const Pass whole[] = { { 0, 0, 1, 1 } };
    static const Pass adam7[] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
        { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
    const Pass *passes = interlaced ? adam7 : whole;
    const int count = interlaced ? 7 : 1;
    bytes = 0;
    rows = 0;
    for (int i = 0; i < count; ++i) {
        const Pass &pass = passes[i];
        const qint64 columns = width > pass.x ? (width - pass.x + pass.dx - 1) / pass.dx : 0;
        const qint64 passRows = height > pass.y ? (height - pass.y + pass.dy - 1) / pass.dy : 0;
        if (columns == 0 || passRows == 0)
            continue;
        bytes += passRows * (1 + (columns * bitsPerPixel + 7) / 8);
        rows += passRows;
    }
}

// Adds up the compressed image data (IDAT chunks) of a PNG against what its rows could need.
bool pngImageDataWithinBound(ForwardReader &in)
{
    char header[8 + 8 + 13];
    if (!in.read(header, sizeof header) || std::memcmp(header, "\x89PNG\r\n\x1a\n", 8) != 0
        || bigEndian32(header + 8) != 13 || std::memcmp(header + 12, "IHDR", 4) != 0)
        return false;
    const char *ihdr = header + 16;
    const qint64 width = bigEndian32(ihdr);
    const qint64 height = bigEndian32(ihdr + 4);
    const int depth = quint8(ihdr[8]);
    const int colourType = quint8(ihdr[9]);
    const bool interlaced = ihdr[12] != 0;
    int channels = 0;
    switch (colourType) {
    case 0: // grey
    case 3: // palette
        channels = 1;
        break;
    case 4: // grey and alpha
        channels = 2;
        break;
    case 2: // RGB
        channels = 3;
        break;
    case 6: // RGBA
        channels = 4;
        break;
    default:
        return false;
    }
    if (width == 0 || height == 0 || width * height > maxImagePixels
        || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16))
        return false;
    qint64 rawBytes = 0;
    qint64 rows = 0;
    pngRows(width, height, channels * depth, interlaced, rawBytes, rows);
    const qint64 limit = DecoderWork::maxPngImageData(rawBytes, rows);

    qint64 imageData = 0;
    if (!in.skip(4)) // the header's checksum
        return true;
    for (;;) {
        char chunk[8];
        if (!in.read(chunk, sizeof chunk))
            return true;
        const qint64 length = bigEndian32(chunk);
        if (std::memcmp(chunk + 4, "IEND", 4) == 0)
            return true;
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0) {
            imageData += length;
            if (imageData > limit)
                return false;
        }
        if (!in.skip(length + 4)) // the data and its checksum
            return true;
    }
}

// A WebP holds an animation only behind an extended header (VP8X) whose flags say so; simple
// files hold one picture.
bool webpIsStill(ForwardReader &in)
{
    char header[21];
    if (!in.read(header, sizeof header) || std::memcmp(header + 12, "VP8X", 4) != 0)
        return true;
    constexpr quint8 animationFlag = 0x02;
    return (quint8(header[20]) & animationFlag) == 0;
}

// libtiff reads the device through these; offsets in the file count from where the picture
// starts.
struct TiffSource
{
    QIODevice *device;
    qint64 start;
};

tmsize_t tiffRead(thandle_t handle, void *data, tmsize_t size)
{
    auto *source = static_cast<TiffSource *>(handle);
    return tmsize_t(source->device->read(static_cast<char *>(data), qint64(size)));
}

tmsize_t tiffWrite(thandle_t, void *, tmsize_t)
{
    return 0;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto *source = static_cast<TiffSource *>(handle);
    qint64 target = qint64(offset);
    if (whence == SEEK_SET)
        target += source->start;
    else if (whence == SEEK_CUR)
        target += source->device->pos();
    else
        target += source->device->size();
    if (target < source->start || !source->device->seek(target))
        return toff_t(-1);
    return toff_t(target - source->start);
}

int tiffClose(thandle_t)
{
    return 0;
}

toff_t tiffSize(thandle_t handle)
{
    auto *source = static_cast<TiffSource *>(handle);
    return toff_t(std::max<qint64>(0, source->device->size() - source->start));
}

int tiffMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void tiffUnmap(thandle_t, void *, toff_t) { }

int tiffQuiet(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// What the first directory of a TIFF, the page that is read, makes its decoder allocate.
bool tiffBuffersWithinBound(QIODevice *device)
{
    TiffSource source { device, device->pos() };
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
    // The strips' and tiles' offsets are read only when asked for, which this never does.
    TIFF *tiff = TIFFClientOpenExt("picture", "rO", &source, tiffRead, tiffWrite, tiffSeek,
        tiffClose, tiffSize, tiffMap, tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    bool bounded = false;
    if (tiff) {
        quint32 width = 0;
        quint32 height = 0;
        quint16 samples = 1;
        quint16 bits = 1;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        const qint64 pixels = qint64(width) * height;
        // A size libtiff cannot compute (0) is one it would refuse to allocate.
        const qint64 buffer = std::max<qint64>(qint64(TIFFScanlineSize64(tiff)),
            qint64(TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff)));
        bounded = int(samples) * int(bits) <= DecoderWork::maxTiffBitsPerPixel && buffer > 0
            && buffer <= DecoderWork::maxTiffBuffer(pixels);
        TIFFClose(tiff);
    }
    device->seek(source.start);
    return bounded;
}

} // namespace

qint64 DecoderWork::maxPngImageData(qint64 rawBytes, qint64 rows)
{
    return rawBytes + rawBytes / 8 + 8 * rows + 1024;
}

qint64 DecoderWork::maxTiffBuffer(qint64 pixels)
{
    constexpr qint64 ordinaryTile = qint64(1024) * 1024 * (maxTiffBitsPerPixel / 8);
    return std::max(pixels * 4 * 4, ordinaryTile);
}

bool DecoderWork::isBounded(QIODevice *device, const QByteArray &format)
{
    const bool checked
        = format == "jpeg" || format == "png" || format == "tiff" || format == "webp";
    if (!checked)
        return true;
    if (!device || !device->isOpen() || device->isSequential())
        return false;
    try {
        if (format == "tiff")
            return tiffBuffersWithinBound(device);
        ForwardReader in(device);
        if (format == "jpeg")
            return jpegScansWithinBound(in);
        if (format == "png")
            return pngImageDataWithinBound(in);
        return webpIsStill(in);
    } catch (...) {
        return false;
    }
}
