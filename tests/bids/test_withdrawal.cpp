// Withdrawal and restoring of ticked bids, and the single withdrawal of the context menu, with
// a recording service and message boxes: which calls go out, in which order, and what the
// trader is told.

#include "bids/withdrawal.h"
#include "soap/errors.h"
#include "tradingservice/datasetfilter.h"

#include <QHash>
#include <QTest>

using workspace::BidList;
using workspace::FieldText;
using workspace::IFilingUi;
using workspace::WithdrawalOutcome;

namespace {

using Bid = QHash<QString, QString>;
using Bids = QList<Bid>;
using Answers = QHash<QString, int>; // Reglament's answer by bid

// A bid of a list. On the own list the tick is is_active 0, on the withdrawn list 1; id_naprav1
// (the own list's direction code) is given a value no rule derives, so that the rules record
// shows which list it was built for.
Bid bid(int id, const QString &naprav, bool ticked, BidList list = BidList::Own)
{
    // For the own list a true `ticked` gives is_active 0, for the withdrawn list it gives 1.
    // Comparing `ticked` with `own` covers all four cases: withdrawn and unticked is false ==
    // false, which yields "0".
    const bool own = list == BidList::Own;
    // lot_value is the last three digits of the id, so a recorded "1=101" can be traced back to
    // bid 700101. id_session is the same 5101 that the tests pass as the session.
    Bid b{{"id_good", QString::number(id)},
          {"id_naprav", naprav},
          {"is_active", ticked == own ? QStringLiteral("0") : QStringLiteral("1")},
          {"lot_value", QString::number(id % 1000)},
          {"id_session", QStringLiteral("5101")}};
    // A withdrawn bid has no id_naprav1 field at all. Own purchases carry 7, which then shows up
    // as "5=7" in the recorded check, while the withdrawn list's rows expect "5=1". The text is
    // compared exactly, so "Покупка" with a capital gets 8.
    if (own)
        b.insert(QStringLiteral("id_naprav1"),
                 naprav == u"покупка" ? QStringLiteral("7") : QStringLiteral("8"));
    return b;
}

// The exact lower-case direction texts. Rows that need an unrecognised direction write their own
// variant: a capital letter, a trailing space or no text at all.
const QString P = QStringLiteral("покупка");
const QString S = QStringLiteral("продажа");

// Records every box and answers the questions with `yes`.
class ScriptedUi : public IFilingUi {
public:
    bool yes = true;
    QStringList shown; // "?caption|text|icon" for questions, "!caption|text|icon" for messages

    // The question is noted before the answer is returned, so a run answered No still shows that
    // it was asked.
    bool askYesNo(const QString &caption, const QString &text, Icon icon) override
    {
        shown << describe(u'?', caption, text, icon);
        return yes;
    }
    void showMessage(const QString &caption, const QString &text, Icon icon) override
    {
        shown << describe(u'!', caption, text, icon);
    }
    // Joins the parts with '|'. bulkFailures() cuts the text back out by that separator, so a box
    // text holding a '|' of its own would be truncated there.
    static QString describe(QChar kind, const QString &caption, const QString &text, Icon icon)
    {
        // Indexed by the numeric value of Icon, so the words must stay in the enum's order and a
        // further icon needs a further entry.
        static const char *const icons[] = {"none", "question", "error"};
        return kind + caption + u'|' + text + u'|' + QLatin1String(icons[int(icon)]);
    }
};

// Records the calls, one line each, together with the stage asks and the reload of the
// caller: "Limit", "stage 5101", "Reglament 700101 5=7 1=101", "goodsDoff 700101",
// "goodsDoffN 700101", "reload". Reglament answers by bid (0 when not given); a call named in
// failOn throws a fault instead of answering.
class RecordingService : public workspace::IWithdrawalService {
public:
    // Keyed by id_good as text. Several rows rely on 0, the answer for an absent bid, to let a
    // purchase through.
    QHash<QString, int> reglament;
    // Compared with the whole recorded line, arguments included, so one particular bid's call can
    // fail while the same call for other bids succeeds.
    QString failOn;
    QStringList calls;

    QString Limit() override
    {
        // The value is text with spaces, and the expected messages contain it in that same form.
        record(QStringLiteral("Limit"));
        return QStringLiteral("300 000 000");
    }
    QString goodsDoff(const QString &idgood) override
    {
        // The reply names its bid, which lets a row prove whose reply reached the trader when
        // several bids were sent.
        record(QStringLiteral("goodsDoff ") + idgood);
        return QStringLiteral("Заявка № %1 снята").arg(idgood);
    }
    QString goodsDoffN(const QString &idgood) override
    {
        record(QStringLiteral("goodsDoffN ") + idgood);
        return QStringLiteral("Заявка № %1 восстановлена").arg(idgood);
    }
    int Reglament(const QStringList &send) override
    {
        // Must come before the indexing below, which reads up to position 22. It throws a
        // different type from the scripted soap::Fault, so a malformed record is told apart from a
        // simulated server failure.
        if (send.size() != workspace::kBidRecordSize)
            throw std::logic_error("not a rules record");
        // Positions 22, 5 and 1 are expected to hold the bid id, the direction code and the lot
        // value. For own purchase 700101 this records "Reglament 700101 5=7 1=101".
        record(QStringLiteral("Reglament %1 5=%2 1=%3").arg(send[22], send[5], send[1]));
        return reglament.value(send[22]);
    }
    // The call is appended before it may throw, so a failing call is the last entry of `calls`.
    // Test callbacks can use this too, which makes the stage ask and the reload able to fail like
    // a service call.
    void record(const QString &call)
    {
        calls << call;
        if (call == failOn)
            throw soap::Fault(QStringLiteral("SOAP-ENV:Server"),
                              QStringLiteral("Сервер недоступен: ") + call);
    }
};

// The list's walk: every bid in order, each as the current row while it is visited.
struct ListWalk {
    // Order matters here: the list is walked from front to back, and the expected calls follow
    // that order.
    Bids bids;
    QStringList visited;
    // The returned function captures `this`, so the ListWalk must outlive every use of it. The
    // field reader handed to the visitor refers to the loop's row and is valid only during that
    // one visit.
    workspace::BidWalk walk()
    {
        return [this](const workspace::BidVisitor &visit) {
            for (const Bid &row : bids) {
                // Noted before the visit, so a bid whose visit throws still counts as visited.
                // Nothing here catches, so such a throw also ends the loop.
                visited << row.value(QStringLiteral("id_good"));
                visit([&row](const QString &field) { return row.value(field); });
            }
        };
    }
};

// Box texts are compared character by character, so the double space before the last word is part
// of the expectation.
const QString kWithdrawQuestion =
    QStringLiteral("?снять заявки|Вы действительно хотите снять  заявки?|question");
const QString kRestoreQuestion =
    QStringLiteral("?восстановить заявки|Вы действительно хотите восстановить  заявки?|question");
const QString kRule =
    QStringLiteral("Истек срок подачи\\снятия\\редактирования заявок на покупку (см. п.2.4 "
                   "Регламента биржевых торгов в секции металлопродукции, код ТН ВЭД ЕАЭС - "
                   "7308)");

} // namespace

// Lets these types be stored in test table columns and fetched back with QFETCH. The macro
// specialises a Qt template, so it has to stand outside the anonymous namespace. Answers needs no
// line, since Qt already covers a QHash of known types.
Q_DECLARE_METATYPE(Bids)
Q_DECLARE_METATYPE(BidList)
Q_DECLARE_METATYPE(WithdrawalOutcome::Status)

class TestWithdrawal : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with its _data slot by name and runs the test once for each row.
    // singleFailure() has no table and runs once.
    void bulk_data();
    void bulk();
    void bulkFailures_data();
    void bulkFailures();
    void single_data();
    void single();
    void singleFailure();
};

// Rows for bulk(). The values of a row must follow the order of the columns below, because QTest
// checks their types only at run time. By stage, the rows expect both directions to go at 1,
// purchases alone at 2 and 6, sales alone at 3 and 5, and none at 4 or at other numbers.
void TestWithdrawal::bulk_data()
{
    QTest::addColumn<BidList>("list");
    QTest::addColumn<int>("stage");
    QTest::addColumn<Bids>("bids");
    QTest::addColumn<Answers>("reglament");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("shown");

    const BidList own = BidList::Own;
    const BidList off = BidList::Withdrawn;
    // The stage refusals use this caption on both lists, so the restoring rows expect it as well.
    const QString box = QStringLiteral("!Снятие заявки|");
    // Two ticked bids and two unticked ones between them, for every stage.
    const Bids mixed = {bid(700101, P, true), bid(700102, S, false), bid(700103, S, true),
                        bid(700104, P, false)};

    // The limit and the stage are fetched before the question, so they appear even when the trader
    // declines.
    QTest::newRow("No: only the limit and the stage are asked")
        << own << 1 << mixed << Answers{} << false << QStringList{"Limit", "stage 5101"}
        << QStringList{kWithdrawQuestion};
    // Purchase 700101 is checked first and goes out because the answer is 0; sale 700103 goes out
    // unchecked. The two unticked bids cause no call. Each reply replaces the one before, leaving
    // that of 700103.
    QTest::newRow("stage 1: the purchase checked, both withdrawn, the last reply shown")
        << own << 1 << mixed << Answers{} << true
        << QStringList{"Limit", "stage 5101", "Reglament 700101 5=7 1=101", "goodsDoff 700101",
                       "goodsDoff 700103"}
        << QStringList{kWithdrawQuestion, "!|Заявка № 700103 снята|none"};
    // -100 holds back only the bid it was given for: 700101 gets no goodsDoff, yet the walk goes
    // on to 700103. The refusal is then appended to the reply, in one box.
    QTest::newRow("stage 1: over the limit after a reply")
        << own << 1 << mixed << Answers{{"700101", -100}} << true
        << QStringList{"Limit", "stage 5101", "Reglament 700101 5=7 1=101", "goodsDoff 700103"}
        << QStringList{kWithdrawQuestion,
                       "!|Заявка № 700103 снята, кроме заявок на покупку  свыше 300 000 000|none"};
    QTest::newRow("stage 1: deadline (-101) after a reply")
        << own << 1 << mixed << Answers{{"700101", -101}} << true
        << QStringList{"Limit", "stage 5101", "Reglament 700101 5=7 1=101", "goodsDoff 700103"}
        << QStringList{kWithdrawQuestion,
                       "!|Заявка № 700103 снята кроме заявок  на покупку . " + kRule + "|none"};
    // With no reply to append to, the refusal becomes a sentence of its own. This row also shows
    // that -501 gives the same text as -101.
    QTest::newRow("stage 1: deadline (-501), no reply")
        << own << 1 << Bids{bid(700105, P, true), bid(700106, S, false)} << Answers{{"700105", -501}} << true
        << QStringList{"Limit", "stage 5101", "Reglament 700105 5=7 1=105"}
        << QStringList{kWithdrawQuestion, "!|Вы не можете снять заявку на покупку . " + kRule + "|none"};
    // This row and the next use the same two answers in opposite order. Here -101 comes first and
    // -100 overwrites it, so the limit text is shown; swapped, the deadline text is.
    QTest::newRow("stage 1: only the last refusal is kept (deadline, then limit)")
        << own << 1 << Bids{bid(700107, P, true), bid(700108, P, true)}
        << Answers{{"700107", -101}, {"700108", -100}} << true
        << QStringList{"Limit", "stage 5101", "Reglament 700107 5=7 1=107", "Reglament 700108 5=7 1=108"}
        << QStringList{kWithdrawQuestion, "!|Вы не можете снять заявку на покупку  свыше 300 000 000|none"};
    QTest::newRow("stage 1: only the last refusal is kept (limit, then deadline)")
        << own << 1 << Bids{bid(700108, P, true), bid(700107, P, true)}
        << Answers{{"700107", -101}, {"700108", -100}} << true
        << QStringList{"Limit", "stage 5101", "Reglament 700108 5=7 1=108", "Reglament 700107 5=7 1=107"}
        << QStringList{kWithdrawQuestion, "!|Вы не можете снять заявку на покупку . " + kRule + "|none"};
    // The capitalised text and the missing one both go out without a rules check, because at stage
    // 1 only the exact purchase text triggers it.
    QTest::newRow("stage 1: any other direction text goes as a sale")
        << own << 1 << Bids{bid(700109, QStringLiteral("Покупка"), true), bid(700110, QString(), true)}
        << Answers{} << true << QStringList{"Limit", "stage 5101", "goodsDoff 700109", "goodsDoff 700110"}
        << QStringList{kWithdrawQuestion, "!|Заявка № 700110 снята|none"};
    // The stage alone refuses the purchase, so no Reglament call is made for 700101. 700103 really
    // is withdrawn, but the refusal box takes the place of its reply.
    QTest::newRow("stage 3: the sale withdrawn, the purchase refused, no reply shown")
        << own << 3 << mixed << Answers{} << true << QStringList{"Limit", "stage 5101", "goodsDoff 700103"}
        << QStringList{kWithdrawQuestion,
                       box +
                           "Вы не можете снять заявку на покупку . Прием заявок на покупку завершен.|error"};
    // Unlike at stage 1, a direction that is neither text is skipped here: 700111 is ticked but
    // causes neither a call nor a refusal.
    QTest::newRow("stage 5: as stage 3; other directions are left alone")
        << own << 5 << Bids{bid(700111, QString(), true), bid(700112, S, true)} << Answers{} << true
        << QStringList{"Limit", "stage 5101", "goodsDoff 700112"}
        << QStringList{kWithdrawQuestion, "!|Заявка № 700112 снята|none"};
    // The limit refusal is not a stage refusal: it comes without caption and with no icon, where
    // the closed-stage boxes have both.
    QTest::newRow("stage 2: the only purchase over the limit, nothing sent")
        << own << 2 << Bids{bid(700113, P, true), bid(700114, P, false)} << Answers{{"700113", -100}} << true
        << QStringList{"Limit", "stage 5101", "Reglament 700113 5=7 1=113"}
        << QStringList{kWithdrawQuestion, "!|Вы не можете снять заявку на покупку  свыше 300 000 000|none"};
    // The mirror of stage 3: the purchase still passes through the rules check, and its reply
    // gives way to the box about the sale.
    QTest::newRow("stage 6: the purchase withdrawn, the sale refused")
        << own << 6 << mixed << Answers{} << true
        << QStringList{"Limit", "stage 5101", "Reglament 700101 5=7 1=101", "goodsDoff 700101"}
        << QStringList{kWithdrawQuestion,
                       box +
                           "Вы не можете снять заявку на продажу . Прием заявок на продажу завершен.|error"};
    // The trailing space keeps the text from matching a sale, so the bid is not even reported as
    // refused.
    QTest::newRow("stage 2: other directions are left alone")
        << own << 2 << Bids{bid(700115, QStringLiteral("продажа "), true)} << Answers{} << true
        << QStringList{"Limit", "stage 5101"} << QStringList{kWithdrawQuestion};
    // The question still comes first and the refusal only after a Yes. bulk() expects the status
    // Refused and no visited bid.
    QTest::newRow("stage 4: refused before the walk")
        << own << 4 << mixed << Answers{} << true << QStringList{"Limit", "stage 5101"}
        << QStringList{kWithdrawQuestion, box + "Вы не можете снять заявку . Прием заявок завершен.|error"};
    // These stages do walk the whole list and end as Done, in contrast to stage 4; the trader sees
    // nothing after the question.
    for (int stage : {0, 7, 8, 9, 10, 22})
        QTest::addRow("stage %d: nothing happens to any bid", stage)
            << own << stage << mixed << Answers{} << true << QStringList{"Limit", "stage 5101"}
            << QStringList{kWithdrawQuestion};
    // Done with an empty result shows no box, so an unticked list is silent after the question.
    QTest::newRow("nothing ticked: nothing to report")
        << own << 1 << Bids{bid(700116, S, false)} << Answers{} << true << QStringList{"Limit", "stage 5101"}
        << QStringList{kWithdrawQuestion};

    // Restoring: the withdrawn list's ticks, goodsDoffN, the rules record of that list, its
    // reload after the walk and its own texts.
    const Bids withdrawn = {bid(700201, P, true, off), bid(700202, S, false, off), bid(700203, S, true, off)};
    // A No leaves out the reload too, though bulk() supplies one for this list.
    QTest::newRow("restore, No") << off << 1 << withdrawn << Answers{} << false
                                 << QStringList{"Limit", "stage 5101"} << QStringList{kRestoreQuestion};
    // The remark in brackets is added to the reply at stage 1 only; the rows for stages 2 and 6
    // expect the reply or box without it. The reload comes after the last bid and before the
    // report.
    QTest::newRow("restore, stage 1: every restored bid marks the reply")
        << off << 1 << withdrawn << Answers{} << true << QStringList{"Limit",
                                                                     "stage 5101",
                                                                     "Reglament 700201 5=1 1=201",
                                                                     "goodsDoffN 700201",
                                                                     "goodsDoffN 700203",
                                                                     "reload"}
        << QStringList{kRestoreQuestion, "!|Заявка № 700203 восстановлена (кроме отклоненных отделом)|none"};
    // Both additions are present and in a fixed order: the stage 1 remark first, then the limit
    // refusal joined with "и".
    QTest::newRow("restore, stage 1: over the limit after a reply")
        << off << 1 << withdrawn << Answers{{"700201", -100}} << true
        << QStringList{"Limit", "stage 5101", "Reglament 700201 5=1 1=201", "goodsDoffN 700203", "reload"}
        << QStringList{kRestoreQuestion,
                       "!|Заявка № 700203 восстановлена (кроме отклоненных отделом) и кроме "
                       "заявок на покупку  свыше 300 000 000|none"};
    // 700201 is restored, but the refusal of sale 700203 replaces its reply. A refusal during the
    // walk does not stop the reload.
    QTest::newRow("restore, stage 2: the purchase restored, unmarked; the sale refused")
        << off << 2 << withdrawn << Answers{} << true
        << QStringList{"Limit", "stage 5101", "Reglament 700201 5=1 1=201", "goodsDoffN 700201", "reload"}
        << QStringList{
               kRestoreQuestion,
               box + "Вы не можете восстановить заявку на продажу . Прием заявок на продажу завершен.|error"};
    // The first bid's reply is kept when the second is held back by -101, so the box names 700204
    // and adds the deadline text.
    QTest::newRow("restore, stage 6: deadline after a reply")
        << off << 6 << Bids{bid(700204, P, true, off), bid(700205, P, true, off)} << Answers{{"700205", -101}}
        << true << QStringList{"Limit",
                               "stage 5101",
                               "Reglament 700204 5=1 1=204",
                               "goodsDoffN 700204",
                               "Reglament 700205 5=1 1=205",
                               "reload"}
        << QStringList{kRestoreQuestion,
                       "!|Заявка № 700204 восстановлена и кроме заявок  на покупку . " + kRule + "|none"};
    // The reload runs although no bid was restored: it follows a completed walk, not a successful
    // call.
    QTest::newRow("restore, stage 6: deadline, no reply")
        << off << 6 << Bids{bid(700205, P, true, off)} << Answers{{"700205", -501}} << true
        << QStringList{"Limit", "stage 5101", "Reglament 700205 5=1 1=205", "reload"}
        << QStringList{kRestoreQuestion,
                       "!|Вы не можете восстановить заявку на покупку . " + kRule + "|none"};
    QTest::newRow("restore, stage 2: over the limit, no reply")
        << off << 2 << Bids{bid(700206, P, true, off)} << Answers{{"700206", -100}} << true
        << QStringList{"Limit", "stage 5101", "Reglament 700206 5=1 1=206", "reload"}
        << QStringList{kRestoreQuestion,
                       "!|Вы не можете восстановить заявку на покупку  свыше 300 000 000|none"};
    // Purchase 700201 is refused by the stage without a rules check, as on the own list.
    QTest::newRow("restore, stage 5: the purchase refused")
        << off << 5 << withdrawn << Answers{} << true
        << QStringList{"Limit", "stage 5101", "goodsDoffN 700203", "reload"}
        << QStringList{
               kRestoreQuestion,
               box + "Вы не можете восстановить заявку на покупку . Прием заявок на покупку завершен.|error"};
    // The walk never starts at stage 4, so there is nothing to reload after.
    QTest::newRow("restore, stage 4: refused, no reload")
        << off << 4 << withdrawn << Answers{} << true << QStringList{"Limit", "stage 5101"}
        << QStringList{kRestoreQuestion,
                       box + "Вы не можете восстановить заявку . Прием заявок завершен.|error"};
}

// Runs one table row through withdrawTicked() and compares the whole call list and box list, so an
// extra, missing or reordered step fails the row.
void TestWithdrawal::bulk()
{
    QFETCH(BidList, list);
    QFETCH(int, stage);
    QFETCH(Bids, bids);
    QFETCH(Answers, reglament);
    QFETCH(bool, yes);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, shown);

    ScriptedUi ui;
    ui.yes = yes;
    RecordingService service;
    service.reglament = reglament;
    // The walk holds its own copy of the row's bids and is a local that lives past the call below,
    // as walk() requires.
    ListWalk walk{bids, {}};
    // Only passed for the withdrawn list. The explicit std::function in the call is needed because
    // a lambda and nullptr have no common type for the conditional operator.
    const auto reload = [&] { service.calls << QStringLiteral("reload"); };
    const WithdrawalOutcome out = workspace::withdrawTicked(
        list, 5101, walk.walk(), ui, service,
        [&](int session) {
            // Written straight to `calls`, so it cannot fail. The recorded number proves that the
            // session given to withdrawTicked() is the one whose stage is asked.
            service.calls << QStringLiteral("stage %1").arg(session);
            return stage;
        },
        list == BidList::Withdrawn ? std::function<void()>(reload) : nullptr);
    QCOMPARE(service.calls, calls);
    QCOMPARE(ui.shown, shown);
    // Holds for every row, a No and a refusal included, since the limit is fetched before anything
    // else.
    QCOMPARE(out.limit, QStringLiteral("300 000 000"));
    // Done means the walk was completed, not that each bid went out: stage 3 with a refused
    // purchase is still Done.
    if (!yes)
        QCOMPARE(out.status, WithdrawalOutcome::Status::NotConfirmed);
    else if (stage == 4)
        QCOMPARE(out.status, WithdrawalOutcome::Status::Refused);
    else
        QCOMPARE(out.status, WithdrawalOutcome::Status::Done);
    // A confirmed walk, when there is one, visits every bid of the list from the first.
    QStringList all;
    // Unticked bids are included, since skipping them is the visitor's task and not the walk's.
    for (const Bid &b : bids)
        all << b.value(QStringLiteral("id_good"));
    QCOMPARE(walk.visited, yes && stage != 4 ? all : QStringList());
}

// Each row makes one call fail in the fixed stage 1 run of bulkFailures(), whose four ticked bids
// are sale 700301, purchase 700302 and sales 700303 and 700304. The expected calls therefore stop
// at the failing one.
void TestWithdrawal::bulkFailures_data()
{
    QTest::addColumn<BidList>("list");
    QTest::addColumn<QString>("failOn");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("shown");

    // The caption is empty, the text is the second argument of the fault, and the icon is the
    // error one.
    const QString limitFails = QStringLiteral("!|Сервер недоступен: Limit|error");
    QTest::newRow("Limit: no question")
        << BidList::Own << "Limit" << QStringList{"Limit"} << QStringList{limitFails};
    QTest::newRow("the stage: no question")
        << BidList::Own << "stage 5101" << QStringList{"Limit", "stage 5101"}
        << QStringList{"!|Сервер недоступен: stage 5101|error"};
    // 700301 has already been withdrawn by then and stays so, but its reply is not shown. 700303
    // and 700304 are not tried.
    QTest::newRow("the rules check ends the walk")
        << BidList::Own << "Reglament 700302 5=7 1=302"
        << QStringList{"Limit", "stage 5101", "goodsDoff 700301", "Reglament 700302 5=7 1=302"}
        << QStringList{kWithdrawQuestion, "!|Сервер недоступен: Reglament 700302 5=7 1=302|error"};
    // Two bids have gone out before the failure; the fault text is the only thing reported.
    QTest::newRow("goodsDoff ends the walk, the reply kept so far unsaid")
        << BidList::Own << "goodsDoff 700303" << QStringList{"Limit",
                                                             "stage 5101",
                                                             "goodsDoff 700301",
                                                             "Reglament 700302 5=7 1=302",
                                                             "goodsDoff 700302",
                                                             "goodsDoff 700303"}
        << QStringList{kWithdrawQuestion, "!|Сервер недоступен: goodsDoff 700303|error"};
    QTest::newRow("goodsDoffN ends the walk, no reload")
        << BidList::Withdrawn << "goodsDoffN 700301"
        << QStringList{"Limit", "stage 5101", "goodsDoffN 700301"}
        << QStringList{kRestoreQuestion, "!|Сервер недоступен: goodsDoffN 700301|error"};
    // All four bids are restored before the reload fails, yet the reply of 700304 is dropped in
    // favour of the fault.
    QTest::newRow("the reload: no report")
        << BidList::Withdrawn << "reload"
        << QStringList{"Limit",
                       "stage 5101",
                       "goodsDoffN 700301",
                       "Reglament 700302 5=1 1=302",
                       "goodsDoffN 700302",
                       "goodsDoffN 700303",
                       "goodsDoffN 700304",
                       "reload"}
        << QStringList{kRestoreQuestion, "!|Сервер недоступен: reload|error"};
}

// Checks that a fault at any of these points ends as Failed with one error box, instead of
// escaping to the caller.
void TestWithdrawal::bulkFailures()
{
    QFETCH(BidList, list);
    QFETCH(QString, failOn);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, shown);

    ScriptedUi ui;
    RecordingService service;
    service.failOn = failOn;
    ListWalk walk{{bid(700301, S, true, list), bid(700302, P, true, list), bid(700303, S, true, list),
                   bid(700304, S, true, list)},
                  {}};
    // The reload is passed for the own list as well. That does not disturb its rows, because each
    // of them fails before the walk is finished.
    const WithdrawalOutcome out = workspace::withdrawTicked(
        list, 5101, walk.walk(), ui, service,
        [&](int session) {
            // Goes through record(), unlike in bulk(), so that failOn can hit the stage ask.
            service.record(QStringLiteral("stage %1").arg(session));
            return 1;
        },
        [&] { service.record(QStringLiteral("reload")); });
    QCOMPARE(out.status, WithdrawalOutcome::Status::Failed);
    QCOMPARE(service.calls, calls);
    QCOMPARE(ui.shown, shown);
    // Takes the part between the first and second '|': "!|Сервер недоступен: Limit|error" gives
    // the text alone, which must equal the outcome's message.
    QCOMPARE(out.message, shown.last().section(u'|', 1, 1));
}

// Rows for single(). The status has its own column because it does not follow from the stage: at
// stage 1 a purchase ends as Done with answer 0 and as Refused with -100.
void TestWithdrawal::single_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("naprav");
    QTest::addColumn<int>("reglament");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<WithdrawalOutcome::Status>("status");

    using St = WithdrawalOutcome::Status;
    // The single withdrawal has its own caption and wording, so the texts of bulk_data() cannot be
    // shared.
    const QString box = QStringLiteral("!Снять заявку|");
    const QString sent = QStringLiteral("!|Заявка № 700401 снята|none");
    const QString overLimit = QStringLiteral("!|Невозможно снять заявку на покупку свыше 300 000 000|none");
    const QString stage4 = box + "Невозможно снять заявку. Прием заявок завершен.|error";
    const QString check = QStringLiteral("Reglament 700401 5=7 1=401");

    // Neither the limit nor a question comes first here, in contrast to the bulk withdrawal.
    QTest::newRow("stage 1, sale") << 1 << S << 0 << QStringList{"stage 5101", "goodsDoff 700401"}
                                   << QStringList{sent} << St::Done;
    QTest::newRow("stage 1, purchase") << 1 << P << 0 << QStringList{"stage 5101", check, "goodsDoff 700401"}
                                       << QStringList{sent} << St::Done;
    // The limit is fetched just for the wording of this refusal, so the Limit call appears only in
    // rows with -100.
    QTest::newRow("stage 1, purchase over the limit: the limit asked then")
        << 1 << P << -100 << QStringList{"stage 5101", check, "Limit"} << QStringList{overLimit}
        << St::Refused;
    // In the bulk withdrawal -101 holds a purchase back; here only -100 does, and the bid is sent.
    QTest::newRow("stage 1, purchase past the deadline (-101) goes")
        << 1 << P << -101 << QStringList{"stage 5101", check, "goodsDoff 700401"} << QStringList{sent}
        << St::Done;
    QTest::newRow("stage 2, purchase past the deadline (-501) goes")
        << 2 << P << -501 << QStringList{"stage 5101", check, "goodsDoff 700401"} << QStringList{sent}
        << St::Done;
    QTest::newRow("stage 4, sale") << 4 << S << 0 << QStringList{"stage 5101"} << QStringList{stage4}
                                   << St::Refused;
    // The purchase is checked before the stage is judged. The -501 answer adds nothing to the box.
    QTest::newRow("stage 4, purchase: the rules check still asked")
        << 4 << P << -501 << QStringList{"stage 5101", check} << QStringList{stage4} << St::Refused;
    // The two refusals are independent, so both are shown, the stage's first.
    QTest::newRow("stage 4, purchase over the limit: both boxes")
        << 4 << P << -100 << QStringList{"stage 5101", check, "Limit"} << QStringList{stage4, overLimit}
        << St::Refused;
    QTest::newRow("stage 3, purchase")
        << 3 << P << -101 << QStringList{"stage 5101", check}
        << QStringList{box + "Невозможно снять заявку. Прием заявок на ПОКУПКУ завершен.|error"}
        << St::Refused;
    QTest::newRow("stage 5, sale") << 5 << S << 0 << QStringList{"stage 5101", "goodsDoff 700401"}
                                   << QStringList{sent} << St::Done;
    QTest::newRow("stage 2, sale")
        << 2 << S << 0 << QStringList{"stage 5101"}
        << QStringList{box + "Невозможно снять заявку. Прием заявок  на ПРОДАЖУ завершен.|error"}
        << St::Refused;
    // In the bulk withdrawal at this stage an unknown direction is passed over silently; here it
    // is refused with the sale's text.
    QTest::newRow("stage 6, other direction text counts as a sale")
        << 6 << QString() << 0 << QStringList{"stage 5101"}
        << QStringList{box + "Невозможно снять заявку. Прием заявок  на ПРОДАЖУ завершен.|error"}
        << St::Refused;
    QTest::newRow("stage 6, purchase") << 6 << P << 0 << QStringList{"stage 5101", check, "goodsDoff 700401"}
                                       << QStringList{sent} << St::Done;
    // A stage outside 1 to 6 does not block the single withdrawal, while the bulk one sends
    // nothing at such a stage.
    QTest::newRow("stage 10, sale: left to the server")
        << 10 << S << 0 << QStringList{"stage 5101", "goodsDoff 700401"} << QStringList{sent} << St::Done;
}

void TestWithdrawal::single()
{
    QFETCH(int, stage);
    QFETCH(QString, naprav);
    QFETCH(int, reglament);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, shown);
    QFETCH(WithdrawalOutcome::Status, status);

    ScriptedUi ui;
    ui.yes = false; // no question is asked: a No would show
    RecordingService service;
    // Set for sales as well, where it has no effect because no rules check is made for them.
    service.reglament.insert(QStringLiteral("700401"), reglament);
    // The bid is unticked on purpose: the single withdrawal acts on the given row whatever its
    // tick.
    const Bid row = bid(700401, naprav, false);
    const WithdrawalOutcome out =
        workspace::withdrawOne([&row](const QString &field) { return row.value(field); }, 5101, ui, service,
                               [&](int session) {
                                   service.calls << QStringLiteral("stage %1").arg(session);
                                   return stage;
                               });
    QCOMPARE(service.calls, calls);
    QCOMPARE(ui.shown, shown);
    QCOMPARE(out.status, status);
}

// The one sale at stage 1 goes straight to goodsDoff, where the fault must be turned into a Failed
// outcome and an error box.
void TestWithdrawal::singleFailure()
{
    ScriptedUi ui;
    RecordingService service;
    service.failOn = QStringLiteral("goodsDoff 700402");
    const Bid row = bid(700402, S, false);
    // This stage callback records nothing, so the expected list below holds the service call
    // alone.
    const WithdrawalOutcome out = workspace::withdrawOne(
        [&row](const QString &field) { return row.value(field); }, 5101, ui, service, [](int) { return 1; });
    QCOMPARE(out.status, WithdrawalOutcome::Status::Failed);
    QCOMPARE(service.calls, QStringList{"goodsDoff 700402"});
    QCOMPARE(ui.shown, QStringList{"!|Сервер недоступен: goodsDoff 700402|error"});
}

// Runs the tests without creating an application object. The moc output is included afterwards
// because a class with Q_OBJECT is defined in this .cpp itself.
QTEST_APPLESS_MAIN(TestWithdrawal)
#include "test_withdrawal.moc"
