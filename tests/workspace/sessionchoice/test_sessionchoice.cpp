// The session-choice window against the sandbox, driven through its widgets: what it says
// about each stage and each kind of firm, OK and "Выход".
#include "sandboxprocess.h"
#include "sessiondriver.h"

#include "tradingservice/dmoduleinit.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/sessionchoice/infof.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace workspace;

namespace {

// These texts are compared character by character, so the leading spaces, the trailing space of
// kViewOnly and the double space in kExpired are part of what is checked.
const QString kCanFile = QStringLiteral(" Вы можете подавать заявку");
const QString kPurchaseOnly = QStringLiteral(" Вы можете подавать заявку только на покупку");
const QString kSaleOnly = QStringLiteral(" Вы можете подавать заявку только на продажу");
const QString kViewOnly =
    QStringLiteral(" Вы не можете подавать заявку. Разрешен только просмотр своих заявок ");
const QString kExpired =
    QStringLiteral("Вы не можете подавать заявку,  у вас истек срок действия документов");

// Looks a label up by its object name. For a label that does not exist it returns a marker with
// the name, so the comparison fails with a readable text instead of reading through a null
// pointer.
QString labelText(const TInfoF &choice, const char *name)
{
    const auto *label = choice.findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

} // namespace

// One sandbox serves the whole class, while each test and each data row builds its own data
// module, main window and session choice, so no message or focused session carries over between
// them.
class TestSessionChoice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void windowLayout();
    void stageAndFirmDecideWhatTheWindowSays_data();
    void stageAndFirmDecideWhatTheWindowSays();
    void okAndExitClose();

private:
    std::unique_ptr<SandboxProcess> m_sandbox;
};

void TestSessionChoice::initTestCase()
{
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

void TestSessionChoice::windowLayout()
{
    tradingservice::TDModuleInitF dm;
    dm.setBasePath(m_sandbox->baseUrl());
    TCreateOffertF mainWindow(dm);
    // The choice works on the data module and the main window passed to it, so it is declared last
    // and destroyed first.
    TInfoF choice(dm, mainWindow, 1001, 2001);

    QCOMPARE(choice.windowTitle(), QStringLiteral("Выбор торговой сессии"));
    QCOMPARE(choice.size(), QSize(768, 582));
    QVERIFY(choice.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(choice.okButton()->isDefault());
    QCOMPARE(choice.okButton()->text(), QStringLiteral("OK"));
    QCOMPARE(choice.exitButton()->text(), QStringLiteral("Выход"));

    QTableView *grid = choice.grid();
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QStringList captions;
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        captions << grid->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(captions, (QStringList{"Дата торгов", "Номер сессии", "Наименование торговой сессии",
                                    "Стадия сессии", "Дата завершения стадии сессии"}));
    // Every current session (held sessions are not offered), the first one focused.
    dm.ClientDataSetSesTobe2->open();
    // Counts the expected rows from the raw dataset: the comparison gives 1 for each session whose
    // stage is not 23 and 0 for the others, and the grid has to show that many.
    int current = 0;
    for (int row = 0; row < dm.ClientDataSetSesTobe2->recordCount(); ++row)
        current += dm.ClientDataSetSesTobe2->asInt(row, QStringLiteral("ID_SESSION_STAGE")) != 23;
    // Makes sure there are enough sessions for the comparison to mean something; with no rows on
    // either side it would pass as well.
    QVERIFY(current > 10);
    QCOMPARE(grid->model()->rowCount(), current);
    QCOMPARE(grid->currentIndex().row(), 0);
    QVERIFY(grid->horizontalHeader()->sectionSize(2) > grid->horizontalHeader()->sectionSize(1));

    const QFont status = choice.statusLabel()->font();
    QVERIFY(status.bold());
    QVERIFY(status.underline());
    QVERIFY(choice.statusLabel()->wordWrap());

    // Moving the focus has to refresh the labels with the number, date and name of the session,
    // not just the highlighted row.
    QVERIFY(focusSession(choice, 5103));
    QCOMPARE(labelText(choice, "lblIdSession"), QStringLiteral("5103"));
    QCOMPARE(labelText(choice, "lblDateSession"), QStringLiteral("23.12.2026"));
    QCOMPARE(labelText(choice, "lblNameSession"), QStringLiteral("Трубная продукция на экспорт"));

    choice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&choice));
    saveScreenshot(choice, QStringLiteral("session-choice"));
}

// Sessions 5101 to 5110 are in stages 1 to 10. Stages 2, 6 and 9 allow purchases, 3, 5 and 8 allow
// sales, and 4, 7 and 10 allow viewing, written in red but with OK still enabled. Only expired
// documents disable OK.
void TestSessionChoice::stageAndFirmDecideWhatTheWindowSays_data()
{
    QTest::addColumn<int>("firm");
    QTest::addColumn<int>("trader");
    QTest::addColumn<int>("previous"); // focused first; 0: none
    QTest::addColumn<int>("session");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("red");
    QTest::addColumn<bool>("okEnabled");
    QTest::addColumn<int>("docFirm");

    QTest::newRow("stage 1") << 1001 << 2001 << 0 << 5101 << kCanFile << false << true << 1;
    QTest::newRow("stage 2") << 1001 << 2001 << 0 << 5102 << kPurchaseOnly << false << true << 1;
    QTest::newRow("stage 6") << 1001 << 2001 << 0 << 5106 << kPurchaseOnly << false << true << 1;
    QTest::newRow("stage 9") << 1001 << 2001 << 0 << 5109 << kPurchaseOnly << false << true << 1;
    QTest::newRow("stage 3") << 1001 << 2001 << 0 << 5103 << kSaleOnly << false << true << 1;
    QTest::newRow("stage 5") << 1001 << 2001 << 0 << 5105 << kSaleOnly << false << true << 1;
    QTest::newRow("stage 8") << 1001 << 2001 << 0 << 5108 << kSaleOnly << false << true << 1;
    QTest::newRow("stage 4") << 1001 << 2001 << 0 << 5104 << kViewOnly << true << true << 1;
    QTest::newRow("stage 7") << 1001 << 2001 << 0 << 5107 << kViewOnly << true << true << 1;
    QTest::newRow("stage 10") << 1001 << 2001 << 0 << 5110 << kViewOnly << true << true << 1;
    // 21 and 22 have no message: the previous session's stays, colour included.
    QTest::newRow("stage 21 after 4") << 1001 << 2001 << 5104 << 5114 << kViewOnly << true << true << 1;
    QTest::newRow("stage 22 after 1") << 1001 << 2001 << 5101 << 5115 << kCanFile << false << true << 1;
    QTest::newRow("broker") << 1002 << 2002 << 0 << 5101 << kCanFile << false << true << 2;
    QTest::newRow("firm for clients") << 1003 << 2003 << 0 << 5103 << kSaleOnly << false << true << 3;
    // Expired documents outweigh the stage: session 5101 lets the other firms file, but here the
    // message is the expiry and OK is off. The next row moves to a second session and expects both
    // to stay.
    QTest::newRow("documents expired") << 1004 << 2004 << 0 << 5101 << kExpired << true << false << 4;
    QTest::newRow("documents expired, another session")
        << 1004 << 2004 << 5101 << 5103 << kExpired << true << false << 4;
}

void TestSessionChoice::stageAndFirmDecideWhatTheWindowSays()
{
    QFETCH(int, firm);
    QFETCH(int, trader);
    QFETCH(int, previous);
    QFETCH(int, session);
    QFETCH(QString, message);
    QFETCH(bool, red);
    QFETCH(bool, okEnabled);
    QFETCH(int, docFirm);

    tradingservice::TDModuleInitF dm;
    dm.setBasePath(m_sandbox->baseUrl());
    TCreateOffertF mainWindow(dm);
    TInfoF choice(dm, mainWindow, firm, trader);
    // Gives the window a message to keep. For "stage 21 after 4" session 5104 first sets the red
    // viewing text, and 5114, which has no message of its own, has to leave it standing.
    if (previous != 0)
        QVERIFY(focusSession(choice, previous));
    QVERIFY(focusSession(choice, session));

    QCOMPARE(labelText(choice, "lblIdSession"), QString::number(session));
    QCOMPARE(choice.statusLabel()->text(), message);
    QCOMPARE(choice.statusLabel()->palette().color(QPalette::WindowText),
             red ? QColor(Qt::red) : QColor(Qt::black));
    QCOMPARE(choice.okButton()->isEnabled(), okEnabled);
    // The choice hands the firm's document number on to the main window's session record, so it is
    // checked there and not in the dialog.
    QCOMPARE(mainWindow.session().docFirm, docFirm);
}

void TestSessionChoice::okAndExitClose()
{
    tradingservice::TDModuleInitF dm;
    dm.setBasePath(m_sandbox->baseUrl());
    TCreateOffertF mainWindow(dm);
    TInfoF choice(dm, mainWindow, 1001, 2001);
    // Connected before both clicks and not reset in between: the count has to be 0 after OK and 1
    // after the exit button.
    QSignalSpy terminate(&choice, &TInfoF::terminateRequested);

    choice.show();
    QVERIFY(focusSession(choice, 5102));
    QTest::mouseClick(choice.okButton(), Qt::LeftButton);
    // The cast is needed because QCOMPARE wants both sides of the same type, and result() returns
    // an int.
    QCOMPARE(choice.result(), int(QDialog::Accepted));
    QVERIFY(!choice.isVisible());
    QCOMPARE(choice.Tag, 0);
    QCOMPARE(terminate.count(), 0);
    // The chosen session is the current row of the session list.
    QCOMPARE(dm.ClientDataSetSesTobe->asInt(QStringLiteral("ID_SESSION")), 5102);

    // The same dialog is shown a second time, so Tag and the result have to change from the values
    // OK left, 0 and Accepted, to 5 and Rejected.
    choice.show();
    QTest::mouseClick(choice.exitButton(), Qt::LeftButton);
    QCOMPARE(choice.Tag, 5);
    QCOMPARE(choice.result(), int(QDialog::Rejected));
    QVERIFY(!choice.isVisible());
    QCOMPARE(terminate.count(), 1);
}

QTEST_MAIN(TestSessionChoice)
#include "test_sessionchoice.moc"
