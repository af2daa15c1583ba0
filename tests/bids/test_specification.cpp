// The specification rules: the file kinds of the open dialog's filters, the heading and the
// names sent, the local file name made of the server's, the viewed file's writing, and the
// add and delete commands with a recording service and message boxes.

#include "bids/specification.h"
#include "soap/errors.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using workspace::FieldText;
using workspace::IFilingUi;
using workspace::SpecificationChoice;
using workspace::SpecificationKind;
using workspace::SpecificationOutcome;

namespace {

using Bid = QHash<QString, QString>;

// The two directions exactly as the bid's id_naprav field spells them; P is purchase and S is
// sale.
const QString P = QStringLiteral("покупка");
const QString S = QStringLiteral("продажа");

// Holds the fields these tests need under their server names. The default size has both a № and a
// slash, so the heading and upload name are exercised in the command tests as well.
Bid bid(const QString &naprav, const QString &sizeGood = QStringLiteral("Комплект № 12/3"))
{
    return {{"id_good", "700006"}, {"id_naprav", naprav}, {"size_good", sizeGood}, {"id_session", "5101"}};
}

// Captures the bid by value: callers pass a temporary, and a captured reference would dangle
// before the command reads its first field. An unknown field gives an empty string.
FieldText fields(const Bid &b)
{
    return [b](const QString &field) { return b.value(field); };
}

// Records every box: "caption|text|icon".
class ScriptedUi : public IFilingUi {
public:
    QStringList shown;
    // Always answers yes but leaves a "? " entry, so a question the commands are not expected to
    // ask breaks the comparison of the shown boxes.
    bool askYesNo(const QString &caption, const QString &text, Icon) override
    {
        shown << QStringLiteral("? ") + caption + u'|' + text;
        return true;
    }
    void showMessage(const QString &caption, const QString &text, Icon icon) override
    {
        // Indexed by the number of the icon, so the names must follow the order of the Icon
        // enumeration.
        static const char *const icons[] = {"none", "question", "error"};
        shown << caption + u'|' + text + u'|' + QLatin1String(icons[int(icon)]);
    }
};

// Records the calls with what each step of the command did, one line each: "stage",
// "Reglament 700006", "Limit", "choose", "prepare 5 /path|heading", "addspecif …",
// "Deletespecif 700006", "refresh". A call named in failOn throws a fault instead.
class RecordingService : public workspace::ISpecificationService {
public:
    // The answer given to every Reglament call. The rows use 0 for a purchase the rules let
    // through.
    int reglament = 0;
    // Matched as a prefix of the recorded line, so "addspecif" catches the call whatever its
    // arguments are. Empty means that no call fails.
    QString failOn;
    // Points at the test's own log, which the step lambdas write to as well; that is what makes
    // the order between service calls and steps visible. It must be set before the first call,
    // since record() dereferences it unchecked.
    QStringList *calls = nullptr;

    QString Limit() override
    {
        record(QStringLiteral("Limit"));
        return QStringLiteral("300 000 000");
    }
    int Reglament(const QStringList &send) override
    {
        // Logs item 22 of the sent list, where the bid number must stand. value() gives an empty
        // string for a shorter list, so a shifted field shows as a wrong log line and not as a
        // crash.
        record(QStringLiteral("Reglament ") + send.value(22));
        return reglament;
    }
    QString addspecif(const QString &specif, const QString &id_good, const QString &fileName) override
    {
        record(QStringLiteral("addspecif %1 %2 %3").arg(specif, id_good, fileName));
        // A reply unlike the command's own message, so a test can tell which of the two reached
        // the user.
        return QStringLiteral("Спецификация «%1» добавлена к заявке № %2").arg(fileName, id_good);
    }
    QString Deletespecif(const QString &id_good) override
    {
        record(QStringLiteral("Deletespecif ") + id_good);
        return QStringLiteral("Спецификация к заявке № %1 удалена").arg(id_good);
    }

private:
    // Writes the line before it may throw, so a failed call still appears in the log and the tests
    // can see that it was tried.
    void record(const QString &call)
    {
        *calls << call;
        // Every string starts with an empty one, so without the second condition a service with no
        // failOn would fail on each call.
        if (call.startsWith(failOn) && !failOn.isEmpty())
            throw soap::Fault(QStringLiteral("SOAP-ENV:Server"), QStringLiteral("Сбой сервера"));
    }
};

// The box after a successful upload: empty caption, the command's own text, no icon.
const QString kAdded = QStringLiteral("|Спецификация добавлена|none");

} // namespace

class TestSpecification : public QObject {
    Q_OBJECT
private slots:
    void kindsByFilterIndex_data();
    void kindsByFilterIndex();
    void nameFiltersInTheDialogsOrder();
    void headingAndUploadName_data();
    void headingAndUploadName();
    void safeFileName_data();
    void safeFileName();

    void writesIntoTheFolderAndReplaces();
    void folderThatCannotBeMade();
    void nameOfOursForAnEmptyName();

    void addRefusals_data();
    void addRefusals();
    void addSendsTheStampedFile_data();
    void addSendsTheStampedFile();
    void addCancelledOrFailing_data();
    void addCancelledOrFailing();
    void deleteRefusalsAndReply_data();
    void deleteRefusalsAndReply();
};

// The dialog counts its filters from 1, so 0 and 6 are the nearest indexes outside the range and
// must give no kind.
void TestSpecification::kindsByFilterIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("kind"); // 0: none
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1 Excel") << 1 << int(SpecificationKind::Excel);
    QTest::newRow("2 Word") << 2 << int(SpecificationKind::Word);
    QTest::newRow("3 RAR") << 3 << int(SpecificationKind::Rar);
    QTest::newRow("4 PDF") << 4 << int(SpecificationKind::Pdf);
    QTest::newRow("5 Excelx") << 5 << int(SpecificationKind::Excelx);
    QTest::newRow("6") << 6 << 0;
    QTest::newRow("-1") << -1 << 0;
}

void TestSpecification::kindsByFilterIndex()
{
    QFETCH(int, index);
    QFETCH(int, kind);
    const auto found = workspace::specificationKind(index);
    // An empty result is turned into 0 to fit the int column; this works because the expected
    // kinds must not be 0 themselves.
    QCOMPARE(found ? int(*found) : 0, kind);
}

// The position in this list is the filter index, so reordering it would change which kind an
// upload is taken for. An unknown filter gives 0, which specificationKind() in turn answers with
// no kind.
void TestSpecification::nameFiltersInTheDialogsOrder()
{
    const QStringList filters = workspace::specificationNameFilters();
    QCOMPARE(filters, (QStringList{"Excel (*.xls)", "Word (*.doc)", "RAR (*.rar)", "Adobe Reader (*.pdf)",
                                   "Excelx (*.xlsx)"}));
    QCOMPARE(workspace::specificationFilterIndex(QStringLiteral("Adobe Reader (*.pdf)")), 4);
    QCOMPARE(workspace::specificationFilterIndex(QStringLiteral("Excelx (*.xlsx)")), 5);
    QCOMPARE(workspace::specificationFilterIndex(QStringLiteral("Все файлы (*)")), 0);
}

// The heading and the upload name are both made from the size, but the name also depends on the
// chosen filter and, for RAR and PDF, on the chosen file.
void TestSpecification::headingAndUploadName_data()
{
    QTest::addColumn<QString>("sizeGood");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("name");

    QTest::newRow("no №: the whole size, Excel")
        << "согласно чертежам" << int(SpecificationKind::Excel) << "/home/u/книга.xls"
        << "СПЕЦИФИКАЦИЯ № согласно чертежам"
        << "спецификация № согласно чертежам.xls";
    // The text after № is taken with its leading blank, and the heading already ends in one, which
    // gives two blanks in a row. Word names are in capitals where Excel and Excelx names are in
    // small letters.
    QTest::newRow("after the first №, blank kept, Word")
        << "Комплект № 12/3" << int(SpecificationKind::Word) << "/home/u/a.doc"
        << "СПЕЦИФИКАЦИЯ №  12/3"
        << "СПЕЦИФИКАЦИЯ №  12/3.doc";
    // The cut is made at the first №, so the second one stays in the text. As "7" follows №
    // directly, only one blank comes out here.
    QTest::newRow("two №: from the first, Excelx")
        << "Лист №7 по ТУ № 2" << int(SpecificationKind::Excelx) << "/home/u/a.xlsx"
        << "СПЕЦИФИКАЦИЯ № 7 по ТУ № 2"
        << "спецификация № 7 по ТУ № 2.xlsx";
    // Nothing follows the №, so the heading ends in its blank and the name keeps that blank before
    // the extension.
    QTest::newRow("№ at the end") << "Комплект №" << int(SpecificationKind::Excel) << "/home/u/a.xls"
                                  << "СПЕЦИФИКАЦИЯ № "
                                  << "спецификация № .xls";
    // Under the RAR and PDF filters the file keeps its own name without the folders, and the
    // extension is not forced to match the filter.
    QTest::newRow("RAR filter, a .pdf file: its own name")
        << "Комплект № 5" << int(SpecificationKind::Rar) << "/home/u/Документы/чертёж 5.pdf"
        << "СПЕЦИФИКАЦИЯ №  5"
        << "чертёж 5.pdf";
    // Only the path is cut off; the dot inside the base name must survive.
    QTest::newRow("PDF filter, its own name")
        << "Комплект № 5" << int(SpecificationKind::Pdf) << "/srv/spec.final.pdf"
        << "СПЕЦИФИКАЦИЯ №  5"
        << "spec.final.pdf";
    // For Excel and Word the extension comes from the filter, so an .xlsx file picked under the
    // Excel filter is sent as .xls.
    QTest::newRow("Excel filter, an .xlsx file: the name by the filter")
        << "№ 9" << int(SpecificationKind::Excel) << "/home/u/книга.xlsx"
        << "СПЕЦИФИКАЦИЯ №  9"
        << "спецификация №  9.xls";
}

void TestSpecification::headingAndUploadName()
{
    QFETCH(QString, sizeGood);
    QFETCH(int, kind);
    QFETCH(QString, chosen);
    QFETCH(QString, heading);
    QFETCH(QString, name);
    QCOMPARE(workspace::specificationHeading(sizeGood), heading);
    QCOMPARE(workspace::specificationUploadName(SpecificationKind(kind), sizeGood, chosen), name);
}

// The server's name is turned into one plain file name: separators inside become "_", leading
// dots, separators and hyphens go, and the length is limited both in characters and in bytes.
void TestSpecification::safeFileName_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("local");

    QTest::newRow("plain Cyrillic name") << "Спецификация_700010.txt"
                                         << "Спецификация_700010.txt";
    QTest::newRow("name with blanks and №") << "СПЕЦИФИКАЦИЯ №  12.doc"
                                            << "СПЕЦИФИКАЦИЯ №  12.doc";
    // Such names do arise: a size like "Комплект № 12/3" puts its slash into the upload name.
    QTest::newRow("slash in the number") << "спецификация №  12/3.xls"
                                         << "спецификация №  12_3.xls";
    // The climbing parts at the front vanish entirely, while the separator between the remaining
    // names becomes "_", so the result stays inside the target folder.
    QTest::newRow("parent folders") << "../../etc/passwd"
                                    << "etc_passwd";
    QTest::newRow("backslash parent folders") << "..\\..\\x.doc"
                                              << "x.doc";
    QTest::newRow("absolute path") << "/abs/path.pdf"
                                   << "abs_path.pdf";
    // The colon is kept and only the backslashes are replaced, although "\" is an ordinary
    // character in Linux file names.
    QTest::newRow("drive path") << "C:\\Users\\a\\spec.pdf"
                                << "C:_Users_a_spec.pdf";
    QTest::newRow("hidden file") << ".hidden"
                                 << "hidden";
    // A leading hyphen would make the name read as an option when passed to a command line
    // program.
    QTest::newRow("option-like") << "-rf"
                                 << "rf";
    // Runs of dots shrink to one, which keeps ".." out of the middle of a name as well as its
    // start.
    QTest::newRow("dots inside") << "a..b...pdf"
                                 << "a.b.pdf";
    // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
    // "b" is one.
    QTest::newRow("control characters") << QStringLiteral("a\x01"
                                                          "b\nc\td\x7F.pdf")
                                        << "abcd.pdf";
    // The length is given by hand because the text contains NULs, at which a plain conversion
    // would stop: 4 + 1 + 4 + 1 + 4 is 14 units.
    QTest::newRow("NUL") << QString::fromUtf16(u"spec\0.pdf\0.exe", 14) << "spec.pdf.exe";
    // U+202E makes the text after it display from right to left, so this .exe would appear to end
    // in "pdf". With the mark removed the true extension is seen.
    QTest::newRow("direction override") << QString::fromUtf16(u"счёт\u202Efdp.exe") << "счётfdp.exe";
    QTest::newRow("trailing dots and blanks") << "spec.pdf. . "
                                              << "spec.pdf";
    // The limit is 120 characters with the extension included: 116 letters and the four of ".pdf".
    QTest::newRow("300 characters: cut before the extension")
        << QString(296, QLatin1Char('a')) + ".pdf" << QString(116, QLatin1Char('a')) + ".pdf";
    // Cut by characters, not bytes: 116 two-byte letters and four ASCII characters make 236 bytes,
    // still within 240.
    QTest::newRow("120 Cyrillic letters fit in 240 bytes")
        << QString(130, QChar(u'ж')) + ".doc" << QString(116, QChar(u'ж')) + ".doc";
    // The 104 characters are within the character limit, so only the byte limit applies: 78 × 3 +
    // 4 is 238 bytes, while 79 letters would need 241.
    QTest::newRow("three-byte letters: cut to 240 bytes")
        << QString(100, QChar(u'漢')) + ".pdf" << QString(78, QChar(u'漢')) + ".pdf";
    // An ending this long is not preserved as an extension; the name is simply cut at 120
    // characters, "a." and 118 letters.
    QTest::newRow("long extension is no extension") << QStringLiteral("a.") + QString(200, QLatin1Char('b'))
                                                    << QStringLiteral("a.") + QString(118, QLatin1Char('b'));
    QTest::newRow("empty") << ""
                           << "ours.pdf";
    // Nothing is left once the dots and separators are gone, so the fallback name given by the
    // caller is used, as for an empty name.
    QTest::newRow("only dots and separators") << "../.././"
                                              << "ours.pdf";
    QTest::newRow("only control characters") << QStringLiteral("\x01\x02\n") << "ours.pdf";
}

void TestSpecification::safeFileName()
{
    QFETCH(QString, server);
    QFETCH(QString, local);
    const QString made = workspace::safeSpecificationFileName(server, QStringLiteral("ours.pdf"));
    QCOMPARE(made, local);
    // Checked on every row beside the exact name, so a new row with a mistaken expectation still
    // cannot accept a separator or a parent step.
    QVERIFY(!made.contains(u'/') && !made.contains(u'\\') && !made.contains(QStringLiteral("..")));
    QVERIFY(made.toUtf8().size() <= 240);
}

// Goes from the server's name to the bytes on disk. Neither ORVU nor SPECIF exists in the new
// temporary home, so the write has to make both folders.
void TestSpecification::writesIntoTheFolderAndReplaces()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = workspace::specificationFolder(home.path());
    QCOMPARE(folder, home.path() + QStringLiteral("/ORVU/SPECIF"));

    const QString first = workspace::writeSpecificationFile(folder, QStringLiteral("../../../evil.txt"),
                                                            QByteArray("первая"), QStringLiteral("700010"));
    QCOMPARE(first, folder + QStringLiteral("/evil.txt"));
    // Confirms that the climbing name did not leave a file in the home folder.
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("evil.txt"))));
    // The same name again: the file is replaced.
    const QString again = workspace::writeSpecificationFile(folder, QStringLiteral("evil.txt"),
                                                            QByteArray("вторая"), QStringLiteral("700010"));
    QCOMPARE(again, first);
    QFile file(first);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("вторая"));
    // Hidden files are listed too, so a temporary file left behind by the replacing write would be
    // found.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"evil.txt"});
}

// An ordinary file in place of the parent folder makes the failure certain, even for a user whose
// permissions would let any folder be made.
void TestSpecification::folderThatCannotBeMade()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // "ORVU" is a file: the folder below it cannot be made.
    QFile blocker(home.filePath(QStringLiteral("ORVU")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Caught by hand because the text is checked as well as the type. QFAIL returns from the slot
    // if nothing was thrown.
    try {
        workspace::writeSpecificationFile(workspace::specificationFolder(home.path()),
                                          QStringLiteral("a.pdf"), QByteArray("x"), QStringLiteral("1"));
        QFAIL("no error");
    } catch (const std::runtime_error &e) {
        // The message is a fixed text that does not name the real folder, so it must not be used
        // to find the path that failed.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Cannot create c:\\..\\SPECIF"));
    }
}

// A name that cleans down to nothing is replaced by one made of the bid number, with an extension
// found from the content.
void TestSpecification::nameOfOursForAnEmptyName()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(QStringLiteral("SPECIF"));
    // Only the first bytes tell the type here, since "/../" offers neither a name nor an
    // extension.
    const QString pdf = workspace::writeSpecificationFile(folder, QStringLiteral("/../"),
                                                          QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"),
                                                          QStringLiteral("700039"));
    QCOMPARE(pdf, folder + QStringLiteral("/спецификация_700039.pdf"));
    const QString unknown = workspace::writeSpecificationFile(
        folder, QString(), QByteArray("\x01\x02\x03\x04"), QStringLiteral("5"));
    // Content of no known type: no extension.
    QCOMPARE(unknown, folder + QStringLiteral("/спецификация_5"));
}

// The calls column shows how far the command went before it gave up; none of the rows reaches the
// file dialog.
void TestSpecification::addRefusals_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("naprav");
    QTest::addColumn<int>("reglament");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("shown");

    const QString caption = QStringLiteral("Добавление спецификации");
    const QString closed =
        caption + QStringLiteral("|Ваша спецификация к заявке не принята. Прием заявок завершен.|error");
    const QString purchaseClosed =
        caption +
        QStringLiteral("|Ваша спецификация к заявке не принята. Прием заявок на ПОКУПКУ завершен.|error");
    const QString saleClosed =
        caption +
        QStringLiteral("|Ваша спецификация к заявке не принята. Прием заявок  на ПРОДАЖУ завершен.|error");
    const QString overLimit =
        QStringLiteral("|Невозможно добавить спецификацию к  заявке на покупку свыше 300 000 000|none");

    QTest::newRow("stage 4, sale") << 4 << S << 0 << QStringList{"stage"} << QStringList{closed};
    // A purchase asks Reglament even though closed stage 4 already refuses it. The answer -501
    // adds no box of its own.
    QTest::newRow("stage 4, purchase: the rules asked too")
        << 4 << P << -501 << QStringList{"stage", "Reglament 700006"} << QStringList{closed};
    // Stages 3 and 5 are closed to purchases and 2 and 6 to sales, each with its own text. The
    // texts are compared to the letter, including the double blank in the one for sales.
    QTest::newRow("stage 3, purchase")
        << 3 << P << 0 << QStringList{"stage", "Reglament 700006"} << QStringList{purchaseClosed};
    QTest::newRow("stage 5, purchase")
        << 5 << P << 0 << QStringList{"stage", "Reglament 700006"} << QStringList{purchaseClosed};
    QTest::newRow("stage 2, sale") << 2 << S << 0 << QStringList{"stage"} << QStringList{saleClosed};
    QTest::newRow("stage 6, sale") << 6 << S << 0 << QStringList{"stage"} << QStringList{saleClosed};
    // The answer -100 means the purchase is above the limit. Only then is Limit called, and its
    // reply is put into the message as it comes.
    QTest::newRow("stage 1, purchase above the limit: the limit asked then")
        << 1 << P << -100 << QStringList{"stage", "Reglament 700006", "Limit"} << QStringList{overLimit};
    // A refusal by stage does not end the checks: the limit is still looked at, and the boxes come
    // in that order.
    QTest::newRow("stage 3, purchase above the limit: both shown")
        << 3 << P << -100 << QStringList{"stage", "Reglament 700006", "Limit"}
        << QStringList{purchaseClosed, overLimit};
}

void TestSpecification::addRefusals()
{
    QFETCH(int, stage);
    QFETCH(QString, naprav);
    QFETCH(int, reglament);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, shown);
    QStringList log;
    RecordingService service;
    service.calls = &log;
    service.reglament = reglament;
    ScriptedUi ui;
    workspace::SpecificationAddSteps steps;
    // The steps write to the log before returning, so reaching the dialog, the stamping or the
    // refresh would add a line and fail the row.
    steps.choose = [&log] {
        log << QStringLiteral("choose");
        return std::optional<SpecificationChoice>();
    };
    steps.prepare = [&log](SpecificationKind, const QString &, const QString &) {
        log << QStringLiteral("prepare");
        return QByteArray();
    };
    steps.refresh = [&log] { log << QStringLiteral("refresh"); };
    // The stage callback logs too, which proves that it is asked once and before any call to the
    // service.
    const SpecificationOutcome out = workspace::addSpecification(
        fields(bid(naprav)),
        [&] {
            log << QStringLiteral("stage");
            return stage;
        },
        ui, service, steps);
    // Compared as int so that a mismatch prints readable numbers.
    QCOMPARE(int(out.status), int(SpecificationOutcome::Status::Refused));
    QCOMPARE(log, calls);
    QCOMPARE(ui.shown, shown);
}

// Each row is a pair of stage and direction that must be let through, together with one of the
// five filters, so every kind is sent once.
void TestSpecification::addSendsTheStampedFile_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("naprav");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("sent");

    // The prepared bytes are "stamped:<kind>"; their Base64 is written out here.
    QTest::newRow("stage 1 purchase, Excel") << 1 << P << 1 << "/home/u/spec.xls"
                                             << "addspecif c3RhbXBlZDox 700006 спецификация №  12/3.xls";
    QTest::newRow("stage 2 purchase, Word") << 2 << P << 2 << "/home/u/spec.doc"
                                            << "addspecif c3RhbXBlZDoy 700006 СПЕЦИФИКАЦИЯ №  12/3.doc";
    // Stage 3 stops purchases but not sales. The .pdf keeps its own name under the RAR filter.
    QTest::newRow("stage 3 sale, RAR filter on a .pdf") << 3 << S << 3 << "/home/u/чертёж.pdf"
                                                        << "addspecif c3RhbXBlZDoz 700006 чертёж.pdf";
    QTest::newRow("stage 6 purchase, PDF") << 6 << P << 4 << "/home/u/a b.pdf"
                                           << "addspecif c3RhbXBlZDo0 700006 a b.pdf";
    QTest::newRow("stage 8 sale, Excelx") << 8 << S << 5 << "/home/u/spec.xlsx"
                                          << "addspecif c3RhbXBlZDo1 700006 спецификация №  12/3.xlsx";
}

void TestSpecification::addSendsTheStampedFile()
{
    QFETCH(int, stage);
    QFETCH(QString, naprav);
    QFETCH(int, filterIndex);
    QFETCH(QString, path);
    QFETCH(QString, sent);
    QStringList log;
    RecordingService service;
    service.calls = &log;
    ScriptedUi ui;
    workspace::SpecificationAddSteps steps;
    steps.choose = [&] {
        log << QStringLiteral("choose");
        return std::optional<SpecificationChoice>(SpecificationChoice{path, filterIndex});
    };
    // Logs the kind, path and heading it receives, and returns bytes that depend on the kind, so
    // the upload can be traced to the prepared content and not to the file itself.
    steps.prepare = [&log](SpecificationKind kind, const QString &file, const QString &heading) {
        log << QStringLiteral("prepare %1 %2|%3").arg(int(kind)).arg(file, heading);
        return QByteArray("stamped:") + QByteArray::number(int(kind));
    };
    steps.refresh = [&log] { log << QStringLiteral("refresh"); };
    const SpecificationOutcome out = workspace::addSpecification(
        fields(bid(naprav)), [stage] { return stage; }, ui, service, steps);
    QCOMPARE(int(out.status), int(SpecificationOutcome::Status::Done));
    QStringList expected;
    // Only a purchase is put to the Reglament rules; for a sale the dialog is the first thing in
    // the log.
    if (naprav == P)
        expected << QStringLiteral("Reglament 700006");
    // The order matters: the file is chosen, then stamped, then sent, and the list is refreshed
    // only after the server has taken it.
    expected << QStringLiteral("choose")
             << QStringLiteral("prepare %1 %2|СПЕЦИФИКАЦИЯ №  12/3").arg(filterIndex).arg(path) << sent
             << QStringLiteral("refresh");
    QCOMPARE(log, expected);
    // The reply is not shown; the message comes before the refresh.
    QCOMPARE(ui.shown, QStringList{kAdded});
}

// Each row breaks off at a different point, and its calls column ends with the step that did so.
void TestSpecification::addCancelledOrFailing_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("failOn");
    QTest::addColumn<bool>("prepareFails");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("shown");

    // Closing the dialog is not an error: the rules were already asked, but nothing is shown,
    // prepared or sent.
    QTest::newRow("cancelled") << true << "" << false << int(SpecificationOutcome::Status::Cancelled)
                               << QStringList{"Reglament 700006", "choose"} << QStringList{};
    // The exception of the preparing step is caught by the command and its text shown with an
    // error icon; the service is not called.
    QTest::newRow("stamping fails: nothing sent")
        << false << "" << true << int(SpecificationOutcome::Status::Failed)
        << QStringList{"Reglament 700006", "choose", "prepare"}
        << QStringList{"|Файл не является книгой Excel в формате .xlsx.|error"};
    QTest::newRow("the upload fails: no message of success, no refresh")
        << false << "addspecif" << false << int(SpecificationOutcome::Status::Failed)
        << QStringList{"Reglament 700006", "choose", "prepare", "addspecif"}
        << QStringList{"|Сбой сервера|error"};
    // The failure comes before the file dialog, so the user is not asked to choose a file that
    // could not be sent.
    QTest::newRow("the rules call fails")
        << false << "Reglament" << false << int(SpecificationOutcome::Status::Failed)
        << QStringList{"Reglament 700006"} << QStringList{"|Сбой сервера|error"};
}

void TestSpecification::addCancelledOrFailing()
{
    QFETCH(bool, cancel);
    QFETCH(QString, failOn);
    QFETCH(bool, prepareFails);
    QFETCH(int, status);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, shown);
    QStringList log;
    RecordingService service;
    service.calls = &log;
    service.failOn = failOn;
    ScriptedUi ui;
    workspace::SpecificationAddSteps steps;
    steps.choose = [&] {
        log << QStringLiteral("choose");
        // An empty optional is how the step reports a cancelled dialog; the other branch picks
        // filter 5 so that the kind is valid.
        return cancel ? std::nullopt
                      : std::optional<SpecificationChoice>(SpecificationChoice{QStringLiteral("/a.xlsx"), 5});
    };
    steps.prepare = [&](SpecificationKind, const QString &, const QString &) {
        log << QStringLiteral("prepare");
        if (prepareFails)
            throw std::runtime_error("Файл не является книгой Excel в формате .xlsx.");
        return QByteArray("x");
    };
    steps.refresh = [&log] { log << QStringLiteral("refresh"); };
    // Stage 1 and a purchase with Reglament answering 0 pass every refusal, so each row fails only
    // where it is meant to.
    const SpecificationOutcome out = workspace::addSpecification(
        fields(bid(P)), [] { return 1; }, ui, service, steps);
    QCOMPARE(int(out.status), status);
    // Cuts each line to its first word, since the arguments were checked above. Reglament keeps
    // its second word, the bid number, because the expected lists carry it.
    for (QString &call : log)
        call = call.section(u' ', 0, call.startsWith(QStringLiteral("Reglament")) ? 1 : 0);
    QCOMPARE(log, calls);
    QCOMPARE(ui.shown, shown);
}

// Deleting follows the same stage and limit rules as adding but has its own texts, and it shows
// the server's reply where adding shows a fixed message.
void TestSpecification::deleteRefusalsAndReply_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("naprav");
    QTest::addColumn<int>("reglament");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("shown");

    const QString caption = QStringLiteral("Подача новой заявки");
    // Stage 4 refuses the sale outright, and the empty calls column shows that the service is not
    // touched.
    QTest::newRow("stage 4") << 4 << S << 0 << QStringList{}
                             << QStringList{caption +
                                            "|Нельзя удалить спецификацию. Прием заявок завершен.|error"};
    QTest::newRow("stage 5, purchase")
        << 5 << P << 0 << QStringList{"Reglament 700006"}
        << QStringList{caption + "|Нельзя удалить спецификацию. Прием заявок на ПОКУПКУ завершен.|error"};
    QTest::newRow("stage 2, sale")
        << 2 << S << 0 << QStringList{}
        << QStringList{caption + "|Нельзя удалить спецификацию. Прием заявок  на ПРОДАЖУ завершен.|error"};
    // As with adding, -100 leads to the Limit call, and its text completes the message.
    QTest::newRow("purchase above the limit")
        << 1 << P << -100 << QStringList{"Reglament 700006", "Limit"}
        << QStringList{"|Нельзя удалить спецификацию к  заявке на покупку свыше 300 000 000|none"};
    // -101 must be let through where -100 is not, so a check for any negative answer would wrongly
    // refuse this row.
    QTest::newRow("purchase past the deadline: not a refusal here")
        << 2 << P << -101 << QStringList{"Reglament 700006", "Deletespecif 700006", "refresh"}
        << QStringList{"|Спецификация к заявке № 700006 удалена|none"};
    // Stage 3 is closed only to purchases, so the sale is deleted without asking Reglament.
    QTest::newRow("sale in stage 3: deleted, the reply shown")
        << 3 << S << 0 << QStringList{"Deletespecif 700006", "refresh"}
        << QStringList{"|Спецификация к заявке № 700006 удалена|none"};
}

void TestSpecification::deleteRefusalsAndReply()
{
    QFETCH(int, stage);
    QFETCH(QString, naprav);
    QFETCH(int, reglament);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, shown);
    QStringList log;
    RecordingService service;
    service.calls = &log;
    service.reglament = reglament;
    ScriptedUi ui;
    // The refresh is passed as a plain callback writing to the shared log, which shows that it
    // follows Deletespecif and is left out after a refusal.
    workspace::deleteSpecification(
        fields(bid(naprav)), [stage] { return stage; }, ui, service,
        [&log] { log << QStringLiteral("refresh"); });
    QCOMPARE(log, calls);
    QCOMPARE(ui.shown, shown);
}

// The message boxes are replaced by ScriptedUi and the dialog by a lambda, so a QCoreApplication
// is enough and no display is needed.
QTEST_GUILESS_MAIN(TestSpecification)
#include "test_specification.moc"
