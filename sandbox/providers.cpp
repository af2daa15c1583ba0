#include "providers.h"

#include "excerpt.h"

#include "soap/errors.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>

namespace sandbox {

using tradingservice::DataPacket;
using tradingservice::FieldDef;
using tradingservice::FieldKind;

namespace {

[[noreturn]] void fault(const QString &text)
{
    throw soap::Fault(QStringLiteral("SOAP-ENV:Server"), text);
}

// What one part of the owner data must hold.
enum class Part {
    Id,         // a non-negative decimal number
    IdOrAll,    // the same; "0" or empty means all
    OptionalId, // a number or empty (bound as NULL)
    Country,    // three digits, or empty
    Date,       // a date ("dd.mm.yyyy", "yyyy-mm-dd", with or without a time)
    OptionalDate,
};

// A query of a provider for one shape of owner data. Parameters are bound as :p0, :p1, …
// in the order of the parts. Columns after the provider's fields are for `keep` only.
struct Form {
    QList<Part> parts;
    QString sql;
    std::function<bool(const QVariantList &args, const QSqlQuery &row)> keep = {};
};

struct Provider {
    QString name;
    QList<FieldDef> fields;
    QList<Form> forms; // told apart by their number of parts
};

FieldDef intField(const QString &name)
{
    FieldDef f;
    f.name = name;
    f.kind = FieldKind::Int;
    f.size = 4;
    return f;
}

FieldDef floatField(const QString &name)
{
    FieldDef f;
    f.name = name;
    f.kind = FieldKind::Float;
    f.size = 8;
    return f;
}

FieldDef textField(const QString &name, int width)
{
    FieldDef f;
    f.name = name;
    f.kind = FieldKind::WideString;
    f.varying = true;
    f.width = width;
    f.size = width * 2 > 0xFF ? 2 : 1;
    return f;
}

FieldDef dateField(const QString &name)
{
    FieldDef f;
    f.name = name;
    f.kind = FieldKind::Date;
    f.size = 4;
    return f;
}

FieldDef dateTimeField(const QString &name)
{
    FieldDef f;
    f.name = name;
    f.kind = FieldKind::DateTime;
    f.size = 8;
    return f;
}

FieldDef blobField(const QString &name)
{
    FieldDef f;
    f.name = name;
    f.kind = FieldKind::Bytes;
    f.varying = true;
    f.size = 4;
    f.subtype = QStringLiteral("Binary");
    return f;
}

bool isArmaturaSession(const QString &name)
{
    static const QString mark = QStringLiteral("Арматура производства РБ").toUpper();
    return name.toUpper().contains(mark);
}

// The owner-data code that stands for the "Арматура производства РБ" sessions.
constexpr qint64 kArmaturaCode = 100;

// ---- bid lists -----------------------------------------------------------------------------

struct BidColumn {
    FieldDef field;
    QString expr;
};

const QString kBidFrom = QStringLiteral(R"(
    FROM bids b
    JOIN sessions s ON s.id_session = b.id_session
    JOIN firms fc ON fc.id_firm = b.id_firm_client
    LEFT JOIN currencies cur ON cur.code_val = b.code_val
    LEFT JOIN units un ON un.code = b.ed_izm
    LEFT JOIN finance fin ON fin.id_finance = b.id_finance
    LEFT JOIN okrb ok ON ok.id_okrb = b.id_okrb
    LEFT JOIN branches br ON br.id_firm_branch = b.id_branch)");

// Registries publish what the exchange has not declared incorrect or rejected.
const QString kPublished = QStringLiteral("b.is_off = 0 AND b.pr NOT IN (0, 700)");
const QString kFirmOfTrader = QStringLiteral("(SELECT id_firm FROM traders WHERE id_trader = %1)");

// Every field a bid list may carry, with its expression over kBidFrom.
const QHash<QString, BidColumn> &bidColumns()
{
    static const QHash<QString, BidColumn> columns = [] {
        const QString vatSum =
            QStringLiteral("round(b.lot_value * b.start_price * COALESCE(b.nds, 0) / 100.0, 2)");
        const QList<BidColumn> list{
            {floatField(QStringLiteral("PR")), QStringLiteral("b.pr")},
            {dateTimeField(QStringLiteral("D_ON")), QStringLiteral("b.d_on")},
            {floatField(QStringLiteral("ID_GOOD")), QStringLiteral("b.id_good")},
            {floatField(QStringLiteral("CODE_GOOD")), QStringLiteral("b.code_good")},
            {floatField(QStringLiteral("CODE_SUBGROUP")), QStringLiteral("b.code_subgroup")},
            {floatField(QStringLiteral("CODE_MARKA")), QStringLiteral("b.code_marka")},
            {floatField(QStringLiteral("CODE_SIZE")), QStringLiteral("b.code_size")},
            {floatField(QStringLiteral("CODE_STANDART")), QStringLiteral("b.code_standart")},
            {floatField(QStringLiteral("CODE_CTNVED")), QStringLiteral("b.code_ctnved")},
            {floatField(QStringLiteral("CODE_SUBGROUP_1")), QStringLiteral("b.code_subgroup")},
            {floatField(QStringLiteral("CODE_FIRM_MADE")), QStringLiteral("b.code_firm_made")},
            {textField(QStringLiteral("CODE_COUNTRIES"), 5), QStringLiteral("b.code_countries")},
            {textField(QStringLiteral("ID_USL_POST"), 3), QStringLiteral("CAST(b.id_usl_post AS TEXT)")},
            {textField(QStringLiteral("DELIVERY_PERIOD"), 300), QStringLiteral("b.delivery_period")},
            {floatField(QStringLiteral("PREPAY_PERCENT")), QStringLiteral("b.prepay_percent")},
            {intField(QStringLiteral("PREPAY_DAYS")), QStringLiteral("b.prepay_days")},
            {intField(QStringLiteral("REMAIN_DAYS")), QStringLiteral("b.remain_days")},
            {intField(QStringLiteral("CODE_PREF")), QStringLiteral("b.code_pref")},
            {floatField(QStringLiteral("DELIVERY_DAYS")), QStringLiteral("b.delivery_days")},
            {floatField(QStringLiteral("STAT_KOEF_EDIZM")), QStringLiteral("b.stat_koef_edizm")},
            {textField(QStringLiteral("CODE_VAL"), 3), QStringLiteral("b.code_val")},
            {floatField(QStringLiteral("CODE_TNVED")), QStringLiteral("CAST(b.code_tnved AS REAL)")},
            {intField(QStringLiteral("IS_ACTIVE")), QStringLiteral("1")},
            {intField(QStringLiteral("ID_TYPE_MARKET")), QStringLiteral("b.id_type_market")},
            {floatField(QStringLiteral("DELIVERY_DAY_FROM")), QStringLiteral("b.delivery_day_from")},
            {textField(QStringLiteral("ADD_USL_POST"), 50), QStringLiteral("b.add_usl_post")},
            {textField(QStringLiteral("OKSMT_MADE"), 50), QStringLiteral("b.oksmt_made")},
            {textField(QStringLiteral("FIRM_MADE"), 100), QStringLiteral("b.firm_made")},
            {textField(QStringLiteral("LOCATION"), 200), QStringLiteral("b.location")},
            {textField(QStringLiteral("NAME_GOOD"), 400), QStringLiteral("b.name_good")},
            {textField(QStringLiteral("DELIVERY_CONDITION"), 400), QStringLiteral("b.delivery_condition")},
            {textField(QStringLiteral("STANDART"), 100), QStringLiteral("b.standart")},
            {floatField(QStringLiteral("ID_SESSION")), QStringLiteral("b.id_session")},
            {floatField(QStringLiteral("ID_TRADER")), QStringLiteral("b.id_trader")},
            {floatField(QStringLiteral("ID_SALER")), QStringLiteral("b.id_saler")},
            {textField(QStringLiteral("USL_OPL"), 600), QStringLiteral("b.usl_opl")},
            {textField(QStringLiteral("MARKA"), 70), QStringLiteral("b.marka")},
            {floatField(QStringLiteral("LOT_VALUE")), QStringLiteral("b.lot_value")},
            {floatField(QStringLiteral("START_PRICE")), QStringLiteral("b.start_price")},
            {textField(QStringLiteral("NAME_ENG"), 250), QStringLiteral("cur.name_eng")},
            {textField(QStringLiteral("ED_IZM"), 3), QStringLiteral("b.ed_izm")},
            {textField(QStringLiteral("NAME_SH"), 11), QStringLiteral("un.name_sh")},
            {textField(QStringLiteral("SIZE_GOOD"), 120), QStringLiteral("b.size_good")},
            {textField(QStringLiteral("ADD_INFORMATION"), 4000), QStringLiteral("b.add_information")},
            {textField(QStringLiteral("ID_NAPRAV"), 7),
             QStringLiteral("CASE b.id_naprav WHEN 1 THEN 'покупка' ELSE 'продажа' END")},
            {floatField(QStringLiteral("ID_DOCUM_INVENTORY")), QStringLiteral("b.id_docum_inventory")},
            {textField(QStringLiteral("NAME_CLIENT"), 4), QStringLiteral("CAST(b.id_firm_client AS TEXT)")},
            {floatField(QStringLiteral("ID_FIRM")), QStringLiteral("b.id_firm_client")},
            {textField(QStringLiteral("NAME_FIRM"), 500), QStringLiteral("fc.name_short")},
            {floatField(QStringLiteral("AA")), QStringLiteral("b.copied_from")},
            {floatField(QStringLiteral("STNDS")),
             QStringLiteral("round(b.lot_value * b.start_price, 2) + ") + vatSum},
            {floatField(QStringLiteral("PRCENDS")),
             QStringLiteral("round(b.start_price * (1 + COALESCE(b.nds, 0) / 100.0), 2)")},
            {floatField(QStringLiteral("VES")), QStringLiteral("b.lot_value * b.stat_koef_edizm")},
            {floatField(QStringLiteral("VAT")), QStringLiteral("b.id_place")},
            {textField(QStringLiteral("SPECIF1"), 4),
             QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM specifications sp WHERE sp.id_good = b.id_good) "
                            "THEN 'есть' ELSE 'нет' END")},
            {textField(QStringLiteral("PR_DOPUSK"), 49), QStringLiteral("b.pr_dopusk")},
            {floatField(QStringLiteral("WAREHOUSE_NUM_REAL")), QStringLiteral("b.warehouse_num_real")},
            {floatField(QStringLiteral("PRRRR")), QStringLiteral("b.prrrr")},
            {textField(QStringLiteral("name_short"), 100), QStringLiteral("br.name_short")},
            {floatField(QStringLiteral("id_branch")), QStringLiteral("b.id_branch")},
            {textField(QStringLiteral("ACT"), 10),
             QStringLiteral("CASE WHEN b.nds IS NULL THEN '-' "
                            "WHEN b.nds = CAST(b.nds AS INTEGER) THEN CAST(CAST(b.nds AS INTEGER) AS TEXT) "
                            "ELSE CAST(b.nds AS TEXT) END")},
            {floatField(QStringLiteral("STNONDS")), vatSum},
            {intField(QStringLiteral("id_finance")), QStringLiteral("b.id_finance")},
            {textField(QStringLiteral("name_finance"), 100), QStringLiteral("fin.name_finance")},
            {textField(QStringLiteral("OKRB_VALUE"), 250), QStringLiteral("ok.okrb_value")},
            {floatField(QStringLiteral("ID_OKRB")), QStringLiteral("b.id_okrb")},
            {textField(QStringLiteral("R_CODE"), 20), QStringLiteral("ok.r_code")},
            {intField(QStringLiteral("id_naprav1")), QStringLiteral("b.id_naprav")},
            // Only in some lists:
            {floatField(QStringLiteral("NUM")), QStringLiteral("row_number() OVER (ORDER BY b.id_good)")},
            {floatField(QStringLiteral("NDS")), QStringLiteral("b.nds")},
            {textField(QStringLiteral("SES"), 60),
             QStringLiteral("'Сессия № ' || s.id_session || ' от ' || strftime('%d.%m.%Y', s.date_reg)")},
            {textField(QStringLiteral("DD"), 30),
             QStringLiteral("CASE WHEN b.reason_rejection IS NULL THEN 'Снята участником' "
                            "ELSE 'Отклонена биржей' END")},
            {textField(QStringLiteral("REASON_REJECTION"), 500), QStringLiteral("b.reason_rejection")},
        };
        QHash<QString, BidColumn> byName;
        for (const BidColumn &c : list)
            byName.insert(c.field.name, c);
        return byName;
    }();
    return columns;
}

// The fields of the own-bids list, in their order.
const QStringList &ownBidFields()
{
    static const QStringList names =
        QStringLiteral(
            "PR D_ON ID_GOOD CODE_GOOD CODE_SUBGROUP CODE_MARKA CODE_SIZE CODE_STANDART CODE_CTNVED "
            "CODE_SUBGROUP_1 CODE_FIRM_MADE CODE_COUNTRIES ID_USL_POST DELIVERY_PERIOD PREPAY_PERCENT "
            "PREPAY_DAYS REMAIN_DAYS CODE_PREF DELIVERY_DAYS STAT_KOEF_EDIZM CODE_VAL CODE_TNVED IS_ACTIVE "
            "ID_TYPE_MARKET DELIVERY_DAY_FROM ADD_USL_POST OKSMT_MADE FIRM_MADE LOCATION NAME_GOOD "
            "DELIVERY_CONDITION STANDART ID_SESSION ID_TRADER ID_SALER USL_OPL MARKA LOT_VALUE START_PRICE "
            "NAME_ENG ED_IZM NAME_SH SIZE_GOOD ADD_INFORMATION ID_NAPRAV ID_DOCUM_INVENTORY NAME_CLIENT "
            "ID_FIRM NAME_FIRM AA STNDS PRCENDS VES VAT SPECIF1 PR_DOPUSK WAREHOUSE_NUM_REAL PRRRR "
            "name_short id_branch ACT STNONDS id_finance name_finance OKRB_VALUE ID_OKRB R_CODE id_naprav1")
            .split(u' ');
    return names;
}

QStringList without(QStringList names, const QStringList &dropped)
{
    for (const QString &d : dropped)
        names.removeAll(d);
    return names;
}

const QStringList &registryFields()
{
    static const QStringList names =
        QStringLiteral(
            "NUM ID_GOOD CODE_GOOD CODE_SUBGROUP CODE_MARKA CODE_SIZE CODE_STANDART CODE_CTNVED "
            "CODE_SUBGROUP_1 CODE_FIRM_MADE CODE_COUNTRIES PREPAY_PERCENT PREPAY_DAYS REMAIN_DAYS "
            "DELIVERY_DAYS DELIVERY_DAY_FROM ADD_USL_POST OKSMT_MADE FIRM_MADE LOCATION NAME_GOOD STANDART "
            "MARKA LOT_VALUE STAT_KOEF_EDIZM VAT SPECIF1 START_PRICE NAME_ENG ED_IZM NAME_SH SIZE_GOOD "
            "CODE_VAL USL_OPL ADD_INFORMATION ID_NAPRAV DELIVERY_CONDITION DELIVERY_PERIOD ID_USL_POST "
            "ID_SALER CODE_TNVED STNDS PRCENDS STNONDS NDS ACT id_finance name_finance OKRB_VALUE ID_OKRB "
            "R_CODE")
            .split(u' ');
    return names;
}

// A bid list: the named fields (with expressions replaced where the list differs) over
// kBidFrom and the condition.
Provider bidList(const QString &name, const QStringList &fieldNames, const QList<Part> &parts,
                 const QString &where, const QHash<QString, BidColumn> &overrides = {})
{
    Provider p{name, {}, {}};
    QStringList select;
    for (const QString &fieldName : fieldNames) {
        const BidColumn column = overrides.value(fieldName, bidColumns().value(fieldName));
        Q_ASSERT(!column.field.name.isEmpty());
        p.fields.append(column.field);
        select.append(column.expr);
    }
    p.forms.append({parts, QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + kBidFrom +
                               QStringLiteral(" WHERE ") + where +
                               QStringLiteral(" ORDER BY b.d_on, b.id_good")});
    return p;
}

// ---- the table -----------------------------------------------------------------------------

QList<Provider> buildProviders()
{
    const QList<FieldDef> sessionFields{
        intField(QStringLiteral("ID_SESSION")),          dateField(QStringLiteral("DATE_REG")),
        textField(QStringLiteral("NAME_SESSION"), 250),  textField(QStringLiteral("NAME"), 100),
        dateTimeField(QStringLiteral("DATE_END_STAGE")), intField(QStringLiteral("ID_SESSION_STAGE")),
        intField(QStringLiteral("ID_TYPE_MARKET")),      intField(QStringLiteral("ID_METALL_GROUP")),
        intField(QStringLiteral("ID_SESSION_TYPE"))};
    const QString sessionSelect = QStringLiteral(
        "SELECT s.id_session, s.date_reg, s.name_session, st.name, s.date_end_stage, s.id_session_stage, "
        "s.id_type_market, s.id_metall_group, s.id_session_type "
        "FROM sessions s JOIN session_stages st ON st.id_session_stage = s.id_session_stage ");
    // Sessions of one type, or the "Арматура производства РБ" ones for code 100.
    const auto sessionKind = [](int typeArg, int nameColumn, int typeColumn) {
        return [=](const QVariantList &args, const QSqlQuery &row) {
            const bool armatura = isArmaturaSession(row.value(nameColumn).toString());
            const qint64 wanted = args[typeArg].toLongLong();
            if (wanted == kArmaturaCode)
                return armatura;
            return !armatura && row.value(typeColumn).toLongLong() == wanted;
        };
    };
    const QList<FieldDef> subgroupFields{intField(QStringLiteral("ID_SUBGROUP")),
                                         textField(QStringLiteral("NAME_SUBGROUP"), 250)};
    const QList<FieldDef> goodFields{intField(QStringLiteral("ID_NM_GOOD")),
                                     textField(QStringLiteral("name_good"), 400)};
    const QList<FieldDef> uslPostFields{
        intField(QStringLiteral("ID_USL_POST")), textField(QStringLiteral("NAME_USL_POST"), 250),
        textField(QStringLiteral("CAPTION_PLACE"), 100), intField(QStringLiteral("NEED_SALER")),
        intField(QStringLiteral("NEED_BUYER"))};
    const QString uslPostSelect = QStringLiteral("SELECT u.id_usl_post, u.name_usl_post, u.caption_place, "
                                                 "u.need_saler, u.need_buyer FROM usl_post u ");
    const QString uslPostByFinance =
        uslPostSelect + QStringLiteral("WHERE EXISTS (SELECT 1 FROM usl_post_finance f WHERE f.id_usl_post = "
                                       "u.id_usl_post AND f.id_finance = :p0) "
                                       "ORDER BY u.id_usl_post");
    const QList<FieldDef> okrbFields{intField(QStringLiteral("ID_OKRB")),
                                     textField(QStringLiteral("R_CODE"), 20),
                                     textField(QStringLiteral("OKRB_VALUE"), 250)};
    const QString okrbSelect = QStringLiteral(
        "SELECT o.id_okrb, o.r_code, o.okrb_value FROM good_okrb x JOIN okrb o ON o.id_okrb = x.id_okrb "
        "WHERE (:p0 = 0 OR x.id_nm_good = :p0) %1 GROUP BY o.id_okrb ORDER BY o.r_code");

    // Subgroups and goods of the bids a list would show.
    const auto subgroupsOfBids = [&](const QString &name, const QString &condition) {
        return Provider{name,
                        subgroupFields,
                        {{{Part::Id, Part::Id, Part::Id},
                          QStringLiteral("SELECT DISTINCT sg.id_subgroup, sg.name_subgroup FROM bids b "
                                         "JOIN subgroups sg ON sg.id_subgroup = b.code_subgroup "
                                         "WHERE b.id_session = :p0 AND sg.id_metall_group = :p1 AND ") +
                              condition + QStringLiteral(" ORDER BY sg.name_subgroup")}}};
    };
    const auto goodsOfOwnBids = [&](const QString &name) {
        return Provider{
            name,
            goodFields,
            {{{Part::Id, Part::Id, Part::IdOrAll},
              QStringLiteral("SELECT DISTINCT g.id_nm_good, g.name_good FROM bids b "
                             "JOIN goods g ON g.id_nm_good = b.code_good "
                             "WHERE b.id_session = :p0 AND b.is_off = 0 AND b.id_saler = ") +
                  kFirmOfTrader.arg(QStringLiteral(":p1")) +
                  QStringLiteral(" AND (:p2 = 0 OR b.code_subgroup = :p2) ORDER BY g.name_good")}}};
    };
    const auto registryGoods = [&](const QString &name, int direction) {
        return Provider{name,
                        goodFields,
                        {{{Part::Id, Part::Id, Part::IdOrAll},
                          QStringLiteral("SELECT DISTINCT g.id_nm_good, g.name_good FROM bids b "
                                         "JOIN goods g ON g.id_nm_good = b.code_good "
                                         "JOIN subgroups sg ON sg.id_subgroup = g.id_subgroup "
                                         "WHERE b.id_session = :p0 AND sg.id_metall_group = :p1 "
                                         "AND (:p2 = 0 OR b.code_subgroup = :p2) AND b.id_naprav = %1 AND ")
                                  .arg(direction) +
                              kPublished + QStringLiteral(" ORDER BY g.name_good")}}};
    };
    const auto registry = [&](const QString &name, int direction) {
        QHash<QString, BidColumn> overrides;
        overrides.insert(QStringLiteral("ID_NAPRAV"),
                         {intField(QStringLiteral("ID_NAPRAV")), QStringLiteral("b.id_naprav")});
        return bidList(
            name, registryFields(), {Part::Id, Part::Id, Part::IdOrAll, Part::IdOrAll},
            QStringLiteral("b.id_session = :p0 AND b.id_saler <> :p1 AND (:p2 = 0 OR b.code_subgroup = :p2) "
                           "AND (:p3 = 0 OR b.code_good = :p3) AND b.id_naprav = %1 AND ")
                    .arg(direction) +
                kPublished,
            overrides);
    };
    const QString ownFirm = kFirmOfTrader.arg(QStringLiteral(":p0"));

    QList<Provider> list{
        {QStringLiteral("DataSetProviderSesTobe"),
         sessionFields,
         {{{},
           sessionSelect +
               QStringLiteral("WHERE s.id_session_stage <> 23 ORDER BY s.date_reg, s.id_session")}}},
        {QStringLiteral("DataSetProviderSesTobe1"),
         sessionFields,
         {{{Part::Id, Part::Id},
           sessionSelect +
               QStringLiteral("WHERE s.id_metall_group = :p1 ORDER BY s.date_reg DESC, s.id_session"),
           sessionKind(0, 2, 8)}}},
        {QStringLiteral("DataSetProviderSesTobe2"),
         {intField(QStringLiteral("ID_SESSION")), intField(QStringLiteral("ID_SESSION_STAGE")),
          dateField(QStringLiteral("DATE_REG"))},
         {{{},
           QStringLiteral(
               "SELECT id_session, id_session_stage, date_reg FROM sessions ORDER BY id_session")}}},
        {QStringLiteral("DataSetProviderSubGroup"),
         {intField(QStringLiteral("ID_SUBGROUP")), textField(QStringLiteral("NAME_SUBGROUP"), 250),
          textField(QStringLiteral("base_ed_izm"), 3)},
         {{{Part::Id},
           QStringLiteral("SELECT id_subgroup, name_subgroup, base_ed_izm FROM subgroups "
                          "WHERE id_metall_group = :p0 ORDER BY name_subgroup")}}},
        {QStringLiteral("DataSetProvGoods"),
         {intField(QStringLiteral("ID_NM_GOOD")), textField(QStringLiteral("NAME_GOOD"), 400)},
         {{{Part::IdOrAll, Part::Id},
           QStringLiteral("SELECT g.id_nm_good, g.name_good FROM goods g "
                          "JOIN subgroups sg ON sg.id_subgroup = g.id_subgroup "
                          "WHERE (:p0 = 0 OR g.id_subgroup = :p0) AND sg.id_metall_group = :p1 "
                          "ORDER BY g.name_good")}}},
        {QStringLiteral("DataSetProviderSize"),
         {intField(QStringLiteral("ID_GEN_SIZE")), textField(QStringLiteral("NAME_GEN_SIZE"), 120),
          intField(QStringLiteral("ID_GEN_SIZE_1"))},
         // Direction empty: sizes of both directions. The session must exist.
         {{{Part::IdOrAll, Part::OptionalId, Part::Id},
           QStringLiteral(
               "SELECT z.id_gen_size, z.name_gen_size, z.id_gen_size_1 FROM good_sizes gs "
               "JOIN sizes z ON z.id_gen_size = gs.id_gen_size "
               "WHERE (:p0 = 0 OR gs.id_nm_good = :p0) "
               "AND (:p1 IS NULL OR gs.id_naprav IS NULL OR gs.id_naprav = :p1) "
               "AND EXISTS (SELECT 1 FROM sessions WHERE id_session = :p2) "
               "GROUP BY z.id_gen_size ORDER BY z.id_gen_size <> z.id_gen_size_1, z.id_gen_size")}}},
        {QStringLiteral("DataSetProviderMarka"),
         {intField(QStringLiteral("ID_MARKA")), textField(QStringLiteral("NAME_MARKA"), 70)},
         {{{Part::IdOrAll},
           QStringLiteral(
               "SELECT m.id_marka, m.name_marka FROM good_marks x JOIN marks m ON m.id_marka = x.id_marka "
               "WHERE (:p0 = 0 OR x.id_nm_good = :p0) GROUP BY m.id_marka ORDER BY m.id_marka")}}},
        {QStringLiteral("DataSetProvider_stan"),
         {intField(QStringLiteral("ID_STANDART")), textField(QStringLiteral("NAME_STANDART"), 250)},
         {{{Part::IdOrAll},
           QStringLiteral("SELECT st.id_standart, st.name_standart FROM good_standards x "
                          "JOIN standards st ON st.id_standart = x.id_standart "
                          "WHERE (:p0 = 0 OR x.id_nm_good = :p0) GROUP BY st.id_standart "
                          "ORDER BY st.id_standart = 5114 DESC, st.name_standart")}}},
        {QStringLiteral("DataSetProvider_tnved"),
         {intField(QStringLiteral("ID_TNVED")), textField(QStringLiteral("NAME_TNVED"), 10)},
         {{{Part::IdOrAll},
           QStringLiteral(
               "SELECT t.id_tnved, t.name_tnved FROM good_tnved x JOIN tnved t ON t.id_tnved = x.id_tnved "
               "WHERE (:p0 = 0 OR x.id_nm_good = :p0) GROUP BY t.id_tnved ORDER BY t.name_tnved")}}},
        {QStringLiteral("DataSetProviderEdIzm"),
         {textField(QStringLiteral("CODE"), 3), textField(QStringLiteral("NAME_SH"), 11)},
         {{{Part::IdOrAll},
           QStringLiteral("SELECT u.code, u.name_sh FROM good_units x JOIN units u ON u.code = x.code "
                          "WHERE (:p0 = 0 OR x.id_nm_good = :p0) GROUP BY u.code ORDER BY u.code")}}},
        {QStringLiteral("DataSetProviderOKRB"), okrbFields, {{{Part::IdOrAll}, okrbSelect.arg(QString())}}},
        {QStringLiteral("DataSetProviderOKRBGZ"),
         okrbFields,
         {{{Part::IdOrAll}, okrbSelect.arg(QStringLiteral("AND o.gz = 1"))}}},
        {QStringLiteral("DataSetProviderCountries"),
         {textField(QStringLiteral("ID_COUNTRY"), 3), textField(QStringLiteral("NAME_SH"), 100)},
         // The countries with manufacturers of the metal group, and "000".
         {{{Part::Id},
           QStringLiteral("SELECT c.id_country, c.name_sh FROM countries c WHERE c.id_country = '000' "
                          "OR EXISTS (SELECT 1 FROM made m WHERE m.id_country = c.id_country "
                          "AND m.id_metall_group = :p0) ORDER BY c.name_sh")}}},
        {QStringLiteral("DataSetProviderMade"),
         {intField(QStringLiteral("ID_FIRM_MADE")), textField(QStringLiteral("NAME_FIRM_MADE"), 100)},
         // "-" always; otherwise the manufacturers of the country in the metal group.
         {{{Part::Country, Part::Id},
           QStringLiteral("SELECT id_firm_made, name_firm_made FROM made WHERE id_firm_made = 0 "
                          "OR (id_country = :p0 AND id_metall_group = :p1) ORDER BY id_firm_made")}}},
        {QStringLiteral("DataSetProviderCodeVal"),
         {textField(QStringLiteral("CODE_VAL"), 3), textField(QStringLiteral("NAME_RUS"), 100),
          intField(QStringLiteral("precision"))},
         {{{Part::Date},
           QStringLiteral("SELECT code_val, name_rus, precision FROM currencies WHERE date_from <= :p0 "
                          "AND (date_to IS NULL OR date_to >= :p0) ORDER BY code_val <> '933', code_val")}}},
        {QStringLiteral("DataSetProviderClient"),
         {intField(QStringLiteral("ID_client")), textField(QStringLiteral("CLIENT_NAME_SHORT"), 250)},
         {{{Part::Id, Part::Id},
           QStringLiteral("SELECT f.id_firm, f.name_short FROM firm_clients x "
                          "JOIN firms f ON f.id_firm = x.id_client "
                          "JOIN traders t ON t.id_trader = :p0 AND t.id_firm = x.id_firm "
                          "WHERE x.id_firm = :p1 AND (x.id_trader IS NULL OR x.id_trader = :p0) "
                          "ORDER BY f.name_short")}}},
        {QStringLiteral("DataSetProviderDog"),
         {intField(QStringLiteral("ID_DOCUM_INVENTORY")), textField(QStringLiteral("NAME_DOCUM"), 250)},
         {{{Part::Id, Part::Id},
           QStringLiteral("SELECT id_docum_inventory, name_docum FROM contracts "
                          "WHERE id_firm_client = :p0 AND id_firm = :p1 ORDER BY id_docum_inventory")}}},
        {QStringLiteral("DataSetProviderBranch"),
         {intField(QStringLiteral("ID_FIRM_BRANCH")), textField(QStringLiteral("NAME_SHORT"), 250)},
         // Branches of the client firm (or of the firm itself), for a trader of the firm.
         {{{Part::Id, Part::Id, Part::Id},
           QStringLiteral("SELECT br.id_firm_branch, br.name_short FROM branches br WHERE br.id_firm = :p1 "
                          "AND EXISTS (SELECT 1 FROM traders t WHERE t.id_trader = :p0 AND t.id_firm = :p2) "
                          "AND (:p1 = :p2 OR EXISTS (SELECT 1 FROM firm_clients x "
                          "WHERE x.id_firm = :p2 AND x.id_client = :p1)) ORDER BY br.name_short")}}},
        {QStringLiteral("DataSetProviderUsl_post"),
         uslPostFields,
         {// Market type; direction; residence type; session type. Before the new-bid form has
          // chosen a direction these come empty: then only conditions open to anybody.
          {{Part::OptionalId, Part::OptionalId, Part::OptionalId, Part::OptionalId},
           uslPostSelect +
               QStringLiteral(
                   "WHERE EXISTS (SELECT 1 FROM usl_post_rules r WHERE r.id_usl_post = u.id_usl_post "
                   "AND (r.id_type_market IS NULL OR r.id_type_market = :p0) "
                   "AND (r.id_naprav IS NULL OR r.id_naprav = :p1) "
                   "AND (r.id_rezident IS NULL OR r.id_rezident = :p2) "
                   "AND (r.id_session_type IS NULL OR r.id_session_type = :p3)) "
                   "ORDER BY u.id_usl_post")},
          // A financing source (sent while a budget source is chosen).
          {{Part::Id}, uslPostByFinance},
          // No owner data: every condition.
          {{}, uslPostSelect + QStringLiteral("ORDER BY u.id_usl_post")}}},
        {QStringLiteral("DataSetProviderUsl_post_finance"),
         uslPostFields,
         {{{Part::Id}, uslPostByFinance},
          // No source chosen (an empty text or no owner data): the conditions of any source.
          {{},
           uslPostSelect +
               QStringLiteral("WHERE EXISTS (SELECT 1 FROM usl_post_finance f WHERE f.id_usl_post = "
                              "u.id_usl_post) ORDER BY u.id_usl_post")}}},
        {QStringLiteral("DtStProviderPlace"),
         {intField(QStringLiteral("id_place")), textField(QStringLiteral("name_place"), 250)},
         {{{Part::Id},
           QStringLiteral(
               "SELECT id_place, name_place FROM places WHERE id_usl_post = :p0 ORDER BY name_place")}}},
        {QStringLiteral("DataSetProviderLocation"),
         {intField(QStringLiteral("ID_GOOD_LOCATION")), textField(QStringLiteral("GOOD_LOCATION"), 200)},
         // Common places and those of the trader's firm.
         {{{Part::Id, Part::IdOrAll, Part::IdOrAll, Part::Id, Part::OptionalDate},
           QStringLiteral("SELECT id_good_location, good_location FROM locations "
                          "WHERE id_firm IS NULL OR id_firm = ") +
               ownFirm + QStringLiteral(" ORDER BY id_good_location")}}},
        {QStringLiteral("DataSetProviderFinance"),
         {intField(QStringLiteral("id_finance")), textField(QStringLiteral("name_finance"), 100),
          intField(QStringLiteral("pr_finance"))},
         {{{},
           QStringLiteral("SELECT id_finance, name_finance, pr_finance FROM finance ORDER BY id_finance")}}},
        {QStringLiteral("dtstprvdrSroki1"),
         {intField(QStringLiteral("CONDITION_GROUP")), intField(QStringLiteral("CONDITION_VALUE"))},
         {{{Part::Id},
           QStringLiteral("SELECT condition_group, condition_value FROM delivery_terms "
                          "WHERE id_session_type = :p0 ORDER BY condition_group, sort")}}},
        {QStringLiteral("DtStPrIdNaprav"),
         {intField(QStringLiteral("ID")), textField(QStringLiteral("NAME_NAPRAV"), 7)},
         {{{}, QStringLiteral("SELECT id, name_naprav FROM directions ORDER BY id")}}},
        {QStringLiteral("DataSetProvidertSession"),
         {intField(QStringLiteral("ID_SESSION")), textField(QStringLiteral("NAME_SESSION"), 250),
          dateField(QStringLiteral("DATE_REG"))},
         // Held sessions of the metal group: of one type, or the "Арматура производства РБ" ones.
         {{{Part::Id, Part::Id},
           QStringLiteral("SELECT id_session, name_session, date_reg, id_session_type FROM sessions "
                          "WHERE id_session_stage = 23 AND id_metall_group = :p0 "
                          "ORDER BY date_reg DESC, id_session"),
           sessionKind(1, 1, 3)}}},
        subgroupsOfBids(QStringLiteral("DataSetSubgroupOff"),
                        QStringLiteral("b.is_off = 0 AND b.id_saler = ") +
                            kFirmOfTrader.arg(QStringLiteral(":p2"))),
        goodsOfOwnBids(QStringLiteral("DataSetGoodOff")),
        subgroupsOfBids(QStringLiteral("DataSetSubgroupTobe"),
                        QStringLiteral("b.is_off = 0 AND b.id_saler = ") +
                            kFirmOfTrader.arg(QStringLiteral(":p2"))),
        goodsOfOwnBids(QStringLiteral("DataSetGoodTobe")),
        subgroupsOfBids(QStringLiteral("DataSetSubgroupReestr1"),
                        QStringLiteral("b.id_naprav = 1 AND b.id_saler <> :p2 AND ") + kPublished),
        subgroupsOfBids(QStringLiteral("DataSetSubgroupReestr2"),
                        QStringLiteral("b.id_naprav = 2 AND b.id_saler <> :p2 AND ") + kPublished),
        registryGoods(QStringLiteral("DtStPrGoodReestr1"), 1),
        registryGoods(QStringLiteral("DtStPrGoodReestr2"), 2),
        // Own bids of a session: trader; good; subgroup; session; date.
        bidList(QStringLiteral("DataSetProviderOLDZAIAV"), ownBidFields(),
                {Part::Id, Part::IdOrAll, Part::IdOrAll, Part::Id, Part::OptionalDate},
                QStringLiteral("b.id_session = :p3 AND b.is_off = 0 AND (:p1 = 0 OR b.code_good = :p1) "
                               "AND (:p2 = 0 OR b.code_subgroup = :p2) AND b.id_saler = ") +
                    ownFirm),
        // Withdrawn bids: trader; session. Unticked rows carry IS_ACTIVE 0 in this list.
        bidList(
            QStringLiteral("DataSetProviderMiZajav_Doff"),
            ownBidFields() +
                QStringList{QStringLiteral("SES"), QStringLiteral("DD"), QStringLiteral("REASON_REJECTION")},
            {Part::Id, Part::Id},
            QStringLiteral("b.id_session = :p1 AND b.is_off = 1 AND b.id_saler = ") + ownFirm,
            {{QStringLiteral("IS_ACTIVE"), {intField(QStringLiteral("IS_ACTIVE")), QStringLiteral("0")}}}),
        bidList(QStringLiteral("DataSetProviderMiZajav"),
                without(ownBidFields(),
                        QStringLiteral("D_ON VES PR_DOPUSK PRRRR name_short id_branch id_naprav1 PR "
                                       "WAREHOUSE_NUM_REAL")
                            .split(u' ')),
                {Part::Id, Part::Id, Part::OptionalDate},
                QStringLiteral("b.id_session = :p1 AND b.is_off = 0 AND b.id_saler = ") + ownFirm),
        registry(QStringLiteral("DataSetProviderNaprav1"), 1),
        registry(QStringLiteral("DataSetProviderNaprav2"), 2),
        // Archive: session; firm; good; subgroup; trader (of the firm); date.
        bidList(
            QStringLiteral("DataSetProviderGoodsOff"),
            without(ownBidFields(),
                    QStringLiteral("D_ON VES PR_DOPUSK PRRRR name_short id_branch id_naprav1").split(u' ')),
            {Part::Id, Part::Id, Part::IdOrAll, Part::IdOrAll, Part::Id, Part::OptionalDate},
            QStringLiteral(
                "b.id_session = :p0 AND b.id_saler = :p1 AND b.is_off = 0 "
                "AND (:p2 = 0 OR b.code_good = :p2) AND (:p3 = 0 OR b.code_subgroup = :p3) "
                "AND EXISTS (SELECT 1 FROM traders t WHERE t.id_trader = :p4 AND t.id_firm = :p1)")),
        {QStringLiteral("DataSetProviderSpec"),
         {intField(QStringLiteral("ID_GOOD")), blobField(QStringLiteral("SPECIF")),
          textField(QStringLiteral("FILENAME"), 200)},
         {{{Part::Id},
           QStringLiteral("SELECT id_good, specif, filename FROM specifications WHERE id_good = :p0")}}},
    };
    return list;
}

const QList<Provider> &providers()
{
    static const QList<Provider> list = buildProviders();
    return list;
}

const Provider *findProvider(const QString &name)
{
    for (const Provider &p : providers()) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

// ---- owner data ----------------------------------------------------------------------------

QDate parseDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(?:(\d{1,2})\.(\d{1,2})\.(\d{4})|(\d{4})-(\d{2})-(\d{2}))(?:[ T]\d{1,2}:\d{2}(?::\d{2}(?:\.\d+)?)?)?$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return {};
    if (!m.captured(1).isEmpty())
        return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    return QDate(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
}

QVariant parsePart(const QString &provider, Part kind, const QString &raw, int index)
{
    static const QRegularExpression digits(QStringLiteral("^\\d{1,15}$"));
    static const QRegularExpression country(QStringLiteral("^\\d{3}$"));
    const QString text = raw.trimmed();
    const auto bad = [&](const QString &what) {
        fault(QStringLiteral("Неверный параметр %1 набора данных «%2»: «%3» не является %4.")
                  .arg(index + 1)
                  .arg(provider, excerpt(text), what));
    };
    switch (kind) {
    case Part::Id:
        if (!digits.match(text).hasMatch())
            bad(QStringLiteral("числом"));
        return text.toLongLong();
    case Part::IdOrAll:
        if (text.isEmpty())
            return qlonglong(0);
        if (!digits.match(text).hasMatch())
            bad(QStringLiteral("числом"));
        return text.toLongLong();
    case Part::OptionalId:
        if (text.isEmpty())
            return QVariant(QMetaType::fromType<qlonglong>());
        if (!digits.match(text).hasMatch())
            bad(QStringLiteral("числом"));
        return text.toLongLong();
    case Part::Country:
        if (!text.isEmpty() && !country.match(text).hasMatch())
            bad(QStringLiteral("кодом страны"));
        return text;
    case Part::Date:
    case Part::OptionalDate: {
        if (text.isEmpty() && kind == Part::OptionalDate)
            return QVariant(QMetaType::fromType<QString>());
        const QDate date = parseDate(text);
        if (!date.isValid())
            bad(QStringLiteral("датой"));
        return date.toString(Qt::ISODate);
    }
    }
    return {};
}

QVariant packetValue(const FieldDef &field, const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (field.kind) {
    case FieldKind::Int:
        return value.toLongLong();
    case FieldKind::Float:
        return value.toDouble();
    case FieldKind::Date:
        return QDate::fromString(value.toString().left(10), Qt::ISODate);
    case FieldKind::DateTime:
        return QDateTime::fromString(value.toString(), Qt::ISODate);
    case FieldKind::Bytes:
        return value.toByteArray();
    default:
        return value.toString();
    }
}

} // namespace

QStringList providerNames()
{
    QStringList names;
    for (const Provider &p : providers())
        names.append(p.name);
    return names;
}

bool hasProvider(const QString &name)
{
    return findProvider(name) != nullptr;
}

DataPacket fetchProvider(QSqlDatabase &db, const QString &providerName, const QString &ownerData, int maxRows)
{
    const Provider *provider = findProvider(providerName);
    if (!provider)
        fault(QStringLiteral("Провайдер данных «%1» не найден.").arg(excerpt(providerName)));

    QStringList parts = ownerData.isEmpty() ? QStringList{} : ownerData.split(u';');
    const Form *form = nullptr;
    const auto formFor = [&](qsizetype count) -> const Form * {
        for (const Form &f : provider->forms) {
            if (f.parts.size() == count)
                return &f;
        }
        return nullptr;
    };
    form = formFor(parts.size());
    if (!form && parts.isEmpty() && (form = formFor(1)))
        parts = QStringList{QString()}; // an empty text is one empty part
    // Providers without parameters do not read the owner data at all.
    if (!form && provider->forms.size() == 1 && provider->forms.first().parts.isEmpty())
        form = &provider->forms.first();
    if (!form) {
        QStringList counts;
        for (const Form &f : provider->forms)
            counts.append(QString::number(f.parts.size()));
        fault(QStringLiteral("Неверные параметры набора данных «%1»: ожидается значений через «;»: %2, "
                             "получено %3 («%4»).")
                  .arg(providerName, counts.join(QStringLiteral(" или ")))
                  .arg(parts.size())
                  .arg(excerpt(ownerData)));
    }

    QVariantList args;
    for (int i = 0; i < form->parts.size(); ++i)
        args.append(parsePart(providerName, form->parts[i], parts[i], i));

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(form->sql))
        fault(QStringLiteral("Ошибка запроса набора данных «%1»: %2")
                  .arg(providerName, query.lastError().text()));
    for (int i = 0; i < args.size(); ++i) {
        const QString placeholder = QStringLiteral(":p%1").arg(i);
        if (form->sql.contains(placeholder))
            query.bindValue(placeholder, args[i]);
    }
    if (!query.exec())
        fault(QStringLiteral("Ошибка запроса набора данных «%1»: %2")
                  .arg(providerName, query.lastError().text()));

    DataPacket packet(provider->fields);
    QVariantList row;
    while ((maxRows < 0 || packet.rowCount() < maxRows) && query.next()) {
        if (form->keep && !form->keep(args, query))
            continue;
        row.clear();
        for (int i = 0; i < provider->fields.size(); ++i)
            row.append(packetValue(provider->fields[i], query.value(i)));
        packet.appendRow(row);
    }
    return packet;
}

} // namespace sandbox
