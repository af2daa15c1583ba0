#include "dmoduleinit.h"

#include <QLocale>

namespace tradingservice {

namespace {

const QString kUslPostProvider = QStringLiteral("DataSetProviderUsl_post");
const QString kUslPostFinanceProvider = QStringLiteral("DataSetProviderUsl_post_finance");
const QString kOKRBProvider = QStringLiteral("DataSetProviderOKRB");
const QString kOKRBFinanceProvider = QStringLiteral("DataSetProviderOKRBGZ");

// A whole number of a bid row for the short codes; null, absent or unreadable reads as 0.
int wholeNumber(const ClientDataSet &ds, int row, int field)
{
    if (field < 0)
        return 0;
    const QVariant v = ds.value(row, field);
    bool ok = false;
    const double d = v.typeId() == QMetaType::QString ? QLocale::c().toDouble(v.toString().trimmed(), &ok)
                                                      : v.toDouble(&ok);
    return ok && std::abs(d) < 2e9 ? int(qRound64(d)) : 0;
}

QString deliveryPeriodText(const ClientDataSet &ds, int row)
{
    const int from = ds.fieldIndex(QStringLiteral("DELIVERY_DAY_FROM"));
    const int days = ds.fieldIndex(QStringLiteral("DELIVERY_DAYS"));
    return DeliveryPeriodShortCode(wholeNumber(ds, row, from), wholeNumber(ds, row, days));
}

QString paymentTermsText(const ClientDataSet &ds, int row)
{
    return PaymentTermsShortCode(wholeNumber(ds, row, ds.fieldIndex(QStringLiteral("PREPAY_PERCENT"))),
                                 wholeNumber(ds, row, ds.fieldIndex(QStringLiteral("PREPAY_DAYS"))),
                                 wholeNumber(ds, row, ds.fieldIndex(QStringLiteral("REMAIN_DAYS"))));
}

void attachBidRowDecoders(ClientDataSet *ds)
{
    ds->setDisplayDecoder(QStringLiteral("DELIVERY_PERIOD"), deliveryPeriodText);
    ds->setDisplayDecoder(QStringLiteral("USL_OPL"), paymentTermsText);
}

} // namespace

QString DeliveryPeriodShortCode(int dayFrom, int days)
{
    switch (dayFrom) {
    case 1:
        return QStringLiteral("(Рд+%1)").arg(days);
    case 2:
    case 3:
        return QStringLiteral("[Пп+%1]").arg(days);
    default:
        return {};
    }
}

QString PaymentTermsShortCode(int prepayPercent, int prepayDays, int remainDays)
{
    if (prepayPercent == 0)
        return QStringLiteral("()/{100+%1}").arg(remainDays);
    if (prepayPercent == 100)
        return QStringLiteral("(100+%1)/{}").arg(prepayDays);
    return QStringLiteral("(%1+%2)/{%3+%4}")
        .arg(prepayPercent)
        .arg(prepayDays)
        .arg(100 - prepayPercent)
        .arg(remainDays);
}

TDModuleInitF::TDModuleInitF(QObject *parent)
    : QObject(parent), HTTPRIO1(transport), SoapConnectionTS(transport)
{
    setObjectName(QStringLiteral("DModuleInitF"));
    bNotUseIdUspPost = false;

    const auto mg = [this] { return sesTobe("ID_METALL_GROUP"); };

    ClientDataSetSesTobe = define("ClientDataSetSesTobe", "DataSetProviderSesTobe");
    ClientDataSetSesTobe1 = define("ClientDataSetSesTobe1", "DataSetProviderSesTobe1", [this, mg] {
        if (armatureSession())
            return QStringLiteral("100;") + mg();
        return joined({sesTobe("ID_SESSION_TYPE"), mg()});
    });
    ClientDataSetSesTobe2 = define("ClientDataSetSesTobe2", "DataSetProviderSesTobe2");
    ClientDataSetSubGroups = define("ClientDataSetSubGroups", "DataSetProviderSubGroup", mg);
    ClientDataSetNmGood = define("ClientDataSetNmGood", "DataSetProvGoods", [this, mg] {
        return joined({wsIdSubGroup, mg()});
    });
    ClientDataSetSizeGood = define("ClientDataSetSizeGood", "DataSetProviderSize", [this] {
        return joined({wsIdgood, sizeGoodDirection(), sesTobe("ID_SESSION")});
    });
    ClientDataSetMarka = define("ClientDataSetMarka", "DataSetProviderMarka", [this] { return wsIdgood; });
    ClientDataSet_Stan = define("ClientDataSet_Stan", "DataSetProvider_stan", [this] { return wsIdgood; });
    ClientDataSet_tnved = define("ClientDataSet_tnved", "DataSetProvider_tnved", [this] { return wsIdgood; });
    ClientDataSetEdIzm = define("ClientDataSetEdIzm", "DataSetProviderEdIzm", [this] { return wsIdgood; });
    ClientDataSetOKRB = define("ClientDataSetOKRB", "DataSetProviderOKRB", [this] { return wsIdgood; });
    ClientDataSetCountries = define("ClientDataSetCountries", "DataSetProviderCountries", mg);
    ClientDataSetMade = define("ClientDataSetMade", "DataSetProviderMade", [this, mg] {
        return joined({ID_COUNTRY, mg()});
    });
    ClientDataSetCode_val =
        define("ClientDataSetCode_val", "DataSetProviderCodeVal", [this] { return DATE_SES; });
    ClientDataSetClient = define("ClientDataSetClient", "DataSetProviderClient", [this] {
        return joined({id_trader, id_firm});
    });
    ClientDataSetDog = define("ClientDataSetDog", "DataSetProviderDog", [this] {
        return joined({id_firm_client, id_firm});
    });
    ClientDataSetBranch = define("ClientDataSetBranch", "DataSetProviderBranch", [this] {
        return joined({id_trader, id_firm_client, id_firm});
    });
    ClientDataSetUsl_post =
        define("ClientDataSetUsl_post", "DataSetProviderUsl_post", [this] { return uslPostOwnerData(); });
    ClientDataSetPLACE = define("ClientDataSetPLACE", "DtStProviderPlace", [this] {
        return ClientDataSetUsl_post->asString(QStringLiteral("ID_USL_POST"));
    });
    ClientDataSetLocation = define("ClientDataSetLocation", "DataSetProviderLocation", [this] {
        return joined({id_trader, wsIdgood, wsIdSubGroup, id_session, date1});
    });
    ClientDataSetFinance = define("ClientDataSetFinance", "DataSetProviderFinance");
    clntdtSroki = define("clntdtSroki", "dtstprvdrSroki1", [this] { return TYPE_SESSION; });
    ClDtStIdNaprav = define("ClDtStIdNaprav", "DtStPrIdNaprav");
    ClientDataSessionOff = define("ClientDataSessionOff", "DataSetProvidertSession", [this, mg] {
        // The parts stand in the opposite order from ClientDataSetSesTobe1.
        if (armatureSession())
            return mg() + QStringLiteral(";100");
        return joined({mg(), sesTobe("ID_SESSION_TYPE")});
    });
    const auto sessionGroupTrader = [this, mg] { return joined({id_session, mg(), id_trader}); };
    const auto sessionTraderSubGroup = [this] { return joined({id_session, id_trader, wsIdSubGroup}); };
    const auto sessionGroupFirm = [this, mg] { return joined({id_session, mg(), id_firm}); };
    const auto chosenSessionGroupSubGroup = [this, mg] {
        return joined({sesTobe("ID_SESSION"), mg(), wsIdSubGroup});
    };
    const auto registry = [this] { return joined({id_session, id_firm, code_group, wsIdgood}); };
    ClientDataSetSubGroupOff = define("ClientDataSetSubGroupOff", "DataSetSubgroupOff", sessionGroupTrader);
    ClientDataSetGoodOff = define("ClientDataSetGoodOff", "DataSetGoodOff", sessionTraderSubGroup);
    ClientDataSetSubGroupTobe =
        define("ClientDataSetSubGroupTobe", "DataSetSubgroupTobe", sessionGroupTrader);
    ClientDataSetGoodTobe = define("ClientDataSetGoodTobe", "DataSetGoodTobe", sessionTraderSubGroup);
    ClientDataSetSubgroupReestr1 =
        define("ClientDataSetSubgroupReestr1", "DataSetSubgroupReestr1", sessionGroupFirm);
    ClientDataSetSubgroupReestr2 =
        define("ClientDataSetSubgroupReestr2", "DataSetSubgroupReestr2", sessionGroupFirm);
    ClientDataSetGoodReestr1 =
        define("ClientDataSetGoodReestr1", "DtStPrGoodReestr1", chosenSessionGroupSubGroup);
    ClientDataSetGoodReestr2 =
        define("ClientDataSetGoodReestr2", "DtStPrGoodReestr2", chosenSessionGroupSubGroup);
    ClientDataSetOLDZAJAV = define("ClientDataSetOLDZAJAV", "DataSetProviderOLDZAIAV", [this] {
        return joined({id_trader, wsIdgood, wsIdSubGroup, id_session, date1});
    });
    ClientDataSetMIZajav_doff = define("ClientDataSetMIZajav_doff", "DataSetProviderMiZajav_Doff", [this] {
        return joined({id_trader, id_session});
    });
    ClientDataSetMIZajav = define("ClientDataSetMIZajav", "DataSetProviderMiZajav", [this] {
        return joined({id_trader, id_session, date1});
    });
    ClientDataSetNaprav1 = define("ClientDataSetNaprav1", "DataSetProviderNaprav1", registry);
    ClientDataSetIdNaprav2 = define("ClientDataSetIdNaprav2", "DataSetProviderNaprav2", registry);
    ClientDataSetGoodsOff = define("ClientDataSetGoodsOff", "DataSetProviderGoodsOff", [this] {
        return joined({id_session1, id_firm, wsIdgood, wsIdSubGroup, id_trader, date1});
    });
    ClientDataSetSpec = define("ClientDataSetSpec", "DataSetProviderSpec", [this] { return ID_GOOD; });

    attachBidRowDecoders(ClientDataSetOLDZAJAV);
    attachBidRowDecoders(ClientDataSetMIZajav);
    attachBidRowDecoders(ClientDataSetGoodsOff);

    // The tick of the bid lists lives in is_active; should a provider leave the field out,
    // the lists still get it, unticked (0 is the tick in own bids and the archive, 1 in
    // withdrawn bids).
    ClientDataSetOLDZAJAV->addLocalField(QStringLiteral("is_active"), FieldKind::Int, 1);
    ClientDataSetGoodsOff->addLocalField(QStringLiteral("is_active"), FieldKind::Int, 1);
    ClientDataSetMIZajav_doff->addLocalField(QStringLiteral("is_active"), FieldKind::Int, 0);

    connect(ClientDataSetPLACE, &ClientDataSet::fetched, this, [this] { bNotUseIdUspPost = false; });
}

TDModuleInitF::~TDModuleInitF() = default;

ClientDataSet *TDModuleInitF::define(const char *name, const char *provider,
                                     ClientDataSet::OwnerDataBuilder builder)
{
    auto *ds = new ClientDataSet(QString::fromLatin1(name), this);
    ds->setProviderName(QString::fromLatin1(provider));
    ds->setOwnerDataBuilder(std::move(builder));
    ds->setSource(&SoapConnectionTS);
    m_dataSets.append(ds);
    return ds;
}

void TDModuleInitF::setBasePath(const QUrl &basePath)
{
    HTTPRIO1.setUrl(ILOADER_OFFERTS::urlFor(basePath));
    SoapConnectionTS.setUrl(AppServerClient::urlFor(basePath));
}

void TDModuleInitF::setProxy(const soap::ProxySettings &proxy)
{
    soap::TransportSettings s = transport.settings();
    s.proxy = proxy;
    transport.setSettings(s);
}

void TDModuleInitF::setPacketSource(IPacketSource *source)
{
    for (ClientDataSet *ds : std::as_const(m_dataSets))
        ds->setSource(source);
}

void TDModuleInitF::setOKRBFinanceProvider(bool finance)
{
    ClientDataSetOKRB->setProviderName(finance ? kOKRBFinanceProvider : kOKRBProvider);
}

void TDModuleInitF::setUslPostFinanceProvider(bool finance)
{
    ClientDataSetUsl_post->setProviderName(finance ? kUslPostFinanceProvider : kUslPostProvider);
}

QString TDModuleInitF::joined(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(u';');
}

QString TDModuleInitF::sesTobe(const char *field) const
{
    // Empty while the session list is closed or empty.
    return ClientDataSetSesTobe->asString(QString::fromLatin1(field));
}

bool TDModuleInitF::armatureSession() const
{
    return sesTobe("NAME_SESSION").toUpper().contains(QStringLiteral("Арматура производства РБ").toUpper());
}

QString TDModuleInitF::sizeGoodDirection() const
{
    if (ClientDataSetSesTobe->asInt(QStringLiteral("ID_SESSION_STAGE")) == 3)
        return QStringLiteral("2");
    const int tab = m_mainWindow ? m_mainWindow->activeTabIndex() : -1;
    switch (tab) {
    case 0:
    case 2:
    case 3:
        return m_mainWindow->newBidDirection();
    case 4:
        return m_mainWindow->currentOwnBidNaprav() == u"продажа" ? QStringLiteral("2") : QStringLiteral("1");
    default:
        return {};
    }
}

std::optional<QString> TDModuleInitF::uslPostOwnerData() const
{
    const QString byMarket = joined({P_id_type_market, P_id_naprav, P_id_rezident, P_id_session_type});
    if (!ClientDataSetFinance->active())
        return byMarket;
    if (ClientDataSetFinance->asInt(QStringLiteral("PR_FINANCE")) == 1 && pr_fin == 0)
        return P_ID_FINANCE;
    if (pr_fin == 1)
        return byMarket;
    return std::nullopt;
}

} // namespace tradingservice
