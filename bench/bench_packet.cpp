// Decoding a binary packet of own bids against merely tokenizing the same rows as an XML packet.
// Targets: binary decode at least 3 times faster; decoded rows at most 3 times the packet's size.
//
// Reading the same rows from the XML packet is printed against tokenizing it, for reference.
//
// Then small hostile packets (a server's answer or a file given to dpdump): each is read, and its
// time per byte is printed against that of tokenizing the own-bids XML packet, its storage against
// its own size. Targets: none much slower per byte than tokenizing; storage at most 3 times the
// packet, except for the null bitmaps of XML rows, which cost a bit per cell whatever the packet's
// size and are bounded by the reader's cap on rows times fields (2^24 cells, about 2.4 MB); or
// refused with a message.

#include "tradingservice/datapacket.h"

#include <QElapsedTimer>
#include <QXmlStreamReader>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace tradingservice;

namespace {

constexpr int kRows = 50000;
constexpr int kRepetitions = 3;

// The own-bids dataset's fields, in order: name, kind, text width.
struct Spec {
    const char *name;
    FieldKind kind;
    int width;
};

constexpr FieldKind F = FieldKind::Float;
constexpr FieldKind I = FieldKind::Int;
constexpr FieldKind S = FieldKind::String;

const Spec kFields[] = {
    {"PR", F, 0},
    {"D_ON", FieldKind::DateTime, 0},
    {"ID_GOOD", F, 0},
    {"CODE_GOOD", F, 0},
    {"CODE_SUBGROUP", F, 0},
    {"CODE_MARKA", F, 0},
    {"CODE_SIZE", F, 0},
    {"CODE_STANDART", F, 0},
    {"CODE_CTNVED", F, 0},
    {"CODE_SUBGROUP_1", F, 0},
    {"CODE_FIRM_MADE", F, 0},
    {"CODE_COUNTRIES", S, 5},
    {"ID_USL_POST", S, 3},
    {"DELIVERY_PERIOD", S, 300},
    {"PREPAY_PERCENT", F, 0},
    {"PREPAY_DAYS", I, 0},
    {"REMAIN_DAYS", I, 0},
    {"CODE_PREF", I, 0},
    {"DELIVERY_DAYS", F, 0},
    {"STAT_KOEF_EDIZM", F, 0},
    {"CODE_VAL", S, 3},
    {"CODE_TNVED", F, 0},
    {"IS_ACTIVE", I, 0},
    {"ID_TYPE_MARKET", I, 0},
    {"DELIVERY_DAY_FROM", F, 0},
    {"ADD_USL_POST", S, 50},
    {"OKSMT_MADE", S, 50},
    {"FIRM_MADE", S, 100},
    {"LOCATION", S, 200},
    {"NAME_GOOD", S, 400},
    {"DELIVERY_CONDITION", S, 400},
    {"STANDART", S, 100},
    {"ID_SESSION", F, 0},
    {"ID_TRADER", F, 0},
    {"ID_SALER", F, 0},
    {"USL_OPL", S, 600},
    {"MARKA", S, 70},
    {"LOT_VALUE", F, 0},
    {"START_PRICE", F, 0},
    {"NAME_ENG", S, 250},
    {"ED_IZM", S, 3},
    {"NAME_SH", S, 11},
    {"SIZE_GOOD", S, 120},
    {"ADD_INFORMATION", S, 4000},
    {"ID_NAPRAV", S, 7},
    {"ID_DOCUM_INVENTORY", F, 0},
    {"NAME_CLIENT", S, 4},
    {"ID_FIRM", F, 0},
    {"NAME_FIRM", S, 500},
    {"AA", F, 0},
    {"STNDS", F, 0},
    {"PRCENDS", F, 0},
    {"VES", F, 0},
    {"VAT", F, 0},
    {"SPECIF1", S, 4},
    {"PR_DOPUSK", S, 49},
    {"WAREHOUSE_NUM_REAL", F, 0},
    {"PRRRR", F, 0},
    {"name_short", S, 100},
    {"id_branch", F, 0},
    {"ACT", F, 0},
    {"STNONDS", F, 0},
    {"id_finance", I, 0},
    {"name_finance", S, 200},
    {"OKRB_VALUE", S, 500},
    {"ID_OKRB", F, 0},
    {"R_CODE", S, 20},
    {"id_naprav1", I, 0},
};

const char *const kGoods[] = {"Арматура горячекатаная периодического профиля",
                              "Труба стальная электросварная",
                              "Лист холоднокатаный оцинкованный",
                              "Катанка из углеродистой стали",
                              "Уголок стальной равнополочный",
                              "Швеллер горячекатаный"};
const char *const kPlaces[] = {"г. Жлобин, ул. Промышленная, 37, склад готовой продукции",
                               "г. Минск, ул. Кальварийская, 24",
                               "г. Могилёв, пр-т Шмидта, 105, территория завода"};
const char *const kFirms[] = {"ОАО «Белорусский металлургический завод — управляющая компания холдинга»",
                              "ООО «МеталлТрейдСервис»", "ЗАО «Северсталь-Инвест»"};

QString text(const char *const *choices, int count, int row, const char *suffix = "")
{
    return QString::fromUtf8(choices[row % count]) + QString::fromUtf8(suffix);
}

// A plausible bid row; texts vary with the row so that nothing repeats exactly.
QVariantList bidRow(int row)
{
    const QString number = QString::number(row);
    QVariantList v;
    v.reserve(std::size(kFields));
    for (const Spec &spec : kFields) {
        const QByteArray name(spec.name);
        QVariant value;
        if (spec.kind == FieldKind::DateTime) {
            value = QDateTime(QDate(2026, 12, 17), QTime(9, 0).addSecs(row % 30000));
        } else if (spec.kind == I) {
            value = (row * 7 + int(name.size())) % 100;
        } else if (spec.kind == F) {
            value = (row % 1000) * 1.25 + double(name.size()) / 8;
        } else if (name == "NAME_GOOD") {
            value = text(kGoods, 6, row, " ГОСТ 34028-2016, класс А500С, диаметр ") + number + " мм";
        } else if (name == "LOCATION" || name == "DELIVERY_CONDITION") {
            value = text(kPlaces, 3, row + int(name.size()));
        } else if (name == "NAME_FIRM" || name == "FIRM_MADE") {
            value = text(kFirms, 3, row + int(name.size()));
        } else if (name == "ADD_INFORMATION") {
            if (row % 3 != 0)
                value =
                    QStringLiteral("Поставка партиями по графику покупателя; сертификат качества завода-"
                                   "изготовителя обязателен; упаковка в связках по 2-3 т, бирки на каждой "
                                   "связке. Заявка №") +
                    number;
        } else if (name == "USL_OPL") {
            value = QStringLiteral("предоплата 30%, остаток в течение 20 дней");
        } else if (name == "DELIVERY_PERIOD") {
            value = QStringLiteral("в течение 30 календарных дней");
        } else if (name == "NAME_ENG") {
            value = QStringLiteral("Hot-rolled reinforcing bar, grade A500C, d") + number;
        } else if (name == "ID_NAPRAV") {
            value = row % 2 ? QStringLiteral("покупка") : QStringLiteral("продажа");
        } else if (name == "ED_IZM" || name == "NAME_SH") {
            value = QStringLiteral("т");
        } else if (name == "CODE_VAL") {
            value = QStringLiteral("BYN");
        } else {
            value = QStringLiteral("%1 %2").arg(QString::fromLatin1(spec.name).left(spec.width > 8 ? 6 : 1),
                                                number.right(std::min(3, spec.width)));
            value = value.toString().left(std::max(spec.width, 1));
        }
        v.append(value);
    }
    return v;
}

DataPacket bidPacket()
{
    QList<FieldDef> fields;
    for (const Spec &spec : kFields) {
        FieldDef f;
        f.name = QString::fromLatin1(spec.name);
        f.kind = spec.kind;
        f.size = spec.kind == FieldKind::String ? 0 : spec.kind == I ? 4 : 8;
        f.width = spec.width;
        fields.append(f);
    }
    DataPacket packet(fields);
    for (int row = 0; row < kRows; ++row)
        packet.appendRow(bidRow(row));
    return packet;
}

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
