// The buttons of the "Мои заявки" tab after a show or a turn of its inner page, and the items
// of the own-bids context menu for the focused bid.

#include "bids/ownbidsrules.h"

#include <QHash>
#include <QTest>

using workspace::OwnBidMenu;
using workspace::OwnBidsButtons;
using workspace::OwnBidsPage;
using Occasion = OwnBidsPage::Occasion;

// Lets the struct be stored in a QVariant and so serve as a column of the menu table. The macro
// has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(OwnBidMenu)

namespace {

// The buttons by name: "+" enabled, "-" disabled, "=" left as it was; the caption of the
// withdraw button last ("=" when left).
QString describe(const OwnBidsButtons &b)
{
    // The empty optional is tested first, since it means "do not touch this button" and must not
    // be dereferenced. Collapsing it into "disabled" would hide the difference between a show and
    // a turn of the page.
    const auto state = [](const std::optional<bool> &enabled) {
        return !enabled ? QStringLiteral("=") : *enabled ? QStringLiteral("+") : QStringLiteral("-");
    };
    // The order here is the order of the expected texts that buttons_data() builds; a button added
    // or moved must change in both places.
    const std::pair<const char *, std::optional<bool>> buttons[] = {
        {"cxBtUpdateGoods", b.cxBtUpdateGoods}, {"cxBtnInfoTobe", b.cxBtnInfoTobe},
        {"cxBtDOffGood", b.cxBtDOffGood},       {"cxBtnSaveExcelTobe", b.cxBtnSaveExcelTobe},
        {"cxBtCopyGood", b.cxBtCopyGood},       {"cxBtCopyGoods", b.cxBtCopyGoods},
        {"cxBtnSelectAll", b.cxBtnSelectAll},   {"cxBtnRemoveAll", b.cxBtnRemoveAll},
    };
    QStringList parts;
    for (const auto &[name, enabled] : buttons)
        parts << state(enabled) + QLatin1String(name);
    // The quotes keep a real caption apart from the bare "=" that means it was left alone.
    parts << (b.cxBtDOffGoodCaption ? u'"' + *b.cxBtDOffGoodCaption + u'"' : QStringLiteral("="));
    return parts.join(u' ');
}

// The quotes are part of the constant because describe() puts them round every caption it prints.
const QString kWithdraw = QStringLiteral("\"Снять заявку (и)\"");
const QString kRestore = QStringLiteral("\"Восстановить заявки\"");

} // namespace

class TestOwnBidsRules : public QObject {
    Q_OBJECT
private slots:
    void closedStages();
    void buttons_data();
    void buttons();
    void menu_data();
    void menu();
};

// Walks all stages from 0 to 25 and compares the whole list, so a stage wrongly added to the
// closed ones fails as surely as a missing one.
void TestOwnBidsRules::closedStages()
{
    QList<int> closed;
    for (int stage = 0; stage <= 25; ++stage)
        if (workspace::closedStage(stage))
            closed << stage;
    QCOMPARE(closed, (QList<int>{4, 7, 10, 22}));
}

void TestOwnBidsRules::buttons_data()
{
    // The occasion travels as an int, which needs no metatype of its own; buttons() casts it back.
    QTest::addColumn<int>("occasion");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("listOpen");
    QTest::addColumn<bool>("rows");
    QTest::addColumn<int>("viewedStage");
    QTest::addColumn<int>("currentStage");
    QTest::addColumn<QString>("expected");

    const int show = int(Occasion::Show);
    const int turn = int(Occasion::PageSwitch);
    // Builds a text in the exact form of describe(), taking one sign per button in the same order,
    // then the caption. For example all("-", "+", ...) starts with "-cxBtUpdateGoods
    // +cxBtnInfoTobe".
    const auto all = [](const char *edit, const char *info, const char *doff, const char *excel,
                        const char *copy, const char *copyAll, const char *tick, const char *untick,
                        const QString &caption) {
        return QStringList{edit + QStringLiteral("cxBtUpdateGoods"),
                           info + QStringLiteral("cxBtnInfoTobe"),
                           doff + QStringLiteral("cxBtDOffGood"),
                           excel + QStringLiteral("cxBtnSaveExcelTobe"),
                           copy + QStringLiteral("cxBtCopyGood"),
                           copyAll + QStringLiteral("cxBtCopyGoods"),
                           tick + QStringLiteral("cxBtnSelectAll"),
                           untick + QStringLiteral("cxBtnRemoveAll"),
                           caption}
            .join(u' ');
    };

    // Own bids: editing and withdrawal follow the viewed session, transfer the current one.
    QTest::newRow("own, both open") << show << 0 << true << true << 1 << 1
                                    << all("+", "+", "+", "+", "+", "+", "+", "+", kWithdraw);
    // Viewed stage 10 is closed and locks editing and withdrawal; current stage 1 is open, so both
    // copy buttons stay enabled.
    QTest::newRow("own, viewed stage 10, current open")
        << show << 0 << true << true << 10 << 1 << all("-", "+", "-", "+", "+", "+", "+", "+", kWithdraw);
    // The reverse case: closed current stage 4 stops only the copying. Mixing up the two stages
    // would make this row and the one above fail together.
    QTest::newRow("own, viewed open, current stage 4")
        << show << 0 << true << true << 2 << 4 << all("+", "+", "+", "+", "-", "-", "+", "+", kWithdraw);
    QTest::newRow("own, both closed (7, 22)")
        << show << 0 << true << true << 7 << 22 << all("-", "+", "-", "+", "-", "-", "+", "+", kWithdraw);
    // Stages 21 and 23 stand on either side of closed 22, so a range test in place of the exact
    // stage numbers would fail here.
    QTest::newRow("own, stage 21 is not closed")
        << show << 0 << true << true << 21 << 23 << all("+", "+", "+", "+", "+", "+", "+", "+", kWithdraw);
    // Without rows every button is disabled, even with both stages open, yet the caption is still
    // set for this page.
    QTest::newRow("own, empty list") << show << 0 << true << false << 1 << 1
                                     << all("-", "-", "-", "-", "-", "-", "-", "-", kWithdraw);
    QTest::newRow("turn to own, open")
        << turn << 0 << true << true << 3 << 10 << all("+", "+", "+", "+", "-", "-", "+", "+", kWithdraw);
    // With the list not open the other buttons and the caption stay as they were; only withdrawal
    // is switched off, whatever the stage says.
    QTest::newRow("turn to own, not open: only withdrawal locked")
        << turn << 0 << false << false << 0 << 0 << all("=", "=", "-", "=", "=", "=", "=", "=", "=");

    // Withdrawn bids: details, export and restoring; the own list's buttons locked on turning.
    QTest::newRow("withdrawn, open") << show << 1 << true << true << 1 << 0
                                     << all("=", "+", "+", "+", "=", "=", "=", "=", kRestore);
    // A closed viewed stage locks restoring alone. Details and export need only rows, so they stay
    // enabled.
    QTest::newRow("withdrawn, stage 4")
        << show << 1 << true << true << 4 << 0 << all("=", "+", "-", "+", "=", "=", "=", "=", kRestore);
    QTest::newRow("withdrawn, empty")
        << show << 1 << true << false << 0 << 0 << all("=", "-", "-", "-", "=", "=", "=", "=", kRestore);
    // Differs from the show of the same page in the five buttons of the own list: a turn disables
    // them, a show leaves them untouched.
    QTest::newRow("turn to withdrawn, open")
        << turn << 1 << true << true << 5 << 0 << all("-", "+", "+", "+", "-", "-", "-", "-", kRestore);
    QTest::newRow("turn to withdrawn, stage 10")
        << turn << 1 << true << true << 10 << 0 << all("-", "+", "-", "+", "-", "-", "-", "-", kRestore);
    // Unlike the turn to the own page, nothing is left as it was but the caption: details, export
    // and restoring are disabled too.
    QTest::newRow("turn to withdrawn, not open")
        << turn << 1 << false << false << 0 << 0 << all("-", "-", "-", "-", "-", "-", "-", "-", "=");
}

void TestOwnBidsRules::buttons()
{
    QFETCH(int, occasion);
    QFETCH(int, page);
    QFETCH(bool, listOpen);
    QFETCH(bool, rows);
    QFETCH(int, viewedStage);
    QFETCH(int, currentStage);
    QFETCH(QString, expected);
    OwnBidsPage state;
    state.occasion = Occasion(occasion);
    state.page = page;
    state.listOpen = listOpen;
    state.rows = rows;
    state.viewedStage = viewedStage;
    state.currentStage = currentStage;
    // Comparing one text instead of field by field makes a failure print the state of every button
    // at once.
    QCOMPARE(describe(workspace::ownBidsButtons(state)), expected);
}

void TestOwnBidsRules::menu_data()
{
    QTest::addColumn<QString>("codeSize");
    QTest::addColumn<QString>("sizeGood");
    QTest::addColumn<QString>("specif1");
    QTest::addColumn<int>("stage"); // -1: the stage must not be asked
    QTest::addColumn<OwnBidMenu>("expected");

    // Visible and enabled flags of N2, N3, N4, then N1's visibility.
    const auto items = [](bool n2v, bool n2e, bool n3v, bool n3e, bool n4v, bool n4e, bool n1v) {
        // The fields are filled by position, so this relies on the order in which OwnBidMenu
        // declares them.
        return OwnBidMenu{n2v, n2e, n3v, n3e, n4v, n4e, n1v};
    };
    const QString drawings = QStringLiteral("согласно чертежам");
    QTest::newRow("plain bid: nothing")
        << "63509"
        << "108х4"
        << "нет" << -1 << items(false, false, false, false, false, false, false);
    // Nothing is attached yet, so N2 is enabled while N3 and N4 are visible but disabled. With
    // "есть" in the next row the three enabled flags swap.
    QTest::newRow("3002 without a specification")
        << "3002"
        << "см. спецификацию"
        << "нет" << 1 << items(true, true, true, false, true, false, true);
    QTest::newRow("3002 with a specification")
        << "3002"
        << "см. спецификацию"
        << "есть" << 2 << items(true, false, true, true, true, true, true);
    // Here the size text alone brings up N2, N3 and N4. N1 stays hidden because the code is not
    // 3002.
    QTest::newRow("drawings with a specification, no withdrawal")
        << "63509" << drawings << "есть" << 1 << items(true, false, true, true, true, true, false);
    // Stage 10 is closed, which hides N2 and N4. N3 stays visible but disabled, as an empty field
    // counts as no specification.
    QTest::newRow("drawings without one, stage 10: viewing only, nothing to view")
        << "63509" << drawings << QString() << 10 << items(false, false, true, false, false, false, false);
    QTest::newRow("3002 with one, stage 4: viewing only")
        << "3002" << QString() << "есть" << 4 << items(false, false, true, true, false, false, true);
    // The code must match as a number: comparing the text with "3002" would miss "3002.0" and show
    // nothing.
    QTest::newRow("3002 written as a decimal, stage 22")
        << "3002.0" << QString() << "есть" << 22 << items(false, false, true, true, false, false, true);
    // Only the first letter differs in case, so the size has to be compared case-sensitively.
    QTest::newRow("drawings with other letters: nothing")
        << "63509"
        << "Согласно чертежам"
        << "есть" << -1 << items(false, false, false, false, false, false, false);
    QTest::newRow("no bid: nothing") << QString() << QString() << QString() << -1
                                     << items(false, false, false, false, false, false, false);
}

void TestOwnBidsRules::menu()
{
    QFETCH(QString, codeSize);
    QFETCH(QString, sizeGood);
    QFETCH(QString, specif1);
    QFETCH(int, stage);
    QFETCH(OwnBidMenu, expected);
    const QHash<QString, QString> bid{{"code_size", codeSize}, {"size_good", sizeGood}, {"specif1", specif1}};
    // Counts the questions about the stage. It must be asked exactly once when the menu has
    // something to show and not at all otherwise, where -1 would be a meaningless stage.
    int asked = 0;
    const OwnBidMenu m = workspace::ownBidMenu([&](const QString &field) { return bid.value(field); },
                                               [&] {
                                                   ++asked;
                                                   return stage;
                                               });
    QCOMPARE(asked, stage < 0 ? 0 : 1);
    // Prints each flag as 0 or 1 beside its item, so a mismatch names the item that went wrong.
    const auto shown = [](const OwnBidMenu &x) {
        return QStringLiteral("N2 %1%2 N3 %3%4 N4 %5%6 N1 %7")
            .arg(x.N2Visible)
            .arg(x.N2Enabled)
            .arg(x.N3Visible)
            .arg(x.N3Enabled)
            .arg(x.N4Visible)
            .arg(x.N4Enabled)
            .arg(x.N1Visible);
    };
    QCOMPARE(shown(m), shown(expected));
}

// Runs without any application object, so the tested rules must not need an event loop or widgets.
QTEST_APPLESS_MAIN(TestOwnBidsRules)
#include "test_ownbidsrules.moc"
