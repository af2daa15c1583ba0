// Copying ticked bids into the current session: which bids each stage sends, which it refuses,
// and what the trader is told.
#include "bids/sessioncopy.h"

#include <QTest>

using namespace workspace;

// Lets a TickedBid be held in a QVariant; the table carries whole lists of them.
Q_DECLARE_METATYPE(TickedBid)

class TestSessionCopy : public QObject {
    Q_OBJECT
private slots:
    void walk_data();
    void walk();
    void failureEndsTheWalk();
};

// The message column pins two things at once: which reply survives the walk and whether a refusal
// is added after it.
void TestSessionCopy::walk_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<QList<TickedBid>>("ticked");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("message");
    // 11 sale, 12 purchase, 13 sale, 14 a direction that reads neither way.
    const QList<TickedBid> four = {
        {"11", "продажа"}, {"12", "покупка"}, {"13", "продажа"}, {"14", "Покупка "}};
    const QString purchaseClosed =
        QStringLiteral("Вы не смогли скопировать заявки на ПОКУПКУ. Прием заявок на покупку завершен");
    const QString saleClosed =
        QStringLiteral("Вы не смогли скопировать заявки на ПРОДАЖУ. Прием заявок на продажу завершен");
    const QString nothing = QStringLiteral("НЕ скопированы заявки (выделите зявки для копирования)   ");
    // Only the reply to the last bid sent is kept: four calls are made, but the text ends as
    // "copied 14" with its three blanks.
    QTest::newRow("1: every bid") << 1 << four << QStringList{"11", "12", "13", "14"} << "copied 14   ";
    // The refused purchase 12 adds its sentence after the reply for 13. Bid 14 is skipped as well,
    // but the next rows show that it earns no refusal.
    QTest::newRow("3: sales only") << 3 << four << QStringList{"11", "13"} << "copied 13   " + purchaseClosed;
    QTest::newRow("5: sales only") << 5 << four << QStringList{"11", "13"} << "copied 13   " + purchaseClosed;
    QTest::newRow("2: purchases only") << 2 << four << QStringList{"12"} << "copied 12   " + saleClosed;
    QTest::newRow("6: purchases only") << 6 << four << QStringList{"12"} << "copied 12   " + saleClosed;
    QTest::newRow("7: nothing, no refusal") << 7 << four << QStringList{} << nothing;
    // With no sale or purchase recognised, nothing is sent and no closing sentence appears; the
    // text for an empty copy is given instead.
    QTest::newRow("3: an unknown direction is left")
        << 3 << QList<TickedBid>{four[3]} << QStringList{} << nothing;
    QTest::newRow("2: an unknown direction is left")
        << 2 << QList<TickedBid>{four[3]} << QStringList{} << nothing;
    QTest::newRow("nothing ticked") << 1 << QList<TickedBid>{} << QStringList{} << nothing;
}

void TestSessionCopy::walk()
{
    QFETCH(int, stage);
    QFETCH(QList<TickedBid>, ticked);
    QFETCH(QStringList, sent);
    QFETCH(QString, message);
    QStringList calls;
    const CopyOutcome outcome = copyTicked(
        stage, ticked,
        [&](const QString &id) {
            calls << id;
            return QStringLiteral("copied ") + id;
        },
        kNothingCopied);
    // The lists are compared in order, so the bids must be sent in the order they were ticked.
    QCOMPARE(calls, sent);
    QCOMPARE(outcome.sent, int(sent.size()));
    QCOMPARE(outcome.message(), message);
}

// The error of the second bid has to reach the caller unchanged. Bid 11 has already been sent by
// then and 13 must not be, so a caller cannot treat a throw as "nothing was copied".
void TestSessionCopy::failureEndsTheWalk()
{
    QStringList calls;
    const auto copy = [&](const QString &id) -> QString {
        calls << id;
        if (id == u"12")
            throw std::runtime_error("Соединение с сервером было сброшено");
        return id;
    };
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error,
        copyTicked(1, {{"11", "продажа"}, {"12", "покупка"}, {"13", "продажа"}}, copy, {}));
    QCOMPARE(calls, (QStringList{"11", "12"}));
}

QTEST_APPLESS_MAIN(TestSessionCopy)
#include "test_sessioncopy.moc"
