// "Расчет задатка на сессию" against the sandbox: the deposit of the chosen session for the
// demo firm, the amounts in the trader's regional form.

#include "sandboxprocess.h"
#include "screenshot.h"
#include "sessiondriver.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/deposit/form5.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/ownbids/ownbidstab.h"

#include <QPushButton>
#include <QTest>

using namespace workspace;

// Both cases share one sandbox, started once in initTestCase(), and sign in a workspace of their
// own against it. They steer the window through its filled signal: a handler connected before the
// button is clicked reads the window and accepts it, so the checks after click() see the finished
// result.
class TestForm5 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void depositOfTheChosenSession_data();
    void depositOfTheChosenSession();
    void noSessionChosen();

private:
    std::unique_ptr<SandboxProcess> m_sandbox;
};

void TestForm5::initTestCase()
{
    // Set before any workspace exists, because widgets and QLocale objects take the default when
    // they are created; the expected amounts have a decimal comma and spaced thousands.
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

void TestForm5::depositOfTheChosenSession_data()
{
    QTest::addColumn<int>("firm");
    QTest::addColumn<int>("trader");
    QTest::addColumn<int>("docFirm");
    QTest::addColumn<int>("session");
    QTest::addColumn<QStringList>("rows"); // client|min|max|calculated|free|blocked (hidden)|currency
    // Session 5101 is the one loaded, so choosing 5102 shows that the deposit follows the list on
    // the tab and not the loaded session.
    QTest::newRow("a firm of its own, another session than the current")
        << 1001 << 2001 << 1 << 5102
        << QStringList{"ООО «Металлоторг-Демо»|500,00|500 000,00|5 580,00|185 000,00|42 350,50|BYN"};
    // 5 % of the bids' value with VAT: 240 t × 2 240 × 1,2 and 75 t × 2 300 × 1,2.
    QTest::newRow("a broker's clients, in the order of their names")
        << 1002 << 2002 << 2 << 5101
        << QStringList{"ОАО «МЗКТ»|500,00|500 000,00|32 256,00|310 000,00|88 000,00|BYN",
                       "ОАО «Стройтрест № 4»|500,00|500 000,00|10 350,00|27 000,00|0,00|BYN"};
}

void TestForm5::depositOfTheChosenSession()
{
    QFETCH(int, firm);
    QFETCH(int, trader);
    QFETCH(int, docFirm);
    QFETCH(int, session);
    QFETCH(QStringList, rows);

    SignedInWorkspace ws(m_sandbox->baseUrl(), firm, trader);
    QVERIFY(ws.load(5101));
    ws.window->changeSession([docFirm](SessionContext &context) { context.docFirm = docFirm; });
    OwnBidsTab *tab = ws.window->OwnBids;
    tab->cxLCBSesTobe->setValue(session);

    QStringList shown;
    QString caption;
    bool summaryHidden = false;
    QObject::connect(tab->Form5, &TForm5::filled, tab->Form5, [&] {
        caption = tab->Form5->windowTitle();
        summaryHidden = tab->Form5->pnlSummary->isHidden();
        const grid::GridModel *model = tab->Form5->cxGrid1DBTableView1->model();
        // The cells come from the model, so the blocked column is compared too although it is
        // hidden; joining them with | gives the same form as the rows in the data table.
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data().toString();
            shown << cells.join(u'|');
        }
        if (docFirm == 2)
            QVERIFY(saveScreenshot(*tab->Form5, QStringLiteral("deposit")));
        tab->Form5->accept();
    });
    tab->cxBtnDeposit->click();
    QCOMPARE(caption, QStringLiteral("Задаток на сессию"));
    QVERIFY(summaryHidden);
    QCOMPARE(shown, rows);
}

void TestForm5::noSessionChosen()
{
    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    OwnBidsTab *tab = ws.window->OwnBids;
    // An empty QVariant leaves the list without a chosen session.
    tab->cxLCBSesTobe->setValue(QVariant());
    bool shown = false;
    QObject::connect(tab->Form5, &TForm5::filled, tab->Form5, [&] {
        // Accepting here closes a window that opened by mistake, so the case ends with a failed
        // check instead of waiting for a user.
        shown = true;
        tab->Form5->accept();
    });
    // Has to stand before the click, which is when the message box appears.
    MessageBoxCatcher boxes;
    tab->cxBtnDeposit->click();
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Не выбрана дата торгов!")});
    QVERIFY(!shown);
}

QTEST_MAIN(TestForm5)
#include "test_form5.moc"
