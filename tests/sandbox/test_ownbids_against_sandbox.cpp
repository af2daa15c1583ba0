// The demo trader's own and withdrawn bids as the client reads them from the sandbox, and the
// sandbox's answers to the rules check, withdrawal, restoring and editing of those bids: the
// client's data module fetches the lists and its trading-service proxy sends the calls. Each
// case runs against a freshly seeded sandbox, so that one case's withdrawal cannot change the
// next.

#include "sandboxprocess.h"

#include "bids/bidrecord.h"
#include "tradingservice/dmoduleinit.h"

#include <QTest>

#include <memory>

using tradingservice::ClientDataSet;
using tradingservice::TDModuleInitF;

namespace {

// Field name → expected text of one bid row.
using Row = QList<QPair<QString, QString>>;

// The tables store these as int columns and the tests cast them back with List(list). The values
// matter: withdrawAndRestore gets the opposite list as 1 - listAfter, and rulesCheck passes the
// number on to ReglamentCl.
enum List { Own = 0, Withdrawn = 1 };

// DATE_REG of the sessions, the date part of the own-bids owner data.
QString dateOf(qint64 session)
{
    // A session without a case gets 22.12.2026, so a new session held on another day needs its own
    // case. The date for 5106 is also the one in the session group text expected by
    // rowsOfEveryCase.
    switch (session) {
    case 5110:
        return QStringLiteral("21.12.2026");
    case 5102:
    case 5103:
        return QStringLiteral("23.12.2026");
    case 5104:
    case 5105:
        return QStringLiteral("24.12.2026");
    case 5106:
        return QStringLiteral("25.12.2026");
    default: // 5101, 5112, 5113
        return QStringLiteral("22.12.2026");
    }
}

} // namespace

// Qt Test calls init and cleanup around each data row, not just around each slot. The bid numbers,
// prices and replies in the tables rest on the sandbox's seed data, so a change to the seeded bids
// has to be matched here.
class TestOwnBidsAgainstSandbox : public QObject {
    Q_OBJECT

private:
    // The sandbox is declared before the module, so if both are still alive at destruction the
    // module goes first, in the same order as in cleanup.
    std::unique_ptr<SandboxProcess> m_sandbox;
    std::unique_ptr<TDModuleInitF> m_dm;

    // The list as "Показать (обновить) мои заявки" reopens it for the demo trader.
    ClientDataSet *showList(List list, qint64 session)
    {
        // The query values are read from the module's fields, so they are set before the dataset
        // is opened.
        m_dm->id_trader = QStringLiteral("2001");
        m_dm->wsIdgood = QStringLiteral("0");
        m_dm->wsIdSubGroup = QStringLiteral("0");
        m_dm->id_session = QString::number(session);
        m_dm->date1 = dateOf(session);
        ClientDataSet *ds = list == Own ? m_dm->ClientDataSetOLDZAJAV : m_dm->ClientDataSetMIZajav_doff;
        // A dataset left open from an earlier call is closed so that open() starts anew with the
        // values just set. The checks after a withdrawal or an edit depend on seeing the current
        // rows. The pointer returned is the module's own dataset, so two calls for the same list
        // give the same object.
        if (ds->active())
            ds->close();
        ds->open();
        return ds;
    }

    // The ids are sorted as text, which equals numeric order because the bid numbers all have six
    // digits. The order of the server's rows therefore does not matter, but expected lists must be
    // written in ascending order. Duplicates are kept, so a bid listed twice makes the comparison
    // fail.
    QStringList ids(ClientDataSet *ds)
    {
        QStringList out;
        for (int row = 0; row < ds->recordCount(); ++row)
            out << ds->asString(row, QStringLiteral("ID_GOOD"));
        out.sort();
        return out;
    }

    // The edit record the edit window sends for an unchanged bid, element by element from
    // the focused own-bids row (the edit window's lookups show the stored values).
    static QStringList editRecordOf(const ClientDataSet &ds)
    {
        // Without a row number, asString reads the current row, so the caller must have located
        // the bid first.
        const auto f = [&ds](const char *name) { return ds.asString(QString::fromLatin1(name)); };
        // All 50 elements start as empty strings. Elements 0, 24, 31, 33 and 47 are not filled
        // below and are sent empty. The index is the element's meaning to the service, so nothing
        // may be shifted; edits_data addresses elements 1, 9, 21 and 45 by these numbers.
        QStringList r(50);
        r[1] = f("LOT_VALUE");
        // This is a fixed value, not taken from the row.
        r[2] = QStringLiteral("1");
        r[3] = f("ID_SESSION");
        r[4] = f("NAME_CLIENT");
        // The row holds the direction as a word, the record as a digit: "продажа" (sale) becomes
        // "2", and any other text, an empty one included, becomes "1".
        r[5] = f("ID_NAPRAV") == u"продажа" ? QStringLiteral("2") : QStringLiteral("1");
        r[6] = f("ED_IZM");
        r[7] = f("NAME_GOOD");
        r[8] = f("CODE_TNVED");
        r[9] = f("START_PRICE");
        r[10] = f("ADD_INFORMATION");
        r[11] = f("MARKA");
        r[12] = f("SIZE_GOOD");
        r[13] = f("STANDART");
        r[14] = f("FIRM_MADE");
        // A lone dash in the row stands for no value and is sent as an empty string.
        r[15] = f("ACT") == QLatin1String("-") ? QString() : f("ACT");
        r[16] = f("OKSMT_MADE");
        r[17] = f("ID_TRADER");
        r[18] = f("ID_SALER");
        r[19] = f("DELIVERY_DAYS");
        r[20] = f("VAT");
        r[21] = f("DELIVERY_DAY_FROM");
        r[22] = f("ID_GOOD");
        r[23] = f("ID_OKRB");
        r[25] = f("DELIVERY_PERIOD");
        r[26] = f("CODE_VAL");
        r[27] = f("ADD_USL_POST");
        r[28] = f("id_finance");
        r[29] = f("PREPAY_PERCENT");
        r[30] = f("PREPAY_DAYS");
        r[32] = f("REMAIN_DAYS");
        r[34] = f("LOCATION");
        r[35] = f("DELIVERY_CONDITION");
        r[36] = f("USL_OPL");
        r[37] = f("STAT_KOEF_EDIZM");
        r[38] = f("CODE_SUBGROUP");
        r[39] = f("CODE_GOOD");
        r[40] = f("CODE_SIZE");
        r[41] = f("CODE_MARKA");
        r[42] = f("CODE_STANDART");
        r[43] = f("CODE_CTNVED");
        r[44] = f("CODE_FIRM_MADE");
        // The row holds a three-digit code such as "051" and it is copied as it stands; the
        // whole-number form is covered by two rows of edits_data that replace this element.
        r[45] = f("CODE_COUNTRIES");
        r[46] = f("ID_USL_POST");
        r[48] = f("CODE_PREF");
        r[49] = f("WAREHOUSE_NUM_REAL");
        return r;
    }

private slots:
    void init()
    {
        // The sandbox has to be up first, because the module takes its base address from it. If it
        // is not running, the check leaves init early and Qt Test does not run the test function
        // for that row.
        m_sandbox = std::make_unique<SandboxProcess>();
        QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
        m_dm = std::make_unique<TDModuleInitF>();
        m_dm->setBasePath(m_sandbox->baseUrl());
        // The firm is set once here, while the trader, session and date are set by showList on
        // every call.
        m_dm->id_firm = QStringLiteral("1001");
    }

    void cleanup()
    {
        // The client module goes before the server it is pointed at.
        m_dm.reset();
        m_sandbox.reset();
    }

    // Which bids each list of a session holds.
    void listsOfTheStages_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<qint64>("session");
        QTest::addColumn<QStringList>("bids");

        // The bids are written as one text with bars between them. SkipEmptyParts turns "" into an
        // empty list; without it the result would be a list holding one empty string, and the row
        // for stage 3 with nothing withdrawn would fail.
        const auto row = [](const char *name, List list, qint64 session, const char *bids) {
            QTest::newRow(name) << int(list) << session
                                << QString::fromLatin1(bids).split(u'|', Qt::SkipEmptyParts);
        };
        // In sessions 5101 to 5106 and 5110 the last two digits give the stage. Sessions 5112 and
        // 5113 do not follow this: they are the warehouse and the public procurement session.
        row("stage 1: every status", Own, 5101,
            "700001|700002|700003|700004|700005|700006|700007|700008|700009|700010");
        row("stage 1: withdrawn", Withdrawn, 5101, "700011|700012");
        row("stage 2", Own, 5102, "700013");
        row("stage 2: withdrawn", Withdrawn, 5102, "700026|700027|700028");
        row("stage 3", Own, 5103, "700014|700029");
        row("stage 3: none withdrawn", Withdrawn, 5103, "");
        row("stage 4", Own, 5104, "700033");
        row("stage 4: withdrawn", Withdrawn, 5104, "700034");
        row("stage 5: withdrawn", Withdrawn, 5105, "700030|700031|700032");
        row("stage 6", Own, 5106, "700020|700021|700022");
        row("stage 6: withdrawn", Withdrawn, 5106, "700023|700024|700025");
        row("stage 10", Own, 5110, "700035");
        row("stage 10: withdrawn", Withdrawn, 5110, "700036");
        row("warehouse session", Own, 5112, "700016|700039");
        row("public procurement", Own, 5113, "700017|700037|700038");
    }

    void listsOfTheStages()
    {
        QFETCH(int, list);
        QFETCH(qint64, session);
        QFETCH(QStringList, bids);
        // The whole list is compared, so an extra bid fails the test just as a missing one does.
        QCOMPARE(ids(showList(List(list), session)), bids);
    }

    // The fields that colour a row, decide its tick and fill the withdrawn list's status.
    void rowsOfEveryCase_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<qint64>("session");
        QTest::addColumn<qint64>("bid");
        // Row needs no metatype declaration, because Qt handles QList and QPair of known types by
        // itself.
        QTest::addColumn<Row>("fields");

        // The direction is Cyrillic and has to be decoded as UTF-8, while the codes are plain
        // ASCII, for which Latin-1 is enough.
        const auto own = [](const char *name, qint64 session, qint64 bid, const char *naprav, const char *pr,
                            const char *prrrr, const char *codeSize) {
            QTest::newRow(name) << int(Own) << session << bid
                                << Row{{"ID_NAPRAV", QString::fromUtf8(naprav)},
                                       {"PR", QString::fromLatin1(pr)},
                                       {"PRRRR", QString::fromLatin1(prrrr)},
                                       {"CODE_SIZE", QString::fromLatin1(codeSize)}};
        };
        own("pr 1", 5101, 700001, "продажа", "1", "1", "1102");
        own("pr 10", 5101, 700002, "покупка", "10", "1", "1003");
        own("pr 0", 5101, 700003, "покупка", "0", "1", "1202");
        own("pr -100", 5101, 700004, "покупка", "-100", "1", "1301");
        own("pr 777", 5101, 700005, "продажа", "777", "1", "1402");
        own("pr 500, size 3002", 5101, 700006, "покупка", "500", "1", "3002");
        own("pr -501", 5101, 700007, "покупка", "-501", "1", "63509");
        own("pr 700", 5101, 700008, "продажа", "700", "1", "1212");
        own("PRRRR 0", 5101, 700009, "продажа", "1", "0", "1112");
        // PR and the size code vary independently: 777 also appears with size 1402, and size 3002
        // also appears with PR 500.
        own("pr 777, size 3002", 5101, 700010, "покупка", "777", "1", "3002");
        own("pr -100 in stage 6", 5106, 700020, "покупка", "-100", "1", "2401");
        own("pr 10, type 8", 5113, 700037, "покупка", "10", "1", "1102");
        own("pr 10 and PRRRR 0", 5113, 700038, "покупка", "10", "0", "1103");

        // A specification can be present without size code 3002: this bid has SPECIF1 "есть"
        // (present) with code 63509. The next row has the same mark on a bid that does carry 3002.
        QTest::newRow("drawings size, not 3002") << int(Own) << qint64(5112) << qint64(700039)
                                                 << Row{{"SIZE_GOOD", "согласно чертежам"},
                                                        {"CODE_SIZE", "63509"},
                                                        {"SPECIF1", "есть"},
                                                        {"PR", "1"}};
        QTest::newRow("3002 with a specification")
            << int(Own) << qint64(5101) << qint64(700010)
            << Row{{"SIZE_GOOD", "см. спецификацию"}, {"SPECIF1", "есть"}, {"IS_ACTIVE", "1"}};
        QTest::newRow("type 8 bid's terms") << int(Own) << qint64(5113) << qint64(700037)
                                            << Row{{"DELIVERY_DAY_FROM", "1"},
                                                   {"PREPAY_PERCENT", "100"},
                                                   {"name_finance", "Средства республиканского бюджета"}};

        // DD tells who ended the bid: "Снята участником" (withdrawn by the participant) goes with
        // an empty reason, "Отклонена биржей" (rejected by the exchange) with a text. IS_ACTIVE
        // must be "0" in both cases.
        const auto withdrawn = [](const char *name, qint64 session, qint64 bid, const char *naprav,
                                  const char *dd, const char *reason) {
            QTest::newRow(name) << int(Withdrawn) << session << bid
                                << Row{{"ID_NAPRAV", QString::fromUtf8(naprav)},
                                       {"DD", QString::fromUtf8(dd)},
                                       {"REASON_REJECTION", QString::fromUtf8(reason)},
                                       {"IS_ACTIVE", "0"}};
        };
        withdrawn("by the participant", 5101, 700011, "продажа", "Снята участником", "");
        withdrawn("rejected, stage 1", 5101, 700012, "покупка", "Отклонена биржей",
                  "Не указан номер договора с клиентом");
        withdrawn("purchase above the limit", 5102, 700027, "покупка", "Снята участником", "");
        withdrawn("rejected, stage 5", 5105, 700032, "продажа", "Отклонена биржей",
                  "Страна происхождения товара не подтверждена сертификатом СТ-1");
        withdrawn("rejected, stage 6", 5106, 700025, "покупка", "Отклонена биржей",
                  "Цена заявки выше ценового коридора, установленного на дату торгов");
        withdrawn("rejected, stage 10", 5110, 700036, "покупка", "Отклонена биржей",
                  "Не представлено письмо-подтверждение покупателя");
        QTest::newRow("session group") << int(Withdrawn) << qint64(5106) << qint64(700023)
                                       << Row{{"SES", "Сессия № 5106 от 25.12.2026"}};
    }

    void rowsOfEveryCase()
    {
        QFETCH(int, list);
        QFETCH(qint64, session);
        QFETCH(qint64, bid);
        QFETCH(Row, fields);
        ClientDataSet *ds = showList(List(list), session);
        // locate makes the bid the current row, which the asString calls below read. It also fails
        // the test when the bid is not in the list at all.
        QVERIFY(ds->locate(QStringLiteral("ID_GOOD"), bid));
        // Only the fields named in the table row are compared, so each case can check just what
        // matters to it.
        for (const auto &[field, expected] : fields)
            QCOMPARE(ds->asString(field), expected);
    }

    // Reglament for the rules record the client builds from a list's row (ReglamentCl).
    void rulesCheck_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<qint64>("session");
        QTest::addColumn<qint64>("bid");
        QTest::addColumn<int>("answer");

        // The answer is 0 where the check raises no objection. In this table -100 goes with
        // purchases above the limit, -101 with purchases that come too late in stages 3 and 6, and
        // -501 with stages 4 and 10.
        QTest::newRow("stage 1, purchase") << int(Own) << qint64(5101) << qint64(700002) << 0;
        QTest::newRow("stage 1, above the limit") << int(Own) << qint64(5101) << qint64(700004) << -100;
        QTest::newRow("stage 1, sale") << int(Own) << qint64(5101) << qint64(700001) << 0;
        QTest::newRow("stage 2, purchase") << int(Own) << qint64(5102) << qint64(700013) << 0;
        QTest::newRow("stage 2, withdrawn purchase") << int(Withdrawn) << qint64(5102) << qint64(700026) << 0;
        QTest::newRow("stage 2, withdrawn above the limit")
            << int(Withdrawn) << qint64(5102) << qint64(700027) << -100;
        // The three own bids of stage 6 get three different answers: -100 for the one above the
        // limit, -101 for the one past its deadline and 0 for the sale.
        QTest::newRow("stage 6, above the limit") << int(Own) << qint64(5106) << qint64(700020) << -100;
        QTest::newRow("stage 6, deadline passed") << int(Own) << qint64(5106) << qint64(700021) << -101;
        // A 0 is not a promise that the service will accept a call: goodsDoff refuses this same
        // bid 700022, because the intake of sales is over in stage 6.
        QTest::newRow("stage 6, sale") << int(Own) << qint64(5106) << qint64(700022) << 0;
        QTest::newRow("stage 6, withdrawn purchase")
            << int(Withdrawn) << qint64(5106) << qint64(700023) << -101;
        QTest::newRow("stage 3, purchase") << int(Own) << qint64(5103) << qint64(700029) << -101;
        QTest::newRow("stage 4, withdrawn purchase")
            << int(Withdrawn) << qint64(5104) << qint64(700034) << -501;
        QTest::newRow("stage 10, withdrawn purchase")
            << int(Withdrawn) << qint64(5110) << qint64(700036) << -501;
        QTest::newRow("type 8, purchase") << int(Own) << qint64(5113) << qint64(700037) << 0;
    }

    void rulesCheck()
    {
        QFETCH(int, list);
        QFETCH(qint64, session);
        QFETCH(qint64, bid);
        QFETCH(int, answer);
        ClientDataSet *ds = showList(List(list), session);
        QVERIFY(ds->locate(QStringLiteral("ID_GOOD"), bid));
        // The check gets the list number as well as the row, and reads the row that locate has
        // just made current.
        QCOMPARE(workspace::ReglamentCl(list, *ds, m_dm->HTTPRIO1), answer);
        // The limit is read after the check and must be the same whatever the answer was. It is
        // text with its digits in groups of three, the same form in which the refusals quote it.
        QCOMPARE(m_dm->HTTPRIO1.Limit(), QStringLiteral("300 000 000"));
    }

    // goodsDoff and goodsDoffN: the answer, and the list the bid is in afterwards.
    void withdrawAndRestore_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<qint64>("session");
        QTest::addColumn<qint64>("bid");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("listAfter");

        // A refused call leaves the bid where it was, so listAfter is Own for a refused withdrawal
        // and Withdrawn for a refused restoring. A successful call gives the opposite list.
        const QString doff = QStringLiteral("goodsDoff");
        const QString restore = QStringLiteral("goodsDoffN");
        QTest::newRow("stage 2, purchase")
            << doff << qint64(5102) << qint64(700013) << "Заявка № 700013 снята" << int(Withdrawn);
        QTest::newRow("stage 3, sale")
            << doff << qint64(5103) << qint64(700014) << "Заявка № 700014 снята" << int(Withdrawn);
        // The stage alone does not decide: in session 5103 the sale above can be withdrawn and
        // this purchase cannot.
        QTest::newRow("stage 3, purchase")
            << doff << qint64(5103) << qint64(700029)
            << "Заявка № 700029 не снята. Прием заявок на ПОКУПКУ завершен." << int(Own);
        QTest::newRow("stage 4") << doff << qint64(5104) << qint64(700033)
                                 << "Заявка № 700033 не снята. Прием заявок завершен." << int(Own);
        // Replies are compared character by character. The refusals for sales have two spaces
        // before "на ПРОДАЖУ", those for purchases have one before "на ПОКУПКУ", and both must
        // stay as they are.
        QTest::newRow("stage 6, sale")
            << doff << qint64(5106) << qint64(700022)
            << "Заявка № 700022 не снята. Прием заявок  на ПРОДАЖУ завершен." << int(Own);
        QTest::newRow("stage 6, above the limit")
            << doff << qint64(5106) << qint64(700020)
            << "Заявка № 700020 не снята. Заявка на покупку свыше 300 000 000 рублей." << int(Own);
        // Each doubled backslash is a single one in the reply.
        QTest::newRow("stage 6, deadline passed")
            << doff << qint64(5106) << qint64(700021)
            << "Заявка № 700021 не снята. Истек срок подачи\\снятия\\редактирования заявок на покупку."
            << int(Own);
        QTest::newRow("stage 10") << doff << qint64(5110) << qint64(700035)
                                  << "Заявка № 700035 не снята. Прием заявок завершен." << int(Own);
        QTest::newRow("3002 bid, stage 1")
            << doff << qint64(5101) << qint64(700010) << "Заявка № 700010 снята" << int(Withdrawn);

        QTest::newRow("restore, stage 1")
            << restore << qint64(5101) << qint64(700011) << "Заявка № 700011 восстановлена" << int(Own);
        // Stage 1 is open for restoring, as the row above shows, so the refusal here comes from
        // the earlier rejection of the bid and not from the stage.
        QTest::newRow("restore, stage 1, rejected")
            << restore << qint64(5101) << qint64(700012)
            << "Заявка № 700012 не восстановлена. Заявка отклонена отделом." << int(Withdrawn);
        QTest::newRow("restore, stage 2, purchase")
            << restore << qint64(5102) << qint64(700026) << "Заявка № 700026 восстановлена" << int(Own);
        QTest::newRow("restore, stage 2, above the limit")
            << restore << qint64(5102) << qint64(700027)
            << "Заявка № 700027 не восстановлена. Заявка на покупку свыше 300 000 000 рублей."
            << int(Withdrawn);
        // In stage 2 a purchase within the limit can be restored but a sale cannot. Stage 5 is the
        // reverse: the purchase is refused and the sale comes back.
        QTest::newRow("restore, stage 2, sale")
            << restore << qint64(5102) << qint64(700028)
            << "Заявка № 700028 не восстановлена. Прием заявок  на ПРОДАЖУ завершен." << int(Withdrawn);
        QTest::newRow("restore, stage 4")
            << restore << qint64(5104) << qint64(700034)
            << "Заявка № 700034 не восстановлена. Прием заявок завершен." << int(Withdrawn);
        QTest::newRow("restore, stage 5, purchase")
            << restore << qint64(5105) << qint64(700030)
            << "Заявка № 700030 не восстановлена. Прием заявок на ПОКУПКУ завершен." << int(Withdrawn);
        QTest::newRow("restore, stage 5, sale")
            << restore << qint64(5105) << qint64(700031) << "Заявка № 700031 восстановлена" << int(Own);
        // The compiler joins the two adjacent literals, so the reply has no break before the last
        // word.
        QTest::newRow("restore, stage 6, deadline passed")
            << restore << qint64(5106) << qint64(700023)
            << "Заявка № 700023 не восстановлена. Истек срок подачи\\снятия\\редактирования заявок на "
               "покупку."
            << int(Withdrawn);
        QTest::newRow("restore, stage 6, sale")
            << restore << qint64(5106) << qint64(700024)
            << "Заявка № 700024 не восстановлена. Прием заявок  на ПРОДАЖУ завершен." << int(Withdrawn);
    }

    void withdrawAndRestore()
    {
        QFETCH(QString, operation);
        QFETCH(qint64, session);
        QFETCH(qint64, bid);
        QFETCH(QString, reply);
        QFETCH(int, listAfter);
        // The call is made before any list is opened, so the service works from the bid's number
        // without a session having been set by the test.
        const auto &service = m_dm->HTTPRIO1;
        const QString id = QString::number(bid);
        // Any operation text other than goodsDoff runs goodsDoffN, so rows should use the two
        // constants from the data function.
        QCOMPARE(operation == QLatin1String("goodsDoff") ? service.goodsDoff(id) : service.goodsDoffN(id),
                 reply);
        // Both lists are fetched again and checked, which proves that the bid is in one list and
        // not in both. With Own as 0 and Withdrawn as 1, 1 - listAfter is the other list.
        QVERIFY(ids(showList(List(listAfter), session)).contains(id));
        QVERIFY(!ids(showList(List(1 - listAfter), session)).contains(id));
    }

    // updateGood for an unchanged bid, or with one element changed, as the edit window sends it.
    void edits_data()
    {
        QTest::addColumn<qint64>("session");
        QTest::addColumn<qint64>("bid");
        // This is an index into the record built by editRecordOf, where 1 is LOT_VALUE, 9
        // START_PRICE, 21 DELIVERY_DAY_FROM and 45 CODE_COUNTRIES. With -1 the record is sent
        // unchanged and the value is ignored.
        QTest::addColumn<int>("element");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Row>("after");

        QTest::newRow("stage 4") << qint64(5104) << qint64(700033) << -1 << QString()
                                 << "Заявка № 700033 не изменена. Прием заявок завершен." << Row{{"PR", "1"}};
        // The refused cases send a new price and expect the old one afterwards: 2100 is sent here
        // and the row must still show 2215.
        QTest::newRow("stage 10") << qint64(5110) << qint64(700035) << 9 << "2100"
                                  << "Заявка № 700035 не изменена. Прием заявок завершен."
                                  << Row{{"START_PRICE", "2215"}};
        QTest::newRow("stage 3, purchase") << qint64(5103) << qint64(700029) << 9 << "1100"
                                           << "Заявка № 700029 не изменена. Прием заявок на ПОКУПКУ завершен."
                                           << Row{{"START_PRICE", "1150"}};
        QTest::newRow("stage 6, sale") << qint64(5106) << qint64(700022) << 9 << "31000"
                                       << "Заявка № 700022 не изменена. Прием заявок  на ПРОДАЖУ завершен."
                                       << Row{{"START_PRICE", "31500"}};
        // The deadline text differs from the one for withdrawing and restoring: it speaks of
        // editing only.
        QTest::newRow("stage 6, deadline passed")
            << qint64(5106) << qint64(700021) << 9 << "9400"
            << "Заявка № 700021 не изменена. Истек срок редактирования заявок на покупку."
            << Row{{"START_PRICE", "9500"}};
        QTest::newRow("stage 3, sale") << qint64(5103) << qint64(700014) << 9 << "1175"
                                       << "Заявка № 700014 изменена" << Row{{"START_PRICE", "1175"}};
        // Before the edit this bid has PR 10 and DELIVERY_DAY_FROM 1, as rowsOfEveryCase shows.
        // Changing element 21 to 3 must also bring PR to 1.
        QTest::newRow("type 8, terms entered anew")
            << qint64(5113) << qint64(700037) << 21 << "3"
            << "Заявка № 700037 изменена" << Row{{"PR", "1"}, {"PRRRR", "1"}, {"DELIVERY_DAY_FROM", "3"}};
        // The same edit brings PR from 10 to 1 here too, but PRRRR stays 0 because the price is
        // still too high. The edit is accepted, and the reply carries the warning after its first
        // sentence.
        QTest::newRow("type 8, still above the corridor")
            << qint64(5113) << qint64(700038) << 21 << "3"
            << "Заявка № 700038 изменена. Цена выше справочной, заявка не попала в ценовой коридор"
            << Row{{"PR", "1"}, {"PRRRR", "0"}};
        // This bid starts with PR -100. Lowering element 1, the lot's value, to 1000 takes it
        // below the limit and PR becomes 1.
        QTest::newRow("stage 1, brought within the limit")
            << qint64(5101) << qint64(700004) << 1 << "1000"
            << "Заявка № 700004 изменена" << Row{{"PR", "1"}, {"LOT_VALUE", "1000"}};
        // The edit window sends the country's code as a whole number.
        QTest::newRow("country 000 as the whole number 0")
            << qint64(5102) << qint64(700013) << 45 << "0"
            << "Заявка № 700013 изменена" << Row{{"CODE_COUNTRIES", "000"}};
        // The number comes back padded with zeros to three digits: 51 is read as "051", and 0 in
        // the row above as "000".
        QTest::newRow("country 051 as the whole number 51")
            << qint64(5101) << qint64(700001) << 45 << "51"
            << "Заявка № 700001 изменена" << Row{{"CODE_COUNTRIES", "051"}};
    }

    void edits()
    {
        QFETCH(qint64, session);
        QFETCH(qint64, bid);
        QFETCH(int, element);
        QFETCH(QString, value);
        QFETCH(QString, reply);
        QFETCH(Row, after);
        ClientDataSet *ds = showList(Own, session);
        QVERIFY(ds->locate(QStringLiteral("ID_GOOD"), bid));
        // The record is a copy of the row's texts, so it stays valid when the list is reopened
        // below.
        QStringList record = editRecordOf(*ds);
        if (element >= 0)
            record[element] = value;
        QCOMPARE(m_dm->HTTPRIO1.updateGood(record), reply);

        // The list is fetched again and the bid located again, so the values compared come from
        // the sandbox and not from the rows read before the edit. This runs for refused edits too,
        // to show that nothing was stored.
        ds = showList(Own, session);
        QVERIFY(ds->locate(QStringLiteral("ID_GOOD"), bid));
        for (const auto &[field, expected] : after)
            QCOMPARE(ds->asString(field), expected);
    }
};

// The include that follows brings in the moc output, which is needed because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_MAIN(TestOwnBidsAgainstSandbox)
#include "test_ownbids_against_sandbox.moc"
