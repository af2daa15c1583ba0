// The installer as the updater runs it: packages of this build's client (1.0.0.0) and of the
// next release's (vaskrel_next, 1.0.1.0) made by packaging/makepackage.sh, installed into fresh
// folders, over an earlier installation while its program runs, from damaged packages and into
// folders that cannot be written; the package's signature made by packaging/signpackage.sh.

#include "testcertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kGenerousMs = 120000;

// The versions this build carries (VASKREL_FILE_VERSION) and the next release's.
const QString kCurrentVersion = QStringLiteral("1.0.0.0");
const QString kNextVersion = QStringLiteral("1.0.1.0");

const QString kMakePackage = QStringLiteral(VASKREL_SOURCE_DIR_PATH "/packaging/makepackage.sh");
const QString kSignPackage = QStringLiteral(VASKREL_SOURCE_DIR_PATH "/packaging/signpackage.sh");

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = {})
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run r;
    if (!p.waitForFinished(kGenerousMs) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished(kGenerousMs);
        r.err = QStringLiteral("%1 did not end normally: %2").arg(program, p.errorString());
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every entry of a folder, hidden ones included, with its bytes (folders as "<folder>").
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        files.insert(entry.fileName(), entry.isDir() ? QByteArray("<folder>") : readAll(entry.filePath()));
    return files;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

int modeOf(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// What the installed client says of itself.
QString versionOf(const QString &folder)
{
    const Run r = run(folder + QStringLiteral("/vaskrel"), {QStringLiteral("--version")});
    return r.exitCode == 0 ? r.out : QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err);
}

// An argument or text of a table with "%1" standing for the folder.
QString withFolder(QString text, const QString &folder)
{
    return text.replace(QStringLiteral("%1"), folder);
}

bool hasDebugInfo(const QString &elf)
{
    const Run r = run(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("--wide"), elf});
    return r.out.contains(QStringLiteral(".debug_info"));
}

} // namespace

class TestInstaller : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_cert;    // the publisher's certificate (PEM file)
    QString m_key;     // its key
    QString m_current; // package of this build's client
    QString m_next;    // package of the next release's client
    int m_folders = 0;

    // A folder of the test's own that does not exist yet.
    QString freshFolder(const QString &name = QStringLiteral("Vaskrel"))
    {
        return m_work.filePath(QStringLiteral("install-%1/%2").arg(++m_folders).arg(name));
    }

    static Run install(const QString &package, const QString &folder)
    {
        return run(package, {QStringLiteral("/verysilent"), QStringLiteral("/dir=") + folder + u'/'});
    }

    // A folder with this build's client installed.
    QString installedCurrent()
    {
        const QString folder = freshFolder();
        const Run r = install(m_current, folder);
        if (r.exitCode != 0)
            qWarning("installing %s: %d %s", qPrintable(m_current), r.exitCode, qPrintable(r.err));
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        const TestCertificate publisher = makeTestAuthority(QStringLiteral("Издатель Vaskrel (тест)"));
        m_cert = m_work.filePath(QStringLiteral("publisher-cert.pem"));
        m_key = m_work.filePath(QStringLiteral("publisher-key.pem"));
        QVERIFY(writeAll(m_cert, publisher.certificatePem));
        QVERIFY(writeAll(m_key, publisher.keyPem));
        m_current = m_work.filePath(QStringLiteral("vaskrel-current.run"));
        m_next = m_work.filePath(QStringLiteral("vaskrel-next.run"));
        for (const auto &[version, bin, out] :
             {std::tuple{kCurrentVersion, QStringLiteral(VASKREL_CURRENT_DIR), m_current},
              std::tuple{kNextVersion, QStringLiteral(VASKREL_NEXT_DIR), m_next}}) {
            const Run r = run(kMakePackage, {version, bin, m_cert, out});
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        }
    }

    // The package states its version within its first 4096 bytes; a version that is not digits
    // and dots makes no package.
    void versionLine()
    {
        QFile package(m_next);
        QVERIFY(package.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = package.read(4096).split('\n');
        QVERIFY(lines.contains("VASKREL_PACKAGE_VERSION=1.0.1.0"));
        QVERIFY(QFileInfo(m_next).isExecutable());
    }

    void refusedVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("blank inside") << "1.0 beta";
        QTest::newRow("empty") << "";
        QTest::newRow("two dots") << "1..0";
        QTest::newRow("letter first") << "v1.0";
        QTest::newRow("trailing dot") << "1.0.";
    }

    void refusedVersion()
    {
        QFETCH(QString, version);
        const QString out = m_work.filePath(QStringLiteral("refused.run"));
        const Run r = run(kMakePackage, {version, QStringLiteral(VASKREL_NEXT_DIR), m_cert, out});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("digits and dots")), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(out));
    }

    // Into a folder that does not exist yet: the three files with their modes, the client of
    // the package's version without its debugging information, nothing else left behind.
    void intoNewFolder()
    {
        const QString folder = freshFolder(QStringLiteral("Программы/Vaskrel"));
        const Run r = install(m_next, folder);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, QString()); // silent
        QCOMPARE(entries(folder), (QStringList{"officestamp.py", "publisher.pem", "vaskrel", "zentrup"}));
        QCOMPARE(modeOf(folder + "/vaskrel"), 0755);
        QCOMPARE(modeOf(folder + "/zentrup"), 0755);
        QCOMPARE(modeOf(folder + "/publisher.pem"), 0644);
        QCOMPARE(modeOf(folder + "/officestamp.py"), 0644);
        QCOMPARE(readAll(folder + "/officestamp.py"),
                 readAll(QStringLiteral(VASKREL_SOURCE_DIR_PATH "/src/office/officestamp.py")));
        QCOMPARE(readAll(folder + "/publisher.pem"), readAll(m_cert));
        QCOMPARE(versionOf(folder), QStringLiteral("1.0.1.0\n"));
        // No window: it answers where no display could be opened.
        QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
        noDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        noDisplay.remove(QStringLiteral("DISPLAY"));
        noDisplay.remove(QStringLiteral("WAYLAND_DISPLAY"));
        const Run withoutDisplay = run(folder + "/vaskrel", {QStringLiteral("--version")}, noDisplay);
        QCOMPARE(withoutDisplay.exitCode, 0);
        QCOMPARE(withoutDisplay.out, QStringLiteral("1.0.1.0\n"));
        if (hasDebugInfo(QStringLiteral(VASKREL_NEXT_DIR "/vaskrel")))
            QVERIFY(!hasDebugInfo(folder + "/vaskrel"));
    }

    // Folders with blanks and Cyrillic letters, the folder in literal double quotes, without
    // its trailing slash, switches in capitals, and without /verysilent (the same, with a line
    // on standard output).
    void folderForms_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("switchArgument"); // empty: none
        QTest::addColumn<QString>("dirArgument");    // %1: the folder
        QTest::addColumn<QString>("output");         // %1: the folder
        QTest::addColumn<bool>("exists");            // the folder is there, empty
        QTest::newRow("blanks and Cyrillic") << "Мои программы/Заявки ОРВУ"
                                             << "/verysilent"
                                             << "/dir=%1/"
                                             << "" << false;
        QTest::newRow("in double quotes") << "Мои программы/Заявки ОРВУ"
                                          << "/verysilent"
                                          << "/dir=\"%1/\""
                                          << "" << false;
        QTest::newRow("no trailing slash") << "Vaskrel"
                                           << "/verysilent"
                                           << "/dir=%1"
                                           << "" << false;
        QTest::newRow("capitals") << "Vaskrel"
                                  << "/VERYSILENT"
                                  << "/DIR=%1/"
                                  << "" << false;
        QTest::newRow("not silent") << "Папка с пробелами"
                                    << ""
                                    << "/dir=%1/"
                                    << "Vaskrel 1.0.1.0 установлен в папку %1.\n"
                                    << false;
        QTest::newRow("existing empty folder") << "Заявки"
                                               << "/verysilent"
                                               << "/dir=%1/"
                                               << "" << true;
    }

    void folderForms()
    {
        QFETCH(QString, name);
        QFETCH(QString, switchArgument);
        QFETCH(QString, dirArgument);
        QFETCH(QString, output);
        QFETCH(bool, exists);
        const QString folder = freshFolder(name);
        if (exists)
            QVERIFY(QDir().mkpath(folder));
        QStringList arguments{withFolder(dirArgument, folder)};
        if (!switchArgument.isEmpty())
            arguments.prepend(switchArgument);
        const Run r = run(m_next, arguments);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, withFolder(output, folder));
        QCOMPARE(entries(folder), (QStringList{"officestamp.py", "publisher.pem", "vaskrel", "zentrup"}));
        QCOMPARE(versionOf(folder), QStringLiteral("1.0.1.0\n"));
    }

    // Over an earlier installation whose client is running: the client keeps running on its
    // old file, the new one is in place, the user's own files in the folder stay.
    void overRunningClient()
    {
        const QString folder = installedCurrent();
        QCOMPARE(versionOf(folder), QStringLiteral("1.0.0.0\n"));
        // The running client asks a locator on a closed loopback port and waits in its window.
        const QByteArray settings = "[PathLoader]\nPathLoaderURLType=2\n"
                                    "PathLoaderURL=http://127.0.0.1:1/scripts/PathLoaderSrv.dll\n";
        QVERIFY(writeAll(folder + "/vaskrel.ini", settings));
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), m_work.filePath(QStringLiteral("home")));
        client.setProcessEnvironment(env);
        client.start(folder + "/vaskrel", {});
        QVERIFY(client.waitForStarted(kGenerousMs));
        const auto stopClient = qScopeGuard([&] {
            client.kill();
            client.waitForFinished(kGenerousMs);
        });
        // Held still, so that it is certainly running (and has its file open) while installing.
        QCOMPARE(::kill(pid_t(client.processId()), SIGSTOP), 0);
        const QString image = QStringLiteral("/proc/%1/exe").arg(client.processId());
        QCOMPARE(QFile::symLinkTarget(image), QFileInfo(folder + "/vaskrel").canonicalFilePath());

        const Run r = install(m_next, folder);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(client.state(), QProcess::Running);
        // The process runs on the file that was replaced.
        char target[4096] = {};
        const ssize_t n = ::readlink(QFile::encodeName(image).constData(), target, sizeof target - 1);
        QVERIFY(n > 0);
        QCOMPARE(QString::fromLocal8Bit(target, n),
                 QFileInfo(folder + "/vaskrel").canonicalFilePath() + QStringLiteral(" (deleted)"));
        QCOMPARE(versionOf(folder), QStringLiteral("1.0.1.0\n"));
        QCOMPARE(readAll(folder + "/vaskrel.ini"), settings);
        QCOMPARE(entries(folder),
                 (QStringList{"officestamp.py", "publisher.pem", "vaskrel", "vaskrel.ini", "zentrup"}));
    }

    // A damaged package changes nothing: the earlier files stay byte for byte.
    void damagedPackage_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("one byte of the payload changed") << "flip";
        QTest::newRow("payload cut short") << "cut";
        QTest::newRow("bytes appended") << "append";
    }

    void damagedPackage()
    {
        QFETCH(QString, damage);
        const QString folder = installedCurrent();
        const QMap<QString, QByteArray> before = snapshot(folder);
        QCOMPARE(before.keys(), (QStringList{"officestamp.py", "publisher.pem", "vaskrel", "zentrup"}));

        QByteArray bytes = readAll(m_next);
        if (damage == u"flip")
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        else if (damage == u"cut")
            bytes.chop(1000);
        else
            bytes.append("junk");
        const QString damaged = m_work.filePath(QStringLiteral("damaged.run"));
        QVERIFY(writeAll(damaged, bytes));
        QVERIFY(QFile::setPermissions(damaged, QFile::permissions(m_next)));

        const Run r = install(damaged, folder);
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains(QStringLiteral("пакет повреждён")), qPrintable(r.err));
        QCOMPARE(snapshot(folder), before);
    }

    // A file that cannot be put in place: the files placed before it are taken back.
    void failedReplacementRestores()
    {
        const QString folder = installedCurrent();
        // "zentrup" comes last; a folder in its place stops the installation there.
        QVERIFY(QFile::remove(folder + "/zentrup"));
        QVERIFY(QDir(folder).mkpath(QStringLiteral("zentrup/inside")));
        const QMap<QString, QByteArray> before = snapshot(folder);

        const Run r = install(m_next, folder);
        QCOMPARE(r.exitCode, 5);
        QVERIFY2(r.err.contains(QStringLiteral("на месте файла %1/zentrup находится папка").arg(folder)),
                 qPrintable(r.err));
        QCOMPARE(snapshot(folder), before);
        QCOMPARE(versionOf(folder), QStringLiteral("1.0.0.0\n"));
    }

    // A folder that cannot be made or written: a message, exit 4, nothing made on the way.
    void unusableFolder_data()
    {
        QTest::addColumn<QString>("relative");  // below the test's folder
        QTest::addColumn<QString>("message");   // %1: the folder
        QTest::addColumn<QString>("untouched"); // made by no run (the first folder of a long path)
        const QString cannotMake = QStringLiteral("не удаётся создать папку %1.");
        QTest::newRow("parent is a file") << "a-file/Vaskrel" << cannotMake << "a-file/Vaskrel";
        QTest::newRow("the folder is a file") << "a-file" << cannotMake << "a-file/publisher.pem";
        QTest::newRow("name too long deep down")
            << "made-1/made-2/" + QString(300, u'я') << cannotMake << "made-1";
        // Made, but no file fits in it: the path of every file in it would be too long.
        QTest::newRow("no room for a file") << "long"
                                            << "не удаётся записать в папку %1."
                                            << "";
    }

    void unusableFolder()
    {
        QFETCH(QString, relative);
        QFETCH(QString, message);
        QFETCH(QString, untouched);
        const QString base = m_work.filePath(QStringLiteral("cannot-%1").arg(++m_folders));
        QVERIFY(QDir().mkpath(base));
        QVERIFY(writeAll(base + "/a-file", "not a folder"));
        QString folder = base + u'/' + relative;
        if (relative == u"long") {
            // Folders "long-1/long-2/…" up to 4080 bytes: below the limit of a path (4096), but
            // not with a name of 24 characters more.
            folder = base;
            for (int level = 1; folder.size() + 201 < 4072; ++level)
                folder += QStringLiteral("/long-%1-").arg(level).leftJustified(201, u'd');
            folder += u'/' + QString(4080 - folder.size() - 1, u'e');
            QCOMPARE(QFile::encodeName(folder).size(), 4080);
            untouched = folder.mid(base.size() + 1).section(u'/', 0, 0);
        }

        const Run r = install(m_next, folder);
        QCOMPARE(r.exitCode, 4);
        QVERIFY2(r.err.contains(withFolder(message, folder)), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(base + u'/' + untouched));
        QCOMPARE(entries(base), QStringList{"a-file"});
        QCOMPARE(readAll(base + "/a-file"), QByteArray("not a folder"));
    }

    void readOnlyFolder()
    {
        if (::geteuid() == 0) {
            // Root writes into read-only folders: the case runs again in a child as the
            // unprivileged user "nobody".
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty())
                QSKIP("root writes into read-only folders: unusableFolder(no room for a file) takes the same "
                      "way");
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), QDir::tempPath());
            const Run child = run(setpriv,
                                  {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                   QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                   QCoreApplication::applicationFilePath(), QStringLiteral("readOnlyFolder")},
                                  env);
            QVERIFY2(child.exitCode == 0, qPrintable(child.out + child.err));
            QVERIFY2(child.out.contains(QStringLiteral("PASS   : TestInstaller::readOnlyFolder()")),
                     qPrintable(child.out + child.err));
            return;
        }
        const QString folder = installedCurrent();
        const QMap<QString, QByteArray> before = snapshot(folder);
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        const auto writable = qScopeGuard(
            [&] { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        const Run r = install(m_next, folder);
        QCOMPARE(r.exitCode, 4);
        QVERIFY2(r.err.contains(QStringLiteral("не удаётся записать в папку ") + folder), qPrintable(r.err));
        QCOMPARE(snapshot(folder), before);
    }

    // Arguments the installer does not take: usage on standard error, exit 2, nothing made.
    void wrongArguments_data()
    {
        QTest::addColumn<QStringList>("arguments"); // %1: a folder
        QTest::addColumn<QString>("unknown");       // the argument named as unknown, if any
        QTest::newRow("none") << QStringList() << "";
        QTest::newRow("no folder") << QStringList{"/verysilent"} << "";
        QTest::newRow("empty folder") << QStringList{"/verysilent", "/dir="} << "";
        QTest::newRow("empty quoted folder") << QStringList{"/verysilent", "/dir=\"\""} << "";
        QTest::newRow("unknown switch") << QStringList{"/silent", "/dir=%1/"} << "/silent";
        QTest::newRow("folder without switch") << QStringList{"/verysilent", "%1"} << "%1";
    }

    void wrongArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, unknown);
        const QString folder = freshFolder();
        for (QString &a : arguments)
            a = withFolder(a, folder);
        const Run r = run(m_next, arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("Использование: ") + m_next + " /verysilent /dir=ПАПКА/"),
                 qPrintable(r.err));
        if (!unknown.isEmpty())
            QVERIFY2(r.err.startsWith(QStringLiteral("Неизвестный параметр: ") + withFolder(unknown, folder) +
                                      u'\n'),
                     qPrintable(r.err));
        QCOMPARE(r.out, QString());
        QVERIFY(!QFileInfo::exists(QFileInfo(folder).path()));
    }

    // The detached signature verifies the package with the publisher's certificate, and no
    // other content; a key that is not the certificate's signs nothing.
    void signature()
    {
        const QString package = m_work.filePath(QStringLiteral("signed.run"));
        QVERIFY(QFile::copy(m_next, package));
        Run r = run(kSignPackage, {package, m_key, m_cert});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QByteArray der = readAll(package + ".p7s");
        QVERIFY(der.startsWith('\x30')); // DER: a SEQUENCE

        const auto verify = [&](const QString &content) {
            return run(QStringLiteral("openssl"),
                       {"cms", "-verify", "-binary", "-inform", "DER", "-in", package + ".p7s", "-content",
                        content, "-CAfile", m_cert, "-purpose", "any", "-out", "/dev/null"})
                .exitCode;
        };
        QCOMPARE(verify(package), 0);
        QByteArray changed = readAll(package);
        changed[changed.size() - 10] = char(changed[changed.size() - 10] ^ 0x20);
        QVERIFY(writeAll(m_work.filePath(QStringLiteral("changed.run")), changed));
        QVERIFY(verify(m_work.filePath(QStringLiteral("changed.run"))) != 0);

        // Signed attributes are kept (the message digest among them), the digest is SHA-256.
        r = run(QStringLiteral("openssl"),
                {"cms", "-cmsout", "-print", "-inform", "DER", "-in", package + ".p7s", "-noout"});
        QVERIFY2(r.out.contains(QStringLiteral("messageDigest")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("sha256")), qPrintable(r.out));

        const TestCertificate other = makeTestAuthority(QStringLiteral("Не издатель"));
        const QString otherKey = m_work.filePath(QStringLiteral("other-key.pem"));
        QVERIFY(writeAll(otherKey, other.keyPem));
        QVERIFY(QFile::remove(package + ".p7s"));
        r = run(kSignPackage, {package, otherKey, m_cert});
        QVERIFY(r.exitCode != 0);
        QVERIFY(!QFileInfo::exists(package + ".p7s"));
    }
};

QTEST_GUILESS_MAIN(TestInstaller)
#include "test_installer.moc"
