#include "packettext.h"

#include <algorithm>
#include <array>

namespace tradingservice {

namespace {

constexpr char16_t kUpperHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

constexpr std::array<char16_t, 256> buildTable()
{
    std::array<char16_t, 256> table{};
    for (int i = 0; i < 0x80; ++i)
        table[i] = char16_t(i);
    for (int i = 0; i < 64; ++i)
        table[0x80 + i] = kUpperHalf[i];
    for (int i = 0; i < 64; ++i)
        table[0xC0 + i] = char16_t(0x0410 + i); // А..я in alphabet order
    return table;
}

// (code point, byte) pairs of the upper half, sorted by code point, for encoding.
struct Reverse {
    std::array<std::pair<char16_t, unsigned char>, 64> pairs;
    Reverse()
    {
        for (int i = 0; i < 64; ++i)
            pairs[i] = {kUpperHalf[i], static_cast<unsigned char>(0x80 + i)};
        std::sort(pairs.begin(), pairs.end());
    }
};

char encodeOne(char16_t c)
{
    if (c < 0x80)
        return char(c);
    if (c >= 0x0410 && c <= 0x044F)
        return char(0xC0 + (c - 0x0410));
    static const Reverse reverse;
    const auto it = std::lower_bound(reverse.pairs.begin(), reverse.pairs.end(),
                                     std::pair<char16_t, unsigned char>{c, 0});
    if (it != reverse.pairs.end() && it->first == c)
        return char(it->second);
    return '?';
}

bool isNameStart(QChar c)
{
    return c == u'_' || c.isLetter();
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || c.isDigit() || c == u'-' || c == u'.' || c.isMark();
}

} // namespace

const std::array<char16_t, 256> kWindows1251 = buildTable();

QString fromWindows1251(const char *data, qsizetype length)
{
    QString text(length, Qt::Uninitialized);
    decodeWindows1251(reinterpret_cast<const unsigned char *>(data), std::size_t(length),
                      reinterpret_cast<char16_t *>(text.data()));
    return text;
}

QByteArray toWindows1251(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = encodeOne(text[i].unicode());
    return bytes;
}

bool isXmlName(QStringView name)
{
    if (name.isEmpty() || !isNameStart(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(), isNameChar);
}

QString toXmlName(QStringView name)
{
    QString result = name.toString();
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (!(i == 0 ? isNameStart(result[i]) : isNameChar(result[i])))
            result[i] = u'_';
    }
    if (result.isEmpty())
        result = QStringLiteral("_");
    return result;
}

} // namespace tradingservice
