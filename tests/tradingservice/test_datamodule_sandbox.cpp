// The data module against the sandbox: every remote dataset fetches through the real
// dataset connection and carries the fields the client reads.
#include "sandboxprocess.h"

#include "tradingservice/dmoduleinit.h"

#include <QTest>

using namespace tradingservice;

namespace {

class MainWindowOnNewTab : public IMainWindowState {
public:
    int activeTabIndex() const override { return 0; }
    QString newBidDirection() const override { return QStringLiteral("2"); }
    QString currentOwnBidNaprav() const override { return QStringLiteral("продажа"); }
};

} // namespace

class TestDataModuleSandbox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void everyDataSetFetches_data();
    void everyDataSetFetches();
    void sessionRowDrivesOwnerData();
    void tradingServiceAndDatasetsShareTheBasePath();

private:
    std::unique_ptr<SandboxProcess> m_sandbox;
    std::unique_ptr<TDModuleInitF> m_dm;
    MainWindowOnNewTab m_mainWindow;
};

void TestDataModuleSandbox::initTestCase()
{
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
    m_dm = std::make_unique<TDModuleInitF>();
    m_dm->setBasePath(m_sandbox->baseUrl());
    m_dm->setMainWindowState(&m_mainWindow);

    // The demo trader in the demo's current session (5101, stage 1, metal group 1).
    m_dm->id_firm = QStringLiteral("1001");
    m_dm->id_trader = QStringLiteral("2001");
    m_dm->id_session = QStringLiteral("5101");
    m_dm->id_session1 = QStringLiteral("5001");
    m_dm->DATE_SES = QStringLiteral("22.12.2026");
    m_dm->date1 = QStringLiteral("22.12.2026");
    m_dm->id_session_type = QStringLiteral("0");
    m_dm->TYPE_SESSION = QStringLiteral("0");
    m_dm->wsIdSubGroup = QStringLiteral("102");
    m_dm->wsIdgood = QStringLiteral("10201");
    m_dm->ID_COUNTRY = QStringLiteral("112");
    m_dm->id_firm_client = QStringLiteral("1001");
    m_dm->code_group = QStringLiteral("0");
    m_dm->ID_GOOD = QStringLiteral("700010");
    m_dm->P_id_type_market = QStringLiteral("1");
    m_dm->P_id_naprav = QStringLiteral("2");
    m_dm->P_id_rezident = QStringLiteral("1");
    m_dm->P_id_session_type = QStringLiteral("0");
    m_dm->pr_fin = 1;
}

void TestDataModuleSandbox::init()
{
    // The session row feeds several owner-data texts; the session list may have been
    // refetched by the previous case.
    auto *sessions = m_dm->ClientDataSetSesTobe;
    if (!sessions->active())
        sessions->open();
    QVERIFY(sessions->locate(QStringLiteral("ID_SESSION"), 5101));
}

void TestDataModuleSandbox::everyDataSetFetches_data()
{
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("hasRows");

    const auto row = [](const char *name, const QString &fields, bool hasRows = true) {
        QTest::newRow(name) << QString::fromLatin1(name) << fields.split(QLatin1Char(',')) << hasRows;
    };
    const QString sessionFields = QStringLiteral("ID_SESSION,DATE_REG,NAME_SESSION,NAME,DATE_END_STAGE,ID_"
                                                 "SESSION_STAGE,ID_TYPE_MARKET,ID_METALL_GROUP,"
                                                 "ID_SESSION_TYPE");
    const QString registry =
        QStringLiteral("NUM,ID_GOOD,NAME_GOOD,LOT_VALUE,START_PRICE,ID_NAPRAV,DELIVERY_PERIOD,"
                       "USL_OPL,STNDS,PRCENDS,STNONDS,NDS,OKRB_VALUE");
    row("ClientDataSetSesTobe", sessionFields);
    row("ClientDataSetSesTobe1", sessionFields);
    row("ClientDataSetSesTobe2", QStringLiteral("ID_SESSION,ID_SESSION_STAGE,DATE_REG"));
    row("ClientDataSetSubGroups", QStringLiteral("ID_SUBGROUP,NAME_SUBGROUP,base_ed_izm"));
    row("ClientDataSetNmGood", QStringLiteral("ID_NM_GOOD,NAME_GOOD"));
    row("ClientDataSetSizeGood", QStringLiteral("ID_GEN_SIZE,NAME_GEN_SIZE,ID_GEN_SIZE_1"));
    row("ClientDataSetMarka", QStringLiteral("ID_MARKA,NAME_MARKA"));
    row("ClientDataSet_Stan", QStringLiteral("ID_STANDART,NAME_STANDART"));
    row("ClientDataSet_tnved", QStringLiteral("ID_TNVED,NAME_TNVED"));
    row("ClientDataSetEdIzm", QStringLiteral("CODE,NAME_SH"));
    row("ClientDataSetOKRB", QStringLiteral("ID_OKRB,R_CODE,OKRB_VALUE"));
    row("ClientDataSetCountries", QStringLiteral("ID_COUNTRY,NAME_SH"));
    row("ClientDataSetMade", QStringLiteral("ID_FIRM_MADE,NAME_FIRM_MADE"));
    row("ClientDataSetCode_val", QStringLiteral("CODE_VAL,NAME_RUS,precision"));
    // The demo firm files for itself: it has no client firms of its own.
    row("ClientDataSetClient", QStringLiteral("ID_client,CLIENT_NAME_SHORT"), false);
    row("ClientDataSetDog", QStringLiteral("ID_DOCUM_INVENTORY,NAME_DOCUM"));
    row("ClientDataSetBranch", QStringLiteral("ID_FIRM_BRANCH,NAME_SHORT"));
    row("ClientDataSetUsl_post",
        QStringLiteral("ID_USL_POST,NAME_USL_POST,CAPTION_PLACE,NEED_SALER,NEED_BUYER"));
    row("ClientDataSetPLACE", QStringLiteral("id_place,name_place"));
    row("ClientDataSetLocation", QStringLiteral("ID_GOOD_LOCATION,GOOD_LOCATION"));
    row("ClientDataSetFinance", QStringLiteral("id_finance,name_finance,pr_finance"));
    row("clntdtSroki", QStringLiteral("CONDITION_GROUP,CONDITION_VALUE"));
    row("ClDtStIdNaprav", QStringLiteral("ID,NAME_NAPRAV"));
    row("ClientDataSessionOff", QStringLiteral("ID_SESSION,NAME_SESSION,DATE_REG"));
    row("ClientDataSetSubGroupOff", QStringLiteral("ID_SUBGROUP,NAME_SUBGROUP"));
    row("ClientDataSetGoodOff", QStringLiteral("ID_NM_GOOD,name_good"));
    row("ClientDataSetSubGroupTobe", QStringLiteral("ID_SUBGROUP,NAME_SUBGROUP"));
    row("ClientDataSetGoodTobe", QStringLiteral("ID_NM_GOOD,name_good"));
    row("ClientDataSetSubgroupReestr1", QStringLiteral("ID_SUBGROUP,NAME_SUBGROUP"));
    row("ClientDataSetSubgroupReestr2", QStringLiteral("ID_SUBGROUP,NAME_SUBGROUP"));
    row("ClientDataSetGoodReestr1", QStringLiteral("ID_NM_GOOD,name_good"));
    row("ClientDataSetGoodReestr2", QStringLiteral("ID_NM_GOOD,name_good"));
    row("ClientDataSetOLDZAJAV",
        QStringLiteral(
            "PR,D_ON,ID_GOOD,DELIVERY_PERIOD,USL_OPL,ID_NAPRAV,PRRRR,WAREHOUSE_NUM_REAL,id_naprav1"));
    row("ClientDataSetMIZajav_doff", QStringLiteral("ID_GOOD,NAME_GOOD,ID_NAPRAV,USL_OPL"));
    row("ClientDataSetMIZajav", QStringLiteral("ID_GOOD,NAME_GOOD,ID_NAPRAV,USL_OPL"));
    row("ClientDataSetNaprav1", registry);
    row("ClientDataSetIdNaprav2", registry);
    row("ClientDataSetGoodsOff", QStringLiteral("PR,ID_GOOD,NAME_GOOD,ID_NAPRAV,WAREHOUSE_NUM_REAL"));
    row("ClientDataSetSpec", QStringLiteral("ID_GOOD,SPECIF,FILENAME"));
}

void TestDataModuleSandbox::everyDataSetFetches()
{
    QFETCH(QString, dataSet);
    QFETCH(QStringList, fields);
    QFETCH(bool, hasRows);

    ClientDataSet *ds = m_dm->findChild<ClientDataSet *>(dataSet);
    QVERIFY2(ds, qPrintable(dataSet));
    if (ds == m_dm->ClientDataSetPLACE) {
        // The places belong to the current delivery condition; 85 has some.
        auto *conditions = m_dm->ClientDataSetUsl_post;
        if (!conditions->active())
            conditions->open();
        QVERIFY(conditions->locate(QStringLiteral("ID_USL_POST"), 85));
    }
    try {
        ds->close();
        ds->open();
        if (ds == m_dm->ClientDataSetSesTobe)
            init();
    } catch (const std::exception &e) {
        QFAIL(qPrintable(dataSet + QStringLiteral(": ") + QString::fromUtf8(e.what())));
    }
    QVERIFY(ds->active());
    for (const QString &field : fields)
        QVERIFY2(ds->fieldIndex(field) >= 0, qPrintable(dataSet + QStringLiteral(" lacks ") + field));
    QCOMPARE(ds->recordCount() > 0, hasRows);
}

void TestDataModuleSandbox::sessionRowDrivesOwnerData()
{
    // The subgroups follow the metal group of the current session row: group 1 here.
    auto *subgroups = m_dm->ClientDataSetSubGroups;
    subgroups->close();
    subgroups->open();
    QVERIFY(subgroups->locate(QStringLiteral("ID_SUBGROUP"), 102));
    QCOMPARE(subgroups->asString(QStringLiteral("NAME_SUBGROUP")), QStringLiteral("Арматура"));

    // The own bids of the demo trader carry the short codes, the long texts stay values.
    auto *own = m_dm->ClientDataSetOLDZAJAV;
    m_dm->wsIdgood = QStringLiteral("0");
    m_dm->wsIdSubGroup = QStringLiteral("0");
    own->close();
    own->open();
    QVERIFY(own->locate(QStringLiteral("ID_GOOD"), 700002));
    const int period = own->fieldByName(QStringLiteral("DELIVERY_PERIOD"));
    const int terms = own->fieldByName(QStringLiteral("USL_OPL"));
    QCOMPARE(own->displayText(own->currentRow(), terms),
             PaymentTermsShortCode(int(own->asInt(QStringLiteral("PREPAY_PERCENT"))),
                                   int(own->asInt(QStringLiteral("PREPAY_DAYS"))),
                                   int(own->asInt(QStringLiteral("REMAIN_DAYS")))));
    QVERIFY(!own->displayText(own->currentRow(), period).isEmpty() ||
            own->asInt(QStringLiteral("DELIVERY_DAY_FROM")) < 1 ||
            own->asInt(QStringLiteral("DELIVERY_DAY_FROM")) > 3);
    QVERIFY(own->asString(QStringLiteral("USL_OPL")).size() >
            own->displayText(own->currentRow(), terms).size());
}

void TestDataModuleSandbox::tradingServiceAndDatasetsShareTheBasePath()
{
    QCOMPARE(m_dm->HTTPRIO1.url(), ILOADER_OFFERTS::urlFor(m_sandbox->baseUrl()));
    QCOMPARE(m_dm->HTTPRIO1.FirmDoc(1001, 2001), 1);
    QVERIFY(!m_dm->HTTPRIO1.Limit().isEmpty());
}

QTEST_GUILESS_MAIN(TestDataModuleSandbox)
#include "test_datamodule_sandbox.moc"
