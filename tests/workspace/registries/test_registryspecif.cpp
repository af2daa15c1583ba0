// "Просмотреть спецификацию" of the two registries against the sandbox: offered for a bid with
// a specification only, and the file written into the user's folder and handed to the desktop.

#include "sandboxprocess.h"
#include "sessiondriver.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/registries/registrytab.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace workspace;

namespace {

// Checks the specification item of the grid's menu once per data row, for the purchase and the
// sale registry. A bid without a specification must leave the item disabled and one with it must
// enable it; itemFor reports this and leaves the bid focused. Triggering the action then has to
// write the file below the temporary data folder and pass its address to OpenedFiles, which stands
// in for the desktop. The environment variable set in initTestCase decides where that folder is,
// so it comes before any workspace is built.
void showRegistry(RegistryTab *tab, int subGroup)
{
    tab->subGroup->setValue(subGroup);
    QTest::keyClick(tab->subGroup, Qt::Key_Return);
    QTest::mouseClick(tab->showButton, Qt::LeftButton);
}

// Focuses a bid and opens the grid's menu on it: "+" when its item is enabled then, "-" when
// not, "?" when the bid is not listed or the menu does not open.
QString itemFor(RegistryTab *tab, int idGood)
{
    const tradingservice::ClientDataSet *bids = tab->grid->dataSet();
    for (int row = 0; row < bids->recordCount(); ++row) {
        if (bids->asInt(row, QStringLiteral("ID_GOOD")) != idGood)
            continue;
        tab->grid->view()->setCurrentIndex(tab->grid->model()->indexOfRow(row, 0));
        QTreeView *view = tab->grid->view();
        // Emits the view's signal directly in place of a right click, with the position taken from
        // the row just focused.
        emit view->customContextMenuRequested(view->visualRect(view->currentIndex()).center());
        // Keeps handling events for up to five seconds, so the menu may also open some time after
        // the signal.
        if (!QTest::qWaitFor([tab] { return tab->menu->isVisible(); }, 5000))
            return QStringLiteral("?");
        const bool enabled = tab->viewSpecif->isEnabled();
        // Closed before returning, so that the next call can't take this menu for its own. The
        // focus stays on the bid, and the later trigger() relies on that.
        tab->menu->close();
        return enabled ? QStringLiteral("+") : QStringLiteral("-");
    }
    return QStringLiteral("?");
}

// A file that can't be opened reads as empty, which fails against the non-empty text expected.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The files the desktop would open, in place of the desktop's programs.
class OpenedFiles : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by name, so open has to remain a slot taking a QUrl. While it is
    // registered, file addresses opened through QDesktopServices come here and start no program.
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The registration applies to the whole process and would otherwise outlive this object.
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList paths;
public slots:
    void open(const QUrl &url) { paths << url.toLocalFile(); }
};

class TestRegistrySpecif : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void viewFromEitherRegistry_data();
    void viewFromEitherRegistry();

private:
    std::unique_ptr<SandboxProcess> m_sandbox;
    // Removed together with its contents when the test object is destroyed, so the written files
    // don't stay behind.
    QTemporaryDir m_data;
};

void TestRegistrySpecif::initTestCase()
{
    QVERIFY(m_data.isValid());
    // On Linux this moves the user's data folder into the temporary one, keeping the real folder
    // untouched and making the expected path predictable.
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

void TestRegistrySpecif::viewFromEitherRegistry_data()
{
    // Types and order have to match both the values streamed into each row and the QFETCH lines.
    // String literals are stored as QString.
    QTest::addColumn<bool>("sale");
    QTest::addColumn<int>("subgroupWithout");
    QTest::addColumn<int>("without");
    QTest::addColumn<int>("with");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("content");
    // Session 5101: other firms' bids with a specification (in subgroup 101, pipes) and without.
    QTest::newRow("purchase registry") << false << 102 << 700202 << 700201 << "spec_700201.txt"
                                       << "Спецификация к заявке 700201: трубы 159х4,5 — 20 т, 219х6 — 18 т";
    // Here both bids are in subgroup 101, and the file name has Cyrillic letters and a space, so
    // the path has to survive the trip through a URL.
    QTest::newRow("sale registry") << true << 101 << 700213 << 700214 << "Спецификация МТЗ.txt"
                                   << "Спецификация к заявке 700214: трубы 57х3,5 — 10 т, 76х3,5 — 15 т";
}

void TestRegistrySpecif::viewFromEitherRegistry()
{
    QFETCH(bool, sale);
    QFETCH(int, subgroupWithout);
    QFETCH(int, without);
    QFETCH(int, with);
    QFETCH(QString, file);
    QFETCH(QString, content);
    SignedInWorkspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ws.window->resize(1200, 700);
    ws.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(ws.window.get()));
    RegistryTab *tab = sale ? ws.window->SaleRegistry : ws.window->PurchaseRegistry;
    ws.window->cxPageControl1->setCurrentWidget(tab);
    QCOMPARE(tab->viewSpecif->text(), QStringLiteral("Просмотреть спецификацию"));
    showRegistry(tab, subgroupWithout);
    QCOMPARE(itemFor(tab, without), QStringLiteral("-"));
    showRegistry(tab, 101);
    // Checked last on purpose: it leaves the bid with the specification focused for the trigger
    // below.
    QCOMPARE(itemFor(tab, with), QStringLiteral("+"));

    // Both helpers must be in place before the trigger, one to collect the opened path and the
    // other any message box.
    OpenedFiles opened;
    MessageBoxCatcher boxes;
    tab->viewSpecif->trigger();
    const QString expected = m_data.path() + QStringLiteral("/ORVU/SPECIF/") + file;
    // Compares the whole list, so a second opening of the same file would fail as well as none.
    QCOMPARE(opened.paths, QStringList{expected});
    QCOMPARE(QString::fromUtf8(readFile(expected)), content);
    QCOMPARE(ws.window->FileName, expected);
    QCOMPARE(boxes.texts, QStringList());
}

QTEST_MAIN(TestRegistrySpecif)
#include "test_registryspecif.moc"
