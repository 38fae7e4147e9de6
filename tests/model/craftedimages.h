#pragma once

// Image files made byte by byte, for tests of how the readers treat what a crafted file claims.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

// CRC-32 of PNG chunks (polynomial 0xEDB88320), which the decoder checks.
inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

inline QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
}

// A PNG of the given header fields around image data that is compressed already.
inline QByteArray pngAround(quint32 width, quint32 height, int depth, int colourType,
    bool interlaced, const QByteArray &imageData)
{
    const QByteArray header = bigEndian(width) + bigEndian(height) + char(depth) + char(colourType)
        + QByteArray(2, '\0') + char(interlaced ? 1 : 0);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
        + pngChunk("IDAT", imageData) + pngChunk("IEND", QByteArray());
}

// A valid black 1-bit grey PNG of any size: its rows of zeros compress to almost nothing, so
// the file is small however many pixels its header announces. With rowsStored below height the
// picture data ends early, as in a file made to claim a huge size.
inline QByteArray monoPng(quint32 width, quint32 height, quint32 rowsStored)
{
    const QByteArray rows(int((width + 7) / 8 + 1) * int(rowsStored), '\0');
    // 1-bit grey; qCompress puts the length in front of the zlib stream.
    return pngAround(width, height, 1, 0, false, qCompress(rows, 9).mid(4));
}

inline QByteArray littleEndian(quint32 value, int bytes)
{
    QByteArray result(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        result[i] = char(value >> (8 * i));
    return result;
}

// An icon (type 1) or cursor (type 2) file of one entry whose directory claims side x side (256
// is stored as 0) and whose picture is png, as modern icons hold them: the directory says
// nothing about the size of the PNG inside.
inline QByteArray iconFile(const QByteArray &png, int side = 256, quint16 type = 1)
{
    const char stored = char(side & 0xFF);
    return littleEndian(0, 2) + littleEndian(type, 2) + littleEndian(1, 2) + stored + stored
        + QByteArray(2, '\0') + littleEndian(1, 2) + littleEndian(32, 2)
        + littleEndian(quint32(png.size()), 4) + littleEndian(22, 4) + png;
}

// bytes as a gzip file, which is what an .svgz is.
inline QByteArray gzipped(const QByteArray &bytes)
{
    // qCompress gives a 4-byte length, a 2-byte zlib header, the deflate stream and a 4-byte
    // Adler-32; gzip wants the same stream between its own header and trailer.
    const QByteArray zlib = qCompress(bytes, 9);
    return QByteArray("\x1f\x8b\x08\0\0\0\0\0\x02\xff", 10) + zlib.mid(6, zlib.size() - 10)
        + littleEndian(crc32(bytes), 4) + littleEndian(quint32(bytes.size()), 4);
}

// A red SVG picture of width x height with padding blanks inside, which compress to almost
// nothing: a small .svgz that unpacks to padding bytes.
inline QByteArray svgPicture(int width, int height, int padding = 0)
{
    const QByteArray w = QByteArray::number(width), h = QByteArray::number(height);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\">"
        + QByteArray(padding, ' ') + "<rect width=\"" + w + "\" height=\"" + h
        + "\" fill=\"red\"/></svg>\n";
}

// A GIF whose logical screen is screenWidth x screenHeight and whose one frame, at the top left,
// is frameWidth x frameHeight, of which only the first pixel is stored.
inline QByteArray gifFile(
    quint16 screenWidth, quint16 screenHeight, quint16 frameWidth, quint16 frameHeight)
{
    // Flags for a global table of two colours, then black and white.
    const QByteArray colours("\x80\0\0\0\0\0\xff\xff\xff", 9);
    const QByteArray frame
        = "\x2c" + littleEndian(0, 4) + littleEndian(frameWidth, 2) + littleEndian(frameHeight, 2);
    // No local colours; 2-bit codes: clear, one black pixel, end; then the trailer.
    const QByteArray pixels("\0\x02\x02\x44\x01\0\x3b", 7);
    return "GIF89a" + littleEndian(screenWidth, 2) + littleEndian(screenHeight, 2) + colours + frame
        + pixels;
}

// The zlib stream of bytes in one block of fixed Huffman codes, every byte a literal: the most
// that an encoder which codes with fixed codes writes, 9 bits for each byte from 144 to 255.
// (zlib's strategy Z_FIXED stores such bytes instead, since the codes would make them larger.)
inline QByteArray fixedCodes(const QByteArray &bytes)
{
    QByteArray stream("\x78\x01", 2); // deflate in a 32 KiB window, checked header
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](quint32 value, int length) { // least significant bit first
        bits |= value << count;
        for (count += length; count >= 8; count -= 8) {
            stream += char(bits & 0xFF);
            bits >>= 8;
        }
    };
    const auto code = [&](quint32 value, int length) { // Huffman codes go most significant first
        quint32 reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed |= ((value >> i) & 1u) << (length - 1 - i);
        put(reversed, length);
    };
    put(1, 1); // the last block,
    put(1, 2); // of fixed codes
    quint32 a = 1, b = 0; // Adler-32
    for (const char c : bytes) {
        const quint32 byte = quint8(c);
        if (byte < 144)
            code(0x30 + byte, 8);
        else
            code(0x190 + byte - 144, 9);
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    code(0, 7); // end of block
    if (count > 0)
        put(0, 8 - count);
    return stream + bigEndian((b << 16) | a);
}

// A PNG of the given header fields whose image data is rows (filter bytes included) compressed
// at level, 0 storing them; extra bytes are compressed after the rows, as image data that goes
// on beyond the picture.
inline QByteArray pngFile(quint32 width, quint32 height, int depth, int colourType, bool interlaced,
    const QByteArray &rows, int level = 9, int extra = 0)
{
    // qCompress puts the length in front of the zlib stream.
    return pngAround(width, height, depth, colourType, interlaced,
        qCompress(rows + QByteArray(extra, '\0'), level).mid(4));
}

// One page of a little-endian TIFF: uncompressed or deflated (compression 8) samples of bits
// each, in one strip, or in one tile of tileWidth x tileLength when those are set.
struct TiffPage
{
    quint32 width;
    quint32 height;
    quint16 samples;
    quint16 bits;
    QByteArray data;
    quint16 compression = 1;
    quint32 tileWidth = 0;
    quint32 tileLength = 0;
};

// A TIFF of the pages in order, the first being the one a reader shows.
inline QByteArray tiffFile(const std::vector<TiffPage> &pages)
{
    QByteArray bytes("II*\0", 4);
    bytes += littleEndian(0, 4); // the first directory's offset, set below
    std::vector<quint32> dataAt;
    for (const TiffPage &page : pages) {
        dataAt.push_back(quint32(bytes.size()));
        bytes += page.data;
        if (bytes.size() % 2)
            bytes += '\0';
    }
    int link = 4; // where the offset of the next directory goes
    for (size_t i = 0; i < pages.size(); ++i) {
        const TiffPage &page = pages[i];
        bytes.replace(link, 4, littleEndian(quint32(bytes.size()), 4));
        const bool tiled = page.tileWidth > 0;
        struct Entry
        {
            quint16 tag;
            quint16 type; // 3 short, 4 long
            quint32 value;
        };
        std::vector<Entry> entries = { { 256, 4, page.width }, { 257, 4, page.height },
            { 258, 3, page.bits }, { 259, 3, page.compression },
            { 262, 3, page.samples >= 3 ? 2u : 1u }, { 277, 3, page.samples }, { 284, 3, 1 } };
        if (tiled) {
            entries.insert(entries.end(),
                { { 322, 4, page.tileWidth }, { 323, 4, page.tileLength }, { 324, 4, dataAt[i] },
                    { 325, 4, quint32(page.data.size()) } });
        } else {
            entries.insert(entries.end(),
                { { 273, 4, dataAt[i] }, { 278, 4, page.height },
                    { 279, 4, quint32(page.data.size()) } });
        }
        std::sort(entries.begin(), entries.end(),
            [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
        bytes += littleEndian(quint32(entries.size()), 2);
        for (const Entry &e : entries)
            bytes += littleEndian(e.tag, 2) + littleEndian(e.type, 2) + littleEndian(1, 4)
                + littleEndian(e.value, 4);
        link = bytes.size();
        bytes += littleEndian(0, 4);
    }
    return bytes;
}

inline QByteArray riffChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk = QByteArray(type, 4) + littleEndian(quint32(data.size()), 4) + data;
    if (data.size() % 2)
        chunk += '\0';
    return chunk;
}

// An animated WebP of frames frames on a canvas of width x height, each frame the picture of
// the simple WebP still (a lossless 1 x 1 one) at the top left.
inline QByteArray animatedWebp(quint32 width, quint32 height, int frames, const QByteArray &still)
{
    // The still's one chunk (VP8L or VP8) comes right after its RIFF header.
    const QByteArray picture = still.mid(12);
    const QByteArray header = QByteArray(1, '\x02') + QByteArray(3, '\0') // the animation flag
        + littleEndian(width - 1, 3) + littleEndian(height - 1, 3);
    QByteArray body = "WEBP" + riffChunk("VP8X", header)
        + riffChunk("ANIM", littleEndian(0xFFFFFFFF, 4) + littleEndian(0, 2));
    for (int i = 0; i < frames; ++i)
        body += riffChunk("ANMF",
            littleEndian(0, 3) + littleEndian(0, 3) + littleEndian(0, 3) + littleEndian(0, 3)
                + littleEndian(100, 3) + QByteArray(1, '\0') + picture);
    return "RIFF" + littleEndian(quint32(body.size()), 4) + body;
}

// An animated GIF of width x height with one frame of each colour index given (0 black, 1
// white), each filling the screen.
inline QByteArray animatedGif(quint16 width, quint16 height, const std::vector<int> &frames)
{
    const QByteArray colours("\x80\0\0\0\0\0\xff\xff\xff", 9);
    QByteArray bytes = "GIF89a" + littleEndian(width, 2) + littleEndian(height, 2) + colours;
    for (const int index : frames) {
        // A delay of a tenth of a second, then the frame.
        bytes += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);
        bytes += "\x2c" + littleEndian(0, 4) + littleEndian(width, 2) + littleEndian(height, 2)
            + QByteArray(1, '\0');
        // 3-bit codes, a clear code (4) before every pixel so that they stay 3 bits, then the
        // end code (5).
        QByteArray codes;
        quint32 bits = 0;
        int count = 0;
        const auto put = [&](int code) {
            bits |= quint32(code) << count;
            count += 3;
            while (count >= 8) {
                codes += char(bits & 0xFF);
                bits >>= 8;
                count -= 8;
            }
        };
        for (int i = 0; i < int(width) * height; ++i) {
            put(4);
            put(index);
        }
        put(5);
        if (count > 0)
            codes += char(bits & 0xFF);
        bytes += '\x02';
        for (int at = 0; at < codes.size(); at += 255) {
            const QByteArray block = codes.mid(at, 255);
            bytes += char(block.size()) + block;
        }
        bytes += '\0';
    }
    return bytes + ';';
}

// The number of scans of a JPEG: in its coded data 0xFF is always followed by 0x00 or a
// restart marker, so every 0xFF 0xDA begins a scan.
inline int jpegScans(const QByteArray &jpeg)
{
    return jpeg.count(QByteArray("\xff\xda", 2));
}

// The JPEG with its last scan repeated copies times more, as a file made to keep its decoder
// busy repeats scans.
inline QByteArray withRepeatedLastScan(const QByteArray &jpeg, int copies)
{
    const int last = jpeg.lastIndexOf(QByteArray("\xff\xda", 2));
    const int end = jpeg.lastIndexOf(QByteArray("\xff\xd9", 2));
    const QByteArray scan = jpeg.mid(last, end - last);
    return jpeg.left(end) + scan.repeated(copies) + jpeg.mid(end);
}

// A picture in format as Qt writes it, with the writer's options set by configure; a writer
// that fails fails the test.
inline QByteArray written(const QImage &picture, const char *format,
    const std::function<void(QImageWriter &)> &configure = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (configure)
        configure(writer);
    EXPECT_TRUE(writer.write(picture)) << format;
    return buffer.data();
}

// text with separator between every run of every characters, as writers that wrap Base64 text
// in lines, or put blanks in it, leave it.
inline QString withSeparators(const QString &text, int every, const QString &separator)
{
    QString result;
    result.reserve(text.size() + text.size() / every * separator.size());
    for (int i = 0; i < text.size(); i += every) {
        if (i > 0)
            result += separator;
        result += text.midRef(i, every);
    }
    return result;
}
