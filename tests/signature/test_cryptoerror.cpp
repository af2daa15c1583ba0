/*
 * Checks the table that gives Windows cryptography and smart-card error codes a symbolic name and
 * a message. Selected rows are compared word for word, and a sweep over the code ranges shows that
 * the table is complete, has no repeated names and lists nothing else. Codes outside the table
 * must fall back to a general system error text. The tests also follow a code into ECryptoError
 * and through CryptCheck, which throws it.
 */
#include "signature/cryptoerror.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace signature;

class TestCryptoError : public QObject {
    Q_OBJECT

private slots:
    void quotedRows_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // The symbolic name doubles as the row's label, so a failing row names its code. The
        // messages are UTF-8 literals, the names plain Latin.
        const auto row = [](quint32 code, const char *name, const char *text) {
            QTest::newRow(name) << code << QString::fromLatin1(name) << QString::fromUtf8(text);
        };
        row(0x80090006, "NTE_BAD_SIGNATURE", "Подпись не верна.");
        row(0x8009000D, "NTE_NO_KEY", "Ключ не существует.");
        row(0x80090016, "NTE_BAD_KEYSET", "Ключевой набор не существует");
        row(0x80090010, "NTE_PERM", "Доступ запрещен.");
        row(0x80092004, "CRYPT_E_NOT_FOUND", "Объект или свойство не найдено.");
        row(0x80092010, "CRYPT_E_REVOKED", "Сертификат или подпись была отозвана");
        // The one message here in English, which is why the sweep below leaves this code out of
        // its Cyrillic check.
        row(0x80093000, "CRYPT_E_OSS_ERROR",
            "OSS Certificate encode/decode error code base. See asn1code.h.");
        row(0x8010000C, "SCARD_E_NO_SMARTCARD",
            "Для выполнения операции требуется наличие в считывателе смарт-карты");
        row(0x8010002A, "SCARD_E_INVALID_CHV", "Неверный PIN-код.");
        row(0x8010006B, "SCARD_W_WRONG_CHV", "Смарт-карта недоступна - указан неверный PIN-код.");
        row(0x8010006C, "SCARD_W_CHV_BLOCKED",
            "Смарт-карта недоступна - использованы все попытки ввода PIN-кода.");
        row(0x8010006E, "SCARD_W_CANCELLED_BY_USER", "Операция отменена пользователем.");
        // a few of the other rows: the published names at their codes
        row(0x80090001, "NTE_BAD_UID", "Неверный идентификатор.");
        row(0x80090021, "NTE_SYS_ERR", "Системная ошибка.");
        row(0x80091011, "CRYPT_E_STREAM_INSUFFICIENT_DATA",
            "Для завершения декодирования потокового криптографического сообщения нужны еще данные.");
        row(0x80092014, "CRYPT_E_NOT_IN_REVOCATION_DATABASE",
            "Сертификат отсутствует в базе данных сервера отзыва.");
        row(0x8009202B, "CRYPT_E_NO_TRUSTED_SIGNER",
            "Ни один из подписавших сообщение или список доверия не является доверенным.");
        row(0x80100031, "SCARD_E_SERVER_TOO_BUSY",
            "Диспетчер ресурсов смарт-карт слишком занят для выполнения операции.");
        row(0x8010006F, "SCARD_W_CARD_NOT_AUTHENTICATED", "PIN-код не был предъявлен смарт-карте.");
    }
    void quotedRows()
    {
        QFETCH(quint32, code);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QCOMPARE(CryptErrorName(code), name);
        QCOMPARE(CryptErrorText(code), text);
        // The exception must carry the same three values as the free functions, with what() giving
        // the message in UTF-8.
        const ECryptoError error(code);
        QCOMPARE(error.ErrorCode(), code);
        QCOMPARE(error.ErrorMessage(), name);
        QCOMPARE(QString::fromUtf8(error.what()), text);
    }

    // Every code of the ranges, and nothing else, has a name of its family and a Russian text.
    void everyCodeOfTheRanges()
    {
        struct Range {
            // Both ends belong to the range, so 0x80090001 to 0x80090021 is 33 codes.
            quint32 first, last;
            const char *prefix;
        };
        const Range ranges[] = {{0x80090001, 0x80090021, "NTE_"},     {0x80091001, 0x80091011, "CRYPT_E_"},
                                {0x80092001, 0x80092014, "CRYPT_E_"}, {0x80092020, 0x8009202B, "CRYPT_E_"},
                                {0x80093000, 0x80093000, "CRYPT_E_"}, {0x80100001, 0x80100031, "SCARD_"},
                                {0x80100065, 0x8010006F, "SCARD_W_"}};
        QList<quint32> expected;
        // Ё and ё are listed separately because they lie outside the runs А-Я and а-я in Unicode.
        static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
        QSet<QString> names;
        for (const Range &range : ranges) {
            for (quint32 code = range.first; code <= range.last; ++code) {
                expected << code;
                const QString name = CryptErrorName(code);
                QVERIFY2(name.startsWith(QLatin1String(range.prefix)), qPrintable(name));
                // A name used for two codes, as a copied table row would give, fails here.
                QVERIFY2(!names.contains(name), qPrintable(name));
                names.insert(name);
                const QString text = CryptErrorText(code);
                if (code != 0x80093000)
                    QVERIFY2(text.contains(cyrillic), qPrintable(QString::number(code, 16)));
            }
        }
        // Guards the range table itself: 33 + 17 + 20 + 12 + 1 + 49 + 11 = 143.
        QCOMPARE(expected.size(), 143);
        // Compares order as well as content, so CryptErrorCodes has to return the codes ascending,
        // with no extra ones.
        QCOMPARE(CryptErrorCodes(), expected);
    }

    void unknownCode_data()
    {
        QTest::addColumn<quint32>("code");
        // One past the end of the first range, 0x80090021.
        QTest::newRow("between ranges") << quint32(0x80090022);
        // Lies between the two smart-card ranges, which end at 0x80100031 and resume at
        // 0x80100065.
        QTest::newRow("gap in smart-card codes") << quint32(0x80100032);
        QTest::newRow("ordinary system code") << quint32(2);
    }
    void unknownCode()
    {
        QFETCH(quint32, code);
        // The code is written in decimal, so 0x80090022 appears as 2148073506. Only the start is
        // compared, which leaves the rest of the text open.
        const QString start = QStringLiteral("System Error.  Code: %1.\r\n").arg(code);
        QVERIFY2(CryptErrorText(code).startsWith(start), qPrintable(CryptErrorText(code)));
        // With no symbolic name to give, the name function returns the whole fallback text.
        QCOMPARE(CryptErrorName(code), CryptErrorText(code));
    }

    void cryptCheck()
    {
        // A true condition must pass silently even though an error code is supplied; an exception
        // here would fail the test.
        CryptCheck(true, 0x80090016);
        try {
            // The code given to CryptCheck is the one thrown, and the exception looks up the name
            // and message for it.
            CryptCheck(false, 0x80090016);
            QFAIL("no exception");
        } catch (const ECryptoError &e) {
            QCOMPARE(e.ErrorCode(), quint32(0x80090016));
            QCOMPARE(e.ErrorMessage(), QStringLiteral("NTE_BAD_KEYSET"));
            QCOMPARE(e.Message(), QStringLiteral("Ключевой набор не существует"));
        }
    }
};

QTEST_GUILESS_MAIN(TestCryptoError)
#include "test_cryptoerror.moc"
