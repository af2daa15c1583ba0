/*
 * Qt Test cases that follow a bid's delivery period from the list of allowed day counts to the
 * terms fields of a window. A recording source feeds (group, value) rows to a dataset,
 * ConditionValues reads one group's counts from it, DeliveryPeriodRecord normalises the input
 * against them, and SaveDeliveryPeriod writes the result to the params and to the window of the
 * active tab. Tests that call EditDeliveryPeriod first register a handler with whenModal, because
 * the call returns only after its modal window has closed. The source and the dataset are rebuilt
 * before each test function and data row, so no case depends on an earlier one.
 */
#include "editordriver.h"
#include "screenshot.h"
#include "workspace/editors/deliveryperiodedit.h"
#include "workspace/editors/propertygrid.h"
#include "workspace/editors/termsfieldbinding.h"

#include "datasettestutil.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

using namespace workspace;
using tradingservice::ClientDataSet;
using tradingservice::DataSetError;
using tradingservice::FieldKind;

namespace {

// The wordings as the trader reads them, typed here independently of the code.
const QString Registration =
    QStringLiteral("В течение 20 календарных дней с момента регистрации договора на бирже");
const QString Prepayment = QStringLiteral("В течение 20 календарных дней с момента поступления предоплаты");
// The wording expected when the notice flag is 1. Its count is 2 days, and it stays the same
// whichever start event, 1 or 3, goes with it.
const QString Notice2 = QStringLiteral(
    "В течение 2 календарных дней с момента размещения в Персональном разделе продавца уведомления о "
    "поступлении оплаты на счет биржи согласно условиям биржевой сделки");

const QString Provider = QStringLiteral("dtstprvdrSroki1");

// The delivery-terms list: (CONDITION_GROUP, CONDITION_VALUE) pairs; groups other than 1 mixed
// in so that the filter has something to drop.
tradingservice::DataPacket sroki(const QList<QPair<int, QVariant>> &rows)
{
    QList<QVariantList> values;
    for (const auto &[group, value] : rows)
        values.append({group, value});
    // The values travel as Float although the tests expect whole day counts, so reading them
    // includes a conversion, for example 10.0 to 10.
    return testutil::packet({testutil::field("CONDITION_GROUP", FieldKind::Int),
                             testutil::field("CONDITION_VALUE", FieldKind::Float)},
                            values);
}

// Group 1 holds 10, 20, 30 and 2 in this order. The 2 comes last on purpose for the window test,
// which expects the choices in row order, not sorted.
const QList<QPair<int, QVariant>> StandardRows = {{2, 30}, {1, 10}, {3, 5}, {1, 20},
                                                  {4, 60}, {1, 30}, {1, 2}};

// A window holding bid terms, as the main window and the edit window do.
struct FakeWindow {
    int PrepayPercentNew = 0;
    int PrepayDaysNew = 0;
    int RemainDaysNew = 0;
    int DeliveryDaysNew = 0;
    int DeliveryDayFromNew = 0;
    QLineEdit cxBEUslOpl;
    QLineEdit cxBEDeliveryPeriod;
    // Declared after the numbers and line edits it is bound to, since members are constructed in
    // declaration order and destroyed in reverse. A save made through the binding shows up in the
    // plain ints above, which is how the tests observe it.
    TermsFieldBinding terms{PrepayPercentNew,   PrepayDaysNew, RemainDaysNew,      DeliveryDaysNew,
                            DeliveryDayFromNew, &cxBEUslOpl,   &cxBEDeliveryPeriod};

    // Sets the starting state that later checks compare against. The numbers are assigned
    // directly, while the text goes through the binding, so the tooltip follows the text too.
    void setPeriod(int days, int from, const QString &text)
    {
        DeliveryDaysNew = days;
        DeliveryDayFromNew = from;
        terms.setDeliveryPeriodText(text);
    }
};

// Turns an absent count into an invalid QVariant, so that QCOMPARE can tell "no count" from a
// count of 0.
QVariant optional(std::optional<int> v)
{
    return v ? QVariant(*v) : QVariant();
}

QStringList choiceTexts(const PropertyGrid &grid, const QString &row)
{
    QStringList texts;
    for (const PropertyGrid::Choice &c : grid.choices(row))
        texts.append(c.text);
    return texts;
}

} // namespace

class TestDeliveryPeriod : public QObject {
    Q_OBJECT

    testutil::RecordingSource m_source;
    // Holds a pointer to m_source, so it is declared after it and is destroyed first.
    std::unique_ptr<ClientDataSet> m_sroki;

private slots:
    // Qt Test calls this before each test function and again for each data row. Resetting the
    // source clears the recorded calls and any pending failure. The dataset is left closed, so a
    // test either opens it or lets the editor do so.
    void init()
    {
        m_source = {};
        m_source.packets.insert(Provider, sroki(StandardRows));
        m_sroki = std::make_unique<ClientDataSet>(QStringLiteral("clntdtSroki"));
        m_sroki->setSource(&m_source);
        m_sroki->setProviderName(Provider);
    }

    // An invalid QVariant in the days or from column stands for an absent value. Text appears only
    // if both are present and days is not 0; the notice flag then decides before the event does.
    void wording_data()
    {
        QTest::addColumn<QVariant>("days");
        QTest::addColumn<QVariant>("from");
        QTest::addColumn<int>("notice");
        QTest::addColumn<QString>("text");
        QTest::newRow("registration") << QVariant(20) << QVariant(1) << 0 << Registration;
        QTest::newRow("prepayment") << QVariant(20) << QVariant(2) << 0 << Prepayment;
        QTest::newRow("notice whatever the event") << QVariant(2) << QVariant(1) << 1 << Notice2;
        QTest::newRow("notice, event 3") << QVariant(2) << QVariant(3) << 1 << Notice2;
        // Without the notice flag only events 1 and 2 have a wording, so event 3 gives an empty
        // text here although it gave the notice text in the row above.
        QTest::newRow("event 3 without notice") << QVariant(20) << QVariant(3) << 0 << QString();
        QTest::newRow("event 0") << QVariant(20) << QVariant(0) << 0 << QString();
        QTest::newRow("no event") << QVariant(20) << QVariant() << 1 << QString();
        QTest::newRow("0 days") << QVariant(0) << QVariant(1) << 1 << QString();
        QTest::newRow("no days") << QVariant() << QVariant(2) << 0 << QString();
    }
    void wording()
    {
        QFETCH(QVariant, days);
        QFETCH(QVariant, from);
        QFETCH(int, notice);
        QFETCH(QString, text);
        auto opt = [](const QVariant &v) {
            return v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt;
        };
        QCOMPARE(DeliveryPeriodText(opt(days), opt(from), notice), text);
    }

    // Days from 1 to 120 are kept even if the list lacks them; 0 and 121 fall back to the first
    // allowed count, 10 here. An event other than 1 or 2 becomes 1. With notice 1 the count is
    // forced to 2 and the offered list shrinks to its entries equal to 2.
    void normalisation_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("notice");
        QTest::addColumn<QList<int>>("allowed");
        QTest::addColumn<QVariant>("expDays");
        QTest::addColumn<int>("expFrom");
        QTest::addColumn<QList<int>>("expOffered");
        QTest::addColumn<bool>("changed"); // saved as normalised

        const QList<int> list{10, 20, 2};
        QTest::newRow("0 days: first allowed") << 0 << 1 << 0 << list << QVariant(10) << 1 << list << true;
        QTest::newRow("121 days: first allowed")
            << 121 << 1 << 0 << list << QVariant(10) << 1 << list << true;
        QTest::newRow("120 days kept") << 120 << 1 << 0 << list << QVariant(120) << 1 << list << false;
        QTest::newRow("1 day kept") << 1 << 2 << 0 << list << QVariant(1) << 2 << list << false;
        QTest::newRow("event 0 becomes 1") << 20 << 0 << 0 << list << QVariant(20) << 1 << list << true;
        QTest::newRow("event 3 becomes 1") << 20 << 3 << 0 << list << QVariant(20) << 1 << list << true;
        QTest::newRow("type 8: 2 days, only 2 offered")
            << 20 << 2 << 1 << list << QVariant(2) << 2 << QList<int>{2} << true;
        QTest::newRow("type 8 from 0 days")
            << 0 << 1 << 1 << list << QVariant(2) << 1 << QList<int>{2} << true;
        // The forced count does not need to be in the list: 2 days stay, nothing is offered, and
        // since the input already was 2 the record is unchanged.
        QTest::newRow("type 8, list without 2")
            << 2 << 1 << 1 << QList<int>{10} << QVariant(2) << 1 << QList<int>{} << false;
        // With nothing to fall back on, 0 and 121 part ways. 0 stays 0 and counts as unchanged,
        // while 121 loses its count altogether and so counts as changed.
        QTest::newRow("empty list: 0 stays 0")
            << 0 << 1 << 0 << QList<int>{} << QVariant(0) << 1 << QList<int>{} << false;
        QTest::newRow("empty list: 121 has no count")
            << 121 << 1 << 0 << QList<int>{} << QVariant() << 1 << QList<int>{} << true;
    }
    void normalisation()
    {
        QFETCH(int, days);
        QFETCH(int, from);
        QFETCH(int, notice);
        QFETCH(QList<int>, allowed);
        QFETCH(QVariant, expDays);
        QFETCH(int, expFrom);
        QFETCH(QList<int>, expOffered);
        QFETCH(bool, changed);

        const DeliveryPeriodRecord record({days, from, notice}, allowed, 0);
        QCOMPARE(optional(record.days()), expDays);
        QCOMPARE(record.dayFrom(), expFrom);
        QCOMPARE(record.offeredDays(), expOffered);
        QCOMPARE(record.changed(), changed);
        // The record's text must come from the normalised values, not from the input: 121 days
        // with the list 10, 20, 2 must read as 10 days.
        QCOMPARE(record.text(), DeliveryPeriodText(record.days(), record.dayFrom(), notice));
    }

    // The comparison is with the values given to the constructor, not a flag set by the setters:
    // going 10, 20 and back to 10 ends as unchanged.
    void changedComparesWithInput()
    {
        DeliveryPeriodRecord record({10, 1, 0}, {10, 20}, 0);
        QVERIFY(!record.changed());
        record.setDays(20);
        QVERIFY(record.changed());
        record.setDays(10);
        QVERIFY(!record.changed());
        record.setDayFrom(2);
        QVERIFY(record.changed());
    }

    void conditionValuesOfOneGroup()
    {
        // Group 1 has four rows here, one with a null value. The null is skipped, not read as 0,
        // which leaves 30, 10 and 5 in row order.
        m_source.packets.insert(Provider,
                                sroki({{1, 30}, {2, 100}, {1, 10.0}, {1, QVariant()}, {3, 7}, {1, 5}}));
        m_sroki->open();
        // The three calls share one open dataset, so each must replace the filter left by the one
        // before. A group without rows gives an empty list, not an error.
        QCOMPARE(ConditionValues(*m_sroki, 1), (QList<int>{30, 10, 5}));
        QCOMPARE(ConditionValues(*m_sroki, 3), QList<int>{7});
        QCOMPARE(ConditionValues(*m_sroki, 9), QList<int>{});
        // The list stays as the editor filtered it last.
        QCOMPARE(m_sroki->filter(), QStringLiteral("CONDITION_GROUP=9"));
        QVERIFY(m_sroki->filtered());
    }

    void conditionValuesRejectBadLists_data()
    {
        QTest::addColumn<tradingservice::DataPacket>("packet");
        QTest::newRow("text value") << testutil::packet(
            {testutil::field("CONDITION_GROUP", FieldKind::Int),
             testutil::field("CONDITION_VALUE", FieldKind::WideString)},
            {{1, "десять"}});
        // 1e10 is a valid Float but lies beyond 2147483647, the largest 32-bit int, so it has to
        // be refused and not wrapped.
        QTest::newRow("beyond 32 bits") << sroki({{1, 1e10}});
        QTest::newRow("no value field")
            << testutil::packet({testutil::field("CONDITION_GROUP", FieldKind::Int)}, {{1}});
        QTest::newRow("no group field")
            << testutil::packet({testutil::field("CONDITION_VALUE", FieldKind::Int)}, {{1}});
    }
    void conditionValuesRejectBadLists()
    {
        QFETCH(tradingservice::DataPacket, packet);
        m_source.packets.insert(Provider, packet);
        // Opening stays outside the try block: the packet itself must load, and the error has to
        // come from ConditionValues reading it.
        m_sroki->open();
        try {
            ConditionValues(*m_sroki, 1);
            QFAIL("a bad list was accepted");
        } catch (const DataSetError &e) {
            // The message may be shown to the trader, so it must contain at least one Cyrillic
            // letter. On failure the text itself is printed.
            QVERIFY2(e.message().contains(QRegularExpression(QStringLiteral("[а-яА-Я]"))),
                     qPrintable(e.message()));
        }
    }

    // Tab 0 leads to the main window and tab 4 to the edit window. On tab 4 with no edit window
    // open, nothing is written, and the main window must not serve as a substitute. Tab 1 writes
    // to neither, even with both windows present.
    void saveWritesIntoTheWindowOfTheActiveTab_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("editOpen");
        QTest::addColumn<int>("written"); // 0 main, 1 edit, -1 none
        QTest::newRow("Новая") << 0 << true << 0;
        QTest::newRow("Мои заявки") << 4 << true << 1;
        QTest::newRow("Мои заявки without an edit") << 4 << false << -1;
        QTest::newRow("Архив") << 1 << true << -1;
    }
    void saveWritesIntoTheWindowOfTheActiveTab()
    {
        QFETCH(int, tab);
        QFETCH(bool, editOpen);
        QFETCH(int, written);

        FakeWindow main, edit;
        main.setPeriod(5, 1, QStringLiteral("прежний"));
        edit.setPeriod(5, 1, QStringLiteral("прежний"));
        const TermsWindows windows{tab, &main.terms, editOpen ? &edit.terms : nullptr};

        DeliveryPeriodRecord record({10, 2, 0}, {10, 20}, 2);
        record.setDays(20);
        TDeliveryPeriodParams params{10, 2, 0};
        bool changed = false;
        SaveDeliveryPeriod(record, params, changed, windows);

        // These checks hold for each row, including those where no window is written: the params
        // and the changed flag are set whatever the tab.
        QVERIFY(changed);
        QCOMPARE(params.DeliveryDays, 20);
        QCOMPARE(params.DeliveryDayFrom, 2);
        // Both windows are checked each time, so a write to the wrong one shows up as well. With
        // written at -1 neither index matches, and both must keep 5 days, event 1 and the old
        // text.
        for (int i = 0; i < 2; ++i) {
            const FakeWindow &w = i == 0 ? main : edit;
            const bool target = i == written;
            QCOMPARE(w.DeliveryDaysNew, target ? 20 : 5);
            QCOMPARE(w.DeliveryDayFromNew, target ? 2 : 1);
            QCOMPARE(w.cxBEDeliveryPeriod.text(), target ? Prepayment : QStringLiteral("прежний"));
            QCOMPARE(w.cxBEDeliveryPeriod.toolTip(), w.cxBEDeliveryPeriod.text());
            // The binding also covers the prepayment and remainder fields; saving a delivery
            // period must leave them at 0.
            QCOMPARE(w.PrepayPercentNew + w.PrepayDaysNew + w.RemainDaysNew, 0);
        }
    }

    // The two windows get opposite prepayment values, so taking the percentage from the wrong
    // window would offer the other event and fail the row.
    void windowOffersOneStartEvent_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("mainPrepay");
        QTest::addColumn<int>("editPrepay");
        QTest::addColumn<QString>("offered");
        QTest::newRow("new bid without prepayment") << 0 << 0 << 30 << "регистрации договора на бирже";
        QTest::newRow("new bid with prepayment") << 0 << 30 << 0 << "поступления предоплаты";
        QTest::newRow("edit with prepayment") << 4 << 0 << 30 << "поступления предоплаты";
        QTest::newRow("edit without prepayment") << 4 << 100 << 0 << "регистрации договора на бирже";
    }
    void windowOffersOneStartEvent()
    {
        QFETCH(int, tab);
        QFETCH(int, mainPrepay);
        QFETCH(int, editPrepay);
        QFETCH(QString, offered);

        FakeWindow main, edit;
        main.PrepayPercentNew = mainPrepay;
        edit.PrepayPercentNew = editPrepay;
        QStringList events, days;
        QString shownDays;
        // Registered before the blocking call below. The handler only records what it sees, and
        // the checks run after the window has closed. If some other widget turns up it is closed,
        // so that the call can return.
        whenModal([&](QWidget *w) {
            auto *form = qobject_cast<TFormDeliveryPeriodEdit *>(w);
            if (!form)
                return w->close();
            events = choiceTexts(*form->grid(), QStringLiteral("DeliveryDayFrom"));
            days = choiceTexts(*form->grid(), QStringLiteral("DeliveryDays"));
            shownDays = form->grid()->displayText(QStringLiteral("DeliveryDays"));
            form->cancelButton()->click();
            return true;
        });
        TDeliveryPeriodParams params{0, OfferedDeliveryDayFrom(tab == 0 ? mainPrepay : editPrepay), 0};
        // Starts as true so that the check after the call proves that cancelling resets it.
        bool changed = true;
        QVERIFY(!EditDeliveryPeriod(params, changed, nullptr, *m_sroki, {tab, &main.terms, &edit.terms}));
        QVERIFY(!changed);
        QCOMPARE(events, QStringList{offered});
        QCOMPARE(days, (QStringList{"10", "20", "30", "2"}));
        QCOMPARE(shownDays, QStringLiteral("10")); // 0 days: the first allowed count
        // The test never opens the dataset, so this single call shows that the editor fetched the
        // list itself, and did so once.
        QCOMPARE(m_source.calls.size(), 1);
        QCOMPARE(m_source.calls.first().provider, Provider);
    }

    void windowPickUpdatesWordingAndSaves()
    {
        FakeWindow main;
        main.PrepayPercentNew = 30;
        main.setPeriod(10, 2, QStringLiteral("прежний"));
        m_sroki->open(); // the editor fetches the list again
        QString wordingAfterPick, wordingBefore;
        bool picked = false;
        whenModal([&](QWidget *w) {
            auto *form = qobject_cast<TFormDeliveryPeriodEdit *>(w);
            if (!form)
                return w->close();
            PropertyGrid *grid = form->grid();
            wordingBefore = grid->wording();
            // The wording is read before and after this pick, so the test shows that it follows
            // the choice at once, before anything is saved.
            picked = pick(form->findChild<QComboBox *>(QStringLiteral("DeliveryDays")), QStringLiteral("20"));
            wordingAfterPick = grid->wordingLabel()->text();
            saveScreenshot(*form, QStringLiteral("deliveryperiod"));
            form->saveButton()->click();
            return true;
        });
        TDeliveryPeriodParams params{10, 2, 0};
        bool changed = false;
        QVERIFY(EditDeliveryPeriod(params, changed, nullptr, *m_sroki, {0, &main.terms, nullptr}));
        QVERIFY(picked);
        // One call comes from the open() above and one from the editor, which must not reuse the
        // rows already loaded.
        QCOMPARE(m_source.calls.size(), 2);
        QCOMPARE(wordingBefore,
                 QStringLiteral("В течение 10 календарных дней с момента поступления предоплаты"));
        QCOMPARE(wordingAfterPick, Prepayment);
        QVERIFY(changed);
        QCOMPARE(params.DeliveryDays, 20);
        QCOMPARE(params.DeliveryDayFrom, 2);
        QCOMPARE(main.DeliveryDaysNew, 20);
        QCOMPARE(main.DeliveryDayFromNew, 2);
        QCOMPARE(main.cxBEDeliveryPeriod.text(), Prepayment);
        QCOMPARE(main.cxBEDeliveryPeriod.toolTip(), Prepayment);
    }

    void windowCancelKeepsThePreviousPeriod()
    {
        FakeWindow main;
        main.setPeriod(10, 1, QStringLiteral("прежний"));
        bool picked = false;
        whenModal([&](QWidget *w) {
            // Makes a real edit first, 10 to 30 days, so that cancelling has something to discard.
            picked = pick(w->findChild<QComboBox *>(QStringLiteral("DeliveryDays")), QStringLiteral("30"));
            if (auto *cancel = w->findChild<QPushButton *>(QStringLiteral("btnCancel")))
                cancel->click();
            else
                w->close();
        });
        TDeliveryPeriodParams params{10, 1, 0};
        bool changed = true;
        QVERIFY(!EditDeliveryPeriod(params, changed, nullptr, *m_sroki, {0, &main.terms, nullptr}));
        QVERIFY(picked);
        QVERIFY(!changed);
        QCOMPARE(params.DeliveryDays, 10);
        QCOMPARE(main.DeliveryDaysNew, 10);
        QCOMPARE(main.DeliveryDayFromNew, 1);
        QCOMPARE(main.cxBEDeliveryPeriod.text(), QStringLiteral("прежний"));
    }

    // Drives the form without a dataset or modal loop, from a record built by hand. The input of
    // 30 days becomes 2, and the choices, the shown value, the wording and the result must all
    // agree on it.
    void windowSessionType8()
    {
        TFormDeliveryPeriodEdit form;
        form.setRecord(DeliveryPeriodRecord({30, 1, 1}, {10, 2, 20}, 1));
        form.show();
        QCOMPARE(choiceTexts(*form.grid(), QStringLiteral("DeliveryDays")), QStringList{"2"});
        QCOMPARE(form.grid()->displayText(QStringLiteral("DeliveryDays")), QStringLiteral("2"));
        QCOMPARE(form.grid()->wording(), Notice2);
        QCOMPARE(form.record().result().DeliveryDays, 2);
    }

    void windowWithEmptyListSavesNoPeriod()
    {
        // No row belongs to group 1, so there are no allowed counts and the 0 days passed in stay
        // 0.
        m_source.packets.insert(Provider, sroki({{2, 30}, {3, 5}}));
        FakeWindow main;
        // The starting text and the -1 below are values the window would not produce, so an empty
        // wording and a count of 0 prove that the handler ran and read them.
        QString wording = QStringLiteral("не показан");
        int dayItems = -1;
        whenModal([&](QWidget *w) {
            auto *form = qobject_cast<TFormDeliveryPeriodEdit *>(w);
            if (!form)
                return w->close();
            wording = form->grid()->wording();
            dayItems = form->findChild<QComboBox *>(QStringLiteral("DeliveryDays"))->count();
            form->saveButton()->click();
            return true;
        });
        TDeliveryPeriodParams params{0, 1, 0};
        bool changed = true;
        QVERIFY(EditDeliveryPeriod(params, changed, nullptr, *m_sroki, {0, &main.terms, nullptr}));
        QCOMPARE(dayItems, 0);
        QCOMPARE(wording, QString());
        // Saving is accepted, yet 0 days and event 1 equal the input, so nothing counts as
        // changed. The window is still written: its event goes from 0 to 1.
        QVERIFY(!changed);
        QCOMPARE(main.DeliveryDaysNew, 0);
        QCOMPARE(main.DeliveryDayFromNew, 1);
        QCOMPARE(main.cxBEDeliveryPeriod.text(), QString());
    }

    void failedFetchIsShownAndNothingOpens()
    {
        m_source.failNext = true;
        FakeWindow main;
        main.setPeriod(10, 1, QStringLiteral("прежний"));
        QString message;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        whenModal([&](QWidget *w) {
            // Only a message box fills in the text and icon. If the editor window opened instead,
            // both would keep their initial values and the comparisons below would fail.
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                message = box->text();
                icon = box->icon();
            }
            w->close();
        });
        TDeliveryPeriodParams params{10, 1, 0};
        bool changed = true;
        QVERIFY(!EditDeliveryPeriod(params, changed, nullptr, *m_sroki, {0, &main.terms, nullptr}));
        QVERIFY(!changed);
        QCOMPARE(message, QStringLiteral("Не удалось установить соединение с сервером."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(main.cxBEDeliveryPeriod.text(), QStringLiteral("прежний"));
        // A null pointer means that no override cursor is left, so a wait cursor must be undone on
        // the failure path too.
        QVERIFY(!QApplication::overrideCursor());
    }

    void propertyGridReportsOnlyUserEdits()
    {
        PropertyGrid grid;
        grid.addCategory("cat", "категория");
        grid.addChoiceRow("cat", "choice", "выбор");
        grid.addNumberRow("cat", "number", "число", 0, 100);
        grid.addTextRow("cat", "text", "текст");
        grid.setChoices("choice", {{1, "один"}, {2, "два"}});
        grid.show();
        QSignalSpy edits(&grid, &PropertyGrid::valueEdited);

        // Values set from code must not emit valueEdited; otherwise loading a record into the grid
        // would look like an edit by the user.
        grid.setValue("choice", 2);
        grid.setValue("number", 7);
        grid.setValue("text", "абв");
        QCOMPARE(edits.size(), 0);
        QCOMPARE(grid.displayText("choice"), QStringLiteral("два"));

        // A value outside the list is shown but not chosen.
        grid.setValue("choice", 5, "пять");
        QCOMPARE(grid.value("choice"), QVariant(5));
        QCOMPARE(grid.displayText("choice"), QStringLiteral("пять"));
        // Index -1 means the combo box has no current item, so the text for 5 is displayed without
        // being added to the choices as a selectable entry.
        QCOMPARE(qobject_cast<QComboBox *>(grid.editor("choice"))->currentIndex(), -1);

        QVERIFY(pick(grid.findChild<QComboBox *>("choice"), "один"));
        // One step up takes the 7 set above to 8, and a single typed character extends the text,
        // so the three user actions give exactly three signals, each carrying the row name and the
        // new value.
        QTest::keyClick(grid.findChild<QSpinBox *>("number"), Qt::Key_Up);
        QTest::keyClicks(grid.findChild<QLineEdit *>("text"), "x");
        QCOMPARE(edits.size(), 3);
        QCOMPARE(edits.at(0), (QVariantList{"choice", 1}));
        QCOMPARE(edits.at(1), (QVariantList{"number", 8}));
        QCOMPARE(edits.at(2), (QVariantList{"text", "абвx"}));
        QCOMPARE(grid.value("choice"), QVariant(1));

        // Hiding a category hides the rows inside it, while hiding one row leaves its neighbours
        // visible.
        grid.setRowVisible("cat", false);
        QVERIFY(!grid.isRowVisible("text"));
        grid.setRowVisible("cat", true);
        grid.setRowVisible("number", false);
        QVERIFY(grid.isRowVisible("text"));
        QVERIFY(!grid.isRowVisible("number"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDeliveryPeriod)
#include "test_deliveryperiod.moc"
