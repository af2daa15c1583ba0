#include "loader_offerts_intf.h"

#include <QHash>

#include <limits>

namespace tradingservice {

using soap::Message;
using soap::Parameter;
using soap::Value;

namespace {

// With var parameters in the answer, a missing "return" must not be taken from them.
const QString kReturn = QStringLiteral("return");

Parameter text(const char *name, const QString &value)
{
    return {QString::fromLatin1(name), Value::string(value)};
}

Parameter integer(const char *name, int value)
{
    return {QString::fromLatin1(name), Value::integer(value)};
}

Parameter dateTime(const char *name, const QDateTime &value)
{
    return {QString::fromLatin1(name), Value::dateTime(value)};
}

int toInt32(const Value &value, const QString &operation, const QString &part)
{
    bool ok = false;
    const qint64 n = value.toInt(&ok);
    if (value.kind() == Value::Kind::Scalar || value.isNil()) {
        if (ok && n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return int(n);
    }
    throw soap::DecodeError(QStringLiteral("Сервер торгов вернул в «%1» операции «%2» не целое число: «%3»")
                                .arg(part, operation, value.toString().left(100)));
}

int intResult(const Message &answer, const QString &operation)
{
    return toInt32(answer.result(), operation, QStringLiteral("return"));
}

// The operation an answer is of: its element is the operation's name with "Response".
QString operationOf(const Message &answer)
{
    QString name = answer.operation;
    if (name.endsWith(QLatin1String("Response")))
        name.chop(8);
    return name;
}

// A text part: a scalar (of any type: numbers are texts too) or nil; a record, an array or bytes
// are not read as an empty text.
QString toText(const Message &answer, const QString &part)
{
    const Value value = part == kReturn ? answer.result() : answer.part(part);
    if (value.kind() == Value::Kind::Scalar || value.isNil())
        return value.toString();
    throw soap::DecodeError(
        QStringLiteral("Сервер торгов вернул в «%1» операции «%2» не текст").arg(part, operationOf(answer)));
}

QString textResult(const Message &answer)
{
    return toText(answer, kReturn);
}

// true, false, 1 or 0; nil and an empty element read as false.
bool boolResult(const Message &answer)
{
    const QString text = toText(answer, kReturn).trimmed().toLower();
    if (text.isEmpty() || text == u"false" || text == u"0")
        return false;
    if (text == u"true" || text == u"1")
        return true;
    throw soap::DecodeError(
        QStringLiteral("Сервер торгов вернул в «return» операции «%1» не логическое значение: «%2»")
            .arg(operationOf(answer), answer.result().toString().left(100)));
}

void readBack(const Message &answer, const QString &name, QString &var)
{
    if (answer.has(name))
        var = toText(answer, name);
}

// An array of text columns; the codec has already turned a two-dimensional array into an
// array of arrays, first index outer.
QList<QStringList> readTable(const Value &table, const QString &operation, const QString &part)
{
    const auto wrongShape = [&] {
        return soap::DecodeError(QStringLiteral("Сервер торгов вернул в «%1» операции «%2» не таблицу строк")
                                     .arg(part, operation));
    };
    if (table.isNil())
        return {};
    if (table.kind() != Value::Kind::Array)
        throw wrongShape();
    // A column that several items refer to is read once and its texts shared, so that
    // a small answer cannot make a table of columns times rows texts.
    QHash<const void *, QStringList> read;
    QList<QStringList> columns;
    columns.reserve(table.items().size());
    for (const Value &column : table.items()) {
        if (column.kind() != Value::Kind::Array && !column.isNil())
            throw wrongShape();
        auto known = read.constFind(column.identity());
        if (known == read.constEnd()) {
            for (const Value &cell : column.items()) {
                if (cell.kind() != Value::Kind::Scalar && !cell.isNil())
                    throw wrongShape();
            }
            known = read.insert(column.identity(), column.toStringList());
        }
        columns.append(*known);
    }
    return columns;
}

} // namespace

QUrl ILOADER_OFFERTS::urlFor(const QUrl &basePath)
{
    QUrl url = basePath;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/soap/ILOADER_OFFERTS"));
    return url;
}

ILOADER_OFFERTS::ILOADER_OFFERTS(const soap::Transport &transport, QUrl url, TradingTypeNames names)
    : m_transport(&transport), m_url(std::move(url)), m_names(std::move(names))
{
}

Message ILOADER_OFFERTS::invoke(const QString &operation, const QList<Parameter> &params) const
{
    return soap::call(*m_transport, soap::Endpoint{m_url, kNamespace}, operation, params);
}

Value ILOADER_OFFERTS::wideStrings(const QStringList &items) const
{
    return Value::stringArray(soap::QName{m_names.ns, m_names.arrayOfWString}, items);
}

Value ILOADER_OFFERTS::depositTable(const QList<QStringList> &columns) const
{
    QList<Value> items;
    items.reserve(columns.size());
    for (const QStringList &column : columns)
        items.append(Value::stringArray({}, column));
    // arrayType "xsd:string[][n]": an array of string arrays.
    return Value::array(soap::QName{m_names.ns, m_names.arrayOfDeposit},
                        soap::QName{soap::kXsdNs, QStringLiteral("string[]")}, items);
}

QString ILOADER_OFFERTS::echoStr(const QString &value) const
{
    return textResult(invoke(QStringLiteral("echoStr"), {text("value", value)}));
}

QString ILOADER_OFFERTS::GetMaxPrice(const QStringList &send, QString &MaxPrice) const
{
    const Message answer = invoke(QStringLiteral("GetMaxPrice"),
                                  {{QStringLiteral("send"), wideStrings(send)}, text("MaxPrice", MaxPrice)});
    readBack(answer, QStringLiteral("MaxPrice"), MaxPrice);
    return answer.has(kReturn) ? textResult(answer) : QString();
}

QString ILOADER_OFFERTS::updateGood(const QStringList &send1) const
{
    return textResult(invoke(QStringLiteral("updateGood"), {{QStringLiteral("send1"), wideStrings(send1)}}));
}

bool ILOADER_OFFERTS::CheckDopusk(const QString &value) const
{
    return boolResult(invoke(QStringLiteral("CheckDopusk"), {text("value", value)}));
}

bool ILOADER_OFFERTS::Logout() const
{
    return boolResult(invoke(QStringLiteral("Logout"), {}));
}

bool ILOADER_OFFERTS::passwordmanual(const QString &password) const
{
    return boolResult(invoke(QStringLiteral("passwordmanual"), {text("password", password)}));
}

QString ILOADER_OFFERTS::transfer_manual_good(const QString &id_manual) const
{
    return textResult(invoke(QStringLiteral("transfer_manual_good"), {text("id_manual", id_manual)}));
}

bool ILOADER_OFFERTS::ConnectToTS(const QString &User, const QString &Password, const QString &IdComp,
                                  QString &Version, QString &Resp, QString &ErrorMes) const
{
    const Message answer = invoke(QStringLiteral("ConnectToTS"),
                                  {text("User", User), text("Password", Password), text("IdComp", IdComp),
                                   text("Version", Version), text("Resp", Resp), text("ErrorMes", ErrorMes)});
    readBack(answer, QStringLiteral("Version"), Version);
    readBack(answer, QStringLiteral("Resp"), Resp);
    readBack(answer, QStringLiteral("ErrorMes"), ErrorMes);
    return answer.has(kReturn) && boolResult(answer);
}

QString ILOADER_OFFERTS::Zajav(const QStringList &send) const
{
    return textResult(invoke(QStringLiteral("Zajav"), {{QStringLiteral("send"), wideStrings(send)}}));
}

QString ILOADER_OFFERTS::goodsDoff(const QString &idgood) const
{
    return textResult(invoke(QStringLiteral("goodsDoff"), {text("idgood", idgood)}));
}

QString ILOADER_OFFERTS::goodsDoffN(const QString &idgood) const
{
    return textResult(invoke(QStringLiteral("goodsDoffN"), {text("idgood", idgood)}));
}

QString ILOADER_OFFERTS::transfer_good(const QString &id_good, const QString &id_session) const
{
    return textResult(
        invoke(QStringLiteral("transfer_good"), {text("id_good", id_good), text("id_session", id_session)}));
}

int ILOADER_OFFERTS::code_pref(int id_firm) const
{
    const QString op = QStringLiteral("code_pref");
    return intResult(invoke(op, {integer("id_firm", id_firm)}), op);
}

int ILOADER_OFFERTS::NotInsertTrader(int id_trader, int id_group) const
{
    const QString op = QStringLiteral("NotInsertTrader");
    return intResult(invoke(op, {integer("id_trader", id_trader), integer("id_group", id_group)}), op);
}

QString ILOADER_OFFERTS::transfer_goodAll(const QString &idsessionnew, const QString &idsession,
                                          const QString &idtrader, const QString &date1,
                                          const QString &CodeSubGroup, const QString &CodeGood) const
{
    return textResult(
        invoke(QStringLiteral("transfer_goodAll"),
               {text("idsessionnew", idsessionnew), text("idsession", idsession), text("idtrader", idtrader),
                text("date1", date1), text("CodeSubGroup", CodeSubGroup), text("CodeGood", CodeGood)}));
}

QString ILOADER_OFFERTS::addspecif(const QString &specif, const QString &id_good,
                                   const QString &fileName) const
{
    return textResult(invoke(QStringLiteral("addspecif"),
                             {text("specif", specif), text("id_good", id_good), text("fileName", fileName)}));
}

QString ILOADER_OFFERTS::Deletespecif(const QString &id_good) const
{
    return textResult(invoke(QStringLiteral("Deletespecif"), {text("id_good", id_good)}));
}

QString ILOADER_OFFERTS::Limit() const
{
    return textResult(invoke(QStringLiteral("Limit"), {}));
}

QString ILOADER_OFFERTS::inserIsOffAll(const QString &idsessionnew, const QString &idsession,
                                       const QString &idtrader, const QString &date1,
                                       const QString &CodeSubGroup, const QString &CodeGood) const
{
    return textResult(
        invoke(QStringLiteral("inserIsOffAll"),
               {text("idsessionnew", idsessionnew), text("idsession", idsession), text("idtrader", idtrader),
                text("date1", date1), text("CodeSubGroup", CodeSubGroup), text("CodeGood", CodeGood)}));
}

QString ILOADER_OFFERTS::ZajavManual(const QStringList &send) const
{
    return textResult(invoke(QStringLiteral("ZajavManual"), {{QStringLiteral("send"), wideStrings(send)}}));
}

QString ILOADER_OFFERTS::GetDeliveryPeriod(int KindDelivery, int DeliveryDays, int DeliveryDayType,
                                           int DeliveryDayFrom, const QDateTime &DeliveryDateFrom,
                                           const QDateTime &DeliveryDateTo) const
{
    return textResult(
        invoke(QStringLiteral("GetDeliveryPeriod"),
               {integer("KindDelivery", KindDelivery), integer("DeliveryDays", DeliveryDays),
                integer("DeliveryDayType", DeliveryDayType), integer("DeliveryDayFrom", DeliveryDayFrom),
                dateTime("DeliveryDateFrom", DeliveryDateFrom), dateTime("DeliveryDateTo", DeliveryDateTo)}));
}

QString ILOADER_OFFERTS::GetDayTypeName(int DayType) const
{
    return textResult(invoke(QStringLiteral("GetDayTypeName"), {integer("DayType", DayType)}));
}

QString ILOADER_OFFERTS::goodsDoffALL(const QString &idsession, const QString &idtrader, int priznak) const
{
    return textResult(
        invoke(QStringLiteral("goodsDoffALL"),
               {text("idsession", idsession), text("idtrader", idtrader), integer("priznak", priznak)}));
}

int ILOADER_OFFERTS::Reglament(const QStringList &send) const
{
    const QString op = QStringLiteral("Reglament");
    return intResult(invoke(op, {{QStringLiteral("send"), wideStrings(send)}}), op);
}

QString ILOADER_OFFERTS::GetDayFromName(int DayFrom) const
{
    return textResult(invoke(QStringLiteral("GetDayFromName"), {integer("DayFrom", DayFrom)}));
}

QString ILOADER_OFFERTS::RunArchiv(const QString &idsession, const QString &idsaler, const QString &name_good,
                                   const QString &size_good, const QString &standart,
                                   const QString &marka) const
{
    return textResult(
        invoke(QStringLiteral("RunArchiv"),
               {text("idsession", idsession), text("idsaler", idsaler), text("name_good", name_good),
                text("size_good", size_good), text("standart", standart), text("marka", marka)}));
}

int ILOADER_OFFERTS::FirmDoc(int id_firm, int id_trader) const
{
    const QString op = QStringLiteral("FirmDoc");
    return intResult(invoke(op, {integer("id_firm", id_firm), integer("id_trader", id_trader)}), op);
}

QString ILOADER_OFFERTS::inserIsOff(const QString &idgood, const QString &idsession, const QString &idtrader,
                                    const QString &idsessionOff) const
{
    return textResult(invoke(QStringLiteral("inserIsOff"),
                             {text("idgood", idgood), text("idsession", idsession),
                              text("idtrader", idtrader), text("idsessionOff", idsessionOff)}));
}

bool ILOADER_OFFERTS::GetFirmRez(int Idfirm, int &TypeRez) const
{
    const QString op = QStringLiteral("GetFirmRez");
    const Message answer = invoke(op, {integer("Idfirm", Idfirm), integer("TypeRez", TypeRez)});
    const QString var = QStringLiteral("TypeRez");
    if (answer.has(var))
        TypeRez = toInt32(answer.part(var), op, var);
    return answer.has(kReturn) && boolResult(answer);
}

int ILOADER_OFFERTS::Deposit(int id_session, int id_firm, int id_trader, int DocFirm,
                             QList<QStringList> &Deposit) const
{
    const QString op = QStringLiteral("Deposit");
    const QString var = QStringLiteral("Deposit");
    const Message answer = invoke(op, {integer("id_session", id_session),
                                       integer("id_firm", id_firm),
                                       integer("id_trader", id_trader),
                                       integer("DocFirm", DocFirm),
                                       {var, depositTable(Deposit)}});
    if (answer.has(var))
        Deposit = readTable(answer.part(var), op, var);
    return answer.has(kReturn) ? intResult(answer, op) : 0;
}

int ILOADER_OFFERTS::Deposit_type(int id_firm) const
{
    const QString op = QStringLiteral("Deposit_type");
    return intResult(invoke(op, {integer("id_firm", id_firm)}), op);
}

} // namespace tradingservice
