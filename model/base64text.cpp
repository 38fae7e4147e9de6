#include "model/base64text.h"

#include <array>

namespace {

// The value of each ASCII character in the Base64 alphabet, -1 for the others.
const std::array<qint8, 128> digitValues = [] {
    std::array<qint8, 128> values {};
    values.fill(-1);
    for (int i = 0; i < 26; ++i) {
        values[size_t('A' + i)] = qint8(i);
        values[size_t('a' + i)] = qint8(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        values[size_t('0' + i)] = qint8(52 + i);
    values[size_t('+')] = 62;
    values[size_t('/')] = 63;
    return values;
}();

} // namespace

QByteArray decodeBase64(const QString &text)
{
    // Each digit carries six bits, so the text's length bounds the bytes.
    QByteArray bytes(int(qint64(text.size()) * 3 / 4), Qt::Uninitialized);
    char *out = bytes.data();
    // The bits of the digits read so far that do not yet make a whole byte: one digit may end
    // a byte and begin the next, whatever stands between two digits.
    quint32 pending = 0;
    int pendingBits = 0;
    for (const QChar character : text) {
        const ushort code = character.unicode();
        if (code >= digitValues.size())
            continue;
        const int value = digitValues[code];
        if (value < 0)
            continue;
        pending = (pending << 6) | quint32(value);
        pendingBits += 6;
        if (pendingBits >= 8) {
            pendingBits -= 8;
            *out++ = char(pending >> pendingBits);
            pending &= (1u << pendingBits) - 1;
        }
    }
    bytes.truncate(int(out - bytes.constData()));
    return bytes;
}
