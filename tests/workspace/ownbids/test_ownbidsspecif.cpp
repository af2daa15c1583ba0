// The specification items of the "Мои заявки" grid's context menu against the sandbox: adding
// through the open dialog (what reaches the server: addspecif with the file's Base64 and the
// name by the dialog's filter), viewing (the file written into the user's folder under a
// safe name and handed to the desktop), deleting, and the refusals. Every test has a sandbox
// of its own, as the commands change the data.

#include "officefixture.h"
#include "ownbidsdriver.h"
#include "sandboxprocess.h"
#include "xlsxfixture.h"

#include "office/officestamp.h"
#include "workspace/common/messages.h"
#include "workspace/mainwindow/program.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace workspace;
using office::OfficeTools;

namespace {

// Runs the add, view and delete commands for a bid's specification and checks both ends: the
// boxes, files and list the trader gets, and the calls in the sandbox's journal. init starts a new
// sandbox for each test, shown signs in and loads the list, and cleanup empties the two temporary
// folders. A test focuses a bid, opens the menu, notes the last journalled call as a mark, and
// then chooses an item; only calls after the mark are compared. The objects that answer dialogs
// and boxes have to be created before that choice, since the command waits for an answer while it
// runs.
const QString kLowerLimit = QStringLiteral("UPDATE settings SET value = '1000' WHERE key = 'purchase_limit'");
// In stage 4 bids are no longer accepted, so both adding and deleting are refused. The statement
// changes session 5101, the one the tests sign in with.
const QString kStage4 = QStringLiteral("UPDATE sessions SET id_session_stage = 4 WHERE id_session = 5101");
// The specification of bid 700010 as the sandbox's seed holds it.
const QByteArray kSeed700010 =
    QStringLiteral("Спецификация к заявке 700010: арматура А400, 18 т, длина 11,7 м").toUtf8();
// A small PDF-like file and its Base64, written out.
const QByteArray kPdf = QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n%%EOF\n");
// Kept as a literal so that the expected value does not come from the same Base64 encoder as the
// value sent.
const QString kPdfBase64 = QStringLiteral("JVBERi0xLjQKJeLjz9MKMSAwIG9iago8PD4+CmVuZG9iagolJUVPRgo=");

// Answers the open dialog once it is shown: the file with the filter of that index (from 1),
// or Cancel for an empty path. Keeps what the dialog offered.
class AnswerOpenDialog {
public:
    AnswerOpenDialog(QString path, int filterIndex) : m_path(std::move(path)), m_index(filterIndex)
    {
        // The dialog opens later, from inside the command under test, so a timer looks for it.
        // Timers go on firing in the dialog's own event loop, where the test function itself
        // cannot act.
        m_timer.setInterval(5);
        // The lambda captures this. The timer is a member, so the connection ends with the object
        // and cannot fire on a destroyed one.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Other modal windows, such as a message box, fail the cast and are left to whoever
            // answers them.
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // The work is spread over two ticks: the first records what the dialog offers and
            // selects the file, the second takes the picture and accepts.
            if (!shown) {
                shown = true;
                objectName = dialog->objectName();
                title = dialog->windowTitle();
                filters = dialog->nameFilters();
                initialFilter = dialog->selectedNameFilter();
                native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
                // An empty path stands for Cancel and ends on the first tick; the timer stops
                // before the reject so that no further tick touches the dialog.
                if (m_path.isEmpty()) {
                    m_timer.stop();
                    dialog->reject();
                    return;
                }
                // Filter indexes count from 1 and the list from 0: index 3 gives filters[2], "RAR
                // (*.rar)".
                dialog->selectNameFilter(filters.value(m_index - 1));
                dialog->selectFile(m_path);
                return; // the picture once the dialog shows the file
            }
            if (!picture.isEmpty())
                saveScreenshot(*dialog, picture);
            // "Открыть" (the dialog's own accept: its button follows the folder's loading).
            m_timer.stop();
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            QPushButton *open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
            openCaption = open ? open->text() : QString();
            // accept is protected in QFileDialog, so it is called by name as a slot. Queued, it
            // runs after this handler has returned and not from within it.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        m_timer.start();
    }
    bool shown = false;
    // Starts as true so that a check for a non-native dialog passes only when the dialog was
    // actually seen. The handler relies on a Qt dialog, whose buttons it can find as child
    // widgets.
    bool native = true;
    QString objectName;
    QString title;
    QStringList filters;
    QString initialFilter;
    QString openCaption;
    QString picture; // saved as a screenshot under this name when set

private:
    QString m_path;
    int m_index;
    QTimer m_timer;
};

// Opens the own-bids grid's context menu on the focused bid, as a right click does.
bool openOwnBidsMenu(OwnBidsTab *t)
{
    QTreeView *view = t->cxGridDBTableView4->view();
    // The signal is emitted at the middle of the focused cell, so a bid has to be focused first;
    // the caller does that with focusBid.
    emit view->customContextMenuRequested(view->visualRect(view->currentIndex()).center());
    return QTest::qWaitFor([t] { return t->PopupMenu2->isVisible(); }, 5000);
}

// Chooses an item of the open menu with the mouse and waits until its boxes are answered.
bool choose(OwnBidsTab *t, QAction *item, const MessageBoxCatcher &boxes, int boxCount)
{
    // An item that is hidden or disabled is reported at once; clicking it would do nothing and the
    // wait below would run to its end.
    if (!item->isVisible() || !item->isEnabled())
        return false;
    QTest::mouseClick(t->PopupMenu2, Qt::LeftButton, {}, t->PopupMenu2->actionGeometry(item).center());
    // Both conditions matter: enough boxes have appeared, and none is still open. The limit of two
    // minutes leaves room for the Word test, where the document goes through LibreOffice.
    return QTest::qWaitFor(
        [&] { return boxes.texts.size() >= boxCount && !QApplication::activeModalWidget(); }, 120000);
}

// The row is looked up on each call, because the list is fetched again after a change and an old
// row number may no longer fit.
QString specif1Of(const OwnBidsWorkspace &ws, int idGood)
{
    return ws.dm.ClientDataSetOLDZAJAV->asString(rowOfBid(ws.dm.ClientDataSetOLDZAJAV, idGood),
                                                 QStringLiteral("SPECIF1"));
}

} // namespace

// The files the desktop would open, in place of the desktop's programs.
class OpenedFiles : public QObject {
    Q_OBJECT
public:
    // The handler applies to the whole process: from here on QDesktopServices passes file
    // addresses to the open slot, called by name, and starts no program.
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Without this the process would keep a handler pointing at a destroyed object, so the
    // object's scope limits the redirection.
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList paths;
public slots:
    void open(const QUrl &url) { paths << url.toLocalFile(); }
};

class TestOwnBidsSpecif : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addUnderTheFilterChosen();
    void addWorkbookStampedInB2();
    void addWordDocumentThroughLibreOffice();
    void addRefusals_data();
    void addRefusals();
    void addCancelledOrTooLarge();

    void viewWritesAndOpens();
    void viewKeepsTheFileInItsFolder();
    void viewWithoutSpecificationDoesNothing();
    void viewFolderThatCannotBeMade();

    void deleteAndItsRefusal();

private:
    // The sandbox's own bids shown for session 5101 (stage 1), the window on "Мои заявки".
    std::unique_ptr<OwnBidsWorkspace> shown(const QStringList &changes = {});
    // Only valid between init and cleanup, since cleanup resets the sandbox pointer.
    QString db() const { return m_sandbox->databasePath(); }
    QString specifFolder() const { return m_data.path() + QStringLiteral("/ORVU/SPECIF"); }

    std::unique_ptr<SandboxProcess> m_sandbox;
    QTemporaryDir m_data;  // the user's data folder (XDG_DATA_HOME)
    QTemporaryDir m_files; // the trader's files
};

void TestOwnBidsSpecif::initTestCase()
{
    QVERIFY(installRussianTranslations(*qApp));
    QVERIFY(m_data.isValid() && m_files.isValid());
    // QStandardPaths follows this variable for the user's data folder, so files written by the
    // view command land in the temporary folder and not in that of whoever runs the tests. The
    // next line proves that the redirection took effect.
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), m_data.path());
}

void TestOwnBidsSpecif::init()
{
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

void TestOwnBidsSpecif::cleanup()
{
    // The sandbox goes first; the folders are cleared after it.
    m_sandbox.reset();
    QDir(m_data.path() + QStringLiteral("/ORVU")).removeRecursively();
    // ORVU is normally a folder, removed above, but viewFolderThatCannotBeMade leaves a plain file
    // of that name, which needs this call.
    QFile::remove(m_data.path() + QStringLiteral("/ORVU"));
    QDir files(m_files.path());
    files.removeRecursively();
    // The folder is made again under the same path, because m_files is shared by all tests and
    // keeps pointing to it.
    files.mkpath(m_files.path());
}

std::unique_ptr<OwnBidsWorkspace> TestOwnBidsSpecif::shown(const QStringList &changes)
{
    // The changes are made before signing in, so the lists load with them. Any failure gives a
    // null pointer, which every caller checks with QVERIFY; that macro cannot be used here, as it
    // returns no value.
    if (!changeSandbox(db(), changes))
        return {};
    auto ws = std::make_unique<OwnBidsWorkspace>(m_sandbox->baseUrl(), 1001, 2001);
    if (!ws->load(5101))
        return {};
    ws->window->resize(1300, 760);
    ws->window->show();
    if (!QTest::qWaitForWindowExposed(ws->window.get()))
        return {};
    // The tab is brought to the front before the list is shown, as the menu is later placed by the
    // view's visible cells.
    ws->window->cxPageControl1->setCurrentIndex(4);
    if (!ws->show(5101, 0))
        return {};
    return ws;
}

void TestOwnBidsSpecif::addUnderTheFilterChosen()
{
    // A PDF chosen under the "RAR" filter goes unchanged under its own name.
    const QString path = m_files.filePath(QStringLiteral("чертёж 5.pdf"));
    QVERIFY(writeFile(path, kPdf));
    auto ws = shown();
    QVERIFY(ws);
    OwnBidsTab *t = ws->tab();
    QVERIFY(focusBid(t->cxGridDBTableView4, 700006)); // purchase, size code 3002, no specification
    QCOMPARE(specif1Of(*ws, 700006), QStringLiteral("нет"));
    QVERIFY(openOwnBidsMenu(t));
    // Taken after the list was loaded, so the fetch counted further down can only be the one the
    // command makes.
    const qint64 mark = lastJournalledCall(db());
    // The file is a PDF while index 3 is the RAR filter: the content and the name sent must follow
    // the file and not the filter.
    AnswerOpenDialog dialog(path, 3);
    dialog.picture = QStringLiteral("specification-open-dialog");
    MessageBoxCatcher boxes;
    QVERIFY(choose(t, t->N2, boxes, 1));

    QVERIFY(dialog.shown);
    QVERIFY(!dialog.native);
    QCOMPARE(dialog.objectName, QStringLiteral("OpenDialog1"));
    QCOMPARE(dialog.title, QStringLiteral("Открыть"));
    QCOMPARE(dialog.filters, (QStringList{"Excel (*.xls)", "Word (*.doc)", "RAR (*.rar)",
                                          "Adobe Reader (*.pdf)", "Excelx (*.xlsx)"}));
    QCOMPARE(dialog.initialFilter, QStringLiteral("Excel (*.xls)"));
    QCOMPARE(dialog.openCaption, QStringLiteral("Открыть"));
    const QList<QJsonObject> sent = journalledCalls(db(), QStringLiteral("addspecif"), mark);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].value(u"specif").toString(), kPdfBase64);
    QCOMPARE(sent[0].value(u"id_good").toString(), QStringLiteral("700006"));
    QCOMPARE(sent[0].value(u"fileName").toString(), QStringLiteral("чертёж 5.pdf"));
    QCOMPARE(boxes.texts, QStringList{"Спецификация добавлена"});
    QCOMPARE(boxes.captions, QStringList{ApplicationTitle()});
    // The list of the shown session again: the marker follows; the data module's session is
    // the current one again.
    QCOMPARE(withdrawalCalls(db(), mark).filter(QStringLiteral("fetch DataSetProviderOLDZAIAV")).size(), 1);
    QCOMPARE(specif1Of(*ws, 700006), QStringLiteral("есть"));
    // Fetching the list again must not leave the data module on another session.
    QCOMPARE(ws->dm.id_session, QStringLiteral("5101"));
    // An override cursor still set would mean that the command did not restore the waiting cursor.
    QVERIFY(!QApplication::overrideCursor());
    // The chosen file is as it was, and nothing was put beside it.
    QCOMPARE(readFile(path), kPdf);
    // Hidden files are listed too, so a temporary or lock file left beside the chosen one would be
    // found.
    QCOMPARE(QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"чертёж 5.pdf"});
}

void TestOwnBidsSpecif::addWorkbookStampedInB2()
{
    // B2 already holds the number 7 with style 1, so the test shows that stamping replaces a value
    // and keeps the cell's style.
    const QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet "
                             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                             "main\"><sheetData><row r=\"2\"><c r=\"B2\" "
                             "s=\"1\"><v>7</v></c></row></sheetData></worksheet>";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray book = zipOf({
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"r\" Type=\"" +
             rel +
             "/officeDocument\" Target=\"xl/workbook.xml\"/>"
             "</Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"" +
                                rel +
                                "\"><sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"s\"/>"
                                "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"s\" Type=\"" +
             rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
        {"xl/styles.xml", "<styleSheet/>", 0},
    });
    const QString path = m_files.filePath(QStringLiteral("книга.xlsx"));
    QVERIFY(writeFile(path, book));
    // The size needs a "№" here, because the text after it goes into the file name and the stamp.
    auto ws = shown({QStringLiteral("UPDATE bids SET size_good = 'Комплект № 12-3' WHERE id_good = 700006")});
    QVERIFY(ws);
    OwnBidsTab *t = ws->tab();
    QVERIFY(focusBid(t->cxGridDBTableView4, 700006));
    QVERIFY(openOwnBidsMenu(t));
    const qint64 mark = lastJournalledCall(db());
    AnswerOpenDialog dialog(path, 5);
    MessageBoxCatcher boxes;
    QVERIFY(choose(t, t->N2, boxes, 1));

    QCOMPARE(boxes.texts, QStringList{"Спецификация добавлена"});
    const QList<QJsonObject> sent = journalledCalls(db(), QStringLiteral("addspecif"), mark);
    QCOMPARE(sent.size(), 1);
    // The part after "№" is taken with its leading blank: "Комплект № 12-3" gives " 12-3", which
    // follows "спецификация № " and so leaves two blanks in the name.
    QCOMPARE(sent[0].value(u"fileName").toString(), QStringLiteral("спецификация №  12-3.xlsx"));
    const QList<StoredPart> parts =
        partsOf(QByteArray::fromBase64(sent[0].value(u"specif").toString().toLatin1()));
    // Parts are compared by position, so the stamped workbook must keep both the number of its
    // parts and their order.
    QCOMPARE(parts.size(), 5);
    QCOMPARE(parts[3].name, QStringLiteral("xl/worksheets/sheet1.xml"));
    // The cell has turned from a number into an inline string; s="1" and the rest of the sheet are
    // unchanged to the byte.
    QCOMPARE(parts[3].data,
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet "
             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"2\"><c "
             "r=\"B2\" "
             "s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">СПЕЦИФИКАЦИЯ №  12-3</t></is></c></row>"
             "</sheetData></worksheet>");
    QCOMPARE(parts[4].data, QByteArray("<styleSheet/>"));
    QCOMPARE(readFile(path), book);
    QCOMPARE(QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"книга.xlsx"});
}

void TestOwnBidsSpecif::addWordDocumentThroughLibreOffice()
{
    const OfficeTools tools = OfficeTools::found();
    // A missing LibreOffice fails the test and does not skip it, so the gap is noticed.
    QVERIFY2(!tools.soffice.isEmpty(), "LibreOffice is missing: `./run test` installs it");
    const QString work = m_files.filePath(QStringLiteral("word"));
    QVERIFY(QDir().mkpath(work));
    QVERIFY(writeFile(work + QStringLiteral("/документ.fodt"), twoParagraphFodt()));
    // The .doc file is made by converting a flat text document, so no binary sample has to be kept
    // with the tests.
    QVERIFY(
        !runOffice(tools.soffice, work, {"--convert-to", "doc", "--outdir", work, work + "/документ.fodt"})
             .isNull());
    const QString path = work + QStringLiteral("/документ.doc");
    const QByteArray before = readFile(path);

    auto ws = shown();
    QVERIFY(ws);
    OwnBidsTab *t = ws->tab();
    QVERIFY(focusBid(t->cxGridDBTableView4, 700006)); // sized "см. спецификацию": no "№"
    QVERIFY(openOwnBidsMenu(t));
    const qint64 mark = lastJournalledCall(db());
    AnswerOpenDialog dialog(path, 2);
    MessageBoxCatcher boxes;
    QVERIFY(choose(t, t->N2, boxes, 1));

    QCOMPARE(boxes.texts, QStringList{"Спецификация добавлена"});
    const QList<QJsonObject> sent = journalledCalls(db(), QStringLiteral("addspecif"), mark);
    QCOMPARE(sent.size(), 1);
    // Without a "№" in the size the whole size text is used after the number sign. The first word
    // is in capitals here, unlike in the workbook's name.
    QCOMPARE(sent[0].value(u"fileName").toString(), QStringLiteral("СПЕЦИФИКАЦИЯ № см. спецификацию.doc"));
    const QString stamped = work + QStringLiteral("/отправлен.doc");
    QVERIFY(writeFile(stamped, QByteArray::fromBase64(sent[0].value(u"specif").toString().toLatin1())));
    QString text = QString::fromUtf8(runOffice(tools.soffice, work, {"--cat", stamped}));
    // The text output may carry a byte order mark and carriage returns; both are removed so that
    // only the paragraphs are compared.
    text.remove(QChar(0xFEFF)).remove(u'\r');
    // The stamp gets no paragraph of its own: it stands directly before the first words of the
    // document, hence no blank in between.
    QCOMPARE(text.split(u'\n', Qt::SkipEmptyParts),
             (QStringList{"СПЕЦИФИКАЦИЯ № см. спецификациюПервый абзац", "Второй абзац"}));
    QCOMPARE(readFile(path), before);
}

void TestOwnBidsSpecif::addRefusals_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("captions");
    // The calls show how far the command got: stage 4 stops it after Reglament, while the purchase
    // limit is asked for only once the stage has been accepted.
    QTest::addColumn<QStringList>("calls");

    // The current session's stage changes after the menu has opened (the menu follows the
    // viewed session's stage, the command the current one's).
    QTest::newRow("stage 4") << QStringList{kStage4}
                             << QStringList{"Ваша спецификация к заявке не принята. Прием заявок завершен."}
                             << QStringList{"Добавление спецификации"} << QStringList{"Reglament 700006"};
    QTest::newRow("purchase above the limit")
        << QStringList{kLowerLimit}
        << QStringList{"Невозможно добавить спецификацию к  заявке на покупку свыше 1 000"}
        << QStringList{ApplicationTitle()} << QStringList{"Reglament 700006", "Limit"};
}

void TestOwnBidsSpecif::addRefusals()
{
    QFETCH(QStringList, change);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, calls);
    auto ws = shown();
    QVERIFY(ws);
    OwnBidsTab *t = ws->tab();
    QVERIFY(focusBid(t->cxGridDBTableView4, 700006));
    QVERIFY(openOwnBidsMenu(t));
    // Changed only now because a menu opened in stage 4 might not offer the item at all; the
    // refusal tested is the command's own.
    QVERIFY(changeSandbox(db(), change));
    const qint64 mark = lastJournalledCall(db());
    // This file does not exist and is not needed: the refusal must come before the dialog, which
    // the check of dialog.shown confirms.
    AnswerOpenDialog dialog(m_files.filePath(QStringLiteral("нет.pdf")), 4);
    MessageBoxCatcher boxes;
    QVERIFY(choose(t, t->N2, boxes, 1));
    QCOMPARE(boxes.texts, texts);
    QCOMPARE(boxes.captions, captions);
    QVERIFY(!dialog.shown);
    QCOMPARE(withdrawalCalls(db(), mark), calls);
    QVERIFY(journalledCalls(db(), QStringLiteral("addspecif"), mark).isEmpty());
}

void TestOwnBidsSpecif::addCancelledOrTooLarge()
{
    auto ws = shown();
    QVERIFY(ws);
    OwnBidsTab *t = ws->tab();
    QVERIFY(focusBid(t->cxGridDBTableView4, 700006));
    const qint64 mark = lastJournalledCall(db());
    {
        QVERIFY(openOwnBidsMenu(t));
        AnswerOpenDialog dialog(QString(), 1);
        MessageBoxCatcher boxes;
        // Clicked directly and not through choose: no box is expected, so choose with a count of 0
        // could return before the dialog had opened. The wait below asks for dialog.shown instead.
        QTest::mouseClick(t->PopupMenu2, Qt::LeftButton, {}, t->PopupMenu2->actionGeometry(t->N2).center());
        QVERIFY(QTest::qWaitFor([&] { return dialog.shown && !QApplication::activeModalWidget(); }, 10000));
        QCOMPARE(boxes.texts, QStringList());
    }
    {
        // A file above 64 MB (sparse: nothing of it is read).
        const QString big = m_files.filePath(QStringLiteral("большой.pdf"));
        QFile file(big);
        // One byte over the limit: 64 * 1024 * 1024 + 1 is 67108865. resize sets the length
        // without writing any content.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(64 * 1024 * 1024 + 1));
        file.close();
        QVERIFY(openOwnBidsMenu(t));
        AnswerOpenDialog dialog(big, 4);
        MessageBoxCatcher boxes;
        QVERIFY(choose(t, t->N2, boxes, 1));
        QCOMPARE(
            boxes.texts,
            QStringList{QStringLiteral("Файл «%1» больше 64 МБ: такой файл не отправить как спецификацию.")
                            .arg(big)});
        QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Critical});
    }
    // The mark was taken before both blocks, so this covers the cancelled dialog as well as the
    // file that was too large.
    QVERIFY(journalledCalls(db(), QStringLiteral("addspecif"), mark).isEmpty());
    QCOMPARE(specif1Of(*ws, 700006), QStringLiteral("нет"));
}

void TestOwnBidsSpecif::viewWritesAndOpens()
{
    auto ws = shown();
    QVERIFY(ws);
    OwnBidsTab *t = ws->tab();
    // A file of that name is there already: it is replaced.
    QVERIFY(QDir().mkpath(specifFolder()));
    const QString expected = specifFolder() + QStringLiteral("/Спецификация_700010.txt");
    // The old content is shorter than the new and differs from it, so the later comparison shows
    // that it was replaced.
    QVERIFY(writeFile(expected, "старая"));
    QVERIFY(focusBid(t->cxGridDBTableView4, 700010));
    QVERIFY(openOwnBidsMenu(t));
    const qint64 mark = lastJournalledCall(db());
    OpenedFiles opened;
    MessageBoxCatcher boxes;
    // Success shows no box, so the test waits for the opened file and not, as choose does, for
    // message boxes.
    QTest::mouseClick(t->PopupMenu2, Qt::LeftButton, {}, t->PopupMenu2->actionGeometry(t->N3).center());
    QVERIFY(QTest::qWaitFor([&] { return !opened.paths.isEmpty(); }, 10000));

    QCOMPARE(opened.paths, QStringList{expected});
    QCOMPARE(readFile(expected), kSeed700010);
    QCOMPARE(ws->window->sNameFl, QStringLiteral("Спецификация_700010.txt"));
    QCOMPARE(ws->window->FileName, expected);
    QCOMPARE(boxes.texts, QStringList());
    QStringList owners;
    // Other fetches may be journalled too; only those from the specification provider are kept,
    // and there must be exactly one, for the focused bid.
    for (const QJsonObject &call : journalledCalls(db(), QStringLiteral("SAS_GetRecords"), mark))
        if (call.value(u"ProviderName").toString() == u"DataSetProviderSpec")
            owners << call.value(u"OwnerData").toString();
    QCOMPARE(owners, QStringList{"700010"});
}

void TestOwnBidsSpecif::viewKeepsTheFileInItsFolder()
{
    auto ws = shown(
        {QStringLiteral("UPDATE specifications SET filename = '../../вне.txt' WHERE id_good = 700010")});
    QVERIFY(ws);
    OwnBidsTab *t = ws->tab();
    QVERIFY(focusBid(t->cxGridDBTableView4, 700010));
    OpenedFiles opened;
    // The command is called directly and has finished on return, so the checks follow without a
    // wait.
    t->N3Click();
    // Only the last part of the stored name is used: "../../вне.txt" becomes "вне.txt" inside the
    // folder.
    const QString expected = specifFolder() + QStringLiteral("/вне.txt");
    QCOMPARE(opened.paths, QStringList{expected});
    QCOMPARE(readFile(expected), kSeed700010);
    QCOMPARE(QDir(specifFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"вне.txt"});
    // Two levels up from ORVU/SPECIF is this data folder, where the file would have landed had the
    // name been used as stored.
    QCOMPARE(QDir(m_data.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"ORVU"});
}

void TestOwnBidsSpecif::viewWithoutSpecificationDoesNothing()
{
    auto ws = shown();
    QVERIFY(ws);
    OwnBidsTab *t = ws->tab();
    QVERIFY(focusBid(t->cxGridDBTableView4, 700006));
    OpenedFiles opened;
    MessageBoxCatcher boxes;
    // Called past the menu, so it is the command itself that must cope with a bid without a
    // specification.
    t->N3Click();
    QCOMPARE(opened.paths, QStringList());
    QCOMPARE(boxes.texts, QStringList());
    // Not even the folder is created when there is nothing to write.
    QVERIFY(!QFileInfo::exists(specifFolder()));
    QCOMPARE(ws->window->FileName, QString());
}

void TestOwnBidsSpecif::viewFolderThatCannotBeMade()
{
    auto ws = shown();
    QVERIFY(ws);
    OwnBidsTab *t = ws->tab();
    // A plain file takes the name ORVU, so the folder ORVU/SPECIF cannot be created below it.
    QVERIFY(writeFile(m_data.path() + QStringLiteral("/ORVU"), "a file where the folder should be"));
    QVERIFY(focusBid(t->cxGridDBTableView4, 700010));
    QVERIFY(openOwnBidsMenu(t));
    OpenedFiles opened;
    MessageBoxCatcher boxes;
    QVERIFY(choose(t, t->N3, boxes, 1));
    // The message is a fixed text and does not name the folder that was really tried.
    QCOMPARE(boxes.texts, QStringList{"Cannot create c:\\..\\SPECIF"});
    QCOMPARE(boxes.icons, QList<QMessageBox::Icon>{QMessageBox::Critical});
    QCOMPARE(opened.paths, QStringList());
}

void TestOwnBidsSpecif::deleteAndItsRefusal()
{
    auto ws = shown();
    QVERIFY(ws);
    OwnBidsTab *t = ws->tab();
    QVERIFY(focusBid(t->cxGridDBTableView4, 700010)); // purchase, size code 3002, with a specification
    QCOMPARE(specif1Of(*ws, 700010), QStringLiteral("есть"));
    {
        // The current session closes after the menu has opened: nothing is sent.
        QVERIFY(openOwnBidsMenu(t));
        QVERIFY(changeSandbox(db(), {kStage4}));
        const qint64 mark = lastJournalledCall(db());
        MessageBoxCatcher boxes;
        QVERIFY(choose(t, t->N4, boxes, 1));
        QCOMPARE(boxes.texts, QStringList{"Нельзя удалить спецификацию. Прием заявок завершен."});
        QCOMPARE(boxes.captions, QStringList{"Подача новой заявки"});
        QVERIFY(journalledCalls(db(), QStringLiteral("Deletespecif"), mark).isEmpty());
    }
    // The same window goes on: the command must see the restored stage without a new sign-in.
    QVERIFY(changeSandbox(
        db(), {QStringLiteral("UPDATE sessions SET id_session_stage = 1 WHERE id_session = 5101")}));
    QVERIFY(openOwnBidsMenu(t));
    // A new mark, so that only calls of the second attempt are counted.
    const qint64 mark = lastJournalledCall(db());
    MessageBoxCatcher boxes;
    QVERIFY(choose(t, t->N4, boxes, 1));
    // No question: the service's reply, then the list again.
    QCOMPARE(boxes.texts, QStringList{"Спецификация к заявке № 700010 удалена"});
    const QList<QJsonObject> sent = journalledCalls(db(), QStringLiteral("Deletespecif"), mark);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].value(u"id_good").toString(), QStringLiteral("700010"));
    // The marker has changed without any action by the test, which shows that the command fetched
    // the list again.
    QCOMPARE(specif1Of(*ws, 700010), QStringLiteral("нет"));
    QCOMPARE(ws->dm.id_session, QStringLiteral("5101"));
}

QTEST_MAIN(TestOwnBidsSpecif)
#include "test_ownbidsspecif.moc"
