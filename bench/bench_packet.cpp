// Decoding a binary packet of own bids against merely tokenizing the same rows as an XML packet.
// Targets: binary decode at least 3 times faster; decoded rows at most 3 times the packet's size.

#include "bidpacket.h"

#include "tradingservice/datapacket.h"

#include <QElapsedTimer>
#include <QXmlStreamReader>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace tradingservice;
using namespace benchbids;

namespace {

constexpr int kRepetitions = 3;

template <typename Work> double bestSeconds(Work work)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < kRepetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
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
    return 0;
}
