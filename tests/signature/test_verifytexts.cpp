/*
 * Checks the exact Russian wording that chain status words and CRL reason codes are turned into,
 * and the splitting and joining of batch lists. The table-driven checks work in pairs: Qt Test
 * calls the slot ending in _data to fill the table, then the slot of the same name once per row. A
 * status word is a bit mask, so the expected text for several bits is built by adding up the
 * constants below in the order they must come out. Nothing is kept from one check to the next.
 */
#include "signature/verifytexts.h"

#include <QTest>

using namespace signature;

namespace {

// Texts for single bits of the error word. Each carries its own line end, so joining them with a
// plain + gives the text for several bits.
const QString kExpired =
    QStringLiteral("Этот сертификат или один из сертификатов в цепочке сертификатов просрочен.\r\n");
const QString kUntrustedRoot = QStringLiteral(
    "Этот сертификат или цепочка сертификатов основаны на недоверенном корневом сертификате.\r\n");
const QString kPartialChain = QStringLiteral("Цепочка сертификатов не является законченной.\r\n");
const QString kRevocationOffline = QStringLiteral("Состояние отзыва сертификата или одного из сертификатов в "
                                                  "цепочке сертификатов недоступно или устарело.\r\n");
const QString kCtlUsage = QStringLiteral("Список доверия сертификатов использованный для построения цепочки "
                                         "сертификатов не предназначен для данного использования.\r\n");

// Texts for single bits of the info word, whose bits have meanings of their own: 0x1 gives
// kExactMatch here, but kExpired in the error word.
const QString kSelfSigned = QStringLiteral("Это самоподписанный сертификат.\r\n");
const QString kComplete = QStringLiteral("Построенная цепочка сертификатов является полной.\r\n");
const QString kPreferred =
    QStringLiteral("Сертификат или цепочка сертификатов имеют предпочитаемого издателя.\r\n");
const QString kExactMatch =
    QStringLiteral("Точное соответствие сертификата издателя было найдено для этого сертификата.\r\n");

} // namespace

class TestVerifyTexts : public QObject {
    Q_OBJECT

private slots:
    void chainErrorStatus_data()
    {
        QTest::addColumn<quint32>("status");
        QTest::addColumn<QString>("expected");
        // The cast matters: Qt Test compares the type of each value with that of its column and
        // aborts on a mismatch, and a bare 0x1 would be an int.
        QTest::newRow("one bit") << quint32(0x1) << kExpired;
        // The texts follow the table, where the trust-list bits (0x10000 and up) come after
        // 0x1000000: the order of the bits would put them the other way round.
        QTest::newRow("several, table order")
            << quint32(0x80000 | 0x1000000 | 0x10000 | 0x20 | 0x1)
            << kExpired + kUntrustedRoot + kRevocationOffline + kPartialChain + kCtlUsage;
        // The unlisted 0x100000 adds nothing, and the fallback text stays away as long as one
        // listed bit is set.
        QTest::newRow("an unlisted bit beside a listed one") << quint32(0x100000 | 0x20) << kUntrustedRoot;
        // With no listed bit set, the fallback text ends in the status as a decimal number, with
        // no line end after it.
        QTest::newRow("nothing set") << quint32(0)
                                     << QStringLiteral(
                                            "Неизвестная ошибка при проверке состояния сертификата : 0");
        QTest::newRow("unlisted bit")
            << quint32(0x100000)
            << QStringLiteral("Неизвестная ошибка при проверке состояния сертификата : 1048576");
        // The fallback prints the status as a signed 32-bit number: 0x80000000 would be 2147483648
        // unsigned and comes out as -2147483648.
        QTest::newRow("top bit as a signed value")
            << quint32(0x80000000)
            << QStringLiteral("Неизвестная ошибка при проверке состояния сертификата : -2147483648");
    }
    void chainErrorStatus()
    {
        QFETCH(quint32, status);
        QFETCH(QString, expected);
        QCOMPARE(ChainErrorStatusText(status), expected);
    }

    void chainErrorStatusTextsOfTheRarerBits()
    {
        QCOMPARE(ChainErrorStatusText(0x1000),
                 QStringLiteral(
                     "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение "
                     "расширения имени которое содержит неподдерживаемые поля.)\r\n"));
        QCOMPARE(ChainErrorStatusText(0x8000000),
                 QStringLiteral("Сертификат не поддерживает критическое расширение.\r\n"));
        // With all 32 bits set, only listed bits give text, so counting line ends shows when an
        // entry of the table is lost or added.
        QCOMPARE(ChainErrorStatusText(0xFFFFFFFF).count(QStringLiteral("\r\n")), 24);
    }

    void chainInfoStatus_data()
    {
        QTest::addColumn<quint32>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one bit") << quint32(0x8) << kSelfSigned;
        // 0x10000 stands between 0x8 and 0x100 in the table.
        QTest::newRow("several, table order")
            << quint32(0x100 | 0x10000 | 0x8 | 0x1) << kExactMatch + kSelfSigned + kComplete + kPreferred;
        QTest::newRow("nothing set") << quint32(0)
                                     << QStringLiteral("Неизвестный статус состояния сертификата : 0");
        // Both bits go into one number: 0x10 is 16 and 0x4000 is 16384, together 16400.
        QTest::newRow("unlisted bits")
            << quint32(0x10 | 0x4000) << QStringLiteral("Неизвестный статус состояния сертификата : 16400");
    }
    void chainInfoStatus()
    {
        QFETCH(quint32, status);
        QFETCH(QString, expected);
        QCOMPARE(ChainInfoStatusText(status), expected);
        // This check does not depend on the row; it simply runs again with each one.
        QCOMPARE(ChainInfoStatusText(0xFFFFFFFF).count(QStringLiteral("\r\n")), 11);
    }

    void crlReason_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("expected");
        const QString head = QStringLiteral("Сертификат или подпись была отозвана.\r\nПричина : ");
        QTest::newRow("0") << 0 << head + QStringLiteral("Не указана");
        QTest::newRow("1") << 1 << head + QStringLiteral("Компрометация ключа");
        QTest::newRow("2") << 2 << head + QStringLiteral("Компрометация ЦС");
        QTest::newRow("6") << 6 << head + QStringLiteral("Приостановление действия");
        QTest::newRow("8") << 8 << head + QStringLiteral("Удаление из СОС");
        QTest::newRow("10") << 10 << head + QStringLiteral("Компрометация");
        // A code without a name gives empty text, without even the heading. Code 0 is different:
        // it has a name and gets the full text.
        QTest::newRow("7 has no name") << 7 << QString();
        QTest::newRow("11") << 11 << QString();
        QTest::newRow("-1") << -1 << QString();
    }
    void crlReason()
    {
        QFETCH(int, reason);
        QFETCH(QString, expected);
        QCOMPARE(CRLReasonText(reason), expected);
    }

    void splitBatchList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("empty text is one empty item") << QString() << QStringList{QString()};
        QTest::newRow("one item") << QStringLiteral("QUJD") << QStringList{QStringLiteral("QUJD")};
        // The separator is the six characters @!@!@! and belongs to neither item.
        QTest::newRow("two") << QStringLiteral("QUJD@!@!@!REVG")
                             << QStringList{QStringLiteral("QUJD"), QStringLiteral("REVG")};
        QTest::newRow("separator at the end")
            << QStringLiteral("QUJD@!@!@!") << QStringList{QStringLiteral("QUJD"), QString()};
        QTest::newRow("separator at the start")
            << QStringLiteral("@!@!@!QUJD") << QStringList{QString(), QStringLiteral("QUJD")};
        QTest::newRow("separator alone") << QStringLiteral("@!@!@!") << QStringList{QString(), QString()};
        // Two separators back to back, twelve characters, enclose an empty item, which is kept so
        // that later items hold their positions.
        QTest::newRow("empty item in the middle")
            << QStringLiteral("a@!@!@!@!@!@!b")
            << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
        // The text is cut from the left: the first six characters after "a" are the separator, and
        // the remaining "@!" opens the next item.
        QTest::newRow("eight characters: one separator, the rest in the item")
            << QStringLiteral("a@!@!@!@!b") << QStringList{QStringLiteral("a"), QStringLiteral("@!b")};
        // Four of the six characters do not separate anything, so the text stays whole.
        QTest::newRow("short of a separator")
            << QStringLiteral("a@!@!b") << QStringList{QStringLiteral("a@!@!b")};
    }
    void splitBatchList()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, items);
        QCOMPARE(SplitBatchList(list), items);
    }

    void joinBatchList()
    {
        // The empty item in the middle still gets its place, which is why two separators follow
        // each other.
        QCOMPARE(JoinBatchList({QStringLiteral("424!!!QUJD"), QString(), QStringLiteral("424!!!REVG")}),
                 QStringLiteral("424!!!QUJD@!@!@!@!@!@!424!!!REVG"));
        QCOMPARE(JoinBatchList({QStringLiteral("x")}), QStringLiteral("x"));
        // An empty list joins to empty text, which splits into one empty item. The round trip
        // below therefore holds for lists with items, not for an empty one.
        QCOMPARE(JoinBatchList({}), QString());
        const QStringList items{QString(), QStringLiteral("a"), QString()};
        // The joined text is "@!@!@!a@!@!@!"; both outer empty items have to come back, giving
        // three items again.
        QCOMPARE(SplitBatchList(JoinBatchList(items)), items);
    }
};

// The functions under test only handle text, so a QCoreApplication is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TestVerifyTexts)
#include "test_verifytexts.moc"
