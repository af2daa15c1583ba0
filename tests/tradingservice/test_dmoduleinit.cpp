/*
 * Checks what TDModuleInitF asks of the server: for each dataset the provider name and the owner
 * data, a text of values joined by semicolons. The parts come from the module's fields, from the
 * current rows of other open datasets and from the main window's state, so init() fills all three
 * before a test runs. A recording source replaces the network; fetchOnce() reopens one dataset and
 * returns the single call it made. Further tests cover the module's initial state, its addresses
 * and proxy, the provider switches, the short codes shown in bid lists and their tick field.
 */
#include "datasettestutil.h"

#include "tradingservice/dmoduleinit.h"

#include <QSet>
#include <QTest>

using namespace tradingservice;
using namespace testutil;

namespace {

// Plays the main window's part. The getters return the public fields as they are at the time of
// the call, so a test can change the tab or direction between two fetches without telling the
// module.
class FakeMainWindow : public IMainWindowState {
public:
    int tab = 0;
    QString direction = QStringLiteral("1");
    QString ownBidNaprav = QStringLiteral("покупка");

    int activeTabIndex() const override { return tab; }
    QString newBidDirection() const override { return direction; }
    QString currentOwnBidNaprav() const override { return ownBidNaprav; }
};

// Stands for "no owner data" in tables and comparisons. It differs from an empty string, so that
// absent owner data is not mistaken for owner data that is present but empty.
const QString kNone = QStringLiteral("<none>");

// One line of the table: a dataset's object name, the provider it must call and the owner data it
// must send.
struct Expected {
    const char *dataSet;
    const char *provider;
    QString ownerData; // kNone: no owner data
};

// The fixture below: SesTobe row 1501 (group 8, type 2, stage 1), module fields all
// different, so that each part of an owner-data text shows where it came from.
QList<Expected> expectedOwnerData()
{
    // The session numbers tell the sources apart: 1500 is the module's id_session, 1490 its
    // id_session1 and 1501 the ID_SESSION of the open session row. 305 is wsIdgood, 21 is
    // wsIdSubGroup, and 88, 99 and 77 are id_trader, id_firm_client and id_firm. "1;2;3;0" joins
    // P_id_type_market, P_id_naprav, P_id_rezident and P_id_session_type in that order. The order
    // of the parts differs between datasets, so a mix-up shows: "2;8" for one, "8;2" for another.
    return {
        {"ClientDataSetSesTobe", "DataSetProviderSesTobe", kNone},
        {"ClientDataSetSesTobe1", "DataSetProviderSesTobe1", "2;8"},
        {"ClientDataSetSesTobe2", "DataSetProviderSesTobe2", kNone},
        {"ClientDataSetSubGroups", "DataSetProviderSubGroup", "8"},
        {"ClientDataSetNmGood", "DataSetProvGoods", "21;8"},
        {"ClientDataSetSizeGood", "DataSetProviderSize", "305;1;1501"},
        {"ClientDataSetMarka", "DataSetProviderMarka", "305"},
        {"ClientDataSet_Stan", "DataSetProvider_stan", "305"},
        {"ClientDataSet_tnved", "DataSetProvider_tnved", "305"},
        {"ClientDataSetEdIzm", "DataSetProviderEdIzm", "305"},
        {"ClientDataSetOKRB", "DataSetProviderOKRB", "305"},
        {"ClientDataSetCountries", "DataSetProviderCountries", "8"},
        {"ClientDataSetMade", "DataSetProviderMade", "112;8"},
        {"ClientDataSetCode_val", "DataSetProviderCodeVal", "18.12.2026"},
        {"ClientDataSetClient", "DataSetProviderClient", "88;77"},
        {"ClientDataSetDog", "DataSetProviderDog", "99;77"},
        {"ClientDataSetBranch", "DataSetProviderBranch", "88;99;77"},
        {"ClientDataSetUsl_post", "DataSetProviderUsl_post", "1;2;3;0"},
        {"ClientDataSetPLACE", "DtStProviderPlace", "85"},
        {"ClientDataSetLocation", "DataSetProviderLocation", "88;305;21;1500;17.12.2026"},
        {"ClientDataSetFinance", "DataSetProviderFinance", kNone},
        {"clntdtSroki", "dtstprvdrSroki1", "9"},
        {"ClDtStIdNaprav", "DtStPrIdNaprav", kNone},
        {"ClientDataSessionOff", "DataSetProvidertSession", "8;2"},
        {"ClientDataSetSubGroupOff", "DataSetSubgroupOff", "1500;8;88"},
        {"ClientDataSetGoodOff", "DataSetGoodOff", "1500;88;21"},
        {"ClientDataSetSubGroupTobe", "DataSetSubgroupTobe", "1500;8;88"},
        {"ClientDataSetGoodTobe", "DataSetGoodTobe", "1500;88;21"},
        {"ClientDataSetSubgroupReestr1", "DataSetSubgroupReestr1", "1500;8;77"},
        {"ClientDataSetSubgroupReestr2", "DataSetSubgroupReestr2", "1500;8;77"},
        {"ClientDataSetGoodReestr1", "DtStPrGoodReestr1", "1501;8;21"},
        {"ClientDataSetGoodReestr2", "DtStPrGoodReestr2", "1501;8;21"},
        {"ClientDataSetOLDZAJAV", "DataSetProviderOLDZAIAV", "88;305;21;1500;17.12.2026"},
        {"ClientDataSetMIZajav_doff", "DataSetProviderMiZajav_Doff", "88;1500"},
        {"ClientDataSetMIZajav", "DataSetProviderMiZajav", "88;1500;17.12.2026"},
        {"ClientDataSetNaprav1", "DataSetProviderNaprav1", "1500;77;4;305"},
        {"ClientDataSetIdNaprav2", "DataSetProviderNaprav2", "1500;77;4;305"},
        {"ClientDataSetGoodsOff", "DataSetProviderGoodsOff", "1490;77;305;21;88;17.12.2026"},
        {"ClientDataSetSpec", "DataSetProviderSpec", "123456"},
    };
}

// ID_SESSION and ID_METALL_GROUP are floats here, yet the owner data must read "1501" and "8",
// with no decimal part.
DataPacket sessionRow(const QString &name, int stage)
{
    return packet({field("ID_SESSION", FieldKind::Float), field("DATE_REG", FieldKind::Date),
                   field("NAME_SESSION", FieldKind::WideString), field("ID_SESSION_STAGE", FieldKind::Int),
                   field("ID_TYPE_MARKET", FieldKind::Int), field("ID_METALL_GROUP", FieldKind::Float),
                   field("ID_SESSION_TYPE", FieldKind::Int)},
                  {{1501.0, QDate(2026, 12, 17), name, stage, 1, 8.0, 2}});
}

} // namespace

class TestDModuleInit : public QObject {
    Q_OBJECT

    std::unique_ptr<TDModuleInitF> m_dm;
    RecordingSource m_source;
    FakeMainWindow m_window;

    // Replaces the current session row. The refresh is itself a fetch, so the recorded calls are
    // cleared afterwards and a test sees only its own.
    void setSession(const QString &name, int stage = 1)
    {
        m_source.packets.insert(QStringLiteral("DataSetProviderSesTobe"), sessionRow(name, stage));
        m_dm->ClientDataSetSesTobe->refresh();
        m_source.calls.clear();
    }

    // Closing first makes open() fetch even if the dataset was already open. Exactly one call is
    // allowed: a dataset that opened another one on the way would be caught here. QCOMPARE returns
    // without a value on failure and cannot be used in a function that returns a Call, hence
    // qFatal, which ends the whole program.
    RecordingSource::Call fetchOnce(ClientDataSet *ds)
    {
        m_source.calls.clear();
        ds->close();
        ds->open();
        if (m_source.calls.size() != 1)
            qFatal("one fetch expected");
        return m_source.calls.first();
    }

    // Opens the finance dataset on a single row, which becomes the current one, with the given
    // pr_finance. The fetch made here is recorded too, but fetchOnce() clears it before its own.
    void openFinance(int prFinance)
    {
        m_source.packets.insert(
            QStringLiteral("DataSetProviderFinance"),
            packet({field("id_finance", FieldKind::Int), field("name_finance", FieldKind::String),
                    field("pr_finance", FieldKind::Int)},
                   {{6, "Бюджет", prFinance}}));
        m_dm->ClientDataSetFinance->close();
        m_dm->ClientDataSetFinance->open();
    }

private slots:
    void init()
    {
        m_source = RecordingSource();
        m_window = FakeMainWindow();
        m_dm = std::make_unique<TDModuleInitF>();
        // Has to come before the first open(): a new module's datasets point at its SOAP
        // connection, as creation() checks.
        m_dm->setPacketSource(&m_source);
        m_dm->setMainWindowState(&m_window);

        m_dm->wsIdSubGroup = QStringLiteral("21");
        m_dm->wsIdgood = QStringLiteral("305");
        m_dm->id_session = QStringLiteral("1500");
        m_dm->id_session1 = QStringLiteral("1490");
        m_dm->id_firm = QStringLiteral("77");
        m_dm->id_trader = QStringLiteral("88");
        m_dm->id_firm_client = QStringLiteral("99");
        m_dm->ID_COUNTRY = QStringLiteral("112");
        m_dm->code_group = QStringLiteral("4");
        m_dm->date1 = QStringLiteral("17.12.2026");
        m_dm->ID_GOOD = QStringLiteral("123456");
        m_dm->DATE_SES = QStringLiteral("18.12.2026");
        m_dm->id_session_type = QStringLiteral("2");
        m_dm->TYPE_SESSION = QStringLiteral("9");
        m_dm->P_id_type_market = QStringLiteral("1");
        m_dm->P_id_naprav = QStringLiteral("2");
        m_dm->P_id_rezident = QStringLiteral("3");
        m_dm->P_id_session_type = QStringLiteral("0");
        m_dm->P_ID_FINANCE = QStringLiteral("6");
        m_dm->pr_fin = 1;

        // ClientDataSetPLACE sends the ID of the current row of this dataset, which is where the
        // "85" in the table comes from.
        m_source.packets.insert(QStringLiteral("DataSetProviderUsl_post"),
                                packet({field("ID_USL_POST", FieldKind::String, 1),
                                        field("NAME_USL_POST", FieldKind::WideString)},
                                       {{"85", "Франко-склад"}}));
        // Opened before setSession(), which only refreshes it. The group, type, stage and number
        // of the session are read from its current row by later fetches.
        m_dm->ClientDataSetSesTobe->open();
        setSession(QStringLiteral("Металлопродукция"));
        m_dm->ClientDataSetUsl_post->open();
        // Drops the fetches made during the set-up.
        m_source.calls.clear();
    }

    // The module points to the source and to the window. Members are destroyed in reverse order,
    // so without this reset m_dm, declared first, would outlive both.
    void cleanup() { m_dm.reset(); }

    void creation()
    {
        // A separate module is used because init() has already given m_dm another source and
        // filled its fields.
        TDModuleInitF dm;
        QVERIFY(!dm.bNotUseIdUspPost);
        QCOMPARE(dm.pr_fin, 0);
        // The module follows the program's time-outs, 180000 ms each.
        QVERIFY(!dm.transport.settings().connectTimeoutMs);
        QVERIFY(!dm.transport.settings().sendTimeoutMs);
        QVERIFY(!dm.transport.settings().receiveTimeoutMs);
        QCOMPARE(soap::programTimeouts(), (soap::Timeouts{180000, 180000, 180000}));
        // Creating the module opens nothing, and each dataset starts out on the module's own SOAP
        // connection.
        for (ClientDataSet *ds : dm.dataSets()) {
            QVERIFY(!ds->active());
            QCOMPARE(ds->source(), &dm.SoapConnectionTS);
        }

        // Both addresses are built by adding to the base path: "/exchange" stays and "/soap" or
        // "/soap/ILOADER_OFFERTS" follows. Resolving a relative address against it would have
        // replaced the last part.
        dm.setBasePath(QUrl(QStringLiteral("https://ts.example.by/exchange")));
        QCOMPARE(dm.SoapConnectionTS.url(), QUrl(QStringLiteral("https://ts.example.by/exchange/soap")));
        QCOMPARE(dm.HTTPRIO1.url(),
                 QUrl(QStringLiteral("https://ts.example.by/exchange/soap/ILOADER_OFFERTS")));
        dm.setProxy({QStringLiteral("proxy:3128"), QStringLiteral("u"), QStringLiteral("p")});
        QCOMPARE(dm.transport.settings().proxy.proxy, QStringLiteral("proxy:3128"));
        // Setting a proxy must not fix a time-out on the way: the value stays unset, so the
        // program's setting still applies.
        QVERIFY(!dm.transport.settings().receiveTimeoutMs);
    }

    void providerAndOwnerData_data()
    {
        QTest::addColumn<QString>("dataSet");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("ownerData");
        // Each data row bears the dataset's name, so a failure says at once which one sent the
        // wrong text.
        for (const Expected &e : expectedOwnerData())
            QTest::newRow(e.dataSet) << QString::fromLatin1(e.dataSet) << QString::fromLatin1(e.provider)
                                     << e.ownerData;
    }

    // What each dataset sends, in the module's state set up by init().
    void providerAndOwnerData()
    {
        QFETCH(QString, dataSet);
        QFETCH(QString, provider);
        QFETCH(QString, ownerData);
        // Found by object name among the module's direct children, so renaming a dataset or giving
        // it another parent breaks the lookup.
        ClientDataSet *ds = m_dm->findChild<ClientDataSet *>(dataSet, Qt::FindDirectChildrenOnly);
        QVERIFY(ds);
        const auto call = fetchOnce(ds);
        QCOMPARE(call.provider, provider);
        QCOMPARE(call.ownerData.value_or(kNone), ownerData);
    }

    // Keeps the table complete: a dataset added to the module without a table row fails here, as
    // does a row for a dataset that is gone. The comparison of sizes adds a case the sets would
    // hide, two datasets with the same name.
    void tableCoversEveryDataSet()
    {
        QSet<QString> inTable;
        for (const Expected &e : expectedOwnerData())
            inTable.insert(QString::fromLatin1(e.dataSet));
        QSet<QString> inModule;
        for (ClientDataSet *ds : m_dm->dataSets())
            inModule.insert(ds->name());
        QCOMPARE(inModule, inTable);
        QCOMPARE(m_dm->dataSets().size(), inTable.size());
    }

    // A session whose name contains the phrase, at any place and in any letter case, sends 100
    // instead of its type 2. The last row differs only in its final word and keeps the 2, so the
    // whole phrase has to match. The type comes first in one dataset's text and second in the
    // other's.
    void armatureSessions_data()
    {
        QTest::addColumn<QString>("sessionName");
        QTest::addColumn<QString>("sesTobe1");
        QTest::addColumn<QString>("sessionOff");

        QTest::newRow("as written") << "Арматура производства РБ"
                                    << "100;8"
                                    << "8;100";
        QTest::newRow("lower case inside") << "Торги: арматура производства рб (декабрь)"
                                           << "100;8"
                                           << "8;100";
        QTest::newRow("upper case") << "АРМАТУРА ПРОИЗВОДСТВА РБ"
                                    << "100;8"
                                    << "8;100";
        QTest::newRow("other session") << "Арматура производства РФ"
                                       << "2;8"
                                       << "8;2";
    }

    void armatureSessions()
    {
        QFETCH(QString, sessionName);
        QFETCH(QString, sesTobe1);
        QFETCH(QString, sessionOff);
        setSession(sessionName);
        QCOMPARE(fetchOnce(m_dm->ClientDataSetSesTobe1).ownerData.value_or(kNone), sesTobe1);
        QCOMPARE(fetchOnce(m_dm->ClientDataSessionOff).ownerData.value_or(kNone), sessionOff);
    }

    // Only the middle part changes, the direction. Tabs 0, 2 and 3 take it from the new bid and
    // tab 4 from the current own bid, where "покупка" gives 1 and "продажа" gives 2. Tabs 1 and 5
    // leave it empty. At stage 3 it is 2 on each tab tried.
    void sizeGoodDirection_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("ownBidNaprav");
        QTest::addColumn<QString>("ownerData");

        // The own bid is a sale here and would give 2, so the 1 proves that the new-bid direction
        // was used.
        QTest::newRow("tab 0: new-bid direction") << 1 << 0 << "продажа"
                                                  << "305;1;1501";
        // An empty direction keeps its two semicolons, so the session number stays in third place.
        QTest::newRow("tab 1: empty") << 1 << 1 << "продажа"
                                      << "305;;1501";
        QTest::newRow("tab 2: new-bid direction") << 1 << 2 << "продажа"
                                                  << "305;1;1501";
        QTest::newRow("tab 3: new-bid direction") << 1 << 3 << "продажа"
                                                  << "305;1;1501";
        QTest::newRow("tab 4: sale bid") << 1 << 4 << "продажа"
                                         << "305;2;1501";
        QTest::newRow("tab 4: purchase bid") << 1 << 4 << "покупка"
                                             << "305;1;1501";
        QTest::newRow("tab 5: empty") << 1 << 5 << "продажа"
                                      << "305;;1501";
        // The new bid's direction is 1 and the own bid is a purchase, which also gives 1; the 2
        // can therefore come only from the stage.
        QTest::newRow("stage 3 on tab 0") << 3 << 0 << "покупка"
                                          << "305;2;1501";
        QTest::newRow("stage 3 on tab 1") << 3 << 1 << "покупка"
                                          << "305;2;1501";
        QTest::newRow("stage 3 on tab 4") << 3 << 4 << "покупка"
                                          << "305;2;1501";
    }

    void sizeGoodDirection()
    {
        QFETCH(int, stage);
        QFETCH(int, tab);
        QFETCH(QString, ownBidNaprav);
        QFETCH(QString, ownerData);
        // The stage is read from the session row, so the row is replaced; no module field is set
        // for it.
        setSession(QStringLiteral("Металлопродукция"), stage);
        m_window.tab = tab;
        m_window.ownBidNaprav = ownBidNaprav;
        QCOMPARE(fetchOnce(m_dm->ClientDataSetSizeGood).ownerData.value_or(kNone), ownerData);
    }

    void sizeGoodWithoutMainWindow()
    {
        // With no window to ask, the direction is left empty, as on tab 1, and the other two parts
        // are still sent.
        m_dm->setMainWindowState(nullptr);
        QCOMPARE(fetchOnce(m_dm->ClientDataSetSizeGood).ownerData.value_or(kNone),
                 QStringLiteral("305;;1501"));
    }

    // Two flags decide the text: pr_finance of the current finance row and the module's pr_fin. A
    // closed finance dataset or pr_fin 1 gives the usual four parts. With pr_fin 0 and a finance
    // row open, pr_finance 1 sends the finance number alone and pr_finance 0 sends no owner data
    // at all.
    void uslPostFinanceRules_data()
    {
        QTest::addColumn<int>("financeOpen"); // -1 closed, else the current row's pr_finance
        QTest::addColumn<int>("prFin");
        QTest::addColumn<QString>("ownerData");

        QTest::newRow("finance closed, pr_fin 0") << -1 << 0 << "1;2;3;0";
        QTest::newRow("finance closed, pr_fin 1") << -1 << 1 << "1;2;3;0";
        // 6 is the value of P_ID_FINANCE and also the id_finance of the row from openFinance().
        QTest::newRow("pr_finance 1, pr_fin 0") << 1 << 0 << "6";
        QTest::newRow("pr_finance 1, pr_fin 1") << 1 << 1 << "1;2;3;0";
        QTest::newRow("pr_finance 0, pr_fin 1") << 0 << 1 << "1;2;3;0";
        QTest::newRow("pr_finance 0, pr_fin 0: none") << 0 << 0 << kNone;
    }

    void uslPostFinanceRules()
    {
        QFETCH(int, financeOpen);
        QFETCH(int, prFin);
        QFETCH(QString, ownerData);
        // For -1 the finance dataset stays closed, as init() left it.
        if (financeOpen >= 0)
            openFinance(financeOpen);
        m_dm->pr_fin = prFin;
        QCOMPARE(fetchOnce(m_dm->ClientDataSetUsl_post).ownerData.value_or(kNone), ownerData);
    }

    // Each switch changes the provider used by the next fetch and can be turned back. Both are on
    // at the same time, which shows that neither setter touches the other dataset.
    void providerSwitches()
    {
        m_dm->setUslPostFinanceProvider(true);
        m_dm->setOKRBFinanceProvider(true);
        QCOMPARE(fetchOnce(m_dm->ClientDataSetUsl_post).provider,
                 QStringLiteral("DataSetProviderUsl_post_finance"));
        QCOMPARE(fetchOnce(m_dm->ClientDataSetOKRB).provider, QStringLiteral("DataSetProviderOKRBGZ"));
        m_dm->setUslPostFinanceProvider(false);
        m_dm->setOKRBFinanceProvider(false);
        QCOMPARE(fetchOnce(m_dm->ClientDataSetUsl_post).provider, QStringLiteral("DataSetProviderUsl_post"));
        QCOMPARE(fetchOnce(m_dm->ClientDataSetOKRB).provider, QStringLiteral("DataSetProviderOKRB"));
    }

    // Only a fetch that succeeds clears the flag, whether it comes from open() or from refresh().
    // The flag is raised again before each step, as the step before has cleared it.
    void placeFetchClearsUspPostFlag()
    {
        m_dm->bNotUseIdUspPost = true;
        m_dm->ClientDataSetPLACE->open();
        QVERIFY(!m_dm->bNotUseIdUspPost);
        m_dm->bNotUseIdUspPost = true;
        m_dm->ClientDataSetPLACE->refresh();
        QVERIFY(!m_dm->bNotUseIdUspPost);
        m_dm->bNotUseIdUspPost = true;
        // Makes the next fetch throw a TransportError. The flag must still be set afterwards, so
        // it cannot be cleared before the answer has arrived.
        m_source.failNext = true;
        QVERIFY_THROWS_EXCEPTION(soap::TransportError, m_dm->ClientDataSetPLACE->refresh());
        QVERIFY(m_dm->bNotUseIdUspPost);
    }

    // The start code picks the form: 1 gives round brackets with "Рд", 2 and 3 give square
    // brackets with "Пп", and the values on either side, 0 and 4, give an empty text. The number
    // of days follows the plus sign even when it is 0.
    void deliveryPeriodShortCode_data()
    {
        QTest::addColumn<int>("dayFrom");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("text");
        QTest::newRow("from 1") << 1 << 30 << "(Рд+30)";
        QTest::newRow("from 2") << 2 << 5 << "[Пп+5]";
        QTest::newRow("from 3") << 3 << 0 << "[Пп+0]";
        QTest::newRow("from 0") << 0 << 30 << "";
        QTest::newRow("from 4") << 4 << 30 << "";
    }

    void deliveryPeriodShortCode()
    {
        QFETCH(int, dayFrom);
        QFETCH(int, days);
        QFETCH(QString, text);
        QCOMPARE(DeliveryPeriodShortCode(dayFrom, days), text);
    }

    // The round brackets hold the prepaid percentage and its days, the braces the remainder and
    // its days: 30, 5 and 10 give (30+5) and, as 100-30 is 70, {70+10}. A side with nothing to pay
    // is left empty, and its days are not shown.
    void paymentTermsShortCode_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("prepayDays");
        QTest::addColumn<int>("remainDays");
        QTest::addColumn<QString>("text");
        // The 7 prepayment days are dropped, since nothing is prepaid.
        QTest::newRow("no prepayment") << 0 << 7 << 10 << "()/{100+10}";
        QTest::newRow("full prepayment ignores remain days") << 100 << 5 << 99 << "(100+5)/{}";
        QTest::newRow("split") << 30 << 5 << 10 << "(30+5)/{70+10}";
        // The smallest percentage that still splits: 1 leaves 99, and zero days are written out.
        QTest::newRow("split 1") << 1 << 0 << 0 << "(1+0)/{99+0}";
    }

    void paymentTermsShortCode()
    {
        QFETCH(int, percent);
        QFETCH(int, prepayDays);
        QFETCH(int, remainDays);
        QFETCH(QString, text);
        QCOMPARE(PaymentTermsShortCode(percent, prepayDays, remainDays), text);
    }

    // The bid lists show the short codes; row fields match whatever their letter case,
    // and the stored texts stay the fields' values.
    void bidListsDecodeShortCodes()
    {
        // The first row is decoded in full, the second has a start code with no short form and a
        // full prepayment, the third has nulls. Percentages and days arrive partly as floats, yet
        // the codes must show whole numbers.
        const DataPacket bids =
            packet({field("ID_GOOD", FieldKind::Float), field("Delivery_Day_From", FieldKind::Float),
                    field("Delivery_Days", FieldKind::Float), field("DELIVERY_PERIOD", FieldKind::String),
                    field("Prepay_Percent", FieldKind::Float), field("Prepay_Days", FieldKind::Int),
                    field("Remain_Days", FieldKind::Int), field("USL_OPL", FieldKind::String)},
                   {{1.0, 1.0, 30.0, "Срок поставки: 30 дней с даты регистрации", 30.0, 5, 10, "Оплата 30%"},
                    {2.0, 4.0, 30.0, "Иной срок", 100.0, 5, 99, "Предоплата"},
                    {3.0, QVariant(), QVariant(), QVariant(), 0.0, QVariant(), 10, "Оплата по факту"}});
        // Four providers return the same rows, so a difference in what is shown comes from the
        // dataset and not from its data.
        for (const char *provider : {"DataSetProviderOLDZAIAV", "DataSetProviderMiZajav",
                                     "DataSetProviderGoodsOff", "DataSetProviderNaprav1"})
            m_source.packets.insert(QString::fromLatin1(provider), bids);

        for (ClientDataSet *ds :
             {m_dm->ClientDataSetOLDZAJAV, m_dm->ClientDataSetMIZajav, m_dm->ClientDataSetGoodsOff}) {
            ds->open();
            const int period = ds->fieldByName(QStringLiteral("DELIVERY_PERIOD"));
            const int terms = ds->fieldByName(QStringLiteral("usl_opl"));
            QCOMPARE(ds->displayText(0, period), QStringLiteral("(Рд+30)"));
            // Start code 4 has no short form, so the cell is empty; the stored "Иной срок" is not
            // shown in its place.
            QCOMPARE(ds->displayText(1, period), QString());
            // A null start code also gives an empty text.
            QCOMPARE(ds->displayText(2, period), QString());
            QCOMPARE(ds->displayText(0, terms), QStringLiteral("(30+5)/{70+10}"));
            // At 100 percent the 99 remaining days are left out.
            QCOMPARE(ds->displayText(1, terms), QStringLiteral("(100+5)/{}"));
            QCOMPARE(ds->displayText(2, terms), QStringLiteral("()/{100+10}"));
            // Decoding affects displayText() alone; asString() still returns what the server sent.
            QCOMPARE(ds->asString(0, QStringLiteral("USL_OPL")), QStringLiteral("Оплата 30%"));
        }
        // The registries show their stored texts.
        m_dm->ClientDataSetNaprav1->open();
        QCOMPARE(m_dm->ClientDataSetNaprav1->displayText(
                     0, m_dm->ClientDataSetNaprav1->fieldByName(QStringLiteral("USL_OPL"))),
                 QStringLiteral("Оплата 30%"));
    }

    // The tick field of the bid lists exists even when a provider leaves it out.
    void bidListsHaveTickField()
    {
        // The packet holds ID_GOOD only, so IS_ACTIVE can come only from a field that the module
        // adds itself.
        const DataPacket bids = packet({field("ID_GOOD", FieldKind::Float)}, {{1.0}});
        m_source.packets.insert(QStringLiteral("DataSetProviderOLDZAIAV"), bids);
        m_source.packets.insert(QStringLiteral("DataSetProviderMiZajav_Doff"), bids);
        m_dm->ClientDataSetOLDZAJAV->open();
        m_dm->ClientDataSetMIZajav_doff->open();
        // The defaults differ: 1 for this list and 0 for the next. Called without a row number,
        // asInt() reads the current row, the first one after open().
        QCOMPARE(m_dm->ClientDataSetOLDZAJAV->asInt(QStringLiteral("IS_ACTIVE")), 1);
        QCOMPARE(m_dm->ClientDataSetMIZajav_doff->asInt(QStringLiteral("is_active")), 0);
    }
};

QTEST_GUILESS_MAIN(TestDModuleInit)
#include "test_dmoduleinit.moc"
