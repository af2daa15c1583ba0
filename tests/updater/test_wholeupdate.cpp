// The whole update as a user lives it: the client of this build meets the sandbox offering the
// next release, agrees to update and hands over to the updater, which downloads the installer
// made by the packaging scripts, checks its publisher's signature, installs it into the
// program's folder and starts the new client, which then asks the sandbox with its new version.

#include "sandboxdatabase.h"
#include "sandboxprocess.h"
#include "updaterfixture.h"

#include "locator/pathloader.h"
#include "platform/serviceworker.h"
#include "update/updatecomp.h"
#include "updater/fmmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <csignal>

using namespace fixture;

namespace {

// The client programs of the update: this build's, unless the environment names the programs of
// another build (the thread-checker pass runs the programs it starts from the ordinary build,
// as it does the sandbox).
QString currentClient()
{
    const QString other = qEnvironmentVariable("VASKREL_CLIENT_PROGRAM");
    return other.isEmpty() ? QStringLiteral(VASKREL_CLIENT) : other;
}
QString nextRelease()
{
    const QString other = qEnvironmentVariable("VASKREL_NEXT_PROGRAMS");
    return other.isEmpty() ? QStringLiteral(VASKREL_NEXT_DIR) : other;
}

constexpr int kBound = 120000; // ms: generous, the machine may be loaded

const QString kCurrent = QStringLiteral("1.0.0.0");
const QString kNext = QStringLiteral("1.0.1.0");

// Runs a program to its end; its standard output, or a failure with what it said.
bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kBound) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(u' ')
                             << "failed:" << process.readAllStandardError();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// Answers the update check's question with Yes and every other box with its first button.
class YesHand : public QObject {
public:
    QStringList texts;
    YesHand()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || m_answered.contains(box))
                return;
            m_answered << box;
            texts << box->text();
            QAbstractButton *yes = box->button(QMessageBox::Yes);
            (yes ? yes : box->buttons().value(0))->click();
        });
        m_timer.start(5);
    }

private:
    QTimer m_timer;
    QList<QPointer<QMessageBox>> m_answered;
};

} // namespace

class TestWholeUpdate : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    qint64 m_restarted = 0;

    QString folder() const { return m_home.filePath(QStringLiteral("Программы ОРВУ")) + u'/'; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
    }

    void cleanupTestCase()
    {
        if (m_restarted > 0)
            ::kill(pid_t(m_restarted), SIGKILL);
    }

    void clientUpdatesToTheNextRelease()
    {
        // The publisher, and the next release packed and signed as ./run package does it.
        const TestCertificate publisher = makeTestAuthority(QStringLiteral("Издатель Vaskrel (тест)"));
        const QString cert = m_home.filePath(QStringLiteral("publisher.pem"));
        const QString key = m_home.filePath(QStringLiteral("publisher.key"));
        QVERIFY(writeFile(cert, publisher.certificatePem));
        QVERIFY(writeFile(key, publisher.keyPem, QFile::ReadOwner | QFile::WriteOwner));
        const QString package = m_home.filePath(QStringLiteral("vaskrel-%1.run").arg(kNext));
        QVERIFY(run(QStringLiteral(VASKREL_SOURCE_DIR_PATH "/packaging/makepackage.sh"),
                    {kNext, nextRelease(), cert, package}));
        QVERIFY(
            run(QStringLiteral(VASKREL_SOURCE_DIR_PATH "/packaging/signpackage.sh"), {package, key, cert}));

        SandboxProcess sandbox({}, {QStringLiteral("--update-package"), package});
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));

        // The installed program of this build: the client, the shipped updater, the publisher's
        // certificate, and the settings that lead the client to the sandbox.
        QVERIFY(QDir().mkpath(folder()));
        const QString client = folder() + QStringLiteral("vaskrel");
        QVERIFY(QFile::copy(currentClient(), client));
        QVERIFY(QFile::copy(QStringLiteral(VASKREL_ZENTRUP), folder() + QStringLiteral("zentrup")));
        QVERIFY(QFile::copy(cert, folder() + QStringLiteral("publisher.pem")));
        {
            QSettings ini(folder() + QStringLiteral("vaskrel.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("PathLoader/PathLoaderURLType"), 2);
            ini.setValue(QStringLiteral("PathLoader/PathLoaderURL"),
                         sandbox.baseUrl().toString() + QStringLiteral("/scripts/PathLoaderSrv.dll"));
        }
        QByteArray version;
        QVERIFY(run(client, {QStringLiteral("--version")}, &version));
        QCOMPARE(version, kCurrent.toUtf8() + '\n');

        // The client's update check: the sandbox offers the next release, the user agrees. The
        // updater copy is replaced by a recorder of its arguments, which the updater's window
        // is then started with in this process (a window of another process cannot be clicked).
        update::TUpdateComp comp(kCurrent);
        comp.setExecutablePath(client);
        comp.setSoftwareID(locator::kSoftwareID);
        comp.setLanguage(update::ru);
        comp.setServerPath(sandbox.baseUrl().toString());
        QCOMPARE(comp.PrepareFiles(client), 0);
        const QString copy = update::TUpdateComp::UpdaterCopyPath(QStringLiteral("vaskrel"));
        QCOMPARE(readFile(copy), readFile(QStringLiteral(VASKREL_ZENTRUP)));
        QVERIFY(QFile::remove(copy));
        QVERIFY(QFile::copy(QStringLiteral(VASKREL_FIXTURE_RECORDARGS), copy));
        const QString record = m_home.filePath(QStringLiteral("updater-arguments.json"));
        qputenv("VASKREL_RECORDARGS_FILE", record.toLocal8Bit());
        {
            YesHand hand;
            QCOMPARE(comp.Execute(), 1);
            QCOMPARE(hand.texts,
                     QStringList{QStringLiteral("Версия программы устарела. Обновить программу?")});
        }
        QVERIFY(platform::waitForWorkers(kBound));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), kBound);
        QStringList handedOver;
        for (const QJsonValue &v : QJsonDocument::fromJson(readFile(record)).array())
            handedOver << v.toString();
        const QString link = sandbox.baseUrl().toString() + QStringLiteral("/download/vaskrel-1.0.1.0.run");
        QCOMPARE(handedOver,
                 (QStringList{"vaskrel", kCurrent, kNext, " ", "0", " ", " ", folder(), link, "ru"}));

        // The updater: download, signature, installation, the new client started.
        const std::optional<updater::TArguments> arguments = updater::ReadCommandLine(handedOver);
        QVERIFY(arguments);
        updater::TfmMain window(*arguments);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const qint64 before = lastJournalledCall(sandbox.databasePath());
        BoxHand boxes;
        window.findChild<QPushButton *>(QStringLiteral("btUpdate"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kBound);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Установка обновления завершена"));
        m_restarted = window.RestartedPid();
        QVERIFY(m_restarted > 0);

        // The program's folder holds the next release; nothing of the update is left over.
        QVERIFY(run(client, {QStringLiteral("--version")}, &version));
        QCOMPARE(version, kNext.toUtf8() + '\n');
        QCOMPARE(readFile(folder() + QStringLiteral("publisher.pem")), publisher.certificatePem);
        QVERIFY(QFileInfo(folder() + QStringLiteral("zentrup")).isExecutable());
        QVERIFY(QFile::exists(folder() + QStringLiteral("vaskrel.ini")));
        QVERIFY(!QFile::exists(folder() + QStringLiteral("update.log")));
        QVERIFY(!QFile::exists(window.InstallerFileName()));
        QVERIFY(!QFile::exists(window.SignatureFileName()));

        // The started client is the new one: it asks the update service with the next version.
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(m_restarted)).symLinkTarget(), client);
        const auto askedWithNext = [&] {
            for (const QJsonObject &call :
                 journalledCalls(sandbox.databasePath(), QStringLiteral("CheckVersionNew"), before))
                if (call.value(QStringLiteral("strVersion")).toString() == kNext)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(askedWithNext(), kBound);
    }
};

QTEST_MAIN(TestWholeUpdate)
#include "test_wholeupdate.moc"
