#include "wirerules.h"

#include "excerpt.h"

#include "soap/errors.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>

namespace sandbox {

namespace {

[[noreturn]] void refuse(const QString &text)
{
    throw soap::Fault(QStringLiteral("SOAP-ENV:Client"), text);
}

// ---- owner data ----------------------------------------------------------------------------
//
// A form is the owner data written as the rules read it: "nil" for none (the element is
// xsi:nil), otherwise its parts separated by ";", each part one of
//   id       decimal digits ("0" where the field means "all")
//   id?      decimal digits, or empty while the field has not been chosen yet
//   dir      "1" (purchase) or "2" (sale);  dir? also empty
//   date     a date dd.MM.yyyy;  date? also empty
//   country  three digits
//   (empty)  always empty
// A provider may have several forms; the owner data must match one of them.

struct ProviderRule {
    const char *provider;
    QStringList forms;
};

const QList<ProviderRule> &providerRules()
{
    static const QList<ProviderRule> rules{
        // Sessions the trader may choose; their stages.
        {"DataSetProviderSesTobe", {"nil"}},
        // Session type (or 100 for the "Арматура производства РБ" sessions); metal group.
        {"DataSetProviderSesTobe1", {"id;id"}},
        {"DataSetProviderSesTobe2", {"nil"}},
        // Metal group.
        {"DataSetProviderSubGroup", {"id"}},
        // Subgroup; metal group.
        {"DataSetProvGoods", {"id;id"}},
        // Good; direction (empty on the archive tab and before a direction is chosen); session.
        {"DataSetProviderSize", {"id;dir?;id"}},
        // Good.
        {"DataSetProviderMarka", {"id"}},
        {"DataSetProvider_stan", {"id"}},
        {"DataSetProvider_tnved", {"id"}},
        {"DataSetProviderEdIzm", {"id"}},
        // Good: empty while none has been chosen, since a change of the financing source
        // reopens the classifier list whatever the form holds.
        {"DataSetProviderOKRB", {"id?"}},
        {"DataSetProviderOKRBGZ", {"id?"}},
        // Metal group.
        {"DataSetProviderCountries", {"id"}},
        // Country; metal group.
        {"DataSetProviderMade", {"country;id"}},
        // Date of the chosen session.
        {"DataSetProviderCodeVal", {"date"}},
        // Trader; firm.
        {"DataSetProviderClient", {"id;id"}},
        // Client firm; firm.
        {"DataSetProviderDog", {"id;id"}},
        // Trader; client firm (or the firm itself); firm.
        {"DataSetProviderBranch", {"id;id;id"}},
        // One builder for both providers of the delivery conditions, whichever is set:
        //  - market type; direction; residence type; session type, while the conditions are
        //    built for a firm or the financing list is closed (all empty until the list is
        //    first built for a direction);
        //  - the financing source, while the financing list stands on a budget source
        //    (pr_finance 1) and the conditions are not built for a firm (switched to the
        //    source, or not built at all yet); empty while no source has been chosen yet;
        //  - none while the financing list stands on another source in that state.
        // The finance provider is set only together with the switch to the source, so the four
        // market parts never go to it.
        {"DataSetProviderUsl_post", {"id;dir;id;id", ";;;", "id?", "nil"}},
        {"DataSetProviderUsl_post_finance", {"id?", "nil"}},
        // Delivery condition.
        {"DtStProviderPlace", {"id"}},
        // Trader; good; subgroup; session; date of the own-bids list.
        {"DataSetProviderLocation", {"id;id?;id?;id;date?"}},
        {"DataSetProviderFinance", {"nil"}},
        // Session type.
        {"dtstprvdrSroki1", {"id"}},
        {"DtStPrIdNaprav", {"nil"}},
        // Metal group; session type (or 100).
        {"DataSetProvidertSession", {"id;id"}},
        // Session; metal group; trader.
        {"DataSetSubgroupOff", {"id;id;id"}},
        {"DataSetSubgroupTobe", {"id;id;id"}},
        // Session; trader; subgroup.
        {"DataSetGoodOff", {"id;id;id"}},
        {"DataSetGoodTobe", {"id;id;id"}},
        // Session; metal group; firm.
        {"DataSetSubgroupReestr1", {"id;id;id"}},
        {"DataSetSubgroupReestr2", {"id;id;id"}},
        // Chosen session; metal group; subgroup.
        {"DtStPrGoodReestr1", {"id;id;id"}},
        {"DtStPrGoodReestr2", {"id;id;id"}},
        // Trader; good; subgroup; session; date.
        {"DataSetProviderOLDZAIAV", {"id;id;id;id;date"}},
        // Trader; session.
        {"DataSetProviderMiZajav_Doff", {"id;id"}},
        // Trader; session; date.
        {"DataSetProviderMiZajav", {"id;id;date"}},
        // Session; firm; subgroup; good.
        {"DataSetProviderNaprav1", {"id;id;id;id"}},
        {"DataSetProviderNaprav2", {"id;id;id;id"}},
        // Archive session; firm; good; subgroup; trader; date.
        {"DataSetProviderGoodsOff", {"id;id;id;id;id;date"}},
        // Bid.
        {"DataSetProviderSpec", {"id"}},
    };
    return rules;
}

// The entry of a rule table whose member `name` is the key, or nothing.
template <typename Rule>
const Rule *findRule(const QList<Rule> &rules, const char *Rule::*name, const QString &key)
{
    for (const Rule &rule : rules) {
        if (key == QLatin1String(rule.*name))
            return &rule;
    }
    return nullptr;
}

const ProviderRule *providerRule(const QString &provider)
{
    return findRule(providerRules(), &ProviderRule::provider, provider);
}

bool isDecimal(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    return digits.match(text).hasMatch();
}

bool isDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}$"));
    return pattern.match(text).hasMatch() && QDate::fromString(text, QStringLiteral("dd.MM.yyyy")).isValid();
}

// What is wrong with one part against its token, or nothing.
QString partProblem(const QString &token, const QString &part)
{
    QString kind = token;
    if (kind.endsWith(u'?')) {
        if (part.isEmpty())
            return {};
        kind.chop(1);
    }
    if (kind.isEmpty())
        return part.isEmpty() ? QString() : QStringLiteral("должна быть пустой");
    if (kind == u"id")
        return isDecimal(part) ? QString() : QStringLiteral("должна быть числом");
    if (kind == u"dir")
        return part == u"1" || part == u"2" ? QString() : QStringLiteral("должна быть направлением 1 или 2");
    if (kind == u"date")
        return isDate(part) ? QString() : QStringLiteral("должна быть датой вида ДД.ММ.ГГГГ");
    if (kind == u"country") {
        static const QRegularExpression three(QStringLiteral("^[0-9]{3}$"));
        return three.match(part).hasMatch() ? QString()
                                            : QStringLiteral("должна быть кодом страны из трех цифр");
    }
    return QStringLiteral("не описана правилами");
}

// What is wrong with the owner data against one form, or nothing.
QString formProblem(const QString &form, bool isNil, const QString &ownerData)
{
    if (form == u"nil")
        return isNil ? QString()
                     : QStringLiteral("данные владельца не передаются (nil), получена строка «%1»")
                           .arg(excerpt(ownerData));
    if (isNil)
        return QStringLiteral("ожидается строка вида «%1», получен nil").arg(form);
    const QStringList tokens = form.split(u';');
    const QStringList parts = ownerData.split(u';');
    if (parts.size() != tokens.size())
        return QStringLiteral("ожидается частей через «;»: %1 (вид «%2»), получено %3 в «%4»")
            .arg(tokens.size())
            .arg(form)
            .arg(parts.size())
            .arg(excerpt(ownerData));
    for (int i = 0; i < tokens.size(); ++i) {
        const QString problem = partProblem(tokens[i], parts[i]);
        if (!problem.isEmpty())
            return QStringLiteral("часть %1 «%2» %3 (вид «%4», получено «%5»)")
                .arg(i + 1)
                .arg(excerpt(parts[i]), problem, form, excerpt(ownerData));
    }
    return {};
}

// ---- trading-service parameters ------------------------------------------------------------

enum class Param {
    Text,        // xsd:string, any text
    EmptyText,   // xsd:string, empty (a var parameter sent out empty)
    IdText,      // xsd:string, a decimal identifier
    DateText,    // xsd:string, a date dd.MM.yyyy
    Int,         // xsd:int
    Bool,        // xsd:boolean
    DateTime,    // xsd:dateTime (nil for no date)
    Strings,     // ArrayofWString: an array of texts, of `size` items when size is not 0
    StringTable, // ArrayofDeposit: an array of arrays of texts
};

struct ParamRule {
    const char *name;
    Param kind;
    int size = 0;
};

struct OperationRule {
    const char *operation;
    QList<ParamRule> params;
};

// The 31 operations in the interface's order, each with its parameters in declaration order.
const QList<OperationRule> &operationRules()
{
    using P = Param;
    static const QList<OperationRule> rules{
        {"echoStr", {{"value", P::Text}}},
        {"GetMaxPrice", {{"send", P::Strings, 13}, {"MaxPrice", P::EmptyText}}},
        {"updateGood", {{"send1", P::Strings, 50}}},
        {"CheckDopusk", {{"value", P::Text}}},
        {"Logout", {}},
        {"passwordmanual", {{"password", P::Text}}},
        {"transfer_manual_good", {{"id_manual", P::IdText}}},
        {"ConnectToTS",
         {{"User", P::Text},
          {"Password", P::Text},
          {"IdComp", P::Text},
          {"Version", P::Text},
          {"Resp", P::Text},
          {"ErrorMes", P::Text}}},
        {"Zajav", {{"send", P::Strings, 50}}},
        {"goodsDoff", {{"idgood", P::IdText}}},
        {"goodsDoffN", {{"idgood", P::IdText}}},
        {"transfer_good", {{"id_good", P::IdText}, {"id_session", P::IdText}}},
        {"code_pref", {{"id_firm", P::Int}}},
        {"NotInsertTrader", {{"id_trader", P::Int}, {"id_group", P::Int}}},
        {"transfer_goodAll",
         {{"idsessionnew", P::IdText},
          {"idsession", P::IdText},
          {"idtrader", P::IdText},
          {"date1", P::DateText},
          {"CodeSubGroup", P::IdText},
          {"CodeGood", P::IdText}}},
        {"addspecif", {{"specif", P::Text}, {"id_good", P::IdText}, {"fileName", P::Text}}},
        {"Deletespecif", {{"id_good", P::IdText}}},
        {"Limit", {}},
        {"inserIsOffAll",
         {{"idsessionnew", P::IdText},
          {"idsession", P::IdText},
          {"idtrader", P::IdText},
          {"date1", P::DateText},
          {"CodeSubGroup", P::IdText},
          {"CodeGood", P::IdText}}},
        {"ZajavManual", {{"send", P::Strings}}},
        {"GetDeliveryPeriod",
         {{"KindDelivery", P::Int},
          {"DeliveryDays", P::Int},
          {"DeliveryDayType", P::Int},
          {"DeliveryDayFrom", P::Int},
          {"DeliveryDateFrom", P::DateTime},
          {"DeliveryDateTo", P::DateTime}}},
        {"GetDayTypeName", {{"DayType", P::Int}}},
        {"goodsDoffALL", {{"idsession", P::IdText}, {"idtrader", P::IdText}, {"priznak", P::Int}}},
        {"Reglament", {{"send", P::Strings, 50}}},
        {"GetDayFromName", {{"DayFrom", P::Int}}},
        {"RunArchiv",
         {{"idsession", P::IdText},
          {"idsaler", P::IdText},
          {"name_good", P::Text},
          {"size_good", P::Text},
          {"standart", P::Text},
          {"marka", P::Text}}},
        {"FirmDoc", {{"id_firm", P::Int}, {"id_trader", P::Int}}},
        {"inserIsOff",
         {{"idgood", P::IdText},
          {"idsession", P::IdText},
          {"idtrader", P::IdText},
          {"idsessionOff", P::IdText}}},
        {"GetFirmRez", {{"Idfirm", P::Int}, {"TypeRez", P::Int}}},
        {"Deposit",
         {{"id_session", P::Int},
          {"id_firm", P::Int},
          {"id_trader", P::Int},
          {"DocFirm", P::Int},
          {"Deposit", P::StringTable}}},
        {"Deposit_type", {{"id_firm", P::Int}}},
    };
    return rules;
}

const OperationRule *operationRule(const QString &operation)
{
    return findRule(operationRules(), &OperationRule::operation, operation);
}

bool hasXsdType(const soap::Value &v, const char *name)
{
    return v.type().ns == soap::kXsdNs && v.type().name == QLatin1String(name);
}

QString typeText(const soap::Value &v)
{
    if (v.isNil())
        return QStringLiteral("nil");
    const soap::QName t = v.type();
    if (t.name.isEmpty())
        return QStringLiteral("без типа");
    return t.ns == soap::kXsdNs ? QStringLiteral("xsd:") + t.name : t.name;
}

bool isStringItem(const soap::Value &item)
{
    return item.kind() == soap::Value::Kind::Nil ||
           (item.kind() == soap::Value::Kind::Scalar &&
            (item.type().name.isEmpty() || hasXsdType(item, "string")));
}

bool isStringArray(const soap::Value &v)
{
    if (v.kind() != soap::Value::Kind::Array)
        return false;
    for (const soap::Value &item : v.items()) {
        if (!isStringItem(item))
            return false;
    }
    return true;
}

// What is wrong with one parameter's value, or nothing.
QString paramProblem(const ParamRule &rule, const soap::Value &v)
{
    const auto textOf = [&](const char *what) -> QString {
        if (v.kind() != soap::Value::Kind::Scalar || !hasXsdType(v, "string"))
            return QStringLiteral("должен быть строкой (xsd:string) с %1, получено %2")
                .arg(QString::fromUtf8(what), typeText(v));
        return {};
    };
    switch (rule.kind) {
    case Param::Text:
        return textOf("текстом");
    case Param::EmptyText: {
        const QString problem = textOf("пустым текстом");
        if (!problem.isEmpty())
            return problem;
        return v.toString().isEmpty()
                   ? QString()
                   : QStringLiteral("уходит пустым, получено «%1»").arg(excerpt(v.toString()));
    }
    case Param::IdText: {
        const QString problem = textOf("номером");
        if (!problem.isEmpty())
            return problem;
        if (isDecimal(v.toString()))
            return {};
        return QStringLiteral("должен быть номером (десятичные цифры), получено «%1»")
            .arg(excerpt(v.toString()));
    }
    case Param::DateText: {
        const QString problem = textOf("датой");
        if (!problem.isEmpty())
            return problem;
        return isDate(v.toString()) ? QString()
                                    : QStringLiteral("должен быть датой вида ДД.ММ.ГГГГ, получено «%1»")
                                          .arg(excerpt(v.toString()));
    }
    case Param::Int:
        if (v.kind() != soap::Value::Kind::Scalar || !hasXsdType(v, "int"))
            return QStringLiteral("должен быть целым числом (xsd:int), получено %1").arg(typeText(v));
        return {};
    case Param::Bool:
        if (v.kind() != soap::Value::Kind::Scalar || !hasXsdType(v, "boolean"))
            return QStringLiteral("должен быть логическим значением (xsd:boolean), получено %1")
                .arg(typeText(v));
        return {};
    case Param::DateTime:
        if (v.isNil() || (v.kind() == soap::Value::Kind::Scalar && hasXsdType(v, "dateTime")))
            return {};
        return QStringLiteral("должен быть датой-временем (xsd:dateTime), получено %1").arg(typeText(v));
    case Param::Strings:
        if (!isStringArray(v))
            return QStringLiteral("должен быть массивом строк (ArrayofWString), получено %1")
                .arg(typeText(v));
        if (rule.size > 0 && v.items().size() != rule.size)
            return QStringLiteral("должен содержать %1 элементов, получено %2")
                .arg(rule.size)
                .arg(v.items().size());
        return {};
    case Param::StringTable:
        if (v.kind() == soap::Value::Kind::Array) {
            bool table = true;
            for (const soap::Value &column : v.items())
                table = table && (column.isNil() || isStringArray(column));
            if (table)
                return {};
        }
        return QStringLiteral("должен быть таблицей строк (ArrayofDeposit), получено %1").arg(typeText(v));
    }
    return {};
}

QStringList declaredNames(const OperationRule &rule)
{
    QStringList names;
    for (const ParamRule &p : rule.params)
        names << QString::fromLatin1(p.name);
    return names;
}

void checkTradingCall(const soap::Message &request)
{
    const OperationRule *rule = operationRule(request.operation);
    if (!rule)
        refuse(QStringLiteral("Операция «%1» не объявлена в интерфейсе ILOADER_OFFERTS.")
                   .arg(excerpt(request.operation)));
    QStringList sent;
    for (const soap::Parameter &p : request.parts)
        sent << p.name;
    const QStringList declared = declaredNames(*rule);
    if (sent != declared)
        refuse(QStringLiteral("Операция %1: параметры должны идти так: (%2), получено (%3).")
                   .arg(request.operation, declared.join(QStringLiteral(", ")),
                        excerpt(sent.join(QStringLiteral(", ")), 200)));
    for (int i = 0; i < rule->params.size(); ++i) {
        const QString problem = paramProblem(rule->params[i], request.parts[i].value);
        if (!problem.isEmpty())
            refuse(QStringLiteral("Операция %1: параметр «%2» %3.").arg(request.operation, sent[i], problem));
    }
}

void checkGetRecords(const soap::Message &request)
{
    const QString provider = request.part(QStringLiteral("ProviderName")).toString();
    const soap::Value owner = request.part(QStringLiteral("OwnerData"));
    if (!owner.isNil() && (owner.kind() != soap::Value::Kind::Scalar || !hasXsdType(owner, "string")))
        refuse(QStringLiteral("Набор данных «%1»: данные владельца должны быть строкой (xsd:string) или nil, "
                              "получено %2.")
                   .arg(excerpt(provider), typeText(owner)));
    checkOwnerData(provider, owner.isNil(), owner.toString());
}

} // namespace

void checkOwnerData(const QString &provider, bool isNil, const QString &ownerData)
{
    const ProviderRule *rule = providerRule(provider);
    if (!rule)
        refuse(QStringLiteral("Набор данных «%1»: такого провайдера у клиента нет.").arg(excerpt(provider)));
    QString nearest;
    bool nearestHasShape = false;
    for (const QString &form : rule->forms) {
        const QString problem = formProblem(form, isNil, ownerData);
        if (problem.isEmpty())
            return;
        // The first form of the same shape tells best what is wrong.
        const bool sameShape = !isNil && form != u"nil" && form.count(u';') == ownerData.count(u';');
        if (nearest.isEmpty() || (sameShape && !nearestHasShape)) {
            nearest = problem;
            nearestHasShape = sameShape;
        }
    }
    refuse(QStringLiteral("Набор данных «%1»: неверные данные владельца: %2.").arg(provider, nearest));
}

void checkCallForm(const QString &interfaceName, const soap::Message &request)
{
    if (interfaceName == u"ILOADER_OFFERTS")
        checkTradingCall(request);
    else if (interfaceName == u"IAppServerSOAP" && request.operation == u"SAS_GetRecords")
        checkGetRecords(request);
}

QStringList ownerDataForms(const QString &provider)
{
    const ProviderRule *rule = providerRule(provider);
    return rule ? rule->forms : QStringList{};
}

QStringList providersWithRules()
{
    QStringList names;
    for (const ProviderRule &rule : providerRules())
        names << QString::fromLatin1(rule.provider);
    return names;
}

QStringList operationsWithRules()
{
    QStringList names;
    for (const OperationRule &rule : operationRules())
        names << QString::fromLatin1(rule.operation);
    return names;
}

} // namespace sandbox
