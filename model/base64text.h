#pragma once

#include <QByteArray>
#include <QString>

// The bytes of a Base64 text, decoded as QByteArray::fromBase64 decodes it (standard alphabet):
// every character outside the alphabet, padding, line breaks and anything else, is passed over
// wherever it stands, and bits left over at the end are dropped. Unlike QByteArray::fromBase64,
// whose arithmetic overflows on texts of more than about 700 million characters, it takes any
// text a QString holds, and reads it in place without a converted copy.
QByteArray decodeBase64(const QString &text);
