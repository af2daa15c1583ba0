// The password digest: what the sign-in service compares, so every byte of it matters.
// Expected digests were computed apart from this code (MD5 of the bytes named per row).

#include "signin/passworddigest.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

using platform::AnsiCodePage;
using signin::PasswordDigest;

class TestPasswordDigest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void digest_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");

        const QString cp1251 = QStringLiteral("windows-1251");
        // MD5 of nothing.
        QTest::newRow("empty") << cp1251 << QString() << "D41D8CD98F00B204E9800998ECF8427E";
        // Four Latin letters: 'a' 00 'b' 00; the last two letters do not count.
        QTest::newRow("four letters") << cp1251 << "abcd"
                                      << "AA3A791E273BCE9CF4A2A7CAA9028B36";
        QTest::newRow("last two letters ignored") << cp1251 << "abzz"
                                                  << "AA3A791E273BCE9CF4A2A7CAA9028B36";
        // Odd length: 'a' 00 'b', the high byte of 'b' cut off.
        QTest::newRow("odd length") << cp1251 << "abc"
                                    << "70350F6027BCE3713F6B76473084309B";
        // The demo user's password, as the sandbox stores it: 'd' 00 'e' 00 'm' 00 'o'.
        QTest::newRow("demo password") << cp1251 << "demo123"
                                       << "88459AD2288A18E7C40DDEF4423F87BF";
        // Cyrillic survives Windows-1251: 1F 04 30 04 40 04 3E 04 3B 04.
        QTest::newRow("cyrillic") << cp1251 << QStringLiteral("Пароль2026")
                                  << "E00559085F2122ED9F39C9B2EDB5E399";
        // U+20AC is byte 88 of Windows-1251, so it survives: AC 20.
        QTest::newRow("euro sign kept")
            << cp1251 << QStringLiteral("€€") << "94A4E171DE16580742C4D141E6607BF7";
        // é has no place in Windows-1251: hashed as '?'.
        QTest::newRow("character outside the code page")
            << cp1251 << QStringLiteral("café1234") << "FD5D7CF8613633586DF967ABDA02FDED";
        QTest::newRow("same as its replacement") << cp1251 << "caf?1234"
                                                 << "FD5D7CF8613633586DF967ABDA02FDED";
        // Windows-1252 holds é (E9 00 in UTF-16LE), so the code page setting changes the digest.
        QTest::newRow("other code page") << QStringLiteral("windows-1252") << QStringLiteral("café1234")
                                         << "E6761F8EFAD3C44C6CC0FAB0029757F9";
        // A character beyond the BMP is one character for the conversion: one '?' ("?ab").
        QTest::newRow("surrogate pair") << cp1251
                                        << QString::fromUtf8("\xF0\x9F\x98\x80"
                                                             "ab")
                                        << "CB11FFE600A6910D36A495538E8F570B";
        QTest::newRow("lone surrogate")
            << cp1251 << QString(QChar(0xD800)) + QStringLiteral("ab") << "CB11FFE600A6910D36A495538E8F570B";
        // 10001 letters: 10001 bytes, "a" 00 repeated and one "a" at the end.
        QTest::newRow("long") << cp1251 << QString(10001, u'a') << "B69F8508F58577F01AC6A1E93C2A8AE4";
    }

    void digest()
    {
        QFETCH(QString, codePage);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        QCOMPARE(PasswordDigest(password, AnsiCodePage(codePage)), expected);
    }

    void unknownCodePageIsRefusedInRussian()
    {
        try {
            AnsiCodePage page(QStringLiteral("no-such-code-page"));
            QFAIL("an unknown code page was accepted");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Кодовая страница «no-such-code-page» не поддерживается системой."));
        }
    }

    void codePageComesFromTheSettingsFile()
    {
        // Without a settings file: Windows-1251, é hashed as '?'.
        QCOMPARE(AnsiCodePage::system().name(), QStringLiteral("windows-1251"));
        QCOMPARE(PasswordDigest(QStringLiteral("café1234")),
                 QStringLiteral("FD5D7CF8613633586DF967ABDA02FDED"));

        const QFileInfo exe(QCoreApplication::applicationFilePath());
        const QString ini =
            exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".ini");
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[System]\nAnsiCodePage=windows-1252\n");
        file.close();
        const auto removeIni = qScopeGuard([&] { QFile::remove(ini); });
        QCOMPARE(AnsiCodePage::system().name(), QStringLiteral("windows-1252"));
        QCOMPARE(PasswordDigest(QStringLiteral("café1234")),
                 QStringLiteral("E6761F8EFAD3C44C6CC0FAB0029757F9"));
    }

    void roundTripKeepsWhatTheCodePageHolds()
    {
        const AnsiCodePage page;
        QCOMPARE(page.encode(QStringLiteral("Ёж €")), QByteArray("\xA8\xE6\x20\x88"));
        QCOMPARE(page.roundTrip(QStringLiteral("Ёж € é ✓")), QStringLiteral("Ёж € ? ?"));
        // 98 is unassigned in Windows-1251.
        QCOMPARE(page.decode(QByteArray("a\x98z")), QStringLiteral("a\uFFFDz"));
    }
};

QTEST_GUILESS_MAIN(TestPasswordDigest)
#include "test_passworddigest.moc"
