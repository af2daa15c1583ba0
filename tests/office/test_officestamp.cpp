// Stamping of Word and Excel 97-2003 specifications through LibreOffice, read back by other
// readers: the heading in B2 of the active sheet of a book (xlrd), at the start of the text of
// a document (LibreOffice's text export). The source stays as it was, nothing is left in the
// temporary folder, and an office that overruns its time is ended. LibreOffice is a test
// dependency: `./run test` installs it, and its absence fails here.

#include "office/officestamp.h"
#include "office/xlsxstamp.h"
#include "officefixture.h"
#include "xlsxfixture.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using office::OfficeDocument;
using office::OfficeTools;

namespace {

const QString kHeading = QStringLiteral("СПЕЦИФИКАЦИЯ №  12/3");

// The processes whose command line names `text` (the test's own temporary folder).
QStringList processesNaming(const QString &text)
{
    QStringList found;
    const QByteArray needle = text.toUtf8();
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (!pid.front().isDigit() || pid.toLongLong() == QCoreApplication::applicationPid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            found << pid;
    }
    return found;
}

QStringList leftIn(const QString &folder)
{
    QStringList left;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext())
        left << it.next();
    return left;
}

} // namespace

class TestOfficeStamp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void toolsFoundBesideTheProgram();
    void bookB2OfTheActiveSheet();
    void documentStartsWithTheHeading();
    void xlsxStampedHereOpensInLibreOffice();
    void wrongKindRefused();
    void overrunEndsTheOffice();
    void missingOfficeSaysWhatToInstall_data();
    void missingOfficeSaysWhatToInstall();

private:
    // The temporary folder of the code under test (TMPDIR), checked empty after each test.
    QTemporaryDir m_tmp{QDir::tempPath() + QStringLiteral("/officestamp-test-XXXXXX")};
    QTemporaryDir m_fixtures;
    OfficeTools m_tools;
    QString m_xls;
    QString m_doc;
};

void TestOfficeStamp::initTestCase()
{
    m_tools = OfficeTools::found();
    QVERIFY2(!m_tools.soffice.isEmpty() && !m_tools.python.isEmpty(),
             "LibreOffice is missing: `./run test` installs libreoffice-calc-nogui, libreoffice-writer-nogui "
             "and python3-uno");
    QProcess uno;
    uno.start(m_tools.python, {QStringLiteral("-c"), QStringLiteral("import uno, xlrd")});
    QVERIFY2(uno.waitForFinished(60000) && uno.exitCode() == 0,
             "python3-uno or python3-xlrd is missing: `./run test` installs them");

    QVERIFY(m_tmp.isValid() && m_fixtures.isValid());
    const QString work = m_fixtures.path();
    QVERIFY(writeFile(work + QStringLiteral("/книга.xlsx"), twoSheetBookXlsx()));
    QVERIFY(writeFile(work + QStringLiteral("/документ.fodt"), twoParagraphFodt()));
    QVERIFY(!runOffice(m_tools.soffice, work, {"--convert-to", "xls", "--outdir", work, work + "/книга.xlsx"})
                 .isNull());
    QVERIFY(
        !runOffice(m_tools.soffice, work, {"--convert-to", "doc", "--outdir", work, work + "/документ.fodt"})
             .isNull());
    m_xls = work + QStringLiteral("/книга.xls");
    m_doc = work + QStringLiteral("/документ.doc");
    QVERIFY(QFileInfo::exists(m_xls) && QFileInfo::exists(m_doc));
    // The fixture as LibreOffice wrote it: B2 of the second sheet a number.
    const QJsonArray sheets = xlsCells(m_xls).value(QStringLiteral("sheets")).toArray();
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets[1].toObject().value(QStringLiteral("B2")).toDouble(), 42.0);
    // From here on the code under test keeps its temporary files in a folder of this test.
    qputenv("TMPDIR", m_tmp.path().toUtf8());
}

void TestOfficeStamp::cleanup()
{
    QCOMPARE(leftIn(m_tmp.path()), QStringList());
}

void TestOfficeStamp::toolsFoundBesideTheProgram()
{
    QCOMPARE(m_tools.script, QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                             QStringLiteral("/../share/vaskrel/officestamp.py")));
    QCOMPARE(m_tools.python, QStringLiteral("/usr/bin/python3"));
}

void TestOfficeStamp::bookB2OfTheActiveSheet()
{
    const QByteArray before = readFile(m_xls);
    const QByteArray stamped = office::stampWithOffice(OfficeDocument::Xls, m_xls, kHeading, m_tools);
    QCOMPARE(readFile(m_xls), before);
    QCOMPARE(leftIn(m_fixtures.path()).filter(QStringLiteral(".~lock")), QStringList());

    const QString out = m_fixtures.filePath(QStringLiteral("stamped.xls"));
    QVERIFY(writeFile(out, stamped));
    const QJsonArray sheets = xlsCells(out).value(QStringLiteral("sheets")).toArray();
    QCOMPARE(sheets.size(), 2);
    const QJsonObject first = sheets[0].toObject();
    const QJsonObject second = sheets[1].toObject();
    QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("Первый"));
    QCOMPARE(first.value(QStringLiteral("A1")).toString(), QStringLiteral("Первый лист"));
    QCOMPARE(first.value(QStringLiteral("B2")).toString(), QStringLiteral("не трогать"));
    QCOMPARE(second.value(QStringLiteral("A1")).toString(), QStringLiteral("Второй лист"));
    QCOMPARE(second.value(QStringLiteral("B2")).toString(), kHeading);
    QCOMPARE(second.value(QStringLiteral("C3")).toString(), QStringLiteral("ниже"));
}

void TestOfficeStamp::documentStartsWithTheHeading()
{
    const QByteArray before = readFile(m_doc);
    const QByteArray stamped = office::stampWithOffice(OfficeDocument::Doc, m_doc, kHeading, m_tools);
    QCOMPARE(readFile(m_doc), before);
    QVERIFY(stamped.startsWith("\xD0\xCF\x11\xE0")); // a Word 97-2003 (compound) file

    const QString out = m_fixtures.filePath(QStringLiteral("stamped.doc"));
    QVERIFY(writeFile(out, stamped));
    QString text = QString::fromUtf8(runOffice(m_tools.soffice, m_fixtures.path(), {"--cat", out}));
    text.remove(QChar(0xFEFF));
    QCOMPARE(text.split(u'\n', Qt::SkipEmptyParts).replaceInStrings(QStringLiteral("\r"), QString()),
             (QStringList{"СПЕЦИФИКАЦИЯ №  12/3Первый абзац", "Второй абзац"}));
}

void TestOfficeStamp::xlsxStampedHereOpensInLibreOffice()
{
    // The Excel 97-2003 fixture as LibreOffice writes it in .xlsx (shared strings, styles, the
    // second sheet active), stamped here, converted back by LibreOffice and read by xlrd.
    const QString work = m_fixtures.filePath(QStringLiteral("xlsx"));
    QVERIFY(QDir().mkpath(work));
    QVERIFY(!runOffice(m_tools.soffice, work, {"--convert-to", "xlsx", "--outdir", work, m_xls}).isNull());
    const QString written = work + QStringLiteral("/книга.xlsx");
    const QByteArray stamped = office::stampXlsx(written, kHeading);
    // Only the active sheet's part differs.
    const QList<StoredPart> before = partsOf(readFile(written));
    const QList<StoredPart> after = partsOf(stamped);
    QCOMPARE(after.size(), before.size());
    QStringList changed;
    for (int i = 0; i < before.size(); ++i)
        if (after[i].name != before[i].name || after[i].raw != before[i].raw)
            changed << after[i].name;
    QCOMPARE(changed, QStringList{"xl/worksheets/sheet2.xml"});

    QVERIFY(writeFile(work + QStringLiteral("/штамп.xlsx"), stamped));
    QVERIFY(!runOffice(m_tools.soffice, work, {"--convert-to", "xls", "--outdir", work, work + "/штамп.xlsx"})
                 .isNull());
    const QJsonArray sheets =
        xlsCells(work + QStringLiteral("/штамп.xls")).value(QStringLiteral("sheets")).toArray();
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets[0].toObject().value(QStringLiteral("B2")).toString(), QStringLiteral("не трогать"));
    QCOMPARE(sheets[1].toObject().value(QStringLiteral("A1")).toString(), QStringLiteral("Второй лист"));
    QCOMPARE(sheets[1].toObject().value(QStringLiteral("B2")).toString(), kHeading);
    QCOMPARE(sheets[1].toObject().value(QStringLiteral("C3")).toString(), QStringLiteral("ниже"));
}

void TestOfficeStamp::wrongKindRefused()
{
    try {
        office::stampWithOffice(OfficeDocument::Xls, m_doc, kHeading, m_tools);
        QFAIL("stamped");
    } catch (const office::StampError &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("Файл не является книгой Excel, которую может открыть LibreOffice."));
    }
}

void TestOfficeStamp::overrunEndsTheOffice()
{
    OfficeTools slow = m_tools;
    slow.timeoutMs = 1500; // LibreOffice takes longer than that to start
    try {
        office::stampWithOffice(OfficeDocument::Doc, m_doc, kHeading, slow);
        QFAIL("stamped");
    } catch (const office::StampError &e) {
        QCOMPARE(e.message(), QStringLiteral("LibreOffice не подготовил файл спецификации за 1 с."));
    }
    // Neither the script nor LibreOffice (whose profile was in the test's folder) runs on.
    QVERIFY(QTest::qWaitFor([this] { return processesNaming(m_tmp.path()).isEmpty(); }, 10000));
}

void TestOfficeStamp::missingOfficeSaysWhatToInstall_data()
{
    QTest::addColumn<QString>("python");
    QTest::addColumn<QString>("soffice");
    QTest::addColumn<QString>("message");
    const QString missing = QStringLiteral("Для файлов Word и Excel 97-2003 (.doc, .xls) нужен LibreOffice, "
                                           "а он не установлен. Установите пакеты "
                                           "libreoffice-calc-nogui, libreoffice-writer-nogui и python3-uno.");
    QTest::newRow("no LibreOffice") << ""
                                    << "/nonexistent/soffice" << missing;
    QTest::newRow("no Python") << "/nonexistent/python3"
                               << "" << missing;
    // A Python that cannot import uno: the system's, without its site packages.
    const QString noUno = m_fixtures.filePath(QStringLiteral("python-without-uno"));
    QFile wrapper(noUno);
    if (wrapper.open(QIODevice::WriteOnly)) {
        wrapper.write("#!/bin/sh\nexec /usr/bin/python3 -S \"$@\"\n");
        wrapper.close();
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QTest::newRow("no UNO module") << noUno << "" << missing;
    QTest::newRow("LibreOffice that does not start")
        << ""
        << "/bin/false"
        << QStringLiteral("Не удалось запустить LibreOffice: "
                          "LibreOffice ended before it could be reached (1)");
}

void TestOfficeStamp::missingOfficeSaysWhatToInstall()
{
    QFETCH(QString, python);
    QFETCH(QString, soffice);
    QFETCH(QString, message);
    OfficeTools tools = m_tools;
    if (!python.isEmpty())
        tools.python = python;
    if (!soffice.isEmpty())
        tools.soffice = soffice;
    try {
        office::stampWithOffice(OfficeDocument::Xls, m_xls, kHeading, tools);
        QFAIL("stamped");
    } catch (const office::StampError &e) {
        QCOMPARE(e.message(), message);
    }
}

QTEST_GUILESS_MAIN(TestOfficeStamp)
#include "test_officestamp.moc"
