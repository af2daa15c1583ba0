// The trading-service proxy against the sandbox: what the client sends is what the server
// journals, and what the server answers comes back through the proxy.

#include "demobid.h"
#include "sandboxdatabase.h"
#include "sandboxprocess.h"

#include "tradingservice/loader_offerts_intf.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

using tradingservice::ILOADER_OFFERTS;

namespace {

// Calls the generated proxy against a real sandbox process and compares two views of each call:
// the answer the proxy returns, and the row the server wrote about it in the calls table of its
// database. The slots share one sandbox, one proxy and one read-only database connection, which is
// opened after the sandbox has created the file and closed before the sandbox goes away. Since the
// journal keeps growing, a slot makes its calls and then reads back just that many of the latest
// rows. Two slots go beyond the shared proxy: one files from many threads at once, the other
// starts its own sandbox that drops connections.
const QString kConnection = QStringLiteral("journal-reader");

// One row of the calls table, with the parameters column already parsed from JSON into an object
// keyed by the parameter names.
struct Journaled {
    QString operation;
    QJsonObject parameters;
};

} // namespace

class TestTradingAgainstSandbox : public QObject {
    Q_OBJECT

private:
    // Owns the server process behind both the proxy and the journal connection, so cleanupTestCase
    // resets it last.
    std::unique_ptr<SandboxProcess> m_sandbox;
    soap::Transport m_transport;
    std::unique_ptr<ILOADER_OFFERTS> m_proxy;

    // Returns a handle by value and keeps none in the class, because removeDatabase in
    // cleanupTestCase must not find one still in use.
    QSqlDatabase journal() const { return QSqlDatabase::database(kConnection); }

    // The last n calls of the trading service in the journal, oldest first.
    QList<Journaled> lastCalls(int n) const
    {
        QSqlQuery q(journal());
        q.prepare(
            QStringLiteral("SELECT operation, parameters FROM calls WHERE interface = 'ILOADER_OFFERTS' "
                           "ORDER BY id DESC LIMIT ?"));
        // Fewer than n rows give a shorter list, not an error. The tests therefore compare
        // operations() first, which ends the test before calls[0] could be read from a list that
        // is too short.
        q.addBindValue(n);
        if (!q.exec())
            qFatal("journal: %s", qPrintable(q.lastError().text()));
        QList<Journaled> calls;
        // The query returns the newest rows first, as LIMIT needs; prepending turns them back into
        // the order in which the calls were made.
        while (q.next())
            calls.prepend(
                {q.value(0).toString(), QJsonDocument::fromJson(q.value(1).toByteArray()).object()});
        return calls;
    }

    static QStringList operations(const QList<Journaled> &calls)
    {
        QStringList names;
        for (const Journaled &c : calls)
            names << c.operation;
        return names;
    }

    // The 13-element price-check record with the good, the price and the currency where the
    // price check reads them.
    static QStringList priceCheck(const QString &good, const QString &price, const QString &currency)
    {
        // The ten elements not set here go out as empty strings. The server expects exactly 13, so
        // the length is part of the contract.
        QStringList r(13);
        r[1] = good;
        r[8] = price;
        r[10] = currency;
        return r;
    }

private slots:
    void initTestCase()
    {
        m_sandbox = std::make_unique<SandboxProcess>();
        // Checked before baseUrl() and databasePath() are used, so a sandbox that did not start is
        // reported with its own error text.
        QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
        m_proxy =
            std::make_unique<ILOADER_OFFERTS>(m_transport, ILOADER_OFFERTS::urlFor(m_sandbox->baseUrl()));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        db.setDatabaseName(m_sandbox->databasePath());
        // The server process owns this database; opening it read-only keeps the test from changing
        // what it is meant to observe.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    }

    void cleanupTestCase()
    {
        // Close, then remove, then stop the sandbox: the connection has to be gone before the
        // process whose file it reads.
        QSqlDatabase::database(kConnection).close();
        QSqlDatabase::removeDatabase(kConnection);
        m_proxy.reset();
        m_sandbox.reset();
    }

    void firmQueries()
    {
        QCOMPARE(m_proxy->FirmDoc(1002, 2002), 2); // trades for client firms
        QCOMPARE(m_proxy->FirmDoc(1004, 2004), 0); // documents expired
        QCOMPARE(m_proxy->Limit(), QStringLiteral("300 000 000"));

        const QList<Journaled> calls = lastCalls(3);
        QCOMPARE(operations(calls), (QStringList{"FirmDoc", "FirmDoc", "Limit"}));
        QCOMPARE(calls[0].parameters,
                 (QJsonObject{{"id_firm", 1002}, {"id_trader", 2002}})); // integers as integers
        // An operation without parameters is journalled as an empty object.
        QCOMPARE(calls[2].parameters, QJsonObject());
    }

    void priceCheckReadsBackMaxPrice()
    {
        QSqlQuery q(journal());
        QVERIFY(
            q.exec(QStringLiteral("SELECT id_nm_good, code_val, max_price FROM reference_prices LIMIT 1")));
        QVERIFY2(q.next(), "the sandbox has no reference prices");
        const QString good = q.value(0).toString();
        const QString currency = q.value(1).toString();
        const double reference = q.value(2).toDouble();
        q.finish(); // an open statement would keep this connection on an old snapshot of the journal

        // MaxPrice goes out empty, as the filing sends it (the sandbox refuses anything else), and
        // comes back as the server leaves it.
        QString maxPrice;
        // Half the reference price is below it for certain, and the answer is then the text 0 with
        // MaxPrice left empty.
        QCOMPARE(m_proxy->GetMaxPrice(priceCheck(good, QString::number(reference / 2), currency), maxPrice),
                 QStringLiteral("0"));
        QCOMPARE(maxPrice, QString());

        maxPrice.clear();
        const QString warning =
            m_proxy->GetMaxPrice(priceCheck(good, QString::number(reference * 3), currency), maxPrice);
        // Three times the reference must bring a warning. The server gives it twice, as the result
        // and in MaxPrice, and the proxy has to hand back both.
        QVERIFY(warning != QLatin1String("0"));
        QCOMPARE(maxPrice, warning);

        const QList<Journaled> calls = lastCalls(2);
        QCOMPARE(operations(calls), (QStringList{"GetMaxPrice", "GetMaxPrice"}));
        QCOMPARE(calls[0].parameters.value(QStringLiteral("send")).toArray().size(), 13);
        // Holds the value as sent, an empty string, and not the warning the server later put
        // there: the journal records the request.
        QCOMPARE(calls[0].parameters.value(QStringLiteral("MaxPrice")), QJsonValue(QString()));
    }

    void filingAnswersText()
    {
        // The filing takes exactly 50 elements. The unset ones hold "0" rather than an empty text,
        // and the comparison with the journal below covers them too.
        QStringList record(50, QStringLiteral("0"));
        record[1] = QStringLiteral("10");
        record[3] = QStringLiteral("999999"); // no such session: a refusal in the server's words
        record[5] = QStringLiteral("1");
        record[7] = QStringLiteral("Лист горячекатаный");
        record[9] = QStringLiteral("1250,50");
        record[17] = QStringLiteral("2001");
        record[18] = QStringLiteral("1001");
        // A refusal by the rules comes back as an ordinary answer, so no exception is expected
        // here, unlike in failedChangesAreStillJournalled.
        const QString answer = m_proxy->Zajav(record);
        QVERIFY2(answer.contains(QStringLiteral("999999")), qPrintable(answer));

        const QList<Journaled> calls = lastCalls(1);
        QCOMPARE(operations(calls), QStringList{"Zajav"});
        const Journaled &last = calls.last();
        QCOMPARE(last.operation, QStringLiteral("Zajav"));
        QStringList sent;
        for (const QJsonValue &v : last.parameters.value(QStringLiteral("send")).toArray())
            sent << v.toString();
        QCOMPARE(sent, record);
    }

    void depositTableComesColumnWise()
    {
        // A session where a firm has bids for itself, and the currencies of those bids: one row each.
        QSqlQuery q(journal());
        // The client equals the filing firm because Deposit is called with 1 as its fourth
        // argument, a firm trading for itself. The lowest trader number picks one trader of that
        // firm.
        QVERIFY(
            q.exec(QStringLiteral("SELECT id_session, id_saler, MIN(id_trader), COUNT(DISTINCT code_val) "
                                  "FROM bids WHERE is_off = 0 AND id_firm_client = id_saler "
                                  "GROUP BY id_session, id_saler ORDER BY id_session, id_saler LIMIT 1")));
        QVERIFY2(q.next(), "the sandbox has no bids");
        const int session = q.value(0).toInt(), firm = q.value(1).toInt(), trader = q.value(2).toInt();
        const int rows = q.value(3).toInt();
        q.finish();
        QList<QStringList> table{{"stale"}};
        m_proxy->Deposit(session, firm, trader, 1, table);
        QCOMPARE(table.size(), 10);
        // The first column starts with the number of rows; value(0) yields an empty string instead
        // of asserting if that column came back empty.
        QCOMPARE(table[0].value(0), QString::number(rows));
        // Inner lists are columns, so each of these must be as long as the number of currencies
        // counted in SQL.
        for (int c = 3; c < 10; ++c)
            QCOMPARE(table[c].size(), rows);

        // The var table went out as it was: one column holding "stale".
        const QList<Journaled> calls = lastCalls(1);
        QCOMPARE(operations(calls), QStringList{"Deposit"});
        QCOMPARE(calls[0].parameters.value(QStringLiteral("Deposit")),
                 QJsonValue(QJsonArray{QJsonArray{"stale"}}));
    }

    // Texts full of quotes and SQL reach the database and the journal as they were sent: every
    // value is bound, never spliced into a statement.
    void quotesAreStoredLiterally()
    {
        const QString name = QStringLiteral("Труба «O'Brien»'); DROP TABLE bids; --");
        const QString info = QStringLiteral("\"; DELETE FROM bids WHERE '1'='1");
        const QString place = QStringLiteral("%' OR 1=1 --");
        QStringList record = demoBidRecord(kDemoFiler, 5101, 1, QStringLiteral("12"), info);
        record[7] = name;
        record[27] = place;
        const QString answer = m_proxy->Zajav(record);
        // Anchored at both ends, so an accepted bid with a status remark after it would not pass;
        // the captured number finds the stored row.
        static const QRegularExpression accepted(QStringLiteral("^Заявка № (\\d+) принята$"));
        const auto m = accepted.match(answer);
        QVERIFY2(m.hasMatch(), qPrintable(answer));

        QSqlQuery q(journal());
        q.prepare(
            QStringLiteral("SELECT name_good, add_information, add_usl_post FROM bids WHERE id_good = ?"));
        q.addBindValue(m.captured(1).toLongLong());
        QVERIFY(q.exec());
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), name);
        QCOMPARE(q.value(1).toString(), info);
        QCOMPARE(q.value(2).toString(), place);
        q.finish();
        const QJsonArray sent = lastCalls(1).value(0).parameters.value(QStringLiteral("send")).toArray();
        QCOMPARE(sent.at(7).toString(), name);
        QCOMPARE(sent.at(10).toString(), info);

        // A pattern of the archive search matches as a pattern, never as SQL.
        QCOMPARE(m_proxy->RunArchiv(QStringLiteral("5101"), QStringLiteral("1001"),
                                    QStringLiteral("' OR '1'='1"), {}, {}, {}),
                 QStringLiteral("Найдено заявок в архиве сессии № 5101: 0"));
    }

    // A change that fails is answered with a fault and leaves nothing behind but its journal row.
    void failedChangesAreStillJournalled()
    {
        const QString marker = QStringLiteral("неудачная подача");
        QStringList record = demoBidRecord(kDemoFiler, 5101, 1, QStringLiteral("10"), marker);
        record[39] = QStringLiteral("товар"); // the good's number
        QString fault;
        // If no fault is thrown, the text stays empty and the check after the block fails, so the
        // missing exception is noticed.
        try {
            m_proxy->Zajav(record);
        } catch (const soap::Fault &f) {
            fault = f.faultString();
        }
        QVERIFY2(fault.contains(QStringLiteral("товар")), qPrintable(fault));
        const QList<Journaled> calls = lastCalls(1);
        QCOMPARE(operations(calls), QStringList{"Zajav"});
        // The marker in element 10 proves that the journal row belongs to this failed filing; the
        // query below looks for the same marker among the bids.
        QCOMPARE(calls[0].parameters.value(QStringLiteral("send")).toArray().at(10).toString(), marker);
        QSqlQuery q(journal());
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM bids WHERE add_information = ?"));
        q.addBindValue(marker);
        QVERIFY(q.exec() && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // Traders working at once each see their own filings, edits, withdrawals, restorings, moves
    // and copies carried out, with the answers the rules promise, and the database and the
    // journal hold exactly that afterwards.
    void concurrentChangesAreAllCarriedOut()
    {
        constexpr int kTraders = 16;
        constexpr int kBids = 5;
        // Trader, firm and client as one set. Sixteen threads share the four sets, so threads 0,
        // 4, 8 and 12 file for the same trader at the same time.
        const DemoFiler filers[] = {kDemoFiler, {2002, 1002, 1101}, {2003, 1003, 1104}, {2009, 1008, 1008}};
        // The shared sandbox already holds calls of earlier slots, so the final count starts after
        // this row.
        const qint64 journalBefore = lastJournalledCall(m_sandbox->databasePath());
        const QUrl url = ILOADER_OFFERTS::urlFor(m_sandbox->baseUrl());
        QMutex lock;
        QStringList wrong;
        QList<std::pair<qint64, qint64>> moved; // bid, its copy
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < kTraders; ++t) {
            // t is captured by value because the loop changes it while the threads run; the rest
            // is captured by reference and outlives them, as they are waited for below.
            threads.emplace_back(QThread::create([&, t] {
                // Each thread has a transport and a proxy of its own, so the calls reach the
                // server side by side.
                soap::Transport transport;
                ILOADER_OFFERTS proxy(transport, url);
                const DemoFiler &who = filers[t % std::size(filers)];
                // Test macros return from the function they stand in, which is of no use inside a
                // thread, so mismatches are collected under the lock and judged later in the
                // test's own thread.
                const auto check = [&](const QString &answer, const QString &expected) {
                    if (answer != expected) {
                        QMutexLocker locker(&lock);
                        wrong << QStringLiteral("«%1», expected «%2»").arg(answer, expected);
                    }
                };
                try {
                    for (int n = 0; n < kBids; ++n) {
                        const QString marker = QStringLiteral("параллельно %1-%2").arg(t).arg(n);
                        const QString filed =
                            proxy.Zajav(demoBidRecord(who, 5101, 1 + n % 2, QStringLiteral("10"), marker));
                        // Third word of the answer. A refusal has no number there, so id becomes 0
                        // and the comparison on the next line records the mismatch.
                        const qint64 id = filed.section(u' ', 2, 2).toLongLong();
                        check(filed, QStringLiteral("Заявка № %1 принята").arg(id));
                        const QString bid = QString::number(id);
                        // Sets the quantity to 20 plus the thread number, so the stored rows can
                        // show that the edit took effect: 20 for thread 0, 35 for thread 15.
                        check(proxy.updateGood(demoBidRecord(who, 5101, 1 + n % 2,
                                                             QStringLiteral("%1").arg(20 + t), marker, id)),
                              QStringLiteral("Заявка № %1 изменена").arg(id));
                        check(proxy.goodsDoff(bid), QStringLiteral("Заявка № %1 снята").arg(id));
                        check(proxy.goodsDoffN(bid), QStringLiteral("Заявка № %1 восстановлена").arg(id));
                        // The bid has to be restored before this step, and moved before the copy
                        // below, which names 5111 as its source session.
                        check(proxy.transfer_good(bid, QStringLiteral("5111")),
                              QStringLiteral("Заявка № %1 перенесена на сессию № 5111").arg(id));
                        const QString copied = proxy.inserIsOff(
                            bid, QStringLiteral("5101"), QString::number(who.trader), QStringLiteral("5111"));
                        const qint64 copy = copied.section(u' ', -1).toLongLong();
                        check(copied, QStringLiteral("Заявка № %1 скопирована на сессию № 5101 под № %2")
                                          .arg(id)
                                          .arg(copy));
                        // Taken after the last check of the round, because check() takes the same
                        // lock and QMutex is not recursive.
                        QMutexLocker locker(&lock);
                        moved << std::pair{id, copy};
                    }
                } catch (const soap::Error &e) {
                    QMutexLocker locker(&lock);
                    wrong << e.message();
                }
            }));
            threads.back()->start();
        }
        for (auto &thread : threads)
            QVERIFY(thread->wait(300000));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 5).join(u'\n')));
        // 16 traders with 5 bids each: 80 pairs. A thread that ended on an error has added fewer.
        QCOMPARE(moved.size(), kTraders * kBids);

        QSqlQuery q(journal());
        for (const auto &[id, copy] : moved) {
            // Sorting by number puts the moved original first and its copy second, since the copy
            // was created later and has the higher number.
            q.prepare(QStringLiteral("SELECT id_good, id_session, is_off, lot_value, copied_from FROM bids "
                                     "WHERE id_good IN (?, ?) ORDER BY id_good"));
            q.addBindValue(id);
            q.addBindValue(copy);
            QVERIFY(q.exec());
            QVERIFY(q.next());
            QCOMPARE(q.value(1).toLongLong(), 5111); // moved, so its own origin
            QCOMPARE(q.value(2).toInt(), 0);
            QCOMPARE(q.value(4).toLongLong(), id);
            const double quantity = q.value(3).toDouble();
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toLongLong(), copy);
            QCOMPARE(q.value(1).toLongLong(), 5101);
            QCOMPARE(q.value(3).toDouble(), quantity);
            QCOMPARE(q.value(4).toLongLong(), id);
            // Outside 20 to 35 the edit was lost, for the bids were filed with a quantity of 10.
            QVERIFY(quantity >= 20 && quantity < 20 + kTraders);
        }
        QVERIFY(
            q.exec(QStringLiteral("SELECT COUNT(*) FROM bids WHERE add_information LIKE 'параллельно %'")));
        QVERIFY(q.next());
        // 160 bids: the 80 filed and their 80 copies, which carry the marker text over from the
        // original.
        QCOMPARE(q.value(0).toInt(), 2 * kTraders * kBids);
        q.prepare(
            QStringLiteral("SELECT COUNT(*) FROM calls WHERE id > ? AND interface = 'ILOADER_OFFERTS'"));
        q.addBindValue(journalBefore);
        QVERIFY(q.exec());
        QVERIFY(q.next());
        // Six calls for each bid: filing, edit, withdrawal, restoring, move and copy. That makes
        // 480 rows, so neither a lost nor a repeated call goes unnoticed.
        QCOMPARE(q.value(0).toInt(), 6 * kTraders * kBids);
        q.finish();
    }

    // A filing whose connection is dropped after the server has read it reaches the server
    // once: the client reports the broken connection instead of sending the bid again.
    void droppedFilingIsNotSentAgain()
    {
        // A sandbox of its own, as the option breaks the answers of the whole trading service and
        // would spoil the shared one.
        SandboxProcess dropping(QString(), {"--drop-after-call", "/soap/ILOADER_OFFERTS"});
        QVERIFY2(dropping.isRunning(), qPrintable(dropping.errorText()));
        soap::Transport transport;
        ILOADER_OFFERTS proxy(transport, ILOADER_OFFERTS::urlFor(dropping.baseUrl()));
        QStringList record(50, QStringLiteral("0"));
        // No such session is needed: the number serves as a mark by which the journal query finds
        // this filing.
        record[3] = QStringLiteral("777001");

        QString message;
        // Starts at -1 so that a call that does not throw differs from a broken connection, for
        // which the HTTP status is 0.
        int status = -1;
        try {
            proxy.Zajav(record);
        } catch (const soap::TransportError &e) {
            message = e.message();
            status = e.httpStatus();
        }
        QCOMPARE(status, 0);
        QCOMPARE(message,
                 QStringLiteral("Соединение с сервером 127.0.0.1:%1 было сброшено").arg(dropping.port()));

        const QString name = QStringLiteral("dropping-journal");
        int filings = -1;
        {
            // The block ends the life of db and the query before removeDatabase, which otherwise
            // warns that the connection is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dropping.databasePath());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM calls WHERE interface = 'ILOADER_OFFERTS' "
                                          "AND operation = 'Zajav' AND parameters LIKE '%777001%'")));
            QVERIFY(q.next());
            filings = q.value(0).toInt();
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        // 0 would mean that the server never read the filing, 2 that the client sent the bid a
        // second time.
        QCOMPARE(filings, 1);
    }
};

QTEST_MAIN(TestTradingAgainstSandbox)
#include "test_trading_against_sandbox.moc"
