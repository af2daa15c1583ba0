// Decoding a binary packet of own bids against merely tokenizing the same rows as an XML packet.
// Targets: binary decode at least 3 times faster; decoded rows at most 3 times the packet's size.
//
// The decode is also set against the machine's floor for the same bytes, one plain pass over the
// packet (a copy into a fresh buffer and a checksum over it), measured in the same run. Targets:
// decode at most 8 times that floor; decoded rows at most 2 times the packet's size.
//
// Reading the same rows from the XML packet is printed against tokenizing it, for reference.
//
// Then small hostile packets (a server's answer or a file given to dpdump): each is read, and its
// time per byte is printed against that of tokenizing the own-bids XML packet, its storage against
// its own size. Targets: none much slower per byte than tokenizing; storage at most 3 times the
// packet, except for the null bitmaps of XML rows, which cost a bit per cell whatever the packet's
// size and are bounded by the reader's cap on rows times fields (2^24 cells, about 2.4 MB); or
// refused with a message.

#include "bidpacket.h"

#include "tradingservice/datapacket.h"

#include <QElapsedTimer>
#include <QXmlStreamReader>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

using namespace tradingservice;
using namespace benchbids;

namespace {

constexpr int kRepetitions = 3;
// The floor pass is short and the machine is shared: more runs to find its best.
constexpr int kFloorRepetitions = 10;

template <typename Work> double bestSeconds(Work work, int repetitions = kRepetitions)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

// The floor: copies the bytes into a fresh buffer and sums them, 8 bytes at a time, so that
// neither step can be left out by the compiler.
quint64 copyAndChecksum(const QByteArray &bytes, char *copy)
{
    const qsizetype size = bytes.size();
    std::memcpy(copy, bytes.constData(), size_t(size));
    quint64 sum = 0;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, copy + i, 8);
        sum += word;
    }
    for (; i < size; ++i)
        sum += quint8(copy[size_t(i)]);
    return sum;
}

double peakHeapMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// <DATAPACKET> with the given FIELD elements and ROWDATA content.
QByteArray xmlPacket(int fieldCount, const QByteArray &rows)
{
    QByteArray out =
        "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    for (int i = 0; i < fieldCount; ++i)
        out += "<FIELD attrname=\"F" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    out += "</FIELDS><PARAMS/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
    return out;
}

// One row with attributeCount distinct attributes.
QByteArray attributeFlood(int attributeCount)
{
    QByteArray row = "<ROW";
    for (int i = 0; i < attributeCount; ++i)
        row += " a" + QByteArray::number(i) + "=\"\"";
    return xmlPacket(1, row + "/>");
}

QByteArray emptyRows(int fieldCount, int rowCount)
{
    QByteArray rows;
    for (int i = 0; i < rowCount; ++i)
        rows += "<ROW/>";
    return xmlPacket(fieldCount, rows);
}

// A binary packet of integer fields whose every cell is null: each row is its status byte and
// its null bitmap.
QByteArray binaryNullRows(int fieldCount, int rowCount)
{
    QList<FieldDef> fields;
    for (int i = 0; i < fieldCount; ++i) {
        FieldDef f;
        f.name = QStringLiteral("F%1").arg(i);
        f.kind = FieldKind::Int;
        f.size = 4;
        fields.append(f);
    }
    DataPacket packet(fields);
    for (int i = 0; i < rowCount; ++i)
        packet.appendRow({});
    return writeBinaryPacket(packet);
}

void hostile(const char *what, const QByteArray &bytes, double referenceSecondsPerByte)
{
    QElapsedTimer timer;
    timer.start();
    QString outcome;
    double storage = 0;
    try {
        const DataPacket packet = readPacket(bytes);
        storage = double(packet.memoryUsage());
        outcome = QStringLiteral("%1 rows").arg(packet.rowCount());
    } catch (const PacketError &e) {
        outcome = QStringLiteral("refused: ") + e.message();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%s (%.0f KB): %.1f ms, %s\n", what, bytes.size() / 1e3, seconds * 1e3, qPrintable(outcome));
    std::printf("  time per byte: %.1fx XML tokenizing; storage: %.2fx packet; peak RSS so far %.0f MB\n",
                seconds / bytes.size() / referenceSecondsPerByte, storage / bytes.size(), peakHeapMB());
}

} // namespace

int main()
{
    const DataPacket source = bidPacket();
    const QByteArray binary = writeBinaryPacket(source);
    const QByteArray xml = writeXmlPacket(source);
    std::printf("rows: %d, fields: %d\n", kRows, int(std::size(kFields)));
    std::printf("binary packet: %.1f MB, XML packet: %.1f MB\n", binary.size() / 1e6, xml.size() / 1e6);

    int decodedRows = 0;
    const double binarySeconds = bestSeconds([&] { decodedRows = readBinaryPacket(binary).rowCount(); });
    qint64 rowElements = 0;
    bool xmlError = false;
    const double xmlSeconds = bestSeconds([&] {
        QXmlStreamReader reader(xml);
        rowElements = 0;
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"ROW")
                ++rowElements;
        }
        xmlError = reader.hasError();
    });
    if (decodedRows != kRows || rowElements != kRows || xmlError) {
        std::fprintf(stderr, "bench_packet: rows lost (binary %d, XML %lld)\n", decodedRows,
                     qlonglong(rowElements));
        return 1;
    }

    const size_t heapBefore = mallinfo2().uordblks;
    const DataPacket decoded = readBinaryPacket(binary);
    const size_t heapAfter = mallinfo2().uordblks;
    const double heapBytes = double(heapAfter - heapBefore);

    const double binaryRate = kRows / binarySeconds;
    const double xmlRate = kRows / xmlSeconds;
    std::printf("binary decode:  %.1f ms, %.0f rows/s\n", binarySeconds * 1e3, binaryRate);
    std::printf("XML tokenizing: %.1f ms, %.0f rows/s\n", xmlSeconds * 1e3, xmlRate);
    std::printf(
        "decoded memory: %.1f MB by storage accounting (%.2fx packet), %.1f MB by heap (%.2fx packet)\n",
        decoded.memoryUsage() / 1e6, double(decoded.memoryUsage()) / binary.size(), heapBytes / 1e6,
        heapBytes / binary.size());
    std::printf("ratio: %.2f\n", binaryRate / xmlRate);

    // Against the floor: the two alternate, best of as many runs each, so that both meet the
    // same load of a shared machine.
    quint64 checksum = 0;
    double floorSeconds = std::numeric_limits<double>::max();
    double decodeSeconds = std::numeric_limits<double>::max();
    for (int i = 0; i < kFloorRepetitions; ++i) {
        floorSeconds =
            std::min(floorSeconds, bestSeconds(
                                       [&] {
                                           std::unique_ptr<char[]> fresh(new char[size_t(binary.size())]);
                                           checksum = copyAndChecksum(binary, fresh.get());
                                       },
                                       1));
        decodeSeconds = std::min(decodeSeconds,
                                 bestSeconds([&] { decodedRows = readBinaryPacket(binary).rowCount(); }, 1));
    }
    if (decodedRows != kRows) {
        std::fprintf(stderr, "bench_packet: rows lost (binary %d)\n", decodedRows);
        return 1;
    }
    std::printf("floor (copy and checksum, %016llx): %.2f ms, %.0f MB/s\n", qulonglong(checksum),
                floorSeconds * 1e3, binary.size() / floorSeconds / 1e6);
    // For reference: the same pass into a buffer already touched, which leaves out the kernel's
    // work of mapping fresh pages (the decode's storage is fresh, like the floor's copy above).
    std::unique_ptr<char[]> warm(new char[size_t(binary.size())]);
    std::memset(warm.get(), 0, size_t(binary.size()));
    const double warmSeconds =
        bestSeconds([&] { checksum += copyAndChecksum(binary, warm.get()); }, kFloorRepetitions);
    std::printf(
        "  the same into a buffer already touched (%016llx): %.2f ms, %.0f MB/s; the decode is %.1fx that\n",
        qulonglong(checksum), warmSeconds * 1e3, binary.size() / warmSeconds / 1e6,
        decodeSeconds / warmSeconds);
    std::printf("binary decode:  %.1f ms, %.2fx the floor (target: at most 8x)\n", decodeSeconds * 1e3,
                decodeSeconds / floorSeconds);
    std::printf("ratio: %.2f\n", decodeSeconds / floorSeconds);
    const double memoryRatio = double(decoded.memoryUsage()) / binary.size();
    std::printf("decoded memory: %.2fx packet by storage accounting, %.2fx by heap (target: at most 2x)\n",
                memoryRatio, heapBytes / binary.size());
    std::printf("ratio: %.2f\n", std::max(memoryRatio, heapBytes / binary.size()));

    QElapsedTimer xmlTimer;
    xmlTimer.start();
    const int xmlRows = readXmlPacket(xml).rowCount();
    const double xmlDecodeSeconds = double(xmlTimer.nsecsElapsed()) / 1e9;
    if (xmlRows != kRows) {
        std::fprintf(stderr, "bench_packet: rows lost (XML decode %d)\n", xmlRows);
        return 1;
    }
    std::printf("XML decode:     %.1f ms, %.2fx the time of tokenizing\n", xmlDecodeSeconds * 1e3,
                xmlDecodeSeconds / xmlSeconds);

    const double xmlSecondsPerByte = xmlSeconds / xml.size();
    hostile("XML, 50 000 attributes on one row", attributeFlood(50000), xmlSecondsPerByte);
    hostile("XML, 50 000 empty rows of 3 000 fields", emptyRows(3000, 50000), xmlSecondsPerByte);
    hostile("XML, 50 000 empty rows of 256 fields", emptyRows(256, 50000), xmlSecondsPerByte);
    hostile("XML, 200 000 empty rows of 256 fields", emptyRows(256, 200000), xmlSecondsPerByte);
    hostile("binary, 1 000 null rows of 3 000 fields", binaryNullRows(3000, 1000), xmlSecondsPerByte);
    hostile("binary, 1 000 000 null rows of 4 fields", binaryNullRows(4, 1000000), xmlSecondsPerByte);
    return 0;
}
