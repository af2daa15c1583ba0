// Zentrup's window: its texts in both languages, its layout, and the write test on a folder
// the user may not write to.

#include "localhttpserver.h"
#include "screenshot.h"
#include "updaterfixture.h"

#include "updater/fmmain.h"

#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>

#include <unistd.h>

using namespace fixture;
using updater::TfmMain;

// Starts the updater's window inside the test process and checks what the user sees before and
// after pressing the update button. Each case builds a TfmMain, shows it, waits until it is
// exposed and then reads its child widgets by object name. QtTest runs initTestCase first, which
// prepares the shared site, and feeds each row of a _data slot to the slot of the same name. The
// read-only case makes its own folder and a local server, whose request count shows whether a
// download was tried; under root it hands itself to an unprivileged child process.
class TestWindow : public QObject {
    Q_OBJECT
private:
    // Shared by the cases. Its prepare() points HOME at a temporary directory, which is why the
    // last case can look for a downloaded installer under this site although it runs the window on
    // another folder.
    Site m_site;

    // Finds a child by type and object name together. findChild gives null when either differs and
    // the callers use the result unchecked, so a widget renamed in the window must be renamed here
    // too.
    template <typename T> static T *control(TfmMain &window, const char *name)
    {
        return window.findChild<T *>(QLatin1String(name));
    }

private slots:
    // A failure here makes QtTest skip the test functions, so none of them runs without the folder
    // and the HOME that prepare() sets up.
    void initTestCase() { QVERIFY(m_site.prepare()); }

    void texts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("curVersion");
        QTest::addColumn<QString>("actVersion");
        QTest::addColumn<QString>("update");
        QTest::addColumn<QString>("exit");
        // An empty name means that the row saves no picture.
        QTest::addColumn<QString>("screenshot");

        QTest::newRow("ru") << "ru"
                            << "Обновление ПМ vaskrel"
                            << "Текущая вверсия ПО:"
                            << "Актуальная версия ПО:"
                            << "Обновить"
                            << "Выход"
                            << "zentrup-ru-idle";
        QTest::newRow("en") << "en"
                            << "Software update vaskrel"
                            << "You current version:"
                            << "Available version:"
                            << "Update"
                            << "Exit"
                            << "zentrup-en-idle";
        // The language code is matched with regard to case: "RU" is accepted by ReadCommandLine
        // but gives the English texts, not the Russian ones.
        QTest::newRow("RU in capitals") << "RU"
                                        << "Software update vaskrel"
                                        << "You current version:"
                                        << "Available version:"
                                        << "Update"
                                        << "Exit"
                                        << "";
    }

    void texts()
    {
        QFETCH(QString, language);
        QFETCH(QString, caption);
        QFETCH(QString, curVersion);
        QFETCH(QString, actVersion);
        QFETCH(QString, update);
        QFETCH(QString, exit);
        QFETCH(QString, screenshot);

        // Goes through the real command line reader, unlike layout(), because the language must
        // arrive as text for the "RU" row to mean anything. The order is fixed: module, running
        // version, offered version, four values left blank or zero, folder, address, language.
        const std::optional<updater::TArguments> read =
            updater::ReadCommandLine({"vaskrel", "1.2.0.0", "1.3.0.0", " ", "0", " ", " ", m_site.folder(),
                                      "http://127.0.0.1:9/x", language});
        // QVERIFY leaves the function on failure, so the empty optional is not dereferenced below.
        QVERIFY(read);
        TfmMain window(*read);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.windowTitle(), caption);
        QCOMPARE(control<QLabel>(window, "lblCurVersion")->text(), curVersion);
        QCOMPARE(control<QLabel>(window, "lblCurVersionValue")->text(), QStringLiteral("1.2.0.0"));
        QCOMPARE(control<QLabel>(window, "lblActVersion")->text(), actVersion);
        QCOMPARE(control<QLabel>(window, "lblActVersionValue")->text(), QStringLiteral("1.3.0.0"));
        QCOMPARE(control<QPushButton>(window, "btUpdate")->text(), update);
        QCOMPARE(control<QPushButton>(window, "btExit")->text(), exit);
        QCOMPARE(control<QStatusBar>(window, "stbState")->currentMessage(), QString());
        // A child of a hidden window also counts as invisible; the window is already shown here,
        // so this proves that the bar itself is hidden.
        QVERIFY(!control<QProgressBar>(window, "prbDownload")->isVisible());
        // focusWidget() names the child that holds the focus within the window, so the check does
        // not depend on the window being the active one.
        QCOMPARE(window.focusWidget(), control<QPushButton>(window, "btUpdate"));
        if (!screenshot.isEmpty())
            QVERIFY(saveScreenshot(window, screenshot));
    }

    void layout()
    {
        TfmMain window(arguments(m_site.folder(), QStringLiteral("http://127.0.0.1:9/x"), updater::ru));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Equal minimum, maximum and actual sizes mean that the user cannot resize the window.
        QCOMPARE(window.size(), QSize(422, 188));
        QCOMPARE(window.minimumSize(), QSize(422, 188));
        QCOMPARE(window.maximumSize(), QSize(422, 188));
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        const QPoint screenCentre = window.screen()->availableGeometry().center();
        const QPoint centre = window.frameGeometry().center();
        // QRect::center() rounds down, so the centres may differ by a pixel each way: an offset of
        // 1,1 has length 2 and passes, 2,1 has length 3 and fails.
        QVERIFY2((centre - screenCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("window %1,%2, screen %3,%4")
                                .arg(centre.x())
                                .arg(centre.y())
                                .arg(screenCentre.x())
                                .arg(screenCentre.y())));

        // Positions are mapped to the window because a widget's own position is relative to its
        // parent, such as the panel holding the buttons. A missing widget gives an empty
        // rectangle, so the comparison fails instead of the test crashing.
        const auto at = [&](const char *name) {
            QWidget *widget = window.findChild<QWidget *>(QLatin1String(name));
            return widget ? QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()) : QRect();
        };
        QCOMPARE(at("lblCurVersion").topLeft(), QPoint(16, 6));
        QCOMPARE(at("lblCurVersionValue").topLeft(), QPoint(190, 6));
        QCOMPARE(at("lblActVersion").topLeft(), QPoint(16, 43));
        QCOMPARE(at("lblActVersionValue").topLeft(), QPoint(190, 43));
        QCOMPARE(at("imgLogo"), QRect(303, 6, 108, 97));
        QCOMPARE(at("prbDownload").topLeft(), QPoint(16, 79));
        QCOMPARE(at("prbDownload").width(), 265);
        const QRect status = at("stbState");
        // bottom() is the last row inside the rectangle: top + height - 1, so 187 in a window 188
        // high.
        QCOMPARE(status.bottom(), 187);
        QCOMPARE(status.width(), 422);
        // The bottom panel, 39 high, sits on the status bar; the buttons at 15,4 and 329,4 in it.
        const int panelTop = status.top() - 39;
        // Measured from the status bar, whose height is not prescribed here. Were it 22 high, its
        // top would be 166, the panel's 127 and the buttons' 131.
        QCOMPARE(at("btUpdate"), QRect(15, panelTop + 4, 81, 29));
        QCOMPARE(at("btExit"), QRect(329, panelTop + 4, 81, 29));

        for (const char *name :
             {"lblCurVersion", "lblActVersion", "lblCurVersionValue", "lblActVersionValue"})
            QVERIFY2(control<QLabel>(window, name)->font().bold(), name);
        QCOMPARE(control<QLabel>(window, "lblCurVersionValue")->palette().color(QPalette::WindowText),
                 QColor(Qt::blue));
        QCOMPARE(control<QLabel>(window, "lblActVersionValue")->palette().color(QPalette::WindowText),
                 QColor(Qt::blue));
        // pixelSize() is -1 for a font sized in points, so this also requires the size to be set
        // in pixels.
        QCOMPARE(control<QLabel>(window, "lblCurVersion")->font().pixelSize(), 13);
    }

    // "Обновить" in a folder the user may not write to: the message, the window closes,
    // nothing is downloaded.
    void readOnlyFolder_data()
    {
        // Carried as an int and cast back to TLanguage where the window is built.
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("oldLog");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("ok");

        const QString ru =
            QStringLiteral("Извините, у Вас недостаточно прав для установки обновления. Обратитесь к "
                           "системному администратору");
        // The expected button text is in Cyrillic letters here and in Latin ones in the English
        // row; they look alike but do not compare equal.
        QTest::newRow("ru, no log") << int(updater::ru) << false << ru << "Обновление ПМ vaskrel"
                                    << "ОК";
        // A folder's mode governs creating and removing files, not writing to one that exists, so
        // this log can still be opened.
        QTest::newRow("ru, a writable log left in it")
            << int(updater::ru) << true << ru << "Обновление ПМ vaskrel"
            << "ОК";
        QTest::newRow("en, no log")
            << int(updater::en) << false
            << "You don't have sufficient privileges to install the update. Contact your "
               "system administrator"
            << "Software update vaskrel"
            << "OK";
    }

    void readOnlyFolder()
    {
        QFETCH(int, language);
        QFETCH(bool, oldLog);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(QString, ok);
        if (::geteuid() == 0) {
            // The folder's mode does not keep root from writing: the case runs again in a child
            // as the unprivileged user "nobody".
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty())
                QSKIP("running as root without setpriv: the folder's mode does not keep root from writing");
            // The temporary HOME set by the site is closed to other users, and the child's
            // QApplication starts before its own initTestCase sets a new one. The other two
            // variables would point the child at directories of the root run.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HOME"), QDir::tempPath());
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            environment.remove(QStringLiteral("VASKREL_SCREENSHOT_DIR"));
            QProcess child;
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            // Runs this executable again for the current row alone. The child is no longer root,
            // so it skips this branch and does the real check.
            child.start(setpriv,
                        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                         QStringLiteral("--clear-groups"), QStringLiteral("--"),
                         QCoreApplication::applicationFilePath(),
                         QStringLiteral("readOnlyFolder:") + QString::fromUtf8(QTest::currentDataTag())});
            QVERIFY(child.waitForFinished(120000));
            const QByteArray output = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
            // A skipped case also exits with 0, so the PASS line is required as proof that the
            // check really ran.
            QVERIFY2(output.contains("PASS   : TestWindow::readOnlyFolder("), output.constData());
            return;
        }

        // Answers any request with success, so a download attempt would be counted rather than
        // fail unnoticed.
        LocalHttpServer server([](const HttpRequest &) { return HttpReply::answer(200, "OK", "x"); });
        QTemporaryDir place;
        const QString folder = place.filePath(QStringLiteral("read-only")) + u'/';
        QVERIFY(QDir().mkpath(folder));
        // Written before the permissions are taken away, since the file could not be created
        // afterwards.
        if (oldLog)
            QVERIFY(writeFile(folder + QStringLiteral("update.log"), "old lines\n"));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        // Declared after the temporary directory, so it runs before that directory is removed,
        // which needs write permission on the folder. It also runs when a failed check returns
        // early.
        const auto restore = qScopeGuard(
            [&] { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });

        TfmMain window(arguments(folder, server.url(QStringLiteral("/vaskrel.run")).toString(),
                                 updater::TLanguage(language)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Must exist before the click: the message box is answered from the hand's timer while
        // click() is still running, so the checks below need no waiting.
        BoxHand hand;
        control<QPushButton>(window, "btUpdate")->click();

        QCOMPARE(hand.boxes.size(), 1);
        QCOMPARE(hand.boxes[0].title, caption);
        QCOMPARE(hand.boxes[0].text, text);
        QCOMPARE(hand.boxes[0].icon, QMessageBox::Information);
        QCOMPARE(hand.boxes[0].button, ok);
        QVERIFY(!window.isVisible());
        QVERIFY(!window.Downloading());
        // The log could be opened only where one was left: then it holds the message alone.
        if (oldLog)
            QCOMPARE(logTexts(folder + QStringLiteral("update.log")), QStringList{text});
        else
            QVERIFY(!QFile::exists(folder + QStringLiteral("update.log")));
        QVERIFY(!QFile::exists(m_site.installer()));
        QCOMPARE(server.requests().size(), 0);
    }
};

// The class with Q_OBJECT stands in a .cpp, so its generated moc code is included after it.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
