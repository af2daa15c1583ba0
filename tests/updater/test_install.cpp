// After the download: the installer runs only when the publisher signed it and it is not older
// than the running version; otherwise it is deleted unrun, with the reason on a second line.

#include "localhttpserver.h"
#include "updaterfixture.h"

#include "updater/fmmain.h"

#include <QPushButton>
#include <QStatusBar>
#include <QTest>

using namespace fixture;
using updater::TfmMain;

namespace {

// Upper limit of the waits. The QTRY_ macros poll and go on as soon as the condition holds, so
// only a failing run takes the full minute.
constexpr int kBound = 60000; // ms

} // namespace

// Runs the real updater window against a local HTTP server. A test builds an installer, signs it,
// serves both, clicks the update button and then judges the outcome by the message box, the log,
// the files left in the site's folder and the state of the window. The site is shared by all
// tests, so init() resets it before each row.
class TestInstall : public QObject {
    Q_OBJECT
private:
    // One publisher and one folder for the whole run. The publisher's certificate is what
    // publisher.pem holds; m_other has a key of its own and never gets into that file.
    Site m_site;
    TestCertificate m_other = makeTestAuthority(QStringLiteral("Чужой издатель"));

    // The name must be the object name the window gives the control. findChild() returns null for
    // an unknown name or another type, and the callers use the result at once.
    template <typename T> static T *control(TfmMain &window, const char *name)
    {
        return window.findChild<T *>(QLatin1String(name));
    }

private slots:
    // When this fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(m_site.prepare()); }

    // Qt Test calls this before each data row. publisher.pem is written anew each time because the
    // "no-pem" row deletes it and later rows need it.
    void init()
    {
        m_site.clean();
        QVERIFY(
            writeFile(m_site.folder() + QStringLiteral("publisher.pem"), m_site.publisher.certificatePem));
    }

    void verdicts_data()
    {
        QTest::addColumn<QString>("version"); // in the installer
        QTest::addColumn<QString>("fault");   // what is wrong with what the server sends
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("reason"); // empty: installed

        // The column is declared int and a row's value must have exactly that type, so the
        // enumerator is converted first.
        const int ru = updater::ru;
        const QString bad = QStringLiteral("Подпись обновления не прошла проверку: ");
        QTest::newRow("newer, signed") << "1.3.0.0"
                                       << "" << ru << "";
        QTest::newRow("equal version") << "1.2"
                                       << "" << ru << "";
        QTest::newRow("a byte of the installer changed")
            << "1.3.0.0"
            << "changed" << ru << bad + "подпись не соответствует файлу обновления";
        QTest::newRow("another signer's key")
            << "1.3.0.0"
            << "other" << ru << bad + "обновление подписано не издателем программы";
        QTest::newRow("no .p7s on the server") << "1.3.0.0"
                                               << "no-p7s" << ru << bad + "файл подписи не получен";
        QTest::newRow("no publisher.pem")
            << "1.3.0.0"
            << "no-pem" << ru << bad + "нет сертификата издателя publisher.pem в папке программы";
        QTest::newRow("older version") << "1.1.5"
                                       << "" << ru << "Версия обновления 1.1.5 ниже текущей версии 1.2.0.0";
        QTest::newRow("no version line") << ""
                                         << "" << ru << "В установщике не указана версия обновления";
        QTest::newRow("en: another signer's key")
            << "1.3.0.0"
            << "other" << int(updater::en)
            << "The update's signature did not verify: the update is not signed by the program's publisher";
    }

    // The part up to the box is common to all rows. An empty reason then takes the short branch
    // for an installed update and returns; everything after it describes a refusal.
    void verdicts()
    {
        QFETCH(QString, version);
        QFETCH(QString, fault);
        QFETCH(int, language);
        QFETCH(QString, reason);

        QByteArray installer = m_site.installerBytes(version);
        // The whole line goes, not just its value, and it goes before signing. The signature
        // therefore still matches, and the version check is what refuses the installer.
        if (version.isEmpty())
            installer.replace("VASKREL_PACKAGE_VERSION=\n", "");
        // Signed over the bytes as they stand here. In the "other" row the signature is sound in
        // itself, but its key is not the one in publisher.pem.
        QByteArray signature =
            sign(installer, {fault == QLatin1String("other") ? m_other : m_site.publisher});
        // Changed after signing, so the served bytes no longer match the signature although the
        // length is the same.
        if (fault == QLatin1String("changed"))
            installer.replace("exit 3", "exit 4");
        if (fault == QLatin1String("no-pem"))
            QVERIFY(QFile::remove(m_site.folder() + QStringLiteral("publisher.pem")));

        // The handler keeps references to the local byte arrays. They are declared before the
        // server and so outlive it. The window is given only the installer's address and is
        // expected to ask for the signature at the same path with .p7s added; in the "no-p7s" row
        // that request falls through to the 404.
        LocalHttpServer server([&](const HttpRequest &request) {
            if (request.target == "/vaskrel.run")
                return HttpReply::answer(200, "OK", installer, {}, "application/octet-stream");
            if (request.target == "/vaskrel.run.p7s" && fault != QLatin1String("no-p7s"))
                return HttpReply::answer(200, "OK", signature, {}, "application/pkcs7-signature");
            return HttpReply::answer(404, "Not Found", "no such file", {}, "text/plain");
        });
        TfmMain window(arguments(m_site.folder(), server.url(QStringLiteral("/vaskrel.run")).toString(),
                                 updater::TLanguage(language)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Must exist before the click, so that no box can come up without it.
        BoxHand hand;
        QString statusAtBox;
        // The status is read while the box is still open. Once the box is answered, a refusal
        // leaves the status bar empty, so the error text could not be checked later.
        hand.beforeAnswer = [&](const SeenBox &) {
            statusAtBox = control<QStatusBar>(window, "stbState")->currentMessage();
        };
        control<QPushButton>(window, "btUpdate")->click();
        QTRY_COMPARE_WITH_TIMEOUT(hand.boxes.size(), 1, kBound);

        if (reason.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kBound);
            QCOMPARE(hand.boxes[0].text, QStringLiteral("Установка обновления завершена"));
            QCOMPARE(readFile(m_site.record()), m_site.installerRun());
            // Waited for, not checked once: the marker may appear only after the window has
            // closed.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_site.marker()), kBound);
            return;
        }

        const bool english = language == updater::en;
        const QString notInstalled =
            english ? QStringLiteral("Update not installed") : QStringLiteral("Обновление не установлено");
        const QString installError = english ? QStringLiteral("Update installation error")
                                             : QStringLiteral("Ошибка установки обновления");
        QCOMPARE(hand.boxes[0].title, english ? QStringLiteral("Software update vaskrel")
                                              : QStringLiteral("Обновление ПМ vaskrel"));
        QCOMPARE(hand.boxes[0].text, notInstalled + u'\n' + reason);
        QCOMPARE(hand.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(statusAtBox, installError + QStringLiteral("..."));
        // The same two texts appear in three forms. The log has the error and the reason as
        // separate entries, the status bar shows the error with "..." added, and the box puts the
        // reason under its own first line.
        const QStringList log =
            english ? QStringList{"Downloading update started", "Update download completed",
                                  "Update installation started", installError, reason}
                    : QStringList{"Начато получение обновления", "Получение обновления завершено",
                                  "Начата установка обновления", installError, reason};
        // The whole log is compared, so it must start empty for each row, and one extra entry
        // fails the test.
        QCOMPARE(logTexts(m_site.log()), log);

        // Not run, deleted with its signature; only leaving remains.
        QVERIFY(!QFile::exists(m_site.record()));
        QVERIFY(!QFile::exists(m_site.installer()));
        QVERIFY(!QFile::exists(m_site.installer() + QStringLiteral(".p7s")));
        QCOMPARE(window.RestartedPid(), qint64(0));
        QVERIFY(!QFile::exists(m_site.marker()));
        QVERIFY(window.isVisible());
        QVERIFY(!control<QPushButton>(window, "btUpdate")->isEnabled());
        QCOMPARE(control<QPushButton>(window, "btExit")->text(),
                 english ? QStringLiteral("Exit") : QStringLiteral("Выход"));
        QCOMPARE(control<QStatusBar>(window, "stbState")->currentMessage(), QString());
        // No wait follows, so the click itself has to hide the window.
        control<QPushButton>(window, "btExit")->click();
        QVERIFY(!window.isVisible());
    }

    // An installer the system cannot start (no interpreter line) is "not started" too.
    void installerDoesNotStart()
    {
        const QByteArray installer = "VASKREL_PACKAGE_VERSION=1.3.0.0\n\x7f\x01 not a program\n";
        const QByteArray signature = sign(installer, {m_site.publisher});
        LocalHttpServer server([&](const HttpRequest &request) {
            if (request.target == "/vaskrel.run")
                return HttpReply::answer(200, "OK", installer, {}, "application/octet-stream");
            return HttpReply::answer(200, "OK", signature, {}, "application/pkcs7-signature");
        });
        TfmMain window(
            arguments(m_site.folder(), server.url(QStringLiteral("/vaskrel.run")).toString(), updater::ru));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        BoxHand hand;
        control<QPushButton>(window, "btUpdate")->click();
        QTRY_COMPARE_WITH_TIMEOUT(hand.boxes.size(), 1, kBound);
        // Only the beginning is compared, because the text after the colon is not fixed here. On
        // failure the whole text is printed.
        QVERIFY2(hand.boxes[0].text.startsWith(
                     QStringLiteral("Обновление не установлено\nУстановщик не запустился: ")),
                 qPrintable(hand.boxes[0].text));
        const QStringList log = logTexts(m_site.log());
        // Checked first because a failed QCOMPARE leaves the function, which keeps log[3] and
        // log[4] within range.
        QCOMPARE(log.size(), 5);
        QCOMPARE(log[3], QStringLiteral("Ошибка установки обновления"));
        QVERIFY(log[4].startsWith(QStringLiteral("Установщик не запустился: ")));
        // An installer that passed the checks but did not start is deleted as well.
        QVERIFY(!QFile::exists(m_site.installer()));
        QVERIFY(window.isVisible());
        QVERIFY(!control<QPushButton>(window, "btUpdate")->isEnabled());
    }
};

// QTEST_MAIN creates the QApplication that the windows need. The .moc include is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestInstall)
#include "test_install.moc"
