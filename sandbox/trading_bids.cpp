// Filing, editing and checking bids: Zajav, ZajavManual, updateGood, GetMaxPrice,
// Reglament, Limit. The rules are stated at the top of tradingservice.cpp.

#include "trading_ops.h"

#include <QDateTime>
#include <QRegularExpression>

namespace sandbox::trading {
namespace {

const QString kRefused = QStringLiteral("Ваша заявка не принята.");
constexpr double kMaxLotCost = 1e15;

// The 50-element bid record, read into typed fields. Identifiers that are not numbers are
// malformed input (a fault); amounts that are not numbers are the trader's mistake (a
// refusal).
struct BidRecord {
    double quantity = 0;             // 1
    qint64 session = 0;              // 3
    // Kept as text because filing and editing treat it differently: fileBid() parses it and faults
    // on a non-number, while opUpdateGood() ignores it and uses the stored bid's client.
    QString client;                  // 4
    int direction = 0;               // 5
    QString unit;                    // 6
    QString nameGood;                // 7
    QString tnvedText;               // 8
    double price = 0;                // 9
    QString info;                    // 10
    QString markaText;               // 11
    QString sizeText;                // 12
    QString standartText;            // 13
    QString madeText;                // 14
    // No value means the element was blank; that is stored as NULL and stays distinct from a rate
    // of 0.
    std::optional<double> vat;       // 15
    QString countryText;             // 16
    qint64 trader = 0;               // 17
    qint64 firm = 0;                 // 18
    qint64 deliveryDays = 0;         // 19
    qint64 place = 0;                // 20
    qint64 dayFrom = 0;              // 21
    qint64 idGood = 0;               // 22
    std::optional<qint64> okrb;      // 23
    std::optional<qint64> market;    // 24
    QString deliveryPeriod;          // 25
    QString currency;                // 26
    QString placeText;               // 27
    std::optional<qint64> finance;   // 28
    qint64 prepayPercent = 0;        // 29
    qint64 prepayDays = 0;           // 30
    qint64 remainDays = 0;           // 32
    std::optional<qint64> branch;    // 33
    QString location;                // 34
    QString deliveryCondition;       // 35
    QString uslOpl;                  // 36
    std::optional<double> koef;      // 37
    qint64 subgroup = 0;             // 38
    qint64 good = 0;                 // 39
    qint64 size = 0;                 // 40
    qint64 marka = 0;                // 41
    qint64 standart = 0;             // 42
    qint64 tnved = 0;                // 43
    qint64 made = 0;                 // 44
    QString country;                 // 45
    qint64 uslPost = 0;              // 46
    std::optional<qint64> contract;  // 47
    qint64 codePref = 0;             // 48
    std::optional<double> warehouse; // 49
};

// Reads one element at a time and decides what a bad one means: id() and the methods built on it
// call fail(), while amounts throw Refusal. Indexes are not checked here, so the list must hold
// all 50 elements. It must also outlive the reader, which keeps only a reference to it.
class RecordReader {
public:
    RecordReader(const QStringList &r, const QString &operation) : m_r(r), m_op(operation) {}

    QString text(int i) const { return m_r[i].trimmed(); }

    qint64 id(int i, const QString &what) const
    {
        const auto v = parseId(m_r[i]);
        // fail() must not return, since v is dereferenced right after it. The echoed text is cut
        // to 40 characters so that a long element cannot swell the message.
        if (!v)
            fail(
                QStringLiteral("Элемент %1 записи заявки (%2) операции %3 должен быть номером, получено «%4»")
                    .arg(i)
                    .arg(what, m_op, m_r[i].left(40)));
        return *v;
    }

    std::optional<qint64> optionalId(int i, const QString &what) const
    {
        if (text(i).isEmpty())
            return std::nullopt;
        return id(i, what);
    }

    // Blank counts as 0 here, so the result cannot tell a missing element from a sent 0;
    // optionalId() keeps the two apart.
    qint64 count(int i, const QString &what) const { return text(i).isEmpty() ? 0 : id(i, what); }

    double amount(int i, const QString &what) const
    {
        const auto v = parseNumber(m_r[i]);
        if (!v)
            throw Refusal(
                QStringLiteral("%1 %2 указано неверно: «%3».").arg(kRefused, what, m_r[i].left(40)));
        return *v;
    }

    std::optional<double> optionalAmount(int i, const QString &what) const
    {
        if (text(i).isEmpty())
            return std::nullopt;
        return amount(i, what);
    }

private:
    const QStringList &m_r;
    QString m_op;
};

// A country code has three digits ("000", "051", "112"). The edit window sends the codes of its
// lookups as whole numbers ("0", "51"), so shorter digit strings get their leading zeros back.
QString countryCode(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,2}$"));
    return digits.match(text).hasMatch() ? text.rightJustified(3, u'0') : text;
}

// Takes the list by value because it rewrites null items before reading. Elements are read by
// fixed position; 0, 2 and 31 are not used. Apart from the direction, only the form is checked
// here: whether a number refers to anything is for checkBid() to find out.
BidRecord readBid(QStringList r, const QString &operation)
{
    // Nil items arrive as null texts; the stored texts are never NULL.
    for (QString &item : r) {
        if (item.isNull())
            item = QLatin1String("");
    }
    const RecordReader in(r, operation);
    BidRecord b;
    b.session = in.id(3, QStringLiteral("сессия"));
    b.client = in.text(4);
    const qint64 direction = in.id(5, QStringLiteral("направление"));
    if (direction != Purchase && direction != Sale)
        fail(QStringLiteral("Элемент 5 записи заявки (направление) должен быть 1 или 2, получено «%1»")
                 .arg(r[5].left(40)));
    b.direction = int(direction);
    b.unit = in.text(6);
    b.nameGood = in.text(7);
    b.tnvedText = in.text(8);
    b.info = r[10];
    b.markaText = in.text(11);
    b.sizeText = in.text(12);
    b.standartText = in.text(13);
    b.madeText = in.text(14);
    b.countryText = in.text(16);
    b.trader = in.id(17, QStringLiteral("трейдер"));
    b.firm = in.id(18, QStringLiteral("фирма"));
    b.deliveryDays = in.count(19, QStringLiteral("дни поставки"));
    b.place = in.count(20, QStringLiteral("населенный пункт"));
    b.dayFrom = in.count(21, QStringLiteral("начало срока поставки"));
    b.idGood = in.count(22, QStringLiteral("заявка"));
    b.okrb = in.optionalId(23, QStringLiteral("ОКРБ"));
    b.market = in.optionalId(24, QStringLiteral("тип рынка"));
    b.deliveryPeriod = in.text(25);
    b.currency = in.text(26);
    b.placeText = in.text(27);
    b.finance = in.optionalId(28, QStringLiteral("источник финансирования"));
    b.prepayPercent = in.count(29, QStringLiteral("процент предоплаты"));
    b.prepayDays = in.count(30, QStringLiteral("дни предоплаты"));
    b.remainDays = in.count(32, QStringLiteral("дни оплаты остатка"));
    b.branch = in.optionalId(33, QStringLiteral("структурное подразделение"));
    b.location = in.text(34);
    b.deliveryCondition = in.text(35);
    b.uslOpl = in.text(36);
    b.subgroup = in.id(38, QStringLiteral("подгруппа"));
    b.good = in.id(39, QStringLiteral("товар"));
    b.size = in.id(40, QStringLiteral("типоразмер"));
    b.marka = in.id(41, QStringLiteral("марка"));
    b.standart = in.id(42, QStringLiteral("стандарт"));
    b.tnved = in.id(43, QStringLiteral("код ТНВЭД"));
    b.made = in.id(44, QStringLiteral("изготовитель"));
    b.country = countryCode(in.text(45));
    b.uslPost = in.id(46, QStringLiteral("условия поставки"));
    b.contract = in.optionalId(47, QStringLiteral("договор"));
    b.codePref = in.count(48, QStringLiteral("признак производителя"));

    // Read after the identifiers, so a record with both a malformed identifier and a bad amount is
    // reported as a fault, not as a refusal.
    b.quantity = in.amount(1, QStringLiteral("Количество"));
    b.price = in.amount(9, QStringLiteral("Цена"));
    b.vat = in.optionalAmount(15, QStringLiteral("Ставка НДС"));
    b.koef = in.optionalAmount(37, QStringLiteral("Коэффициент приведения в тонны"));
    b.warehouse = in.optionalAmount(49, QStringLiteral("Номер склада"));
    return b;
}

// Names of the catalogue entries a bid refers to; a record's empty text takes them.
struct Catalogue {
    QString good, size, marka, standart, tnved, made, country, uslPost;
    qint64 codeSize = 0;
    std::optional<double> unitKoef;
};

// Refuses when there is no row, so one query both proves that the reference exists and gives the
// name to store. The binds select the entry; key only appears in the message.
QString lookup(QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> binds,
               const QString &what, const QString &key)
{
    const auto v = value(db, sql, binds);
    if (!v)
        throw Refusal(QStringLiteral("%1 %2 № %3 не найден в справочнике.").arg(kRefused, what, key));
    return v->toString();
}

struct Checked {
    SessionInfo session;
    Catalogue names;
    qint64 client = 0;
};

// Rules shared by filing and editing (see the top of tradingservice.cpp).
Checked checkBid(QSqlDatabase &db, const BidRecord &b, qint64 clientFirm)
{
    // The first check that fails throws, so the trader sees one reason at a time: session and
    // stage, then firm and client, then the catalogue, then the amounts. The queries here only
    // read, so a refusal leaves the stored bids as they were.
    Checked c;
    const auto session = findSession(db, b.session);
    if (!session)
        throw Refusal(QStringLiteral("%1 Торговая сессия № %2 не найдена.").arg(kRefused).arg(b.session));
    c.session = *session;
    if (const QString r = stageRefusal(c.session.stage, b.direction, kRefused); !r.isEmpty())
        throw Refusal(r);

    if (!exists(db, QStringLiteral("SELECT 1 FROM traders WHERE id_trader = ? AND id_firm = ?"),
                {b.trader, b.firm}))
        throw Refusal(QStringLiteral("%1 Трейдер № %2 не представляет фирму № %3.")
                          .arg(kRefused)
                          .arg(b.trader)
                          .arg(b.firm));
    // firm_doc is read three ways: a missing firm or 0 refuses the bid, 1 lets the firm bid only
    // for itself, and another value also lets it bid for its clients.
    const auto firmDoc = value(db, QStringLiteral("SELECT firm_doc FROM firms WHERE id_firm = ?"), {b.firm});
    if (!firmDoc || firmDoc->toInt() == 0)
        throw Refusal(QStringLiteral("%1 У фирмы истек срок действия документов.").arg(kRefused));
    // A client needs a firm_clients row that is open to the firm's traders in general (id_trader
    // is NULL) or names this one. For trader 7, a client whose only row is bound to trader 8 is
    // refused. A bid for the firm itself skips the table.
    if (clientFirm != b.firm &&
        (firmDoc->toInt() == 1 ||
         !exists(db,
                 QStringLiteral("SELECT 1 FROM firm_clients WHERE id_firm = ? AND id_client = ? "
                                "AND (id_trader IS NULL OR id_trader = ?)"),
                 {b.firm, clientFirm, b.trader})))
        throw Refusal(
            QStringLiteral("%1 Фирма № %2 не является клиентом вашей фирмы.").arg(kRefused).arg(clientFirm));
    c.client = clientFirm;

    // The good is matched together with its subgroup, because the name lookup that follows goes by
    // id alone and would accept a good from another subgroup.
    if (!exists(db, QStringLiteral("SELECT 1 FROM goods WHERE id_nm_good = ? AND id_subgroup = ?"),
                {b.good, b.subgroup}))
        throw Refusal(QStringLiteral("%1 Товар № %2 не найден в подгруппе № %3.")
                          .arg(kRefused)
                          .arg(b.good)
                          .arg(b.subgroup));
    Catalogue &n = c.names;
    n.good = lookup(db, QStringLiteral("SELECT name_good FROM goods WHERE id_nm_good = ?"), {b.good},
                    QStringLiteral("Товар"), QString::number(b.good));
    {
        // The size lookup's key, or for the "см. спец…" sizes the code itself.
        QSqlQuery q =
            run(db,
                QStringLiteral("SELECT name_gen_size, id_gen_size_1 FROM sizes "
                               "WHERE id_gen_size = ? OR id_gen_size_1 = ? ORDER BY id_gen_size = ? DESC"),
                {b.size, b.size, b.size});
        // Both conditions can match different rows for one number. The sort puts the row whose own
        // key matches first, and only the first row is read: if 7 is the key of one row and the
        // code of another, the keyed row wins.
        if (!q.next())
            throw Refusal(
                QStringLiteral("%1 Типоразмер № %2 не найден в справочнике.").arg(kRefused).arg(b.size));
        n.size = q.value(0).toString();
        n.codeSize = q.value(1).toLongLong();
    }
    n.marka = lookup(db, QStringLiteral("SELECT name_marka FROM marks WHERE id_marka = ?"), {b.marka},
                     QStringLiteral("Марка"), QString::number(b.marka));
    n.standart = lookup(db, QStringLiteral("SELECT name_standart FROM standards WHERE id_standart = ?"),
                        {b.standart}, QStringLiteral("Стандарт"), QString::number(b.standart));
    n.tnved = lookup(db, QStringLiteral("SELECT name_tnved FROM tnved WHERE id_tnved = ?"), {b.tnved},
                     QStringLiteral("Код ТНВЭД"), QString::number(b.tnved));
    n.made = lookup(db, QStringLiteral("SELECT name_firm_made FROM made WHERE id_firm_made = ?"), {b.made},
                    QStringLiteral("Изготовитель"), QString::number(b.made));
    n.country = lookup(db, QStringLiteral("SELECT name_sh FROM countries WHERE id_country = ?"), {b.country},
                       QStringLiteral("Код страны"), b.country);
    n.uslPost = lookup(db, QStringLiteral("SELECT name_usl_post FROM usl_post WHERE id_usl_post = ?"),
                       {b.uslPost}, QStringLiteral("Условие поставки"), QString::number(b.uslPost));
    lookup(db, QStringLiteral("SELECT code_val FROM currencies WHERE code_val = ?"), {b.currency},
           QStringLiteral("Код валюты"), b.currency);
    {
        QSqlQuery q = run(db, QStringLiteral("SELECT koef_tonn FROM units WHERE code = ?"), {b.unit});
        if (!q.next())
            throw Refusal(
                QStringLiteral("%1 Единица измерения № %2 не найдена в справочнике.").arg(kRefused, b.unit));
        // A NULL leaves unitKoef empty instead of turning into 0, which bidValues() could
        // otherwise store as the conversion factor.
        if (!q.value(0).isNull())
            n.unitKoef = q.value(0).toDouble();
    }

    if (b.quantity <= 0)
        throw Refusal(QStringLiteral("%1 Количество должно быть больше нуля.").arg(kRefused));
    if (b.price <= 0)
        throw Refusal(QStringLiteral("%1 Цена должна быть больше нуля.").arg(kRefused));
    if (b.vat && (*b.vat < 0 || *b.vat > 100))
        throw Refusal(QStringLiteral("%1 Неверная ставка НДС.").arg(kRefused));
    if (b.koef && *b.koef <= 0)
        throw Refusal(
            QStringLiteral("%1 Коэффициент приведения в тонны должен быть больше нуля.").arg(kRefused));
    // Comes after the range checks, so the cost is computed from a positive quantity and price and
    // a rate within 0 to 100. The same bidValue() is compared with the purchase limit in
    // statusOf(), but exceeding that only marks the bid, while exceeding this rejects it.
    if (bidValue(b.quantity, b.price, b.vat) > kMaxLotCost)
        throw Refusal(QStringLiteral("Уменьшите цену заявки или объем. Стоимость лота не может быть больше "
                                     "1 000 000 000 000 000"));
    if (b.direction == Sale && c.session.type == 5 && (!b.warehouse || *b.warehouse <= 0))
        throw Refusal(QStringLiteral("%1 Не указан номер склада.").arg(kRefused));
    return c;
}

// Marks on a bid that is stored all the same, not reasons to reject it. The two are independent:
// pr holds one state out of several, while prrrr drops to 0 when the price is above the reference.
struct BidStatus {
    int pr = status::Accepted;
    int prrrr = 1;
};

BidStatus statusOf(QSqlDatabase &db, const BidRecord &b, const Checked &c, bool hasSpecification)
{
    BidStatus s;
    // Session type 8 takes precedence over prepayment: 3 is expected there even with a 50 percent
    // prepayment, while in another session 50 percent gives 2 and zero percent gives 1.
    const int expectedDayFrom = c.session.type == 8 ? 3 : (b.prepayPercent > 0 ? 2 : 1);
    // Only one status is kept, so the order ranks the findings: a purchase over the limit hides a
    // missing specification, which in turn hides disagreeing terms. Once the first is put right,
    // an edit can bring up the next.
    if (b.direction == Purchase && bidValue(b.quantity, b.price, b.vat) > double(purchaseLimit(db)))
        s.pr = status::OverLimit;
    else if (sizeNeedsSpecification(c.names.codeSize) && !hasSpecification)
        s.pr = status::NoSpecification;
    else if (b.dayFrom != expectedDayFrom)
        s.pr = status::TermsDisagree;
    QSqlQuery q = run(
        db, QStringLiteral("SELECT max_price FROM reference_prices WHERE id_nm_good = ? AND code_val = ?"),
        {b.good, b.currency});
    // No reference price for this good and currency means no ceiling, and a price equal to the
    // reference still keeps 1.
    if (q.next() && b.price > q.value(0).toDouble())
        s.prrrr = 0;
    return s;
}

QString statusSuffix(const BidStatus &s)
{
    QString text;
    if (s.pr != status::Accepted)
        text += QStringLiteral(". Статус: ") + status::wording(s.pr);
    if (s.prrrr == 0)
        text += QStringLiteral(". Цена выше справочной, заявка не попала в ценовой коридор");
    return text;
}

// A typed null keeps absence apart from 0 in the database. Its numeric type also matters to the
// loop at the end of bidValues(), which would turn a null text into an empty string.
QVariant orNull(const std::optional<qint64> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::LongLong));
}

QVariant orNull(const std::optional<double> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

QString orName(const QString &text, const QString &name)
{
    return text.isEmpty() ? name : text;
}

// The columns a bid record sets, in the order of bidValues().
const QString kBidColumns = QStringLiteral(
    "id_naprav, id_saler, id_trader, code_subgroup, code_good, code_size, code_marka, code_standart, "
    "code_ctnved, code_firm_made, code_countries, id_usl_post, name_good, code_tnved, marka, size_good, "
    "standart, firm_made, oksmt_made, lot_value, ed_izm, stat_koef_edizm, start_price, nds, code_val, "
    "add_information, id_place, add_usl_post, delivery_condition, delivery_days, delivery_day_from, "
    "delivery_period, prepay_percent, prepay_days, remain_days, usl_opl, id_type_market, location, id_okrb, "
    "id_finance, id_branch, id_docum_inventory, code_pref, warehouse_num_real, pr, prrrr, pr_dopusk");
// Has to equal the number of names in kBidColumns and of values in bidValues(). fileBid() builds
// its placeholders from it, so adding a column means changing all three.
constexpr int kBidColumnCount = 47;

// Values are bound by position, so moving one here without moving its column would store it in the
// wrong field, not necessarily with an error. fileBid() puts three values of its own in front, and
// opUpdateGood() adds the bid's number at the end.
QVariantList bidValues(const BidRecord &b, const Checked &c, const BidStatus &s)
{
    const Catalogue &n = c.names;
    // Unit "166" is fixed at 0.001 whatever the record says. Otherwise the record's factor comes
    // first, then the unit's, then 1.0: with 0.5 in the record and 0.2 in the units table, 0.5 is
    // stored.
    const double koef = b.unit == QLatin1String("166") ? 0.001 : b.koef.value_or(n.unitKoef.value_or(1.0));
    QVariantList values{b.direction,
                        b.firm,
                        b.trader,
                        b.subgroup,
                        b.good,
                        n.codeSize,
                        b.marka,
                        b.standart,
                        b.tnved,
                        b.made,
                        b.country,
                        b.uslPost,
                        orName(b.nameGood, n.good),
                        orName(b.tnvedText, n.tnved),
                        orName(b.markaText, n.marka),
                        orName(b.sizeText, n.size),
                        orName(b.standartText, n.standart),
                        orName(b.madeText, n.made),
                        orName(b.countryText, n.country),
                        b.quantity,
                        b.unit,
                        koef,
                        b.price,
                        orNull(b.vat),
                        b.currency,
                        b.info,
                        b.place,
                        b.placeText,
                        orName(b.deliveryCondition, n.uslPost),
                        b.deliveryDays,
                        b.dayFrom,
                        b.deliveryPeriod,
                        b.prepayPercent,
                        b.prepayDays,
                        b.remainDays,
                        b.uslOpl,
                        b.market.value_or(c.session.market),
                        b.direction == Sale ? b.location : QString(),
                        orNull(b.okrb),
                        orNull(b.finance),
                        orNull(b.branch),
                        orNull(b.contract),
                        b.codePref,
                        orNull(b.warehouse),
                        s.pr,
                        s.prrrr,
                        status::wording(s.pr)};
    // Texts are stored empty, never NULL; the optional numbers above stay NULL.
    for (QVariant &v : values) {
        if (v.metaType().id() == QMetaType::QString && v.toString().isNull())
            v = QString(QLatin1String(""));
    }
    return values;
}

// Shared by both filing operations, which differ only in the operation name quoted in faults. The
// insert comes last, so a fault or refusal on the way leaves no row, while a bid with a status
// other than Accepted is still stored and reported with its number.
QString fileBid(QSqlDatabase &db, const CallArgs &args, const QString &operation)
{
    const BidRecord b = readBid(args.record(QStringLiteral("send"), 50), operation);
    const auto client = parseId(b.client);
    if (!client)
        fail(QStringLiteral(
                 "Элемент 4 записи заявки (фирма-клиент) операции %1 должен быть номером, получено «%2»")
                 .arg(operation, b.client.left(40)));
    const Checked c = checkBid(db, b, *client);
    // A bid that is not stored yet has no number for a specification to refer to, so a size that
    // needs one starts as NoSpecification, unless the purchase limit has already made it
    // OverLimit.
    const BidStatus s = statusOf(db, b, c, false);

    QVariantList binds{b.session, c.client, QDateTime::currentDateTime().toString(Qt::ISODate)};
    binds += bidValues(b, c, s);
    // Three leading columns and the 47 shared ones need 50 placeholders: "?, " is repeated 49
    // times, and the last "?" closes the list without a comma.
    const QString placeholders = QStringLiteral("?, ").repeated(kBidColumnCount + 2) + QStringLiteral("?");
    QSqlQuery q = run(db,
                      QStringLiteral("INSERT INTO bids (id_session, id_firm_client, d_on, %1) VALUES (%2)")
                          .arg(kBidColumns, placeholders),
                      binds);
    const qint64 id = q.lastInsertId().toLongLong();
    return QStringLiteral("Заявка № %1 принята").arg(id) + statusSuffix(s);
}

} // namespace

Parts opZajav(QSqlDatabase &db, const CallArgs &args)
{
    return {{QStringLiteral("return"), soap::Value::string(fileBid(db, args, QStringLiteral("Zajav")))}};
}

Parts opZajavManual(QSqlDatabase &db, const CallArgs &args)
{
    return {
        {QStringLiteral("return"), soap::Value::string(fileBid(db, args, QStringLiteral("ZajavManual")))}};
}

// The stored row settles what an edit may not change, and the new record supplies the rest.
// Session, client firm and d_on are not among the updated columns. The status is worked out
// afresh, so an edit can clear a mark or bring one back.
Parts opUpdateGood(QSqlDatabase &db, const CallArgs &args)
{
    const BidRecord b = readBid(args.record(QStringLiteral("send1"), 50), QStringLiteral("updateGood"));
    QSqlQuery stored = run(db,
                           QStringLiteral("SELECT id_session, id_saler, id_firm_client, is_off, id_naprav "
                                          "FROM bids WHERE id_good = ?"),
                           {b.idGood});
    const QString lead = QStringLiteral("Заявка № %1 не изменена.").arg(b.idGood);
    if (!stored.next())
        throw Refusal(QStringLiteral("Заявка № %1 не найдена.").arg(b.idGood));
    // Ownership goes by the firm, not the trader: another trader of the same firm may edit the
    // bid, and the row then takes the trader named in the record.
    if (stored.value(1).toLongLong() != b.firm)
        throw Refusal(lead + QStringLiteral(" Заявка подана другой фирмой."));
    if (stored.value(3).toInt() != 0)
        throw Refusal(lead + QStringLiteral(" Заявка снята с торгов."));
    if (stored.value(0).toLongLong() != b.session)
        throw Refusal(
            lead +
            QStringLiteral(" Заявка относится к торговой сессии № %1.").arg(stored.value(0).toLongLong()));
    // The client firm of a stored bid does not change by editing.
    const qint64 client = stored.value(2).toLongLong();
    const bool wasPurchase = stored.value(4).toInt() == Purchase;

    // The stage refuses an edit in the words of an edit, before the filing rules run.
    if (const auto session = findSession(db, b.session)) {
        // Both the stored and the new direction must be open at this stage. Checking just one
        // would let an edit turn a bid into, or out of, a direction that is closed.
        for (const int direction : {int(stored.value(4).toInt()), b.direction}) {
            if (const QString r = stageRefusal(session->stage, direction, lead); !r.isEmpty())
                throw Refusal(r);
        }
    }
    const Checked c = checkBid(db, b, client);
    // The deadline is two-sided as well: once it has passed, turning a purchase into a sale is
    // refused just like turning a sale into a purchase.
    if ((wasPurchase || b.direction == Purchase) && purchaseDeadlineCode(c.session) != 0)
        throw Refusal(lead + QStringLiteral(" Истек срок редактирования заявок на покупку."));
    // Looked up at each edit, so a bid marked NoSpecification when filed can lose that mark once
    // its specification is in the table.
    const bool hasSpec =
        exists(db, QStringLiteral("SELECT 1 FROM specifications WHERE id_good = ?"), {b.idGood});
    const BidStatus s = statusOf(db, b, c, hasSpec);

    QString assignments = kBidColumns;
    // Turns the column list into assignments: "a, b" becomes "a = ?, b", and the last name gets
    // its " = ?" from the following statement. This needs a comma and one space between names,
    // also where the string literals of kBidColumns join.
    assignments.replace(QStringLiteral(", "), QStringLiteral(" = ?, "));
    assignments += QStringLiteral(" = ?");
    QVariantList binds = bidValues(b, c, s);
    binds << b.idGood;
    run(db, QStringLiteral("UPDATE bids SET %1 WHERE id_good = ?").arg(assignments), binds);
    return {{QStringLiteral("return"),
             soap::Value::string(QStringLiteral("Заявка № %1 изменена").arg(b.idGood) + statusSuffix(s))}};
}

// Gives advice only: nothing is stored, and a price above the reference yields a text, not a
// refusal. The answer "0" stands both for a price within the reference and for a good that has no
// reference price in this currency.
Parts opGetMaxPrice(QSqlDatabase &db, const CallArgs &args)
{
    const QStringList r = args.record(QStringLiteral("send"), 13);
    const auto good = parseId(r[1]);
    if (!good)
        fail(QStringLiteral("Элемент 1 запроса проверки цены (товар) должен быть номером, получено «%1»")
                 .arg(r[1].left(40)));
    const auto price = parseNumber(r[8]);
    if (!price)
        fail(QStringLiteral("Элемент 8 запроса проверки цены (цена) должен быть числом, получено «%1»")
                 .arg(r[8].left(40)));
    const QString currency = r[10].trimmed();
    QSqlQuery q = run(db,
                      QStringLiteral("SELECT p.max_price, g.name_good FROM reference_prices p "
                                     "JOIN goods g ON g.id_nm_good = p.id_nm_good "
                                     "WHERE p.id_nm_good = ? AND p.code_val = ?"),
                      {*good, currency});
    QString answer = QStringLiteral("0");
    if (q.next() && *price > q.value(0).toDouble()) {
        const double reference = q.value(0).toDouble();
        // The last figure is the excess as a percentage of the reference: a price of 120 against a
        // reference of 100 gives 20.
        answer = QStringLiteral("Цена %1 превышает справочную цену %2 по товару «%3» на %4 %.")
                     .arg(formatMoney(*price), formatMoney(reference), q.value(1).toString(),
                          formatMoney((*price - reference) / reference * 100.0));
    }
    return {
        {QStringLiteral("return"), soap::Value::string(answer)},
        {QStringLiteral("MaxPrice"), soap::Value::string(answer == QLatin1String("0") ? QString() : answer)}};
}

// Answers with a code: 0 when the direction is not a purchase, -100 for a purchase over the limit,
// otherwise whatever purchaseDeadlineCode() gives. The limit is tested first, so a purchase that
// is both too large and too late reports -100. An amount that is not a number is a fault here,
// whereas readBid() refuses it.
Parts opReglament(QSqlDatabase &db, const CallArgs &args)
{
    const QStringList r = args.record(QStringLiteral("send"), 50);
    const auto direction = parseId(r[5]);
    const auto session = parseId(r[3]);
    if (!direction || !session)
        fail(
            QStringLiteral("Запись проверки регламента должна содержать номер сессии (3) и направление (5)"));
    int code = 0;
    if (*direction == Purchase) {
        const auto quantity = parseNumber(r[1]);
        const auto price = parseNumber(r[9]);
        if (!quantity || !price)
            fail(QStringLiteral("Запись проверки регламента должна содержать количество (1) и цену (9)"));
        const auto s = findSession(db, *session);
        if (!s)
            fail(QStringLiteral("Торговая сессия № %1 не найдена").arg(*session));
        // The record carries no VAT rate (its element 20 is the place), so the stored bid
        // named by element 22 gives it; an unknown bid is valued without VAT.
        std::optional<double> vat;
        if (const auto id = parseId(r[22])) {
            const auto nds = value(db, QStringLiteral("SELECT nds FROM bids WHERE id_good = ?"), {*id});
            if (nds && !nds->isNull())
                vat = nds->toDouble();
        }
        if (bidValue(*quantity, *price, vat) > double(purchaseLimit(db)))
            code = -100;
        else
            code = purchaseDeadlineCode(*s);
    }
    return {{QStringLiteral("return"), soap::Value::integer(code)}};
}

// Needs nothing from the call. The figure comes from the same purchaseLimit() that statusOf() and
// opReglament() compare with, so the limit shown and the limit applied have one source.
Parts opLimit(QSqlDatabase &db, const CallArgs &)
{
    return {{QStringLiteral("return"), soap::Value::string(groupDigits(purchaseLimit(db)))}};
}

} // namespace sandbox::trading
