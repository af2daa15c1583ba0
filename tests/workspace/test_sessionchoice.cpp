// The session choice and the main window against the sandbox, driven through their widgets.
#include "sandboxprocess.h"

#include "tradingservice/dmoduleinit.h"
#include "workspace/createoffert.h"
#include "workspace/infof.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace workspace;

namespace {

void saveScreenshot(QWidget &window, const QString &name)
{
    const QString dir = qEnvironmentVariable("VASKREL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    window.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Focuses the session of that number in the choice window's grid, as a click would.
bool focusSession(TInfoF &choice, int idSession)
{
    QTableView *grid = choice.grid();
    const auto *model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->headerData(column, Qt::Horizontal).toString() == QStringLiteral("Номер сессии") &&
                model->index(row, column).data().toString() == QString::number(idSession)) {
                grid->setCurrentIndex(model->index(row, column));
                return true;
            }
        }
    }
    return false;
}

} // namespace

class TestSessionChoice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void stageAndFirmDecideWhatTheWindowSays_data();
    void stageAndFirmDecideWhatTheWindowSays();
    void chosenSessionFillsBannerAndOwnBids();

private:
    std::unique_ptr<SandboxProcess> m_sandbox;
};

void TestSessionChoice::initTestCase()
{
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

void TestSessionChoice::stageAndFirmDecideWhatTheWindowSays_data()
{
    QTest::addColumn<int>("firm");
    QTest::addColumn<int>("trader");
    QTest::addColumn<int>("session");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("okEnabled");
    QTest::addColumn<int>("docFirm");

    QTest::newRow("stage 1") << 1001 << 2001 << 5101 << " Вы можете подавать заявку" << true << 1;
    QTest::newRow("client firms") << 1002 << 2002 << 5101 << " Вы можете подавать заявку" << true << 2;
    QTest::newRow("documents expired")
        << 1004 << 2004 << 5101 << "Вы не можете подавать заявку,  у вас истек срок действия документов"
        << false << 4;
}

void TestSessionChoice::stageAndFirmDecideWhatTheWindowSays()
{
    QFETCH(int, firm);
    QFETCH(int, trader);
    QFETCH(int, session);
    QFETCH(QString, message);
    QFETCH(bool, okEnabled);
    QFETCH(int, docFirm);

    tradingservice::TDModuleInitF dm;
    dm.setBasePath(m_sandbox->baseUrl());
    TCreateOffertF mainWindow(dm);
    TInfoF choice(dm, mainWindow, firm, trader);
    QVERIFY(focusSession(choice, session));

    QCOMPARE(choice.findChild<QLabel *>(QStringLiteral("lblIdSession"))->text(), QString::number(session));
    QCOMPARE(choice.findChild<QLabel *>(QStringLiteral("Label10"))->text(), message);
    QCOMPARE(choice.okButton()->isEnabled(), okEnabled);
    QCOMPARE(mainWindow.DocFirm, docFirm);
}

void TestSessionChoice::chosenSessionFillsBannerAndOwnBids()
{
    tradingservice::TDModuleInitF dm;
    dm.setBasePath(m_sandbox->baseUrl());
    TCreateOffertF mainWindow(dm);
    mainWindow.setIdentity(1001, 2001);
    TInfoF choice(dm, mainWindow, 1001, 2001);
    choice.show();
    QVERIFY(focusSession(choice, 5101));
    saveScreenshot(choice, QStringLiteral("session-choice"));
    QTest::mouseClick(choice.okButton(), Qt::LeftButton);
    QCOMPARE(choice.result(), int(QDialog::Accepted));

    mainWindow.LoadingData();
    QCOMPARE(mainWindow.LblIdSession->text(), QStringLiteral("5101"));
    QCOMPARE(mainWindow.LblDateSession->text(), QStringLiteral("22.12.2026"));
    QCOMPARE(dm.id_session, QStringLiteral("5101"));
    QCOMPARE(dm.id_firm, QStringLiteral("1001"));

    mainWindow.cxPageControl1->setCurrentIndex(4);
    mainWindow.resize(1231, 749);
    mainWindow.show();
    QTest::mouseClick(mainWindow.cxBtnSelectGoodTobe, Qt::LeftButton);
    auto *ownBids = mainWindow.findChild<QTableView *>(QStringLiteral("cxGridDBTableView4"));
    QVERIFY(ownBids);
    QVERIFY(ownBids->model()->rowCount() >= 8);
    QVERIFY(dm.ClientDataSetOLDZAJAV->locate(QStringLiteral("ID_GOOD"), 700001));
    saveScreenshot(mainWindow, QStringLiteral("main-window-own-bids"));
}

QTEST_MAIN(TestSessionChoice)
#include "test_sessionchoice.moc"
