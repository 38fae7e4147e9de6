#pragma once

// Image files made byte by byte, for tests of how the readers treat what a crafted file claims.

#include <QByteArray>
#include <QtGlobal>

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

// A valid black 1-bit grey PNG of any size: its rows of zeros compress to almost nothing, so
// the file is small however many pixels its header announces. With rowsStored below height the
// picture data ends early, as in a file made to claim a huge size.
inline QByteArray monoPng(quint32 width, quint32 height, quint32 rowsStored)
{
    const QByteArray header = bigEndian(width) + bigEndian(height)
        + QByteArray("\x01\x00\x00\x00\x00", 5); // 1 bit, grey, deflate, no filter, no interlace
    const QByteArray rows(int((width + 7) / 8 + 1) * int(rowsStored), '\0');
    // qCompress puts the length in front of the zlib stream.
    const QByteArray data = qCompress(rows, 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data)
        + pngChunk("IEND", QByteArray());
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
