#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>

namespace tradingservice {

// 8-bit texts in packets use the servers' code page, Windows-1251.
inline constexpr const char *kPacketCodePage = "windows-1251";

// UTF-16 unit for each Windows-1251 byte (0x98, unassigned, maps to U+0098 so it round-trips).
extern const std::array<char16_t, 256> kWindows1251;

inline void decodeWindows1251(const unsigned char *in, std::size_t length, char16_t *out)
{
    for (std::size_t i = 0; i < length; ++i)
        out[i] = kWindows1251[in[i]];
}

QString fromWindows1251(const char *data, qsizetype length);
// Characters outside the code page become '?'.
QByteArray toWindows1251(QStringView text);

// Whether the text may be used as an XML attribute name as it is.
bool isXmlName(QStringView name);
// The name with every character that an XML name cannot hold replaced by '_'.
QString toXmlName(QStringView name);

} // namespace tradingservice
