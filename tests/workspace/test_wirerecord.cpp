// The wire as a whole: a scripted trading day driven through the windows against the sandbox,
// and the calls it makes as the sandbox's journal records them (interface, operation, provider
// and owner data, or parameters), compared with the literal record in wirerecord/. The record
// changes only when the client's behaviour is meant to change.
//
// VASKREL_GOLDEN_UPDATE=1 writes the day's calls into the record instead, marked as not
// reviewed; the test fails until the mark is replaced by the note of a review, call by call.
#include "newbiddriver.h"
#include "sandboxprocess.h"
#include "startupdriver.h"

#include "locator/pathloader.h"
#include "locator/pathloaderconnection.h"
#include "platform/serviceworker.h"
#include "signin/fmclientlogin.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/archive/archivetab.h"
#include "workspace/editors/deliveryperiodedit.h"
#include "workspace/editors/paymenttermsedit.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/mainwindow/startupchain.h"
#include "workspace/newbid/newbid.h"
#include "workspace/ownbids/ownbidstab.h"
#include "workspace/registries/registrytab.h"
#include "workspace/sessionchoice/infof.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace workspace;

namespace {

// ---- The journal as a record -----------------------------------------------------------------

const QString kUnreviewedMark = QStringLiteral("# NOT REVIEWED");

QString compact(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringLiteral("(none)");
    if (value.isNull())
        return QStringLiteral("nil");
    // Wrapping in an array gives the compact text of any value; the brackets come off.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// One call as a line: "interface operation provider owner-data" for the dataset fetches,
// "interface operation {parameters}" for everything else. Parameters that do not read as a
// JSON object are shown as they are stored.
QString renderCall(const QString &interfaceName, const QString &operation, const QString &parameters)
{
    const QJsonDocument doc = QJsonDocument::fromJson(parameters.toUtf8());
    QString rest = parameters;
    if (doc.isObject()) {
        const QJsonObject params = doc.object();
        if (interfaceName == u"IAppServerSOAP" && operation == u"SAS_GetRecords")
            rest = params.value(u"ProviderName").toString() + u' ' + compact(params.value(u"OwnerData"));
        else
            rest = QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    }
    return interfaceName + u' ' + operation + u' ' + rest;
}

// Times and the numbers of the bids the day files differ from run to run (or with the seed
// data); they are masked.
QString masked(QString line, const QList<qint64> &newBids)
{
    static const QRegularExpression time(
        QStringLiteral("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?(Z|[+-]\\d{2}:\\d{2})?"));
    line.replace(time, QStringLiteral("<время>"));
    for (int i = 0; i < newBids.size(); ++i) {
        const QRegularExpression number(QStringLiteral("(?<![0-9])%1(?![0-9])").arg(newBids[i]));
        line.replace(number, QStringLiteral("<заявка %1>").arg(i + 1));
    }
    return line;
}

template <typename F> bool withJournal(const QString &databasePath, F read)
{
    const QString connection = QStringLiteral("wire-record-journal");
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        opened = db.open();
        if (opened)
            read(db);
    }
    QSqlDatabase::removeDatabase(connection);
    return opened;
}

qint64 highestBid(const QString &databasePath)
{
    qint64 highest = -1;
    withJournal(databasePath, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT MAX(id_good) FROM bids")) && q.next())
            highest = q.value(0).toLongLong();
    });
    return highest;
}

QStringList journalRecord(const QString &databasePath, qint64 seedBids)
{
    QStringList lines;
    withJournal(databasePath, [&](QSqlDatabase &db) {
        QList<qint64> newBids;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id_good FROM bids WHERE id_good > ? ORDER BY id_good"));
        q.addBindValue(seedBids);
        q.exec();
        while (q.next())
            newBids << q.value(0).toLongLong();
        q.exec(QStringLiteral("SELECT interface, operation, parameters FROM calls ORDER BY id"));
        while (q.next())
            lines << masked(renderCall(q.value(0).toString(), q.value(1).toString(), q.value(2).toString()),
                            newBids);
    });
    return lines;
}

// The record file without its comments and blank lines.
QStringList recordCalls(const QString &text)
{
    QStringList calls;
    for (const QString &line : text.split(u'\n')) {
        if (!line.trimmed().isEmpty() && !line.startsWith(u'#'))
            calls << line;
    }
    return calls;
}

// Where the two lists part: the first differing call with a few calls of context.
QString firstDifference(const QStringList &expected, const QStringList &actual)
{
    qsizetype at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    QString text = QStringLiteral("the calls part at call %1 (expected %2 calls, the day made %3)\n")
                       .arg(at + 1)
                       .arg(expected.size())
                       .arg(actual.size());
    const auto show = [&](const char *title, const QStringList &list) {
        text += QLatin1String(title);
        for (qsizetype i = std::max<qsizetype>(0, at - 2); i < std::min(list.size(), at + 4); ++i)
            text += QStringLiteral("  %1%2: %3\n")
                        .arg(i == at ? QStringLiteral("> ") : QStringLiteral("  "))
                        .arg(i + 1)
                        .arg(list[i]);
    };
    show("expected:\n", expected);
    show("made:\n", actual);
    return text;
}

// ---- Driving the day -----------------------------------------------------------------------

// Each step says what failed; the day stops at the first.
#define DAY_STEP(condition)                                                                                  \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            m_failed = QStringLiteral("step failed at line %1: %2")                                          \
                           .arg(__LINE__)                                                                    \
                           .arg(QString::fromUtf8(#condition));                                              \
            return false;                                                                                    \
        }                                                                                                    \
    } while (false)

class Day {
public:
    Day(const QString &settingsFile) : m_settingsFile(settingsFile) {}
    QString failed() const
    {
        return m_failed + (m_boxes.isEmpty() ? QString() : QStringLiteral("; boxes: ") + m_boxes);
    }

    // Start-up as a trader, into a session.
    bool start(TCreateOffertF &w, const QString &user, const QString &password, int session)
    {
        w.Startup->PathLoader1->setConnectionDelay(0);
        StartupDriver driver({user, password, session, true, std::nullopt});
        DAY_STEP(w.Startup->StartUp(m_settingsFile));
        DAY_STEP(driver.sessionFocused);
        DAY_STEP(w.LblIdSession->text() == QString::number(session));
        w.resize(1500, 960);
        w.show();
        return true;
    }

    bool returnTo(TCreateOffertF &w, int session)
    {
        bool focused = false;
        WhenChoiceShown driver([&](TInfoF &choice) {
            focused = focusSession(choice, session);
            choice.okButton()->click();
        });
        QTest::mouseClick(w.cxBtnSelectRetturnSession, Qt::LeftButton);
        DAY_STEP(driver.done() && focused);
        DAY_STEP(w.LblIdSession->text() == QString::number(session));
        return true;
    }

    // Every visible tab in turn, the withdrawn bids' page too, and back to "Новая"; the own
    // bids of the chosen session shown on both pages.
    bool visitTabs(TCreateOffertF &w, int session)
    {
        for (int i = 1; i < w.cxPageControl1->count(); ++i) {
            if (w.cxPageControl1->isTabVisible(i))
                w.cxPageControl1->setCurrentIndex(i);
        }
        DAY_STEP(w.cxPageControl1->currentIndex() == 4);
        DAY_STEP(choose(w.OwnBids->cxLCBSesTobe, session));
        for (int page : {0, 1}) {
            w.OwnBids->cxPageControl2->setCurrentIndex(page);
            QTest::mouseClick(w.OwnBids->cxBtnSelectGoodTobe, Qt::LeftButton);
        }
        w.OwnBids->cxPageControl2->setCurrentIndex(0);
        if (w.cxPageControl1->isTabVisible(0))
            w.cxPageControl1->setCurrentIndex(0);
        return true;
    }

    // Payment terms through their editor, then the delivery period through its own unless
    // the session fixes it.
    bool saveTerms(NewBidTab *t, bool deliveryToo)
    {
        {
            WhenModal<TFormUslOplEdit> driver([](TFormUslOplEdit &editor) { editor.saveButton()->click(); });
            QTest::mouseClick(named<QToolButton>(t, "cxBEUslOplButton"), Qt::LeftButton);
            DAY_STEP(driver.done());
        }
        if (deliveryToo) {
            WhenModal<TFormDeliveryPeriodEdit> driver(
                [](TFormDeliveryPeriodEdit &editor) { editor.saveButton()->click(); });
            QTest::mouseClick(named<QToolButton>(t, "cxBEDeliveryPeriodButton"), Qt::LeftButton);
            DAY_STEP(driver.done());
        }
        DAY_STEP(!t->cxBEUslOpl->text().isEmpty() && !t->cxBEDeliveryPeriod->text().isEmpty());
        return true;
    }

    // "Подать заявку", every question answered Yes; the server's answer is the last box.
    bool file(NewBidTab *t)
    {
        MessageBoxes boxes({QMessageBox::Yes, QMessageBox::Ok});
        QTest::mouseClick(t->cxBtnInsertNewGood, Qt::LeftButton);
        QStringList texts;
        for (const MessageBoxes::Box &box : std::as_const(boxes.seen))
            texts << box.text;
        m_boxes = texts.join(QStringLiteral(" | "));
        DAY_STEP(!texts.isEmpty() && texts.constLast().startsWith(QStringLiteral("Заявка № ")));
        return true;
    }

    // A purchase: the financing source switched to a budget one and back, then the cascade
    // down to a place from the list, both editors, filed.
    bool purchase(NewBidTab *t)
    {
        DAY_STEP(choose(t->CBxNaprav1, 1));
        DAY_STEP(choose(t->cxLCBxSubGroup, 104));
        DAY_STEP(choose(t->cxLCBNameGood, 10402));
        DAY_STEP(choose(t->cxLCBFinance, 2));
        DAY_STEP(choose(t->cxLCBFinance, 1));
        DAY_STEP(choose(t->cxLCBUslPost, 4));
        DAY_STEP(pick(t->cxLCBPlace, 31));
        type(t->cxCurEdLotValue, QStringLiteral("10"));
        type(t->cxCurEdPrice, QStringLiteral("2000"));
        return saveTerms(t, true) && file(t);
    }

    // A sale with another country, a unit of thousandths, a place, a branch and the producer
    // mark, filed.
    bool sale(NewBidTab *t)
    {
        QTest::mouseClick(t->cxBtnClearNewForm, Qt::LeftButton);
        DAY_STEP(choose(t->CBxNaprav1, 2));
        DAY_STEP(choose(t->cxLCBxSubGroup, 102));
        DAY_STEP(choose(t->cxLCBNameGood, 10201));
        DAY_STEP(pick(t->cxLCBSizeGood, 1102));
        DAY_STEP(pick(t->cxLCBMarka, 107));
        DAY_STEP(pick(t->cxLCBStandart, 5005));
        DAY_STEP(choose(t->cxLCBCountry, QStringLiteral("112")));
        DAY_STEP(pick(t->cxLCBFirmMade, 1));
        DAY_STEP(pick(t->cxLCBLocation, 7));
        DAY_STEP(choose(t->cxLCBEdIzm, QStringLiteral("166")));
        DAY_STEP(choose(t->cxLCBUslPost, 85));
        DAY_STEP(pick(t->cxLCBPlace, 7));
        DAY_STEP(pick(t->cxLCBBranch, 4002));
        // Clearing the form cleared the currency too.
        DAY_STEP(pick(t->cxLCBCodeVal, QStringLiteral("933")));
        type(t->cxCurEdLotValue, QStringLiteral("18500,5"));
        type(t->cxCurEdPrice, QStringLiteral("2,35"));
        QTest::mouseClick(t->RBNotNds, Qt::LeftButton);
        type(t->cxETAddInformation, QStringLiteral("Длина 11,7 м"));
        named<QComboBox>(t, "CBOrganization")->setCurrentText(QStringLiteral("ДА"));
        return saveTerms(t, true) && file(t);
    }

    // A broker's purchase for a client firm (its one contract chosen by itself, a branch of
    // the client), in a session whose delivery period follows from the payment terms.
    bool purchaseForClient(NewBidTab *t)
    {
        DAY_STEP(choose(t->CBxNaprav1, 1));
        DAY_STEP(pick(t->cxLCBClient, 1101));
        DAY_STEP(t->cxLCBClientAgreem->valueText() == QStringLiteral("3002"));
        DAY_STEP(pick(t->cxLCBBranch, 4003));
        // The financing source before any good: the classifier list is asked for no good.
        DAY_STEP(choose(t->cxLCBFinance, 1));
        DAY_STEP(choose(t->cxLCBxSubGroup, 104));
        DAY_STEP(choose(t->cxLCBNameGood, 10402));
        DAY_STEP(choose(t->cxLCBUslPost, 4));
        DAY_STEP(pick(t->cxLCBPlace, 31));
        type(t->cxCurEdLotValue, QStringLiteral("25"));
        type(t->cxCurEdPrice, QStringLiteral("1900"));
        return saveTerms(t, false) && file(t);
    }

    // A session that takes sales only: the size list is asked for sales.
    bool saleCascade(NewBidTab *t)
    {
        DAY_STEP(t->CBxNaprav1->valueText() == QStringLiteral("2"));
        DAY_STEP(choose(t->cxLCBxSubGroup, 102));
        DAY_STEP(choose(t->cxLCBNameGood, 10201));
        DAY_STEP(choose(t->cxLCBCountry, QStringLiteral("112")));
        return true;
    }

private:
    QString m_settingsFile;
    QString m_failed;
    QString m_boxes;
};

QString recordPath()
{
    return qEnvironmentVariable("VASKREL_SOURCE_DIR") +
           QStringLiteral("/tests/workspace/wirerecord/trading_day.txt");
}

} // namespace

class TestWireRecord : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void renderingAndMasking();
    void tradingDayMatchesTheRecord();

private:
    QTemporaryDir m_home;
    QString m_settingsFile;
};

void TestWireRecord::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
    m_settingsFile = m_home.filePath(QStringLiteral("vaskrel.ini"));
}

void TestWireRecord::renderingAndMasking()
{
    // Fetches show provider and owner data only; nil and "" stay apart.
    QCOMPARE(renderCall(QStringLiteral("IAppServerSOAP"), QStringLiteral("SAS_GetRecords"),
                        QStringLiteral(R"({"CommandText":"","Count":-1,"Options":1,"OwnerData":null,)"
                                       R"("Params":null,"ProviderName":"DataSetProviderSesTobe"})")),
             QStringLiteral("IAppServerSOAP SAS_GetRecords DataSetProviderSesTobe nil"));
    QCOMPARE(renderCall(QStringLiteral("IAppServerSOAP"), QStringLiteral("SAS_GetRecords"),
                        QStringLiteral(R"({"OwnerData":"","ProviderName":"DataSetProviderUsl_post"})")),
             QStringLiteral("IAppServerSOAP SAS_GetRecords DataSetProviderUsl_post \"\""));
    // A rendering that bounds what it shows still reads; text that is no JSON shows as is.
    QCOMPARE(renderCall(QStringLiteral("IAppServerSOAP"), QStringLiteral("SAS_GetRecords"),
                        QStringLiteral(R"({"OwnerData":{"text":"5101;…","chars":400},"ProviderName":"P"})")),
             QStringLiteral(R"(IAppServerSOAP SAS_GetRecords P {"chars":400,"text":"5101;…"})"));
    QCOMPARE(renderCall(QStringLiteral("ILogin"), QString(), QStringLiteral("not json")),
             QStringLiteral("ILogin  not json"));
    // Times and the day's bid numbers are masked, other numbers are not.
    QCOMPARE(
        masked(QStringLiteral(
                   R"(ILOADER_OFFERTS goodsDoff {"idgood":"100311","at":"2026-12-17T10:30:00.000+03:00"})"),
               {100310, 100311}),
        QStringLiteral(R"(ILOADER_OFFERTS goodsDoff {"idgood":"<заявка 2>","at":"<время>"})"));
    QCOMPARE(masked(QStringLiteral(R"(X Y {"a":"1003111","b":"2100311"})"), {100311}),
             QStringLiteral(R"(X Y {"a":"1003111","b":"2100311"})"));
}

void TestWireRecord::tradingDayMatchesTheRecord()
{
    SandboxProcess sandbox;
    QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
    {
        QSettings ini(m_settingsFile, QSettings::IniFormat);
        ini.setValue(QStringLiteral("PathLoader/PathLoaderURLType"), 2);
        ini.setValue(QStringLiteral("PathLoader/PathLoaderURL"),
                     sandbox.baseUrl().toString() + QStringLiteral("/scripts/PathLoaderSrv.dll"));
    }
    const qint64 seedBids = highestBid(sandbox.databasePath());
    QVERIFY(seedBids > 0);

    Day day(m_settingsFile);
    {
        // A trader of a firm that files for itself: an ordinary session, a "Арматура
        // производства РБ" one and one that takes sales only.
        tradingservice::TDModuleInitF dm;
        TCreateOffertF w(dm);
        QVERIFY2(day.start(w, QStringLiteral("demo"), QStringLiteral("demo123"), 5101),
                 qPrintable(day.failed()));
        QVERIFY2(day.visitTabs(w, 5101), qPrintable(day.failed()));
        QVERIFY2(day.purchase(w.NewBid), qPrintable(day.failed()));
        QVERIFY2(day.sale(w.NewBid), qPrintable(day.failed()));
        QVERIFY2(day.returnTo(w, 5111), qPrintable(day.failed()));
        QVERIFY2(day.visitTabs(w, 5111), qPrintable(day.failed()));
        QVERIFY2(day.returnTo(w, 5103), qPrintable(day.failed()));
        QVERIFY2(day.visitTabs(w, 5103), qPrintable(day.failed()));
        QVERIFY2(day.saleCascade(w.NewBid), qPrintable(day.failed()));
        QVERIFY2(day.returnTo(w, 5101), qPrintable(day.failed()));
    }
    QVERIFY(platform::waitForWorkers(10000));
    {
        // Another trader, of a broker: a procurement session, a bid for a client firm.
        tradingservice::TDModuleInitF dm;
        TCreateOffertF w(dm);
        QVERIFY2(day.start(w, QStringLiteral("petrova"), QStringLiteral("Пароль2026"), 5113),
                 qPrintable(day.failed()));
        QVERIFY2(day.purchaseForClient(w.NewBid), qPrintable(day.failed()));
        QVERIFY2(day.visitTabs(w, 5113), qPrintable(day.failed()));
        QVERIFY2(day.returnTo(w, 5101), qPrintable(day.failed()));
    }
    QVERIFY(platform::waitForWorkers(10000));

    const QStringList made = journalRecord(sandbox.databasePath(), seedBids);
    QVERIFY2(qEnvironmentVariableIsSet("VASKREL_SOURCE_DIR"), "VASKREL_SOURCE_DIR names the source tree");
    QVERIFY(!made.isEmpty());
    QFile file(recordPath());
    if (qEnvironmentVariable("VASKREL_GOLDEN_UPDATE") == u"1") {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.fileName()));
        file.write((kUnreviewedMark +
                    QStringLiteral(": written by the wire-record test. Review every call against the "
                                   "documented owner data and parameters, then replace this line with "
                                   "the note of that review.\n") +
                    made.join(u'\n') + u'\n')
                       .toUtf8());
        QFAIL(qPrintable(
            QStringLiteral("wrote %1 calls to %2; review it").arg(made.size()).arg(file.fileName())));
    }
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("no record %1").arg(file.fileName())));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(!text.contains(kUnreviewedMark), "the record has not been reviewed");
    const QStringList expected = recordCalls(text);
    if (made != expected)
        QFAIL(qPrintable(firstDifference(expected, made)));
}

QTEST_MAIN(TestWireRecord)
#include "test_wirerecord.moc"
