#include "compoundfile.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace office {

namespace {

constexpr quint32 kFreeSect = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kDifSect = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr quint32 kEntriesPerSector = CompoundFileLayout::kSectorSize / 4; // 128
constexpr quint32 kHeaderDifat = 109;                                      // FAT numbers in the header
constexpr quint32 kDifatPerSector = kEntriesPerSector - 1;                 // the last one chains
constexpr int kDirectoryEntry = 128;

void put16(char *at, quint16 v)
{
    qToLittleEndian(v, at);
}
void put32(char *at, quint32 v)
{
    qToLittleEndian(v, at);
}

quint32 difatFor(quint32 fatSectors)
{
    return fatSectors <= kHeaderDifat ? 0
                                      : (fatSectors - kHeaderDifat + kDifatPerSector - 1) / kDifatPerSector;
}

// One directory entry: the name in UTF-16 with its terminator, the kind, the colour (black),
// the tree links, the first sector and the size.
void putEntry(char *at, const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    const QString cut = name.left(31);
    for (qsizetype i = 0; i < cut.size(); ++i)
        put16(at + 2 * i, cut.at(i).unicode());
    put16(at + 0x40, quint16((cut.size() + 1) * 2));
    at[0x42] = char(type);
    at[0x43] = 1; // black
    put32(at + 0x44, kNoStream);
    put32(at + 0x48, kNoStream);
    put32(at + 0x4C, child);
    put32(at + 0x74, start);
    put32(at + 0x78, size);
}

} // namespace

CompoundFileLayout::CompoundFileLayout(quint64 streamSize)
    : m_streamSize(streamSize), m_streamSectors(quint32((streamSize + kSectorSize - 1) / kSectorSize))
{
    // The FAT covers every sector of the file, its own and the DIFAT's included.
    quint32 fat = 1;
    for (;;) {
        const quint32 difat = difatFor(fat);
        const quint64 sectors = quint64(m_streamSectors) + 1 + fat + difat;
        if (sectors <= quint64(fat) * kEntriesPerSector) {
            m_fatSectors = fat;
            m_difatSectors = difat;
            break;
        }
        ++fat;
    }
}

QByteArray CompoundFileLayout::header() const
{
    QByteArray h(kSectorSize, '\0');
    char *d = h.data();
    static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(d, signature, sizeof signature);
    put16(d + 0x18, 0x003E); // minor version
    put16(d + 0x1A, 0x0003); // major version 3
    put16(d + 0x1C, 0xFFFE); // little-endian
    put16(d + 0x1E, 9);      // 512-byte sectors
    put16(d + 0x20, 6);      // 64-byte mini sectors
    put32(d + 0x28, 0);      // directory sectors: always 0 in version 3
    put32(d + 0x2C, m_fatSectors);
    put32(d + 0x30, directorySector());
    put32(d + 0x38, kMiniStreamCutoff);
    put32(d + 0x3C, kEndOfChain); // no mini FAT
    put32(d + 0x40, 0);
    put32(d + 0x44, m_difatSectors > 0 ? firstDifatSector() : kEndOfChain);
    put32(d + 0x48, m_difatSectors);
    for (quint32 i = 0; i < kHeaderDifat; ++i)
        put32(d + 0x4C + 4 * i, i < m_fatSectors ? firstFatSector() + i : kFreeSect);
    return h;
}

QByteArray CompoundFileLayout::directorySector(const QString &streamName) const
{
    QByteArray sector(kSectorSize, '\0');
    char *d = sector.data();
    putEntry(d, QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    putEntry(d + kDirectoryEntry, streamName, 2, kNoStream, 0, quint32(m_streamSize));
    for (int e = 2; e < 4; ++e) { // unused entries
        put32(d + e * kDirectoryEntry + 0x44, kNoStream);
        put32(d + e * kDirectoryEntry + 0x48, kNoStream);
        put32(d + e * kDirectoryEntry + 0x4C, kNoStream);
    }
    return sector;
}

quint32 CompoundFileLayout::fatEntry(quint32 sector) const
{
    if (sector < m_streamSectors)
        return sector + 1 == m_streamSectors ? kEndOfChain : sector + 1;
    if (sector == directorySector())
        return kEndOfChain;
    if (sector >= firstFatSector() && sector < firstDifatSector())
        return kFatSect;
    if (sector >= firstDifatSector() && sector < totalSectors())
        return kDifSect;
    return kFreeSect;
}

bool CompoundFileLayout::writeTail(QIODevice &out, const QString &streamName) const
{
    const auto write = [&out](const QByteArray &bytes) { return out.write(bytes) == bytes.size(); };
    const qsizetype rest = qsizetype(quint64(m_streamSectors) * kSectorSize - m_streamSize);
    if (rest > 0 && !write(QByteArray(rest, '\0')))
        return false;
    if (!write(directorySector(streamName)))
        return false;
    QByteArray sector(kSectorSize, '\0');
    for (quint32 f = 0; f < m_fatSectors; ++f) {
        for (quint32 i = 0; i < kEntriesPerSector; ++i)
            put32(sector.data() + 4 * i, fatEntry(f * kEntriesPerSector + i));
        if (!write(sector))
            return false;
    }
    // The FAT sectors the header cannot hold, 127 a sector, each sector naming the next.
    quint32 next = kHeaderDifat;
    for (quint32 s = 0; s < m_difatSectors; ++s) {
        for (quint32 i = 0; i < kDifatPerSector; ++i, ++next)
            put32(sector.data() + 4 * i, next < m_fatSectors ? firstFatSector() + next : kFreeSect);
        put32(sector.data() + 4 * kDifatPerSector,
              s + 1 < m_difatSectors ? firstDifatSector() + s + 1 : kEndOfChain);
        if (!write(sector))
            return false;
    }
    return true;
}

} // namespace office
