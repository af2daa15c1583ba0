// XML data packets on any bytes: a packet or PacketError. A packet read is written again and
// read back with the same fields, properties and cells, and from then on writing and reading
// changes nothing.

#include "fuzzcheck.h"
#include "packetcheck.h"

#include "tradingservice/datapacket.h"

using namespace tradingservice;

namespace {

std::optional<DataPacket> rewritten(const DataPacket &p)
{
    return fuzz::rewritten(p, writeXmlPacket, readXmlPacket, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    try {
        const DataPacket first = readPacket(bytes);
        fuzz::readEveryCell(first);
        if (looksLikeBinaryPacket(bytes))
            return 0; // a binary one: the other target's
        const auto second = rewritten(first);
        if (!second)
            return 0;
        QString difference = fuzz::packetDifference(first, *second, {false, true, true, true, true});
        fuzz::check(difference.isEmpty(), QStringLiteral("written and read back: ") + difference);
        const auto third = rewritten(*second);
        fuzz::check(third.has_value(), QStringLiteral("a packet read back cannot be written again"));
        difference = fuzz::packetDifference(*second, *third, {true, true, true});
        fuzz::check(difference.isEmpty(), QStringLiteral("written and read back twice: ") + difference);
    } catch (const PacketError &e) {
        fuzz::checkMessage(e.message(), bytes);
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    return 0;
}
