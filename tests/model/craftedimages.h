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
