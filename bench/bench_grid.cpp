// The grid on 50 000 own bids: sorting by a text column, applying a value filter and tick-all,
// each against decoding the binary packet of the same rows in the same run.
// Target: each at most 0.2 of the decode time (each prints its own "ratio: R").

#include "bidpacket.h"

#include "grid/gridmodel.h"
#include "tradingservice/clientdataset.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <limits>

using namespace tradingservice;
using namespace benchbids;

namespace {

constexpr int kRepetitions = 5;

template <typename Work> double bestSeconds(Work work)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < kRepetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        work(i);
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

class OnePacket : public IPacketSource {
public:
    explicit OnePacket(DataPacket packet) : m_packet(std::move(packet)) {}
    DataPacket fetch(const QString &, const std::optional<QString> &) override { return m_packet; }

private:
    DataPacket m_packet;
};

void report(const char *what, double seconds, double decodeSeconds)
{
    std::printf("%s: %.1f ms\n", what, seconds * 1e3);
    std::printf("ratio: %.3f\n", seconds / decodeSeconds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray binary = writeBinaryPacket(bidPacket());
    DataPacket decoded;
    const double decodeSeconds = bestSeconds([&](int) { decoded = readBinaryPacket(binary); });
    std::printf("rows: %d; binary packet %.1f MB decoded in %.1f ms\n", decoded.rowCount(),
                binary.size() / 1e6, decodeSeconds * 1e3);

    OnePacket source(decoded);
    ClientDataSet dataSet(QStringLiteral("ClientDataSetOLDZAJAV"));
    dataSet.setSource(&source);
    dataSet.setProviderName(QStringLiteral("DataSetProviderOLDZAIAV"));
    dataSet.open();
    grid::GridModel model(&dataSet);
    model.setColumns(
        {grid::GridColumn(QStringLiteral("IS_ACTIVE"), QString()),
         grid::GridColumn(QStringLiteral("NAME_GOOD"), QStringLiteral("Наименование товара")),
         grid::GridColumn(QStringLiteral("FIRM_MADE"), QStringLiteral("Предприятие")),
         grid::GridColumn(QStringLiteral("START_PRICE"), QStringLiteral("Цена без НДС")).format(",0.00"),
         grid::GridColumn(QStringLiteral("VES"), QStringLiteral("Вес в тоннах")).sum()});
    model.setTickColumn(QStringLiteral("IS_ACTIVE"), 0, 1);

    const double sortSeconds = bestSeconds([&](int i) {
        model.sortBy(QStringLiteral("NAME_GOOD"), i % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    model.sortBy(QString());
    // A value of the list (as the drop-down offers it): every sixth row's firm.
    const QVariant firm = dataSet.value(0, QStringLiteral("FIRM_MADE"));
    const QVariant otherFirm = dataSet.value(1, QStringLiteral("FIRM_MADE"));
    const double filterSeconds = bestSeconds([&](int i) {
        model.setColumnFilter(QStringLiteral("FIRM_MADE"),
                              grid::FilterNode::condition(QStringLiteral("FIRM_MADE"), grid::FilterOp::Equal,
                                                          {i % 2 ? otherFirm : firm}));
    });
    const int shownByFilter = model.shownCount();
    model.clearFilter();
    int ticked = 0;
    const double tickSeconds = bestSeconds([&](int i) { ticked = model.setTicks(i % 2 == 0); });
    if (model.shownCount() != kRows || ticked != kRows || shownByFilter <= 0 || shownByFilter >= kRows) {
        std::fprintf(stderr, "bench_grid: rows lost (shown %d, ticked %d, filtered %d)\n", model.shownCount(),
                     ticked, shownByFilter);
        return 1;
    }
    report("sort by a text column", sortSeconds, decodeSeconds);
    report("value filter", filterSeconds, decodeSeconds);
    report("tick all", tickSeconds, decodeSeconds);
    return 0;
}
