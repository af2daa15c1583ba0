// The trading service ILOADER_OFFERTS of the sandbox: 31 operations with rules of their own
// over the sandbox database. The rules are deterministic (no clock, no randomness):
//
// Requests
// - Parameters are read by their declared names. A missing parameter, a record where a
//   scalar is due (or the other way round), a non-numeric identifier, an integer outside
//   32 bits or a record of the wrong length (bid records 50 elements, price-check records
//   13) is a fault "SOAP-ENV:Server" with a Russian text; so is an unknown operation.
// - Numbers inside records accept either decimal mark and blanks between digit groups.
//
// Sessions and stages
// - A stage accepts bids of a direction: 1 both; 2, 6, 9 purchase; 3, 5, 8 sale; others none.
// - The purchase deadline of a session (Reglament): -501 when bid acceptance is over
//   (stages 4, 7 and 10 and above); -101 when purchase acceptance is over while sale goes
//   on (stages 3, 5, 8) or when the session's date_end_purchase lies before its
//   date_end_stage (the stage outlives the purchase deadline); 0 otherwise.
// - The purchase limit is settings.purchase_limit (roubles); Limit answers it with digits
//   grouped by blanks ("300 000 000"). A bid's value is quantity × price plus VAT.
//
// Bids
// - Zajav validates the 50-element record: identifiers numeric (fault otherwise); then, as
//   refusals "Ваша заявка не принята. …": the session exists and its stage accepts the
//   direction; the trader belongs to the filing firm; the firm's documents are valid
//   (firm_doc ≠ 0); the client firm is the firm itself or its client (firm_clients, for
//   every trader or this one); goods, size, grade, standard, customs code, manufacturer,
//   country, delivery condition, currency and unit exist (the good in the given subgroup);
//   quantity and price are numbers above 0; the VAT rate, when given, is 0..100; the lot
//   costs at most 10^15; a sale bid of a warehouse session (type 5) has a warehouse number.
//   The country (element 45) is a three-digit code; one or two digits (the edit window sends
//   its codes as whole numbers, "0" for "000") get their leading zeros back.
//   It stores the bid and answers "Заявка № N принята", followed by the status when that
//   is not "accepted". Status: -100 for a purchase bid above the limit; else 500 for the
//   "см. спец…" sizes (3002, 63509) without a specification; else 10 when the start event
//   of the delivery period disagrees with the payment terms (type 8: 3; with prepayment:
//   2; else 1); else 1. PRRRR is 0 when the price is above the good's reference price in
//   the same currency (reference_prices), else 1.
// - updateGood: the bid (element 22) exists, belongs to the firm of element 18, is not
//   withdrawn and stays in its session; the session's stage accepts the bid's direction
//   (refusals "Заявка № N не изменена. Прием заявок … завершен."); then it validates like
//   Zajav; a purchase bid cannot be changed after the purchase deadline. It rewrites the bid
//   in place, recomputes its status and answers "Заявка № N изменена". ZajavManual files
//   like Zajav.
// - GetMaxPrice answers "0" when the good has no reference price in the bid's currency or
//   the price is not above it, otherwise a warning naming both prices.
// - Reglament answers, for a purchase bid (element 5 = 1): -100 when its value (elements 1
//   and 9, VAT of the stored bid of element 22) is above the limit, else the session's
//   deadline code (element 3); 0 for sale bids.
//
// Withdrawal, restoring, moving
// - goodsDoff withdraws a bid (is_off = 1) when its stage accepts its direction; a
//   purchase bid also needs its value within the limit and the deadline not passed (the
//   client's single withdrawal does not stop at the deadline; the server does). goodsDoffN
//   restores under the same rules, except bids rejected by the exchange (reason_rejection
//   set), which stay withdrawn. goodsDoffALL does either for all bids of a trader's firm in
//   a session (priznak 0 withdraw, 1 restore). Answers, for bid N: "Заявка № N снята" /
//   "восстановлена"; refusals "Заявка № N не снята." / "не восстановлена." followed by
//   " Прием заявок завершен.", " Прием заявок на ПОКУПКУ завершен.", " Прием заявок  на
//   ПРОДАЖУ завершен.", " Заявка на покупку свыше <лимит> рублей.", " Истек срок
//   подачи\снятия\редактирования заявок на покупку." or " Заявка отклонена отделом.";
//   "уже снята", "не снята и не требует восстановления", "не найдена" otherwise.
// - The demo trader's bids that meet each of these rules are listed at the top of seed.sql.
// - A bid may be copied when it is not withdrawn, its status is 1, 10 or 777, its PRRRR is
//   not 0, it has no specification and its size needs none, the target session's stage
//   accepts its direction and, for a purchase, its value is within the limit. A copy is a
//   new bid of the target session with copied_from set, filed by the given trader
//   (inserIsOff and the *All operations) or by the bid's own trader (transfer_good).
// - transfer_good moves one bid (same number) when its session is still open for its
//   direction, otherwise copies it. The *All operations copy every bid of the trader's
//   firm in the source session that passes the optional subgroup and good filters ("0" or
//   empty: all) and answer how many were copied and how many were not; date1 is not
//   checked (the target session has its own date).
//
// Specifications
// - addspecif decodes Base64 (MIME line breaks allowed), keeps the bytes and the file name
//   of a bid that is not withdrawn, and clears status 500 / -501. The client does not show its
//   answer, so every refusal is a fault: empty or undecodable content, over 20 MiB, a name
//   that is empty, longer than 200 characters, "." or "..", or holds "/", "\", ":" or
//   control characters.
// - Deletespecif removes it (a refusal text when there is none, as its answer is shown);
//   an accepted bid whose size needs a specification gets status 500 again.
//
// Firms
// - FirmDoc, GetFirmRez (TypeRez), code_pref and Deposit_type read the firms row.
// - Deposit: one row per client firm and currency of the firm's bids in the session
//   (DocFirm 1: only bids for the firm itself; 2, 3: all its clients; other: none), in
//   the order of the clients' short names. The deposit is settings.deposit_percent of the
//   live bids' value, kept within settings.deposit_min and deposit_max (columns 1 and 2;
//   empty when a setting is absent); free and locked sums come from deposit_accounts (0
//   without a row). Amounts are written with a decimal point.
//
// Operations no client path calls answer plausibly: echoStr echoes; CheckDopusk tells
// whether a firm's documents are valid; Logout is true; passwordmanual compares with
// settings.manual_password (false when absent); transfer_manual_good knows no manual bids;
// ConnectToTS accepts a known login; NotInsertTrader answers 1 for an unknown trader or a
// firm with expired documents; GetDeliveryPeriod, GetDayTypeName and GetDayFromName word a
// delivery period; RunArchiv counts the matching bids of a held session.

#include "tradingservice.h"

#include "database.h"
#include "trading_ops.h"
#include "trading_support.h"

#include <QFile>
#include <QHash>
#include <QSet>

namespace sandbox {

using namespace trading;

namespace trading {

std::optional<SessionInfo> findSession(QSqlDatabase &db, qint64 idSession)
{
    QSqlQuery q = run(db,
                      QStringLiteral("SELECT id_session, id_session_stage, id_session_type, id_type_market, "
                                     "date_end_stage, date_end_purchase "
                                     "FROM sessions WHERE id_session = ?"),
                      {idSession});
    if (!q.next())
        return std::nullopt;
    SessionInfo s;
    s.id = q.value(0).toLongLong();
    s.stage = q.value(1).toInt();
    s.type = q.value(2).toInt();
    s.market = q.value(3).toInt();
    s.endStage = q.value(4).toString();
    s.endPurchase = q.value(5).toString();
    return s;
}

bool stageAccepts(int stage, int direction)
{
    switch (stage) {
    case 1:
        return true;
    case 2:
    case 6:
    case 9:
        return direction == Purchase;
    case 3:
    case 5:
    case 8:
        return direction == Sale;
    default:
        return false;
    }
}

QString stageRefusal(int stage, int direction, const QString &lead)
{
    if (stageAccepts(stage, direction))
        return {};
    if (stage == 2 || stage == 6 || stage == 9)
        return lead + QStringLiteral(" Прием заявок  на ПРОДАЖУ завершен.");
    if (stage == 3 || stage == 5 || stage == 8)
        return lead + QStringLiteral(" Прием заявок на ПОКУПКУ завершен.");
    return lead + QStringLiteral(" Прием заявок завершен.");
}

int purchaseDeadlineCode(const SessionInfo &s)
{
    if (s.stage == 4 || s.stage == 7 || s.stage >= 10)
        return -501;
    if (s.stage == 3 || s.stage == 5 || s.stage == 8)
        return -101;
    if (!s.endPurchase.isEmpty() && s.endPurchase < s.endStage)
        return -101;
    return 0;
}

QString setting(QSqlDatabase &db, const QString &key, const QString &fallback)
{
    const auto v = value(db, QStringLiteral("SELECT value FROM settings WHERE key = ?"), {key});
    return v ? v->toString() : fallback;
}

qint64 purchaseLimit(QSqlDatabase &db)
{
    bool ok = false;
    const qint64 limit = setting(db, QStringLiteral("purchase_limit")).trimmed().toLongLong(&ok);
    if (!ok || limit <= 0)
        fail(QStringLiteral("В настройках торговой системы не задан лимит заявок на покупку"));
    return limit;
}

double bidValue(double quantity, double price, std::optional<double> vatRate)
{
    const double net = quantity * price;
    return vatRate ? net + net * *vatRate / 100.0 : net;
}

QString status::wording(int pr)
{
    switch (pr) {
    case 1:
        return QStringLiteral("Допущена");
    case 0:
        return QStringLiteral("Некорректная заявка");
    case 10:
        return QStringLiteral("Требует корректировки условий оплаты и сроков поставки");
    case -100:
        return QStringLiteral("Заявка на покупку свыше лимита");
    case 777:
        return QStringLiteral("Допущена на условиях п. 77.1 Правил биржевой торговли");
    case 500:
        return QStringLiteral("Нет спецификации");
    case -501:
        return QStringLiteral("Нет спецификации, срок подачи истек");
    case 700:
        return QStringLiteral("Отклонена отделом");
    default:
        return {};
    }
}

bool sizeNeedsSpecification(qint64 codeSize)
{
    return codeSize == 3002 || codeSize == 63509;
}

namespace {

soap::Parameter ret(soap::Value v)
{
    return {QStringLiteral("return"), std::move(v)};
}

Parts textResult(const QString &text)
{
    return {ret(soap::Value::string(text))};
}

struct FirmRow {
    int firmDoc = 0;
    int rezident = 0;
    int codePref = 0;
    int depositType = 0;
    QString nameShort;
};

std::optional<FirmRow> findFirm(QSqlDatabase &db, qint64 idFirm)
{
    QSqlQuery q = run(db,
                      QStringLiteral("SELECT firm_doc, id_rezident, code_pref, deposit_type, name_short "
                                     "FROM firms WHERE id_firm = ?"),
                      {idFirm});
    if (!q.next())
        return std::nullopt;
    return FirmRow{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(),
                   q.value(4).toString()};
}

Parts opEchoStr(QSqlDatabase &, const CallArgs &args)
{
    return textResult(args.text(QStringLiteral("value")));
}

Parts opCheckDopusk(QSqlDatabase &db, const CallArgs &args)
{
    const auto firm = findFirm(db, args.id(QStringLiteral("value")));
    return {ret(soap::Value::boolean(firm && firm->firmDoc != 0))};
}

Parts opLogout(QSqlDatabase &, const CallArgs &)
{
    return {ret(soap::Value::boolean(true))};
}

Parts opPasswordManual(QSqlDatabase &db, const CallArgs &args)
{
    const QString password = args.text(QStringLiteral("password"));
    const QString expected = setting(db, QStringLiteral("manual_password"));
    return {ret(soap::Value::boolean(!expected.isEmpty() && password == expected))};
}

Parts opTransferManualGood(QSqlDatabase &, const CallArgs &args)
{
    const qint64 id = args.id(QStringLiteral("id_manual"));
    return textResult(QStringLiteral("Заявка ручного ввода № %1 не найдена").arg(id));
}

Parts opConnectToTS(QSqlDatabase &db, const CallArgs &args)
{
    const QString user = args.text(QStringLiteral("User"));
    args.text(QStringLiteral("Password"));
    args.text(QStringLiteral("IdComp"));
    QSqlQuery q = run(db,
                      QStringLiteral("SELECT t.fio, f.name_short FROM traders t JOIN firms f USING (id_firm) "
                                     "WHERE t.login = ?"),
                      {user});
    const bool known = q.next();
    const QString version = QStringLiteral("1.0.0.0");
    const QString resp =
        known ? QStringLiteral("%1, %2").arg(q.value(0).toString(), q.value(1).toString()) : QString();
    const QString error =
        known ? QString()
              : QStringLiteral("Пользователь «%1» не зарегистрирован в торговой системе").arg(user);
    return {ret(soap::Value::boolean(known)),
            {QStringLiteral("Version"), soap::Value::string(version)},
            {QStringLiteral("Resp"), soap::Value::string(resp)},
            {QStringLiteral("ErrorMes"), soap::Value::string(error)}};
}

Parts opCodePref(QSqlDatabase &db, const CallArgs &args)
{
    const auto firm = findFirm(db, args.integer(QStringLiteral("id_firm")));
    return {ret(soap::Value::integer(firm ? firm->codePref : 0))};
}

Parts opNotInsertTrader(QSqlDatabase &db, const CallArgs &args)
{
    const qint64 trader = args.integer(QStringLiteral("id_trader"));
    args.integer(QStringLiteral("id_group"));
    const auto doc = value(db,
                           QStringLiteral("SELECT f.firm_doc FROM traders t JOIN firms f USING (id_firm) "
                                          "WHERE t.id_trader = ?"),
                           {trader});
    return {ret(soap::Value::integer(!doc || doc->toInt() == 0 ? 1 : 0))};
}

QString dayTypeName(qint64 type)
{
    switch (type) {
    case 1:
        return QStringLiteral("календарных");
    case 2:
        return QStringLiteral("рабочих");
    case 3:
        return QStringLiteral("банковских");
    default:
        return {};
    }
}

QString dayFromName(qint64 from)
{
    switch (from) {
    case 1:
        return QStringLiteral("с момента регистрации договора на бирже");
    case 2:
        return QStringLiteral("с момента поступления предоплаты");
    case 3:
        return QStringLiteral(
            "с момента размещения в Персональном разделе продавца уведомления о поступлении "
            "оплаты на счет биржи согласно условиям биржевой сделки");
    default:
        return {};
    }
}

Parts opGetDeliveryPeriod(QSqlDatabase &, const CallArgs &args)
{
    const qint64 kind = args.integer(QStringLiteral("KindDelivery"));
    const qint64 days = args.integer(QStringLiteral("DeliveryDays"));
    const qint64 dayType = args.integer(QStringLiteral("DeliveryDayType"));
    const qint64 dayFrom = args.integer(QStringLiteral("DeliveryDayFrom"));
    const QDateTime from = args.dateTime(QStringLiteral("DeliveryDateFrom"));
    const QDateTime to = args.dateTime(QStringLiteral("DeliveryDateTo"));
    if (kind == 2 && from.isValid() && to.isValid())
        return textResult(
            QStringLiteral("С %1 по %2")
                .arg(from.toString(QStringLiteral("dd.MM.yyyy")), to.toString(QStringLiteral("dd.MM.yyyy"))));
    if (kind != 1 || days <= 0 || dayTypeName(dayType).isEmpty() || dayFromName(dayFrom).isEmpty())
        return textResult(QString());
    return textResult(
        QStringLiteral("В течение %1 %2 дней %3").arg(days).arg(dayTypeName(dayType), dayFromName(dayFrom)));
}

Parts opGetDayTypeName(QSqlDatabase &, const CallArgs &args)
{
    return textResult(dayTypeName(args.integer(QStringLiteral("DayType"))));
}

Parts opGetDayFromName(QSqlDatabase &, const CallArgs &args)
{
    return textResult(dayFromName(args.integer(QStringLiteral("DayFrom"))));
}

Parts opRunArchiv(QSqlDatabase &db, const CallArgs &args)
{
    const qint64 session = args.id(QStringLiteral("idsession"));
    const qint64 saler = args.id(QStringLiteral("idsaler"));
    // Empty texts match everything.
    auto like = [&](const QString &name) { return QStringLiteral("%") + args.text(name).trimmed() + '%'; };
    const auto count =
        value(db,
              QStringLiteral("SELECT COUNT(*) FROM bids WHERE id_session = ? AND id_saler = ? "
                             "AND name_good LIKE ? AND size_good LIKE ? AND standart LIKE ? "
                             "AND marka LIKE ?"),
              {session, saler, like(QStringLiteral("name_good")), like(QStringLiteral("size_good")),
               like(QStringLiteral("standart")), like(QStringLiteral("marka"))});
    return textResult(QStringLiteral("Найдено заявок в архиве сессии № %1: %2")
                          .arg(session)
                          .arg(count ? count->toLongLong() : 0));
}

Parts opFirmDoc(QSqlDatabase &db, const CallArgs &args)
{
    const qint64 idFirm = args.integer(QStringLiteral("id_firm"));
    const qint64 idTrader = args.integer(QStringLiteral("id_trader"));
    const auto firm = findFirm(db, idFirm);
    if (!firm)
        fail(QStringLiteral("Фирма № %1 не зарегистрирована в торговой системе").arg(idFirm));
    if (!exists(db, QStringLiteral("SELECT 1 FROM traders WHERE id_trader = ? AND id_firm = ?"),
                {idTrader, idFirm}))
        fail(QStringLiteral("Трейдер № %1 не представляет фирму № %2").arg(idTrader).arg(idFirm));
    return {ret(soap::Value::integer(firm->firmDoc))};
}

Parts opGetFirmRez(QSqlDatabase &db, const CallArgs &args)
{
    const auto firm = findFirm(db, args.integer(QStringLiteral("Idfirm")));
    return {ret(soap::Value::boolean(firm.has_value())),
            {QStringLiteral("TypeRez"), soap::Value::integer(firm ? firm->rezident : 0)}};
}

Parts opDepositType(QSqlDatabase &db, const CallArgs &args)
{
    const auto firm = findFirm(db, args.integer(QStringLiteral("id_firm")));
    return {ret(soap::Value::integer(firm ? firm->depositType : 0))};
}

using Handler = Parts (*)(QSqlDatabase &, const CallArgs &);

const QHash<QString, Handler> &handlers()
{
    static const QHash<QString, Handler> table{
        {QStringLiteral("echoStr"), opEchoStr},
        {QStringLiteral("GetMaxPrice"), opGetMaxPrice},
        {QStringLiteral("updateGood"), opUpdateGood},
        {QStringLiteral("CheckDopusk"), opCheckDopusk},
        {QStringLiteral("Logout"), opLogout},
        {QStringLiteral("passwordmanual"), opPasswordManual},
        {QStringLiteral("transfer_manual_good"), opTransferManualGood},
        {QStringLiteral("ConnectToTS"), opConnectToTS},
        {QStringLiteral("Zajav"), opZajav},
        {QStringLiteral("goodsDoff"), opGoodsDoff},
        {QStringLiteral("goodsDoffN"), opGoodsDoffN},
        {QStringLiteral("transfer_good"), opTransferGood},
        {QStringLiteral("code_pref"), opCodePref},
        {QStringLiteral("NotInsertTrader"), opNotInsertTrader},
        {QStringLiteral("transfer_goodAll"), opTransferGoodAll},
        {QStringLiteral("addspecif"), opAddSpecif},
        {QStringLiteral("Deletespecif"), opDeleteSpecif},
        {QStringLiteral("Limit"), opLimit},
        {QStringLiteral("inserIsOffAll"), opInserIsOffAll},
        {QStringLiteral("ZajavManual"), opZajavManual},
        {QStringLiteral("GetDeliveryPeriod"), opGetDeliveryPeriod},
        {QStringLiteral("GetDayTypeName"), opGetDayTypeName},
        {QStringLiteral("goodsDoffALL"), opGoodsDoffAll},
        {QStringLiteral("Reglament"), opReglament},
        {QStringLiteral("GetDayFromName"), opGetDayFromName},
        {QStringLiteral("RunArchiv"), opRunArchiv},
        {QStringLiteral("FirmDoc"), opFirmDoc},
        {QStringLiteral("inserIsOff"), opInserIsOff},
        {QStringLiteral("GetFirmRez"), opGetFirmRez},
        {QStringLiteral("Deposit"), opDeposit},
        {QStringLiteral("Deposit_type"), opDepositType},
    };
    return table;
}

} // namespace
} // namespace trading

void ensureTradingSchema(QSqlDatabase &db)
{
    QFile file(QStringLiteral(":/sandbox/trading_schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw SandboxError(QStringLiteral("Не найден сценарий trading_schema.sql торговой системы."));
    runScript(db, QString::fromUtf8(file.readAll()));
}

bool tradingCallOnlyReads(const QString &operation)
{
    static const QSet<QString> readers{
        QStringLiteral("echoStr"),           QStringLiteral("GetMaxPrice"),
        QStringLiteral("CheckDopusk"),       QStringLiteral("Logout"),
        QStringLiteral("passwordmanual"),    QStringLiteral("transfer_manual_good"),
        QStringLiteral("ConnectToTS"),       QStringLiteral("code_pref"),
        QStringLiteral("NotInsertTrader"),   QStringLiteral("Limit"),
        QStringLiteral("GetDeliveryPeriod"), QStringLiteral("GetDayTypeName"),
        QStringLiteral("Reglament"),         QStringLiteral("GetDayFromName"),
        QStringLiteral("RunArchiv"),         QStringLiteral("FirmDoc"),
        QStringLiteral("GetFirmRez"),        QStringLiteral("Deposit"),
        QStringLiteral("Deposit_type")};
    return readers.contains(operation);
}

QList<soap::Parameter> handleTradingCall(QSqlDatabase &db, const soap::Message &request)
{
    const auto handler = handlers().constFind(request.operation);
    if (handler == handlers().constEnd())
        fail(QStringLiteral("Операция «%1» не поддерживается торговой системой")
                 .arg(request.operation.left(100)));
    const CallArgs args(request);
    try {
        return (*handler)(db, args);
    } catch (const Refusal &r) {
        return {{QStringLiteral("return"), soap::Value::string(r.text())}};
    }
}

} // namespace sandbox
