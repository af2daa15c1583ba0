#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

namespace office {

// The layout of a compound file (version 3, 512-byte sectors) that holds one stream in the root
// storage, as the Excel 97-2003 workbook files hold their "Workbook" stream:
//
//   header | stream sectors 0 … n-1 | directory sector | FAT sectors | DIFAT sectors
//
// The stream's sectors are consecutive, so the stream can be written straight after the header
// as it is produced; the directory and the allocation tables follow it (writeTail). The header
// keeps the first 109 FAT sector numbers; a larger FAT (files above about 7 MB) continues in
// DIFAT sectors of 127 numbers each.
//
// A stream shorter than the mini-stream cut-off (4096 bytes) would belong to the mini stream;
// the layout refuses it and the caller pads its stream to 4096 bytes instead.
class CompoundFileLayout {
public:
    static constexpr int kSectorSize = 512;
    static constexpr quint32 kMiniStreamCutoff = 4096;
    static constexpr quint64 kMaxStreamSize = 0x7FFFFFFF; // version 3 keeps 31 bits of a size

    // False when the size cannot be laid out (below the cut-off or above the maximum).
    static bool fits(quint64 streamSize)
    {
        return streamSize >= kMiniStreamCutoff && streamSize <= kMaxStreamSize;
    }
    explicit CompoundFileLayout(quint64 streamSize);

    quint64 streamSize() const { return m_streamSize; }
    quint32 streamSectors() const { return m_streamSectors; }
    quint32 directorySector() const { return m_streamSectors; }
    quint32 fatSectors() const { return m_fatSectors; }
    quint32 firstFatSector() const { return m_streamSectors + 1; }
    quint32 difatSectors() const { return m_difatSectors; }
    quint32 firstDifatSector() const { return firstFatSector() + m_fatSectors; }
    quint32 totalSectors() const { return firstDifatSector() + m_difatSectors; }
    quint64 fileSize() const { return quint64(totalSectors() + 1) * kSectorSize; }

    // The 512-byte header.
    QByteArray header() const;
    // Zeros that fill the last stream sector, the directory, the FAT and the DIFAT; call once
    // the stream's bytes are written. False when the device refuses a write.
    bool writeTail(QIODevice &out, const QString &streamName) const;

private:
    QByteArray directorySector(const QString &streamName) const;
    quint32 fatEntry(quint32 sector) const;

    quint64 m_streamSize;
    quint32 m_streamSectors;
    quint32 m_fatSectors = 0;
    quint32 m_difatSectors = 0;
};

} // namespace office
