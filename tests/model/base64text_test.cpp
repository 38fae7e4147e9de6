/*
 * Checks decodeBase64 against QByteArray::fromBase64 run on the whole text's UTF-8 bytes, first
 * over a table of hand-chosen texts and then over randomly damaged ones. Every text is built from
 * seeded random bytes, so each run sees the same input. withSeparators adds the line breaks and
 * blanks. The final check ties the plain text back to its 300 source bytes, so the two decoders
 * are shown to match the original data and not only each other.
 */
#include "model/base64text.h"

#include "craftedimages.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The fixed seed gives the same bytes on every run. Each byte is the low 8 bits of one 32-bit
// draw, so different seeds give different contents.
QByteArray sampleBytes(int size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random());
    return bytes;
}

// Whatever the text holds besides the digits, and wherever, it decodes as the whole text does
// through QByteArray::fromBase64.
TEST(Base64Text, DecodesAsTheWholeTextDoes)
{
    const QString plain = QString::fromLatin1(sampleBytes(300, 1).toBase64());
    // 299 bytes is 3 × 99 + 2, so the text ends in one '=' (300 bytes, 3 × 100, needs none). The
    // padding cases below need a text that carries its own padding, which the assert confirms.
    const QString unpadded = QString::fromLatin1(sampleBytes(299, 2).toBase64());
    ASSERT_TRUE(unpadded.endsWith('='));
    const struct
    {
        const char *what;
        QString text;
    } cases[] = {
        { "plain", plain },
        { "empty", QString() },
        { "only characters outside the alphabet", QString::fromUtf8(" =\n!\xc3\xa9") },
        { "a leading space", ' ' + plain },
        { "lines of 76 ending in LF", withSeparators(plain, 76, "\n") },
        { "lines of 76 ending in CR LF", withSeparators(plain, 76, "\r\n") },
        { "a space every 64", withSeparators(plain, 64, " ") },
        { "a space after every digit", withSeparators(plain, 1, " ") },
        { "padding inside", plain.left(101) + "==" + plain.mid(101) },
        { "padding at the front", "=" + unpadded },
        { "padding inside a text that ends without it", unpadded.left(7) + "=" + unpadded },
        { "stray characters", plain.left(5) + "!" + plain.mid(5, 50) + "-_.~" + plain.mid(55) },
        { "characters beyond Latin-1 and beyond ASCII",
            plain.left(9) + QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")
                + plain.mid(9) },
        { "a NUL", plain.left(17) + QChar(0) + plain.mid(17) },
        { "a digit short of a byte", plain + "Q" },
        { "two digits past the end", plain + "QQ" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // SCOPED_TRACE names the failing case. The reference decodes the UTF-8 bytes, so
        // characters beyond ASCII reach it as several bytes, all outside the alphabet.
        EXPECT_EQ(decodeBase64(c.text), QByteArray::fromBase64(c.text.toUtf8()));
    }
    EXPECT_EQ(decodeBase64(plain), sampleBytes(300, 1));
}

// Texts with characters outside the alphabet put in at random places, as damage or hand edits
// leave them.
TEST(Base64Text, RandomDamageDecodesAsTheWholeTextDoes)
{
    std::mt19937 random(11);
    const QString noise = QString::fromUtf8(" \t\r\n=!.-_~\xc3\xa9\xe2\x82\xac");
    for (int round = 0; round < 300; ++round) {
        // Sizes run from 0 to 199 bytes, so the empty text and every remainder modulo 3, and with
        // it every padding length, all occur.
        QString text = QString::fromLatin1(sampleBytes(int(random() % 200), random()).toBase64());
        const int insertions = int(random() % 8);
        for (int i = 0; i < insertions; ++i)
            text.insert(
                int(random() % unsigned(text.size() + 1)), noise.at(random() % noise.size()));
        SCOPED_TRACE(text.toStdString());
        ASSERT_EQ(decodeBase64(text), QByteArray::fromBase64(text.toUtf8()));
    }
}

} // namespace
