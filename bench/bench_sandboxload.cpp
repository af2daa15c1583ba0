// The sandbox under load: 100 simulated traders (each a thread with the client's own trading-
// service proxy, so every call is the client's real wire: one connection per call) against one
// sandbox. First a trivial call (echoStr) for a few seconds, then filings alone (Zajav), then
// 30 seconds of a trading mix: filing, editing, withdrawing, restoring, copying and moving
// bids. Each trader keeps a model of his own bids from the answers he saw; afterwards the
// database must hold exactly that: no bid lost, none twice, every state as answered, the
// journal one row per call and PRAGMA integrity_check "ok". Every answer must be an envelope
// our reader accepts or a SOAP fault with a Russian text.
//
//   bench_sandboxload [--seconds N] [--clients N]   (mix N seconds, default 30; the echo and
//                                                     filing phases a sixth of it each)
//
// Prints requests per second, p50 and p99 for each phase and operation, and "ratio: R" lines
// against the trivial call measured in the same run: echoStr's rate over the mix's rate, and
// the mix's p50 and p99 over echoStr's.

#include "demobid.h"
#include "sandboxprocess.h"

#include "soap/errors.h"
#include "soap/transport.h"
#include "tradingservice/loader_offerts_intf.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using tradingservice::ILOADER_OFFERTS;

namespace {

// Ends the whole run at once with status 1, for troubles that leave nothing to measure or compare:
// no sandbox, or a database that does not open or answer. Disagreements between answers and
// database do not come here; they are gathered in lists, so that one run can show many of them.
[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "bench_sandboxload: %s\n", qPrintable(what));
    std::exit(1);
}

// The two current sessions of the demo data that take bids of both directions (stage 1,
// ordinary): bids move and are copied between them.
constexpr qint64 kSessionA = 5101;
// The two ids must differ and stay in step with otherSession, which turns each into the other: a
// copy or move needs a target session unlike the one the bid is in.
constexpr qint64 kSessionB = 5111;

qint64 otherSession(qint64 session)
{
    return session == kSessionA ? kSessionB : kSessionA;
}

// Traders of the demo data who may file, each with the firm he files for and its client.
const DemoFiler kIdentities[] = {
    kDemoFiler,                             // trades for itself
    {2002, 1002, 1101},                     // a broker for a client of every trader of the firm
    {2006, 1002, 1102},                     // a broker for a client of his own
    {2003, 1003, 1104}, {2009, 1008, 1008}, // a non-resident
};

// Every filing of the run carries its own text in element 10 (add_information); copies keep it.
const QString kMarkerPrefix = QStringLiteral("нагрузка ");

// The order is shared with kOpNames and with the latency lists of Tally, both indexed by these
// values. Echo has to stay before File, since the per-operation table in main starts at File to
// leave the trivial call out. OpCount is more than the array size: for Trader::run it means a
// random mix, and for collect it means every operation.
enum Op { Echo, File, Edit, Withdraw, Restore, Copy, Move, OpCount };
const char *const kOpNames[OpCount] = {"echoStr",    "Zajav",      "updateGood",   "goodsDoff",
                                       "goodsDoffN", "inserIsOff", "transfer_good"};

// One bid as its trader believes it to be, from the answers he saw.
struct Bid {
    qint64 id = 0;
    qint64 session = 0;
    int direction = 1;
    bool off = false;
    int quantity = 0;
    QString marker;
    qint64 copiedFrom = 0; // 0: filed, not copied
};

// Written by the trader's own thread during a phase and read by the main thread between phases, so
// it needs no lock. Faults are kept apart from the three failure lists because a refusal in
// Russian is a permitted answer and does not fail the run.
struct Tally {
    QList<qint64> nanos[OpCount]; // latency of every call, by operation
    qint64 faults = 0;            // SOAP faults with a Russian text
    QStringList faultTexts;       // the first few of them
    QStringList malformed;        // answers our reader refused, or faults without Russian text
    QStringList transport;        // failures below SOAP
    QStringList unexpected;       // answers other than the rules promise for the trader's own bid
    qint64 calls = 0;
};

// One letter between U+0400 and U+04FF is enough. Signs outside that block do not count: «№» is
// U+2116, so a text such as "error № 5" is not taken for Russian.
bool hasCyrillic(const QString &s)
{
    return std::any_of(s.begin(), s.end(),
                       [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; });
}

// One simulated trader: his own thread, proxy and bids.
class Trader {
public:
    // Traders take the identities in turn: with five of them, trader 7 gets entry 7 % 5 = 2, the
    // broker 2006. The seed comes from the index, so a trader draws the same random sequence in
    // each run, though how far he gets along it depends on the speed of the answers.
    Trader(int index, const QUrl &url)
        : m_index(index), m_who(kIdentities[index % std::size(kIdentities)]), m_random(quint32(index + 1)),
          m_url(url)
    {
    }

    Tally tally;
    QList<Bid> bids;
    QSet<QString> uncertain; // markers of filings whose lineage an unanswered call may have changed

    void run(Op only, const QDeadlineTimer &until)
    {
        // Transport and proxy are built here and not in the constructor, so they live on the
        // trader's thread and each phase starts with new ones. The deadline is looked at between
        // calls: a call already under way is finished and counted, and a phase can therefore last
        // somewhat longer than asked.
        soap::Transport transport;
        ILOADER_OFFERTS proxy(transport, m_url);
        while (!until.hasExpired())
            step(proxy, only == OpCount ? pick() : only);
    }

private:
    // Chooses an operation that the trader's present bids allow. With no live bid he files, or on
    // an even chance restores one if he has a withdrawn bid. Otherwise a roll from 0 to 99 gives
    // 25% filing, 20% editing, 15% withdrawing, 12% restoring, 12% copying and 16% moving. A roll
    // of 65 means Restore, but becomes Edit when nothing is withdrawn.
    Op pick()
    {
        const int live =
            int(std::count_if(bids.begin(), bids.end(), [this](const Bid &b) { return usable(b, false); }));
        const int withdrawn =
            int(std::count_if(bids.begin(), bids.end(), [this](const Bid &b) { return usable(b, true); }));
        if (live == 0)
            return withdrawn > 0 && m_random.bounded(2) ? Restore : File;
        const int roll = int(m_random.bounded(100));
        if (roll < 25)
            return File;
        if (roll < 45)
            return Edit;
        if (roll < 60)
            return Withdraw;
        if (roll < 72)
            return withdrawn > 0 ? Restore : Edit;
        if (roll < 84)
            return Copy;
        return Move;
    }

    // Leaves out every bid whose marker is uncertain. As copies carry the marker of their
    // original, one unanswered call puts the whole family out of use, and no later answer is
    // judged against a state the trader can't know.
    bool usable(const Bid &b, bool off) const { return b.off == off && !uncertain.contains(b.marker); }

    // The pointer leads into the bids list itself, so that step can update the bid in place. It
    // holds until something is added to bids, as the list may then move its storage. Null means
    // that no bid in the wanted state is usable.
    Bid *anyBid(bool off)
    {
        QList<Bid *> candidates;
        for (Bid &b : bids) {
            if (usable(b, off))
                candidates << &b;
        }
        return candidates.isEmpty() ? nullptr
                                    : candidates[int(m_random.bounded(qsizetype(candidates.size())))];
    }

    // Runs one call; the answer's text, or nothing when it failed (the failure counted).
    std::optional<QString> call(Op op, const std::function<QString()> &work, const QString &marker = {})
    {
        // The latency is recorded after the handlers, so failed calls are timed and counted like
        // answered ones. The count has to include them because checkDatabase compares it with the
        // rows of the journal.
        QElapsedTimer timer;
        timer.start();
        std::optional<QString> answer;
        try {
            answer = work();
        } catch (const soap::Fault &f) {
            // A fault does not make the marker uncertain: it is taken as a refusal that changed
            // nothing, and checkDatabase later holds the database to that. After a transport error
            // or an unreadable answer the sandbox may or may not have carried out the call, so
            // those two handlers give the marker up.
            if (hasCyrillic(f.faultString())) {
                if (tally.faults++ < 3)
                    tally.faultTexts << QStringLiteral("%1: %2").arg(kOpNames[op], f.faultString());
            } else
                tally.malformed << QStringLiteral("%1: fault «%2»").arg(kOpNames[op], f.faultString());
        } catch (const soap::TransportError &e) {
            tally.transport << QStringLiteral("%1: %2").arg(kOpNames[op], e.message());
            if (!marker.isEmpty())
                uncertain.insert(marker);
        } catch (const soap::Error &e) {
            tally.malformed << QStringLiteral("%1: %2").arg(kOpNames[op], e.message());
            if (!marker.isEmpty())
                uncertain.insert(marker);
        }
        tally.nanos[op] << timer.nsecsElapsed();
        ++tally.calls;
        return answer;
    }

    // Compares the whole text, bid and session numbers included, and only records a difference.
    // The caller tests the answer again before it changes its model.
    void expect(Op op, const QString &answer, const QString &wanted)
    {
        if (answer != wanted)
            tally.unexpected << QStringLiteral("%1: «%2», expected «%3»").arg(kOpNames[op], answer, wanted);
    }

    void step(const ILOADER_OFFERTS &proxy, Op op)
    {
        switch (op) {
        case Echo: {
            // The serial number makes every text different, so an answer that belongs to another
            // call or another trader shows up as a mismatch.
            const QString text = QStringLiteral("эхо %1-%2").arg(m_index).arg(m_serial++);
            if (const auto a = call(Echo, [&] { return proxy.echoStr(text); }))
                expect(Echo, *a, text);
            return;
        }
        case File: {
            Bid b;
            // Two filings in three go to session A, since bounded(3) gives 0, 1 or 2 and only 0
            // picks B. Quantities run from 5 to 54. The marker joins trader index and serial with
            // a dash, for example «нагрузка 7-12», and so is unique in the run; the final check
            // relies on that to trace a stored row to its filing.
            b.session = m_random.bounded(3) ? kSessionA : kSessionB;
            b.direction = m_random.bounded(2) ? 1 : 2;
            b.quantity = 5 + int(m_random.bounded(50));
            b.marker = kMarkerPrefix + QStringLiteral("%1-%2").arg(m_index).arg(m_serial++);
            const QStringList record =
                demoBidRecord(m_who, b.session, b.direction, QString::number(b.quantity), b.marker, 0);
            const auto a = call(
                File, [&] { return proxy.Zajav(record); }, b.marker);
            if (!a) {
                // Noted after every kind of failure. After a plain fault the marker must not turn
                // up in the database; after a transport error it is in uncertain as well, and
                // there checkDatabase lets a stored row pass.
                m_failedFilings.insert(b.marker);
                return;
            }
            static const QRegularExpression accepted(QStringLiteral("^Заявка № (\\d+) принята$"));
            const auto m = accepted.match(*a);
            if (!m.hasMatch()) {
                tally.unexpected << QStringLiteral("Zajav: «%1»").arg(*a);
                uncertain.insert(b.marker);
                return;
            }
            b.id = m.captured(1).toLongLong();
            bids << b;
            return;
        }
        case Edit: {
            // Falling back to File when no bid fits ends after one step, because filing needs no
            // earlier bid. The same fallback serves the other cases below.
            Bid *b = anyBid(false);
            if (!b)
                return step(proxy, File);
            const int quantity = 5 + int(m_random.bounded(50));
            const QStringList record =
                demoBidRecord(m_who, b->session, b->direction, QString::number(quantity), b->marker, b->id);
            if (const auto a = call(
                    Edit, [&] { return proxy.updateGood(record); }, b->marker)) {
                expect(Edit, *a, QStringLiteral("Заявка № %1 изменена").arg(b->id));
                // The model takes the new quantity only on the exact confirmation. After a fault
                // it keeps the old one, so an edit that was refused and yet stored is found at the
                // end.
                if (*a == QStringLiteral("Заявка № %1 изменена").arg(b->id))
                    b->quantity = quantity;
            }
            return;
        }
        case Withdraw:
        case Restore: {
            const bool off = op == Withdraw;
            // The bid sought is in the state opposite to the one wanted: a live one to withdraw, a
            // withdrawn one to restore.
            Bid *b = anyBid(!off);
            if (!b)
                return step(proxy, File);
            const QString id = QString::number(b->id);
            const QString wanted = off ? QStringLiteral("Заявка № %1 снята").arg(b->id)
                                       : QStringLiteral("Заявка № %1 восстановлена").arg(b->id);
            if (const auto a = call(
                    op, [&] { return off ? proxy.goodsDoff(id) : proxy.goodsDoffN(id); }, b->marker)) {
                expect(op, *a, wanted);
                if (*a == wanted)
                    b->off = off;
            }
            return;
        }
        case Copy: {
            Bid *b = anyBid(false);
            if (!b)
                return step(proxy, File);
            // Taken by value, because adding the copy to bids below may move the list and leave
            // the pointer dangling.
            const Bid original = *b;
            const qint64 target = otherSession(original.session);
            const auto a = call(
                Copy,
                [&] {
                    return proxy.inserIsOff(QString::number(original.id), QString::number(target),
                                            QString::number(m_who.trader), QString::number(original.session));
                },
                original.marker);
            if (!a)
                return;
            static const QRegularExpression copied(
                QStringLiteral("^Заявка № (\\d+) скопирована на сессию № (\\d+) под № (\\d+)$"));
            // The answer must name the original and the target that were sent; the third number is
            // the id of the new bid. Copying bid 7001 from session 5101 has to give «Заявка № 7001
            // скопирована на сессию № 5111 под № 7050», and the model then gains bid 7050 in 5111
            // with 7001 as its origin and the same marker and quantity.
            const auto m = copied.match(*a);
            if (!m.hasMatch() || m.captured(1).toLongLong() != original.id ||
                m.captured(2).toLongLong() != target) {
                tally.unexpected << QStringLiteral("inserIsOff: «%1»").arg(*a);
                uncertain.insert(original.marker);
                return;
            }
            Bid copy = original;
            copy.id = m.captured(3).toLongLong();
            copy.session = target;
            copy.copiedFrom = original.id;
            bids << copy;
            return;
        }
        case Move: {
            Bid *b = anyBid(false);
            if (!b)
                return step(proxy, File);
            const qint64 target = otherSession(b->session);
            const QString wanted =
                QStringLiteral("Заявка № %1 перенесена на сессию № %2").arg(b->id).arg(target);
            if (const auto a = call(
                    Move,
                    [&] { return proxy.transfer_good(QString::number(b->id), QString::number(target)); },
                    b->marker)) {
                expect(Move, *a, wanted);
                // The id stays the same while the session changes. The origin is overwritten even
                // if the bid was a copy: bid 7050 copied from 7001 has origin 7050 once it has
                // been moved.
                if (*a == wanted) {
                    b->session = target;
                    b->copiedFrom = b->id; // a move notes the bid as its own origin
                }
            }
            return;
        }
        case OpCount:
            return;
        }
    }

    int m_index;
    DemoFiler m_who;
    QRandomGenerator m_random;
    QUrl m_url;
    qint64 m_serial = 0;

public:
    QSet<QString> m_failedFilings; // filings the trader saw fail: their marker must not be stored
};

struct Stats {
    qint64 count = 0;
    double rate = 0;
    double p50 = 0; // milliseconds
    double p99 = 0;
};

// Takes the list by value, as it sorts it. A percentile is the element at q * (n - 1), rounded
// down: of 200 latencies p99 is index 197 (0.99 * 199 = 197.01) and p50 index 99. The rate divides
// by the wall time of the phase, so it is the throughput of all traders together. An empty list
// gives zeros throughout.
Stats stats(QList<qint64> nanos, double seconds)
{
    Stats s;
    s.count = nanos.size();
    if (nanos.isEmpty())
        return s;
    std::sort(nanos.begin(), nanos.end());
    const auto at = [&](double q) { return double(nanos[qsizetype(q * double(nanos.size() - 1))]) / 1e6; };
    s.rate = double(s.count) / seconds;
    s.p50 = at(0.50);
    s.p99 = at(0.99);
    return s;
}

void print(const char *what, const Stats &s)
{
    std::printf("  %-14s %8lld calls %9.0f /s   p50 %7.2f ms   p99 %7.2f ms\n", what, qlonglong(s.count),
                s.rate, s.p50, s.p99);
}

// Runs every trader's loop on its own thread for the given time; the phase's wall time.
double runPhase(std::vector<std::unique_ptr<Trader>> &traders, Op only, int seconds)
{
    // Two gates make the traders start together. Each thread reports on ready and then blocks on
    // go; once all have reported, the deadline is set and go opened. The threads read until by
    // reference, so it must be written before the release, while they are all still blocked.
    // Thread start-up thus stays out of the measured time.
    QSemaphore ready;
    QSemaphore go;
    std::vector<std::unique_ptr<QThread>> threads;
    QDeadlineTimer until;
    for (auto &t : traders) {
        Trader *trader = t.get();
        threads.emplace_back(QThread::create([trader, only, &ready, &go, &until] {
            ready.release();
            go.acquire();
            trader->run(only, until);
        }));
        threads.back()->start();
    }
    ready.acquire(int(traders.size()));
    QElapsedTimer wall;
    until = QDeadlineTimer(seconds * 1000);
    wall.start();
    go.release(int(traders.size()));
    // All threads have to end before the function returns: they use its local semaphores and
    // deadline, and the main thread reads their tallies and bids next. The wall time runs until
    // the slowest trader's last call is done.
    for (auto &thread : threads)
        thread->wait();
    return double(wall.nsecsElapsed()) / 1e9;
}

struct Totals {
    qint64 calls = 0;
    qint64 faults = 0;
    QStringList faultTexts, malformed, transport, unexpected;
};

// Adds to nanos without clearing it, so the caller must pass an empty list. The operation filters
// the latencies alone; the totals cover everything in the tallies since the last reset.
Totals collect(std::vector<std::unique_ptr<Trader>> &traders, Op op, QList<qint64> *nanos)
{
    Totals t;
    for (auto &trader : traders) {
        Tally &tally = trader->tally;
        for (int o = 0; o < OpCount; ++o) {
            if (op == OpCount || op == o)
                *nanos += tally.nanos[o];
        }
        t.calls += tally.calls;
        t.faults += tally.faults;
        t.faultTexts += tally.faultTexts;
        t.malformed += tally.malformed;
        t.transport += tally.transport;
        t.unexpected += tally.unexpected;
    }
    return t;
}

// Clears the measurements but keeps bids, uncertain markers and failed filings. The model has to
// run through all phases, as the mix works on bids filed before it and the database is checked
// once at the end.
void resetTallies(std::vector<std::unique_ptr<Trader>> &traders)
{
    for (auto &trader : traders)
        trader->tally = Tally{};
}

// Compares the database with the traders' models; the problems found.
QStringList checkDatabase(const QString &path, std::vector<std::unique_ptr<Trader>> &traders,
                          qint64 callsSent, qint64 journalBefore)
{
    QStringList problems;
    const QString name = QStringLiteral("bench-check");
    {
        // The connection and its query live in an inner block, because removeDatabase below may
        // only be called when no object uses the connection any more. lastCall is built the same
        // way.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            fail(db.lastError().text());
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA integrity_check")))
            fail(q.lastError().text());
        QStringList integrity;
        while (q.next())
            integrity << q.value(0).toString();
        if (integrity != QStringList{QStringLiteral("ok")})
            problems << QStringLiteral("integrity_check: %1").arg(integrity.join(QStringLiteral("; ")));

        q.prepare(
            QStringLiteral("SELECT COUNT(*) FROM calls WHERE id > ? AND interface = 'ILOADER_OFFERTS'"));
        q.addBindValue(journalBefore);
        if (!q.exec() || !q.next())
            fail(q.lastError().text());
        // Counts the rows written since lastCall was asked at the start. The number sent covers
        // all three phases, echo and refused calls included, so a call journalled twice or not at
        // all shows here.
        if (q.value(0).toLongLong() != callsSent)
            problems << QStringLiteral("journal: %1 calls of the trading service, %2 sent")
                            .arg(q.value(0).toLongLong())
                            .arg(callsSent);

        struct Stored {
            qint64 session;
            int direction;
            bool off;
            double quantity;
            QString marker;
            qint64 copiedFrom;
        };
        QHash<qint64, Stored> stored;
        q.prepare(QStringLiteral("SELECT id_good, id_session, id_naprav, is_off, lot_value, add_information, "
                                 "copied_from FROM bids WHERE add_information LIKE ?"));
        q.addBindValue(kMarkerPrefix + QLatin1Char('%'));
        if (!q.exec())
            fail(q.lastError().text());
        // A NULL in copied_from reads as 0, which is also the model's value for a bid that was
        // filed and not copied.
        while (q.next())
            stored.insert(q.value(0).toLongLong(),
                          {q.value(1).toLongLong(), q.value(2).toInt(), q.value(3).toInt() != 0,
                           q.value(4).toDouble(), q.value(5).toString(), q.value(6).toLongLong()});

        QSet<QString> uncertain;
        QSet<QString> failed;
        for (auto &trader : traders) {
            uncertain += trader->uncertain;
            failed += trader->m_failedFilings;
        }
        QSet<qint64> expected;
        for (auto &trader : traders) {
            for (const Bid &b : trader->bids) {
                expected.insert(b.id);
                const auto s = stored.constFind(b.id);
                // A bid in the model has an id from an answer, so its row must exist with its
                // marker even when that marker is uncertain. Just the comparison of state further
                // down is skipped for uncertain ones.
                if (s == stored.constEnd()) {
                    problems << QStringLiteral("bid %1 (%2) lost").arg(b.id).arg(b.marker);
                    continue;
                }
                if (s->marker != b.marker) {
                    problems << QStringLiteral("bid %1 holds «%2», filed as «%3»")
                                    .arg(b.id)
                                    .arg(s->marker, b.marker);
                    continue;
                }
                if (uncertain.contains(b.marker))
                    continue;
                const qint64 origin = s->copiedFrom;
                // The stored quantity is a double and the model's an int; comparing them exactly
                // works because whole numbers this small have an exact double form.
                if (s->session != b.session || s->off != b.off || s->direction != b.direction ||
                    s->quantity != b.quantity || origin != b.copiedFrom)
                    problems << QStringLiteral(
                                    "bid %1 (%2): session %3, withdrawn %4, quantity %5, copy of %6; "
                                    "the answers said %7, %8, %9, %10")
                                    .arg(b.id)
                                    .arg(b.marker)
                                    .arg(s->session)
                                    .arg(s->off)
                                    .arg(s->quantity)
                                    .arg(origin)
                                    .arg(b.session)
                                    .arg(b.off)
                                    .arg(b.quantity)
                                    .arg(b.copiedFrom);
            }
        }
        // The reverse direction: rows of the run that no trader knows. A filing stored twice is
        // found here, as its second row has an id that no answer named.
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
            if (expected.contains(it.key()) || uncertain.contains(it->marker))
                continue;
            problems << (failed.contains(it->marker)
                             ? QStringLiteral("bid %1 (%2) stored although its filing failed")
                                   .arg(it.key())
                                   .arg(it->marker)
                             : QStringLiteral("bid %1 (%2) stored but never answered")
                                   .arg(it.key())
                                   .arg(it->marker));
        }
        std::printf("database: %lld bids of the run, %lld expected; integrity_check %s\n",
                    qlonglong(stored.size()), qlonglong(expected.size()), qPrintable(integrity.join(u' ')));
    }
    QSqlDatabase::removeDatabase(name);
    return problems;
}

qint64 lastCall(const QString &path)
{
    qint64 last = 0;
    const QString name = QStringLiteral("bench-last");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            fail(db.lastError().text());
        QSqlQuery q(db);
        // COALESCE turns the NULL of an empty journal into 0, and the later condition id > 0 then
        // counts every row.
        if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM calls")) || !q.next())
            fail(q.lastError().text());
        last = q.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(name);
    return last;
}

void report(const char *title, const Totals &t)
{
    std::printf("%s: %lld calls, %lld faults with a Russian text, %lld malformed, %lld transport failures, "
                "%lld unexpected answers\n",
                title, qlonglong(t.calls), qlonglong(t.faults), qlonglong(t.malformed.size()),
                qlonglong(t.transport.size()), qlonglong(t.unexpected.size()));
    for (const QStringList *list : {&t.faultTexts, &t.malformed, &t.transport, &t.unexpected}) {
        for (qsizetype i = 0; i < std::min<qsizetype>(list->size(), 5); ++i)
            std::printf("    %s\n", qPrintable(list->at(i)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 30;
    int clients = 100;
    const QStringList args = app.arguments();
    // Options are read in pairs, so a last option without its value is ignored, and so is an
    // unknown pair. Text that is no number becomes 0 and is raised to the minimum. The least run
    // is 6 seconds because the first two phases get a sixth each, and 6 / 6 still leaves them one
    // whole second.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = std::max(6, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--clients"))
            clients = std::max(1, args[i + 1].toInt());
    }

    SandboxProcess sandbox;
    if (!sandbox.isRunning())
        fail(sandbox.errorText());
    const QUrl url = ILOADER_OFFERTS::urlFor(sandbox.baseUrl());
    const qint64 journalBefore = lastCall(sandbox.databasePath());

    std::vector<std::unique_ptr<Trader>> traders;
    for (int i = 0; i < clients; ++i)
        traders.push_back(std::make_unique<Trader>(i, url));

    std::printf("%d simulated traders against one sandbox on loopback, one connection per call\n", clients);
    QList<qint64> nanos;
    qint64 sent = 0;
    bool broken = false;

    const double echoSeconds = runPhase(traders, Echo, seconds / 6);
    Totals t = collect(traders, Echo, &nanos);
    const Stats echo = stats(nanos, echoSeconds);
    sent += t.calls;
    report("echoStr alone", t);
    // Refusals with a Russian text are left out on purpose, here and after the other phases: they
    // are reported but do not fail the run.
    broken |= !t.malformed.isEmpty() || !t.transport.isEmpty() || !t.unexpected.isEmpty();
    print("echoStr", echo);
    resetTallies(traders);

    nanos.clear();
    const double fileSeconds = runPhase(traders, File, seconds / 6);
    t = collect(traders, File, &nanos);
    const Stats filing = stats(nanos, fileSeconds);
    sent += t.calls;
    report("Zajav alone", t);
    broken |= !t.malformed.isEmpty() || !t.transport.isEmpty() || !t.unexpected.isEmpty();
    print("Zajav", filing);
    resetTallies(traders);

    const double mixSeconds = runPhase(traders, OpCount, seconds);
    nanos.clear();
    t = collect(traders, OpCount, &nanos);
    const Stats mix = stats(nanos, mixSeconds);
    sent += t.calls;
    report("trading mix", t);
    broken |= !t.malformed.isEmpty() || !t.transport.isEmpty() || !t.unexpected.isEmpty();
    for (int op = File; op < OpCount; ++op) {
        QList<qint64> one;
        // The totals returned are ignored, as they would again cover the whole mix; just the
        // latencies of this one operation are wanted. The tallies must not be reset before this
        // loop.
        collect(traders, Op(op), &one);
        print(kOpNames[op], stats(one, mixSeconds));
    }
    print("mix", mix);

    const QStringList problems = checkDatabase(sandbox.databasePath(), traders, sent, journalBefore);
    for (const QString &p : problems.mid(0, 20))
        std::printf("    %s\n", qPrintable(p));
    if (!problems.isEmpty())
        std::printf("database: %lld problems\n", qlonglong(problems.size()));

    std::printf("echoStr rate / Zajav rate\n");
    // Rates are divided with echoStr on top and latencies with it below, so in all four ratios a
    // larger number means that trading costs more against the trivial call: 2.00 here is filing at
    // half the echo rate. The ratios are printed but do not affect the exit status.
    std::printf("ratio: %.2f\n", echo.rate / filing.rate);
    std::printf("echoStr rate / mix rate\n");
    std::printf("ratio: %.2f\n", echo.rate / mix.rate);
    std::printf("mix p50 / echoStr p50\n");
    std::printf("ratio: %.2f\n", mix.p50 / echo.p50);
    std::printf("mix p99 / echoStr p99\n");
    std::printf("ratio: %.2f\n", mix.p99 / echo.p99);
    if (broken || !problems.isEmpty()) {
        std::printf("FAILED: answers or database not as the traders saw them\n");
        return 1;
    }
    return 0;
}
