/*
 * Checks the helpers around signing: the engine's defaults, conversion between dates and
 * 100-nanosecond file times, the DER of the signing-time attribute, Base64 text and the loading of
 * streams. Table-driven tests take their rows from the function of the same name ending in _data,
 * which Qt Test runs first. The tests share no state, so each can run alone or in any order.
 */
#include "signature/simplesignverify.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace signature;

class TestSignatureHelpers : public QObject {
    Q_OBJECT

private slots:
    void defaults()
    {
        TSimpleSignVerify engine;
        QCOMPARE(engine.About(), QStringLiteral("TSimpleSignVerify 1.0 (OpenSSL)"));
        // The setter takes a value and drops it: the next line expects the text from before the
        // call.
        engine.setAbout(QStringLiteral("другое"));
        QCOMPARE(engine.About(), QStringLiteral("TSimpleSignVerify 1.0 (OpenSSL)"));
        QCOMPARE(engine.ChainEngine(), ceCurrentUser);
        QCOMPARE(engine.SiteCRL(), scStore);
        QVERIFY(engine.DirectoryCRL().isEmpty());
        QCOMPARE(engine.CryptoServer(), QStringLiteral("127.0.0.1"));
        QCOMPARE(engine.CryptoPort(), 49018);
        QCOMPARE(engine.CryptoSendTimeOut(), 300);
        QCOMPARE(engine.CryptoReciveTimeOut(), 600);
        QVERIFY(engine.IdCardReaderURL().isEmpty());
        QVERIFY(engine.KeyStoreFolder().endsWith(QLatin1String("/ORVU/keys")));
    }

    void fileTimes_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<quint64>("fileTime");
        // 155020 days of 864000000000 units since 1601, plus 29350.123 seconds for 08:09:10.123,
        // give 133937573501230000. One millisecond is 10000 units, so milliseconds survive the way
        // there and back.
        QTest::newRow("with milliseconds")
            << QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10, 123), Qt::UTC) << quint64(133937573501230000ULL);
        QTest::newRow("the file-time epoch")
            << QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC) << quint64(0);
        // From 1 January 1601 to 30 December 1899 there are 109205 days, each of 24 * 3600 *
        // 10000000 units.
        QTest::newRow("the date-time epoch")
            << QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC) << quint64(109205ULL * 864000000000ULL);
    }
    void fileTimes()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(quint64, fileTime);
        QCOMPARE(DateTimeToFileTime(dateTime), fileTime);
        QCOMPARE(FileTimeToDateTime(fileTime), dateTime);
        // the calendar fields count, whatever the time zone says
        const QDateTime sameFieldsElsewhere(dateTime.date(), dateTime.time(), QTimeZone(3 * 3600));
        // A conversion that went through UTC would see 05:09:10 in the first row and come out
        // three hours too small.
        QCOMPARE(DateTimeToFileTime(sameFieldsElsewhere), fileTime);
    }

    void signingTimeAttribute_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QByteArray>("der");
        // The attribute holds whole seconds, so the 999 milliseconds are cut off and not rounded
        // up to the next second.
        QTest::newRow("UTCTime") << QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10, 999), Qt::UTC)
                                 << QByteArray::fromHex("170d3235303630373038303931305a");
        // UTCTime has a two-digit year that ends at 2049, so from 2050 on the other ASN.1 type is
        // needed.
        QTest::newRow("GeneralizedTime after 2049")
            << QDateTime(QDate(2050, 1, 2), QTime(3, 4, 5), Qt::UTC)
            << QByteArray::fromHex("180f32303530303130323033303430355a");
    }
    void signingTimeAttribute()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(QByteArray, der);
        QCOMPARE(MakeSigningTimeAttribute(dateTime).Value.toHex(), der.toHex());
    }

    void encodeMime()
    {
        QBuffer stream;
        // The length is given because the first byte is zero, where a plain C string would end.
        stream.setData(QByteArray("\x00\xfb\xffЯ", 5));
        stream.open(QIODevice::ReadOnly);
        // Encoding must cover all five bytes although the stream stands at the fourth, and must
        // leave the stream at its start.
        stream.seek(3);
        QString text;
        QVERIFY(TSimpleSignVerify::EncodeMIME(stream, text));
        QCOMPARE(text, QStringLiteral("APv/0K8="));
        QCOMPARE(stream.pos(), qint64(0));

        QBuffer empty;
        // No content is a success, and the text of the previous call has to be cleared.
        QVERIFY(TSimpleSignVerify::EncodeMIME(empty, text));
        QCOMPARE(text, QString());
    }

    void decodeMime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("content");
        // Five decoded bytes written from position 2 replace C and D and lengthen the stream from
        // four bytes to seven.
        QTest::newRow("plain") << QStringLiteral("APv/0K8=") << true
                               << QByteArray("AB\x00\xfb\xff\xd0\xaf", 7);
        QTest::newRow("empty") << QString() << true << QByteArray("ABCD");
        QTest::newRow("with line breaks")
            << QStringLiteral("APv/\r\n0K8=\n") << true << QByteArray("AB\x00\xfb\xff\xd0\xaf", 7);
        // Line breaks are skipped, but a blank makes the whole text invalid.
        QTest::newRow("with a blank") << QStringLiteral("APv/ 0K8=") << false << QByteArray("ABCD");
        QTest::newRow("not Base64") << QStringLiteral("APv*0K8=") << false << QByteArray("ABCD");
        QTest::newRow("not ASCII") << QStringLiteral("APvЯ") << false << QByteArray("ABCD");
    }
    void decodeMime()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QByteArray, content);
        QBuffer stream;
        stream.setData("ABCD");
        stream.open(QIODevice::ReadWrite);
        stream.seek(2); // decoded bytes go where the stream stands
        QCOMPARE(TSimpleSignVerify::DecodeMIME(text, stream), ok);
        // After a refused text the stream still holds ABCD, so nothing may be written before the
        // whole text has been checked.
        QCOMPARE(stream.data(), content);
        if (ok)
            QCOMPARE(stream.pos(), qint64(0));
    }

    void ansiStringAndFiles()
    {
        QBuffer stream;
        TSimpleSignVerify::AnsiStringToMemoryStream("\xcf\xf0\xe8\xe2\xe5\xf2", stream);
        QCOMPARE(stream.data(), QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2"));
        QCOMPARE(stream.pos(), qint64(0));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("данные.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("file content");
        file.close();
        QBuffer loaded;
        // The old content is longer than the file, so a load that only overwrote would leave a
        // tail behind.
        loaded.setData("previous content, longer");
        TSimpleSignVerify::LoadMemoryStreamFromFile(loaded, path);
        QCOMPARE(loaded.data(), QByteArray("file content"));
        QCOMPARE(loaded.pos(), qint64(0));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TSimpleSignVerify::LoadMemoryStreamFromFile(
                                                         loaded, dir.filePath(QStringLiteral("нет"))));
    }
};

// The tests need no window system, so a core application is enough. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSignatureHelpers)
#include "test_signaturehelpers.moc"
