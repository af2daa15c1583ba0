/*
 * Builds a data packet in memory from one table of field specs and the row number alone, with no
 * random source or clock. bidPacket turns the table into field definitions, then appends one
 * bidRow for each row number. bidRow walks the same table in the same order, so a value's position
 * in the row is its field's index, and a change to the table reaches both sides together. A
 * value's kind is chosen from the spec first and from the field's name only for strings.
 */
#pragma once

// The own-bids rows the benchmarks measure: 50 000 plausible bids of the my-bids dataset.

#include "tradingservice/datapacket.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>

namespace benchbids {

using namespace tradingservice;

inline constexpr int kRows = 50000;

// The own-bids dataset's fields, in order: name, kind, text width.
struct Spec {
    // Compared byte for byte in bidRow; its length also feeds the numbers and the choice of place
    // or firm, so renaming a field changes its data.
    const char *name;
    FieldKind kind;
    // 0 for fields that are not strings. bidRow cuts only its generic texts to this width, so the
    // specially worded ones must fit by themselves.
    int width;
};

constexpr FieldKind F = FieldKind::Float;
constexpr FieldKind I = FieldKind::Int;
constexpr FieldKind S = FieldKind::String;

inline const Spec kFields[] = {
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

// The lengths of this array and the next two are repeated as plain numbers in the calls of text():
// change both together, as a count that is too large reads past the end.
inline const char *const kGoods[] = {"Арматура горячекатаная периодического профиля",
                                     "Труба стальная электросварная",
                                     "Лист холоднокатаный оцинкованный",
                                     "Катанка из углеродистой стали",
                                     "Уголок стальной равнополочный",
                                     "Швеллер горячекатаный"};
inline const char *const kPlaces[] = {"г. Жлобин, ул. Промышленная, 37, склад готовой продукции",
                                      "г. Минск, ул. Кальварийская, 24",
                                      "г. Могилёв, пр-т Шмидта, 105, территория завода"};
inline const char *const kFirms[] = {
    "ОАО «Белорусский металлургический завод — управляющая компания холдинга»", "ООО «МеталлТрейдСервис»",
    "ЗАО «Северсталь-Инвест»"};

// Picks a choice by row modulo count, so the choices cycle; row must not be negative and count
// must not be 0.
inline QString text(const char *const *choices, int count, int row, const char *suffix = "")
{
    return QString::fromUtf8(choices[row % count]) + QString::fromUtf8(suffix);
}

// A plausible bid row; texts vary with the row so that nothing repeats exactly.
inline QVariantList bidRow(int row)
{
    const QString number = QString::number(row);
    QVariantList v;
    v.reserve(std::size(kFields));
    for (const Spec &spec : kFields) {
        const QByteArray name(spec.name);
        QVariant value;
        if (spec.kind == FieldKind::DateTime) {
            // From 09:00:00 to 17:19:59, staying within the day; the times start over at row
            // 30000.
            value = QDateTime(QDate(2026, 12, 17), QTime(9, 0).addSecs(row % 30000));
        } else if (spec.kind == I) {
            // Always 0 to 99: row 7 of IS_ACTIVE (9 letters) gives 49 + 9 = 58.
            value = (row * 7 + int(name.size())) % 100;
        } else if (spec.kind == F) {
            // Multiples of 1/8, which a double holds exactly: row 3 of PR gives 3.75 + 0.25 = 4.
            value = (row % 1000) * 1.25 + double(name.size()) / 8;
        } else if (name == "NAME_GOOD") {
            value = text(kGoods, 6, row, " ГОСТ 34028-2016, класс А500С, диаметр ") + number + " мм";
        } else if (name == "LOCATION" || name == "DELIVERY_CONDITION") {
            // The name's length shifts the choice, so the two fields differ within a row: in row
            // 0, 8 % 3 picks the third place and 18 % 3 the first.
            value = text(kPlaces, 3, row + int(name.size()));
        } else if (name == "NAME_FIRM" || name == "FIRM_MADE") {
            value = text(kFirms, 3, row + int(name.size()));
        } else if (name == "ADD_INFORMATION") {
            // Every third row, from row 0, leaves the QVariant invalid, so the column has gaps
            // among its long texts.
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
            // Row 12345 gives "STANDA 345" for STANDART (width 100), but "N 345" for NAME_CLIENT
            // (width 4), which the next step cuts to "N 34".
            value = QStringLiteral("%1 %2").arg(QString::fromLatin1(spec.name).left(spec.width > 8 ? 6 : 1),
                                                number.right(std::min(3, spec.width)));
            value = value.toString().left(std::max(spec.width, 1));
        }
        // Appended even when invalid; skipping it would shift the later values to the wrong
        // fields.
        v.append(value);
    }
    return v;
}

inline DataPacket bidPacket()
{
    QList<FieldDef> fields;
    for (const Spec &spec : kFields) {
        FieldDef f;
        f.name = QString::fromLatin1(spec.name);
        f.kind = spec.kind;
        // Strings get 0, Int fields 4, and the rest, Float and DateTime, 8.
        f.size = spec.kind == FieldKind::String ? 0 : spec.kind == I ? 4 : 8;
        f.width = spec.width;
        fields.append(f);
    }
    DataPacket packet(fields);
    for (int row = 0; row < kRows; ++row)
        packet.appendRow(bidRow(row));
    // Nothing is cached: each call builds all the rows again.
    return packet;
}

} // namespace benchbids
