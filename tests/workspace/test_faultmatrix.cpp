// The fault matrix: every place where the client calls a service, against every way the call can
// fail. A site drives the real call path (a window's command, the start-up chain, a dataset's
// fetch) while the sandbox spoils exactly the call the site stands for (a rule for its operation
// or data provider, used once); the row checks what the user was told (the literal Russian text),
// that the program neither crashed nor hung, and that the window's data and the user's form are
// as they were.
//
// Rows are (site × fault), built from the two lists below; the packet faults go only to sites
// whose call returns a data packet. Three rooms, as their fixtures differ: the start-up chain
// with the operator's services, the remote datasets of the data module, the windows' commands.

#include "editordriver.h"
#include "newbiddriver.h"
#include "ownbids/ownbidsdriver.h"
#include "sandboxprocess.h"
#include "sessiondriver.h"

#include "locator/pathloader.h"
#include "locator/pathloaderconnection.h"
#include "platform/serviceworker.h"
#include "sandbox/faultrules.h"
#include "signin/fmclientlogin.h"
#include "signin/signerforms.h"
#include "soap/transport.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/archive/archivetab.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"
#include "workspace/deposit/form5.h"
#include "workspace/editbid/form1.h"
#include "workspace/editors/deliveryperiodedit.h"
#include "workspace/editors/paymenttermsedit.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/mainwindow/program.h"
#include "workspace/mainwindow/startupchain.h"
#include "workspace/newbid/newbid.h"
#include "workspace/ownbids/ownbidstab.h"
#include "workspace/registries/registrytab.h"
#include "workspace/sessionchoice/infof.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace workspace;
using tradingservice::ClientDataSet;

namespace {

// ---- Faults ------------------------------------------------------------------------------------

// No rule: the service's address is a port where nobody listens.
constexpr int kRefused = 1000;

// One column of the matrix. Tests refer to a fault by its name, since the data rows carry strings,
// and get the entry back through faultNamed.
struct Fault {
    const char *name;
    int rule;            // the sandbox's rule (an HTTP status or a kind of faultrules.h), or kRefused
    bool packet = false; // only for calls that return a data packet
};

// Positive rules are HTTP statuses and the sandbox's own kinds are negative, which journalled()
// relies on; kRefused lies above the statuses listed. Of the 16 faults two need a data packet, so
// a site that returns one gets 16 rows and any other site 14.
const Fault kFaults[] = {
    {"refused", kRefused},
    {"reset", sandbox::fault::kDropAfterCall},
    {"silence", sandbox::fault::kSilence},
    {"400", 400},
    {"401", 401},
    {"403", 403},
    {"404", 404},
    {"407", 407},
    {"500", 500},
    {"502", 502},
    {"503", 503},
    {"soap fault", sandbox::fault::kSoapFault},
    {"malformed XML", sandbox::fault::kMalformedXml},
    {"truncated packet", sandbox::fault::kTruncatedPacket, true},
    {"corrupt packet", sandbox::fault::kCorruptPacket, true},
    {"wrong types", sandbox::fault::kWrongTypes},
};

// Returns a reference into the static table, so a caller may keep its address for as long as it
// likes, as Desk::fault does. An unknown name ends the program, because it can only come from a
// mistake in the rows.
const Fault &faultNamed(const QString &name)
{
    for (const Fault &f : kFaults)
        if (QLatin1String(f.name) == name)
            return f;
    qFatal("no fault %s", qPrintable(name));
}

// The time-out of a silent server in the silence rows (every call of such a row has it, so it is
// well above what a call takes on a loaded machine); the other rows keep a bound that only a hang
// reaches.
constexpr int kSilenceTimeoutMs = 2000;
// Also the limit for background workers in cleanup and, with ten seconds added, for a window that
// BoxWatch finds stuck.
constexpr int kHangTimeoutMs = 30000;

// How the answer of the spoilt call is read, for what a wrong type turns into.
enum class Answer {
    // The trading service's text, number and table answers name the part and the operation in
    // their message, which is why a site has to give both.
    Text,
    Int,
    // Has no operation in its message: the wrong value is first tried as a data packet, and the
    // packet reader does the complaining.
    Packet,
    Table,
    // From here on come the answers of the operator's services, where each service has its own
    // sentence for a value of the wrong kind.
    LocatorRecord,
    UpdateRecord,
    SignInRecord,
    SignInText,
    SignInTime,
    NoticeText
};

// Who turns a failure into the user's text.
enum class Wording { Trading, Locator, Update, SignIn, Notices };

// The words for an HTTP status. The update check has its own for 400 and 502 and shares the rest
// with the others, so 503 reads the same everywhere. A status that is not listed gives an empty
// string.
QString httpMeaning(int status, Wording wording)
{
    if (wording == Wording::Update && status == 400)
        return QStringLiteral("Некорректный запрос");
    if (wording == Wording::Update && status == 502)
        return QStringLiteral("Некорректный шлюз");
    switch (status) {
    case 400:
        return QStringLiteral("Плохой запрос");
    case 401:
        return QStringLiteral("Не авторизован");
    case 403:
        return QStringLiteral("Запрещено");
    case 404:
        return QStringLiteral("Ресурс не найден");
    case 407:
        return QStringLiteral("Необходима авторизация прокси");
    case 500:
        return QStringLiteral("Внутренняя ошибка сервера");
    case 502:
        return QStringLiteral("Плохой шлюз");
    case 503:
        return QStringLiteral("Сервис недоступен");
    default:
        return {};
    }
}

// The messages contain dots, parentheses and question marks, which would otherwise act as pattern
// syntax and make a check too loose or fail it.
QString escaped(const QString &text)
{
    return QRegularExpression::escape(text);
}

// The text the user is to see, as a pattern anchored at both ends (literal but for line and
// column numbers of a broken document). `port` is the port of the address the call went to.
QString expectedPattern(const Fault &fault, Wording wording, Answer answer, const QString &operation,
                        quint16 port, const QString &part = QStringLiteral("return"))
{
    // Messages about a connection name the address that was really called. For a refused row that
    // is the closed port and not the sandbox's, so the caller passes the port in.
    const QString server = QStringLiteral("127.0.0.1:%1").arg(port);
    const bool service = wording != Wording::Trading;
    // The windows of the operator's services (but the update check's) put the HTTP status before
    // the text; the trading service's errors carry it in the transport's own text.
    const auto coded = [&](int code, const QString &text) {
        // For status 503 the sign-in gives "(503) Сервис недоступен", while the update check gives
        // the words alone. The trading service gets its text unchanged.
        return (wording == Wording::Update || wording == Wording::Trading)
                   ? text
                   : QStringLiteral("(%1) %2").arg(code).arg(text);
    };
    QString text;
    switch (fault.rule) {
    case kRefused:
        // Only the trading service names the server when a connection is refused; the operator's
        // services leave the address out.
        text = service ? QStringLiteral("Невозможно установить соединение с сервером")
                       : QStringLiteral("Невозможно установить соединение с сервером %1").arg(server);
        break;
    case sandbox::fault::kDropAfterCall:
        // Here the locator alone drops the address, unlike the refused case, where all the
        // operator's services do.
        text = wording == Wording::Locator
                   ? QStringLiteral("Соединение с сервером было сброшено")
                   : QStringLiteral("Соединение с сервером %1 было сброшено").arg(server);
        break;
    case sandbox::fault::kSilence:
        // One wording for every caller, address included. The window commands that have their own
        // sentence for a time-out replace this pattern in windows().
        text = QStringLiteral("Соединение с сервером %1 прервано по таймауту").arg(server);
        break;
    case sandbox::fault::kSoapFault:
        text = sandbox::ruleFaultText();
        break;
    case sandbox::fault::kMalformedXml:
        // Returns its own pattern because the line and column of the break depend on the document;
        // the rest of the sentence is still matched literally.
        return QStringLiteral("^") +
               escaped(QStringLiteral("Ответ сервера не является корректным XML: нарушена разметка XML ")) +
               QStringLiteral("\\(строка \\d+, столбец \\d+\\)\\.$");
    case sandbox::fault::kTruncatedPacket:
    case sandbox::fault::kCorruptPacket:
        // Where the packet breaks decides the reader's words; all are the reader's own.
        return QStringLiteral("^Пакет данных повреждён: .+$");
    case sandbox::fault::kWrongTypes:
        // There is no default branch, so a compiler that warns about unhandled enumerators points
        // here when Answer grows.
        switch (answer) {
        case Answer::Int:
            // For the residence type, with part TypeRez and operation GetFirmRez, the text begins
            // "Сервер торгов вернул в «TypeRez» операции «GetFirmRez» не целое число".
            text = QStringLiteral(
                       "Сервер торгов вернул в «%1» операции «%2» не целое число: «значение не того типа»")
                       .arg(part, operation);
            break;
        case Answer::Text:
            text = QStringLiteral("Сервер торгов вернул в «%1» операции «%2» не текст").arg(part, operation);
            break;
        case Answer::Table:
            text = QStringLiteral("Сервер торгов вернул в «%1» операции «%2» не таблицу строк")
                       .arg(part, operation);
            break;
        case Answer::Packet:
            // A text may be a packet in XML; this one is not.
            text = QStringLiteral("Данные не похожи ни на двоичный, ни на XML-пакет данных.");
            break;
        case Answer::LocatorRecord:
            text = QStringLiteral("Ответ службы поиска серверов содержит неверное значение «return».");
            break;
        case Answer::UpdateRecord:
            text = QStringLiteral("Ответ службы обновлений содержит неверное значение «iErrCode».");
            break;
        case Answer::SignInRecord:
            // The record itself is missing here, so the message names the record's type; the two
            // cases after it name the operation whose single value was wrong.
            text = QStringLiteral(
                "Служба входа вернула вместо записи «TAuthorizedUserData» значение другого вида.");
            break;
        case Answer::SignInText:
            text = QStringLiteral("Служба входа вернула в «%1.TempKey» не текст.").arg(operation);
            break;
        case Answer::SignInTime:
            text = QStringLiteral("Служба входа вернула в «%1» не дату: «значение не того типа».")
                       .arg(operation);
            break;
        case Answer::NoticeText:
            text = QStringLiteral("Ответ доски объявлений содержит неверное значение «return».");
            break;
        }
        break;
    default:
        // The HTTP statuses end up here. For 404 the trading service's text is "Сервер ответил
        // ошибкой HTTP 404: Ресурс не найден", and the notices' is "(404) Ресурс не найден".
        text = wording == Wording::Trading ? QStringLiteral("Сервер ответил ошибкой HTTP %1: %2")
                                                 .arg(fault.rule)
                                                 .arg(httpMeaning(fault.rule, wording))
                                           : coded(fault.rule, httpMeaning(fault.rule, wording));
        break;
    }
    // Anchoring at both ends makes the match exact: a message with extra words before or after the
    // expected text fails the row.
    return QStringLiteral("^") + escaped(text) + QStringLiteral("$");
}

// Russian: not empty, Cyrillic, no Latin word outside «quotes» but the names of protocols, and
// no character that a Russian text would not hold (bytes of a damaged answer shown as text).
bool readsRussian(const QString &text)
{
    // Names of operations and parts stand in «quotes» and are Latin by nature, so they are cut out
    // before the search for Latin words.
    static const QRegularExpression quoted(QStringLiteral("«[^»]*»"));
    // Three letters and more count as a word; shorter Latin pieces are let through.
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{3,}"));
    static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
    // Lists what a message may hold: Russian letters, printable ASCII, the quotes, the dashes, the
    // number sign and line breaks. Anything else is reported, a replacement character for
    // undecodable bytes included.
    static const QRegularExpression stray(QStringLiteral("[^А-Яа-яЁё\\x20-\\x7E«»—–№\\n]"));
    QString rest = text;
    rest.remove(quoted);
    for (const QString &name : {QStringLiteral("HTTP"), QStringLiteral("XML"), QStringLiteral("SOAP")})
        rest.remove(name);
    // The Latin test looks at the shortened copy, the other tests at the full text, so odd
    // characters inside quotes are still found. "Ошибка HTTP 503" passes, "Ошибка timeout" does
    // not.
    return !text.trimmed().isEmpty() && text.contains(cyrillic) && !rest.contains(latinWord) &&
           !text.contains(stray);
}

// Whether the call reaches the sandbox's journal: an HTTP status is answered before the call is
// read, a refused connection never reaches it.
bool journalled(const Fault &fault)
{
    // The sandbox's own kinds have negative rules: a reset or silent call has been read and counts
    // as sent. Statuses such as 503, and kRefused with its 1000, are positive and count as not
    // sent.
    return fault.rule < 0;
}

// Listening on port 0 lets the system choose a free port. The server is destroyed on return, so
// the number belongs to a port that nobody listens on any more.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QUrl closedBase()
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
}

// ---- Rows --------------------------------------------------------------------------------------

// What a row saw: the texts the user was shown, and what changed that should have stayed.
struct Seen {
    // In the order of appearance, since checkRow compares them with the patterns one by one.
    QStringList texts;
    // Each entry is a sentence for the report; a row passes only with this list empty.
    QStringList changed;
};

// One row's expectations and outcome, checked the same way in every room.
void checkRow(const Seen &seen, const QStringList &expectedPatterns)
{
    // All problems are gathered before the one check at the end, so a failing row reports its
    // texts, its language and its changed data together.
    QStringList report;
    bool matches = seen.texts.size() == expectedPatterns.size();
    // Runs only while the counts agree and everything has matched so far, so expectedPatterns is
    // not indexed past its end, and a missing or additional box fails the row by its count.
    for (qsizetype i = 0; matches && i < seen.texts.size(); ++i)
        matches = QRegularExpression(expectedPatterns[i]).match(seen.texts[i]).hasMatch();
    if (!matches)
        report << QStringLiteral("shown:    %1\nexpected: %2")
                      .arg(seen.texts.join(QStringLiteral(" | ")),
                           expectedPatterns.join(QStringLiteral(" | ")));
    // Applied to every box shown, the questions before the failure included, and also to texts
    // that did not match.
    for (const QString &text : seen.texts)
        if (!readsRussian(text))
            report << QStringLiteral("not Russian: «%1»").arg(text);
    for (const QString &change : seen.changed)
        report << QStringLiteral("not kept: %1").arg(change);
    // A failing QVERIFY2 returns from this helper alone, not from the test that called it, which
    // is why the tests call checkRow as their last step.
    QVERIFY2(report.isEmpty(), qPrintable(report.join(u'\n')));
}

// A text of every row of a dataset (its state as a window shows it), and whether it is open.
QString dataSetText(const ClientDataSet *ds)
{
    // A closed list gets its own word, so that a list closed by the failure differs from a list
    // that is open with no rows.
    if (!ds->active())
        return QStringLiteral("(закрыт)");
    QStringList rows;
    for (int row = 0; row < ds->recordCount(); ++row) {
        QStringList cells;
        for (int field = 0; field < ds->fieldCount(); ++field)
            cells << ds->value(row, field).toString();
        rows << cells.join(u'\t');
    }
    // The current row is part of the text: a failed refresh that keeps the rows but moves the
    // cursor counts as a change.
    return QStringLiteral("%1 rows, current %2\n").arg(ds->recordCount()).arg(ds->currentRow()) +
           rows.join(u'\n');
}

// Answers every message box shown while it lives with `answer` (or the box's first button),
// keeping the texts; a modal window of another kind that stays up longer than a hang is closed
// and reported.
class BoxWatch {
public:
    // The command under test blocks in the event loop of its message box. The timer keeps firing
    // inside that nested loop, so the box can be read and answered from here. The watch therefore
    // has to be created before the command runs.
    explicit BoxWatch(QMessageBox::StandardButton answer = QMessageBox::Yes) : m_answer(answer)
    {
        m_timer.setInterval(5);
        // The timer is a member, so its connection ends with this object and step() cannot run on
        // a destroyed watch.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { step(); });
        m_timer.start();
    }
    QStringList texts;
    // Object names of the windows that had to be closed by force; windows() reports each of them.
    QStringList hung;

private:
    void step()
    {
        // Looks through all top-level windows and not just the active modal one, so a box that
        // lies under another window is answered too.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            // A box can still be visible on the next tick after its click, so it is remembered and
            // its text taken once.
            if (!box || !box->isVisible() || m_seen.contains(box))
                continue;
            m_seen << box;
            // Taken before the click, because the click ends the box and its owner may destroy it.
            texts << box->text();
            // Yes answers the questions. A box without that button, such as one with OK alone,
            // gets its first button, so it is closed as well.
            QAbstractButton *button = box->button(m_answer);
            (button ? button : box->buttons().value(0))->click();
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && !qobject_cast<QMessageBox *>(modal)) {
            // The clock starts anew with each new modal window, so a chain of short dialogs does
            // not add up to a hang.
            if (modal != m_modal) {
                m_modal = modal;
                m_since.start();
            } else if (m_since.elapsed() > kHangTimeoutMs + 10000) {
                // Reached after 40 seconds, longer than the 30 seconds a call may take, so a
                // window that merely waits for its call is not mistaken for a stuck one. Closing
                // it lets the blocked command return and the row fail with a name.
                hung << modal->objectName();
                modal->close();
            }
        }
    }

    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
    // A QPointer becomes null when its box is destroyed, so a later box that happens to get the
    // same address is not taken for one already answered.
    QList<QPointer<QMessageBox>> m_seen;
    QPointer<QWidget> m_modal;
    QElapsedTimer m_since;
};

} // namespace

// The windows room's fixture: the sandbox and the signed-in workspace of one site, and what its
// commands leave for the checks.
struct Desk {
    // The order of these members matters on destruction, which runs backwards: the session choice
    // goes before the workspace it refers to, and the workspace before the sandbox it talks to.
    std::unique_ptr<SandboxProcess> sandbox;
    std::unique_ptr<OwnBidsWorkspace> ws;
    std::unique_ptr<TInfoF> choice;
    // Points into kFaults. The checks need it where the expected outcome depends on the fault, for
    // example whether a call reached the journal.
    const Fault *fault = nullptr;
    // callsAfter counts from here, so calls made by the set-up or by earlier rows on the same desk
    // are left out.
    qint64 mark = 0; // the journal's last call before the command
    // What FormCreate returned, for the start-up sites, where the failure is told but the program
    // has to go on.
    bool formCreated = false;
    bool ended = false;
    // Whether the editing window was still up after the failed save, as editAndSave saw it from
    // inside the dialog.
    bool editWindowOpen = false;
    // Price and good as they stood just before saving. Empty means that the editing window did not
    // open at all.
    QString editForm;
    QString editFormAfter;
    QString db() const { return sandbox->databasePath(); }
};

// Each room is a pair of a _data function and a test. init gives every row the long time-outs, the
// test does its set-up with them and then calls setRule and applyTimeouts just before the command,
// and cleanup puts the defaults back. The fixtures are built by the first row that needs them and
// kept, since starting a sandbox for every row would be slow.
class TestFaultMatrix : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void startup_data();
    void startup();
    void datasets_data();
    void datasets();
    void windows_data();
    void windows();

private:
    // Rows of one room: its sites, each with every fault that applies to it.
    struct SiteInfo {
        QString name;
        // Whether the call returns a data packet; addRows leaves the truncated and corrupt packet
        // out for the other sites.
        bool packet;
    };
    static void addRows(const char *room, const QList<SiteInfo> &sites);
    void setRule(SandboxProcess &sandbox, const QString &key, const Fault &fault);
    void applyTimeouts(const Fault &fault);

    // Holds the settings file, the demo key store and whatever the update check writes, and is
    // removed with the test object.
    QTemporaryDir m_home;
    int m_rows = 0;

    // Datasets room: one sandbox, one loaded workspace.
    std::unique_ptr<SandboxProcess> m_datasetSandbox;
    // Declared after the sandbox it is signed in to, so it is destroyed before it.
    std::unique_ptr<SignedInWorkspace> m_datasetWorkspace;

    // Start-up room.
    std::unique_ptr<SandboxProcess> m_startupSandbox;
    // Path of the settings file that startup() writes afresh for each row.
    QString m_settingsFile;

    // Windows room: a sandbox and a loaded workspace of their own for each site.
    std::unique_ptr<Desk> m_desk;
    // The site that m_desk was built for. windows() builds a new desk when the row's site differs.
    QString m_deskSite;
};

void TestFaultMatrix::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The update check places its files in the user's data folder: keep them in the test's.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    // Qt's standard paths follow these variables on Linux, so both are set before any test asks
    // for a path. The key store of the start-up room is placed below the same data folder.
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
    // Installed once for the application, before the first window is created, so that texts coming
    // from Qt's own catalogues are Russian as well.
    QVERIFY(installRussianTranslations(*qApp));
}

void TestFaultMatrix::init()
{
    // Qt Test calls this before each data row, so the set-up of a silence row still works with the
    // long limits, and applyTimeouts shortens them afterwards.
    soap::setProgramTimeouts({kHangTimeoutMs, kHangTimeoutMs, kHangTimeoutMs});
}

void TestFaultMatrix::cleanup()
{
    soap::setProgramTimeouts({});
    // Waits for calls still running in the background, so that a late one cannot use up the next
    // row's rule or report into its windows.
    QVERIFY(platform::waitForWorkers(kHangTimeoutMs));
}

void TestFaultMatrix::cleanupTestCase()
{
    // The workspaces go before the sandboxes they are signed in to; the desk holds both and takes
    // care of its own order.
    m_desk.reset();
    m_datasetWorkspace.reset();
    m_datasetSandbox.reset();
    m_startupSandbox.reset();
}

// Builds the rows of one room as site × fault. The row's tag joins both names, as in "sign-in |
// 503", so a single combination can be run by its tag.
void TestFaultMatrix::addRows(const char *room, const QList<SiteInfo> &sites)
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("fault");
    int rows = 0;
    int notApplicable = 0;
    for (const SiteInfo &site : sites) {
        for (const Fault &fault : kFaults) {
            // A truncated or corrupt packet means nothing to a call that returns a number or a
            // text; such pairs are counted for the summary and skipped.
            if (fault.packet && !site.packet) {
                ++notApplicable;
                continue;
            }
            QTest::addRow("%s | %s", qPrintable(site.name), fault.name)
                << site.name << QString::fromLatin1(fault.name);
            ++rows;
        }
    }
    // Writes the arithmetic to the log, so a lost site is noticed. The start-up chain has 7 sites
    // × 16 faults = 112, less 7 × 2 packet faults, which makes 98 rows.
    qInfo("fault matrix, %s: %lld sites × %d faults = %d rows (%d packet faults left out where no packet "
          "comes back)",
          room, qsizetype(sites.size()), int(std::size(kFaults)), rows, notApplicable);
}

void TestFaultMatrix::setRule(SandboxProcess &sandbox, const QString &key, const Fault &fault)
{
    // Clears the table first: a rule that an earlier row did not use up would otherwise hit a call
    // of this one. A refused row leaves the table empty, as its fault is the address itself.
    QStringList statements{QStringLiteral("DELETE FROM http_faults")};
    if (fault.rule != kRefused)
        statements << QStringLiteral("INSERT INTO http_faults VALUES ('%1', %2, 1)").arg(key).arg(fault.rule);
    // A failure here returns only from this helper, but Qt Test still marks the row as failed.
    QVERIFY(changeSandbox(sandbox.databasePath(), statements));
}

void TestFaultMatrix::applyTimeouts(const Fault &fault)
{
    // Only the silence rows get the short limit, and only in the third value; the first two stay
    // at the bound for a hang. Other rows wait for an answer that does come.
    if (fault.rule == sandbox::fault::kSilence)
        soap::setProgramTimeouts({kHangTimeoutMs, kHangTimeoutMs, kSilenceTimeoutMs});
}

// ---- The start-up chain ------------------------------------------------------------------------

namespace {

// One service call of the start-up chain, with what is needed to spoil it and to word the failure.
struct StartupSite {
    const char *name;
    QString key;   // the rule's key (path and operation)
    // The index also decides how a refused row is made: startup() puts a closed address at this
    // place in the list of paths, or, for -1, into the settings file where the locator's own
    // address stands.
    int pathField; // the field of the locator's paths that the service's address is in; -1 the locator
    Wording wording;
    Answer answer;
    QString operation;
    bool bySignature = false; // the user signs in with the demo key container, not by password
};

const QString kDemoKeyPassword = QStringLiteral("demokey123");

const QList<StartupSite> &startupSites()
{
    // Built on first use and constant afterwards, so startup() may keep a pointer to one of its
    // entries.
    static const QList<StartupSite> sites{
        {"locator", QStringLiteral("/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv#GetDllPathAndMenu"), -1,
         Wording::Locator, Answer::LocatorRecord, QStringLiteral("GetDllPathAndMenu")},
        {"update check", QStringLiteral("/soap/IUpdateSrv#CheckVersionNew"), 1, Wording::Update,
         Answer::UpdateRecord, QStringLiteral("CheckVersionNew")},
        {"sign-in", QStringLiteral("/soap/ILoginSRV#LoginByPassword"), 2, Wording::SignIn,
         Answer::SignInRecord, QStringLiteral("LoginByPassword")},
        {"sign-in by signature: temporary key", QStringLiteral("/soap/ILoginSRV#GetTempKey"), 2,
         Wording::SignIn, Answer::SignInText, QStringLiteral("GetTempKey"), true},
        {"sign-in by signature: server time", QStringLiteral("/soap/ILoginSRV#GetServerDateTime"), 2,
         Wording::SignIn, Answer::SignInTime, QStringLiteral("GetServerDateTime"), true},
        {"sign-in by signature", QStringLiteral("/soap/ILoginSRV#LoginByElectronicSignature"), 2,
         Wording::SignIn, Answer::SignInRecord, QStringLiteral("LoginByElectronicSignature"), true},
        {"notices", QStringLiteral("/soap/IORVUInfo#GetNotices"), 3, Wording::Notices, Answer::NoticeText,
         QStringLiteral("GetNotices")},
    };
    return sites;
}

// Answers the chain's windows as a user would: the password sign-in of demo or the sign-in with
// the demo key container (once; after a failure the dialog is cancelled), the notices closed,
// "Выход" in the session choice; message boxes with their first button, keeping their texts and
// the connection window's error.
class StartupWatch : public QObject {
public:
    // The chain runs in nested event loops of its modal windows, and the timer ticks inside them.
    // Each tick looks at the window now in front and does at most one step, so the watch needs no
    // knowledge of the order in which the windows come.
    explicit StartupWatch(bool bySignature) : m_bySignature(bySignature)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { step(); });
        m_timer.start();
    }
    QStringList texts;
    bool choiceShown = false;

private:
    void step()
    {
        // Nothing is done between two windows or while one is still hidden; the next tick looks
        // again five milliseconds later.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (m_acted.contains(box))
                return;
            // Marked before the click, since the click may start another event loop in which this
            // function runs again.
            m_acted << box;
            texts << box->text();
            // Unlike BoxWatch this prefers No, so a question asked after a failure is declined; a
            // box without No gets its first button.
            QAbstractButton *no = box->button(QMessageBox::No);
            (no ? no : box->buttons().constFirst())->click();
        } else if (auto *connection = qobject_cast<locator::TfmPathLoaderConnection *>(modal)) {
            // The connection window is left alone while it is connecting. Only in its error mode
            // does it hold a text to keep, and rejecting it then lets the chain go on to its end.
            if (connection->ShowMode() == locator::TfmPathLoaderConnection::ModeError &&
                !m_acted.contains(connection)) {
                m_acted << connection;
                texts << connection->ErrorMessage();
                connection->reject();
            }
        } else if (auto *login = qobject_cast<signin::TfmClientLogin *>(modal)) {
            // The dialog has not chosen a way of signing in yet, and its fields cannot be used
            // before that.
            if (login->LoginMode() == signin::lmUndefined)
                return;
            if (!m_signInTried) {
                // The dialog settles on the signature mode first. Switching to the password before
                // that could be undone by its own start, so the password sign-in waits for it as
                // well.
                if (login->LoginMode() != signin::lmEDS)
                    return; // still settling into its first mode
                if (m_bySignature) {
                    auto *button = login->findChild<QPushButton *>(QStringLiteral("ButtonLogin"));
                    if (!button->isEnabled())
                        return; // the certificate list is still being filled
                    m_signInTried = true;
                    // The click opens the password window modally: clicked from the event loop,
                    // so that this timer can answer that window.
                    QTimer::singleShot(0, button, &QPushButton::click);
                    return;
                }
                // Set before the click: the sign-in may open further windows, whose event loops
                // call step() again, and a second attempt must not start.
                m_signInTried = true;
                // The radio button comes before the fields, so that the name and the password go
                // into the mode that the login button will use.
                login->findChild<QRadioButton *>(QStringLiteral("RadioButtonLoginByPassword"))->click();
                login->findChild<QLineEdit *>(QStringLiteral("EditLoginByPasswordUserName"))
                    ->setText(QStringLiteral("demo"));
                login->findChild<QLineEdit *>(QStringLiteral("EditLoginByPasswordUserPassword"))
                    ->setText(QStringLiteral("demo123"));
                login->findChild<QPushButton *>(QStringLiteral("ButtonLogin"))->click();
            } else if (!login->IsLoginInProcess() && !m_acted.contains(login)) {
                // The failure has been told; the user's name is still there to try again.
                m_acted << login;
                // For the password sign-in the typed name has to be there still, for the signature
                // the first certificate has to be selected still. The value is read once, just
                // before the dialog is cancelled.
                userNameKept =
                    m_bySignature
                        ? login->findChild<QComboBox *>(QStringLiteral("ComboBoxLoginByEDSCertificateID"))
                                  ->currentIndex() == 0
                        : login->findChild<QLineEdit *>(QStringLiteral("EditLoginByPasswordUserName"))
                                  ->text() == QStringLiteral("demo");
                // Cancelling ends the chain, so the row sees one failure and not a series of
                // attempts.
                login->findChild<QPushButton *>(QStringLiteral("ButtonCancel"))->click();
            }
        } else if (auto *password = qobject_cast<signin::TEnterPasswordForm *>(modal)) {
            // The password window of the key container appears while the signature sign-in is
            // running, which is why the login button was clicked through a queued timer call
            // above.
            if (!m_acted.contains(password)) {
                m_acted << password;
                password->edtPassword->setText(kDemoKeyPassword);
                password->btnOk->click();
            }
        } else if (modal->objectName() == QLatin1String("fmMessageBoard")) {
            if (!m_acted.contains(modal)) {
                m_acted << modal;
                modal->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
            }
        } else if (auto *choice = qobject_cast<workspace::TInfoF *>(modal)) {
            if (!m_acted.contains(choice)) {
                m_acted << choice;
                // Recorded before leaving, since startup() expects the choice after failed notices
                // and after no other failure.
                choiceShown = true;
                choice->exitButton()->click();
            }
        }
    }

public:
    // Stays true for sites that fail before the sign-in dialog, so that only a dialog that really
    // lost the name is reported.
    bool userNameKept = true;

private:
    QTimer m_timer;
    QList<QPointer<QWidget>> m_acted;
    // Divides the first visit to the sign-in dialog from the visit after the failure, when the
    // dialog is checked and cancelled.
    bool m_signInTried = false;
    bool m_bySignature = false;
};

} // namespace

void TestFaultMatrix::startup_data()
{
    // None of these services returns a data packet, so each site gets 14 of the 16 faults.
    QList<SiteInfo> sites;
    for (const StartupSite &site : startupSites())
        sites.append({QString::fromLatin1(site.name), false});
    addRows("start-up chain", sites);
}

// Writes a settings file and a list of service addresses for this row, spoils one call, and runs
// the whole chain with StartupWatch answering its windows. A failed step must give exactly one
// message and end the program, except for the notices, after which the chain goes on to the
// session choice.
void TestFaultMatrix::startup()
{
    QFETCH(QString, site);
    QFETCH(QString, fault);
    const Fault &f = faultNamed(fault);
    const StartupSite *s = nullptr;
    for (const StartupSite &candidate : startupSites())
        if (QLatin1String(candidate.name) == site)
            s = &candidate;
    QVERIFY(s);

    // One sandbox serves the room, because each row writes its addresses and its rule again before
    // it starts.
    if (!m_startupSandbox) {
        // The demo key container goes into the user's key store, for the sign-in by signature.
        m_startupSandbox = std::make_unique<SandboxProcess>(
            QString(), QStringList{QStringLiteral("--demo-key-store"),
                                   m_home.filePath(QStringLiteral("data/ORVU/keys"))});
        QVERIFY2(m_startupSandbox->isRunning(), qPrintable(m_startupSandbox->errorText()));
        m_settingsFile = m_home.filePath(QStringLiteral("vaskrel.ini"));
    }
    SandboxProcess &sandbox = *m_startupSandbox;
    const QString base = sandbox.baseUrl().toString();
    // Used in the expected message; replaced below when the row calls a closed port instead.
    quint16 port = sandbox.port();

    // The locator's own address in the settings file; the others come from its answer.
    QString locatorBase = base;
    // The position in this list is what StartupSite::pathField refers to. Places left as {base}
    // keep pointing to the sandbox.
    QStringList paths{QStringLiteral("{base}"), QStringLiteral("{base}"), QStringLiteral("{base}"),
                      QStringLiteral("{base}")};
    // Only the address of the row's own service is closed, so the earlier steps still succeed. For
    // the sign-in, index 2, the locator answers and the update check runs before the connection is
    // refused.
    if (f.rule == kRefused) {
        const QUrl closed = closedBase();
        port = quint16(closed.port());
        if (s->pathField < 0)
            locatorBase = closed.toString();
        else
            paths[s->pathField] = closed.toString();
    }
    {
        // The old file is removed so that nothing the previous row stored remains. The surrounding
        // block matters too: QSettings writes its file at the latest when it is destroyed, which
        // has to happen before StartUp reads it.
        QFile::remove(m_settingsFile);
        QSettings ini(m_settingsFile, QSettings::IniFormat);
        ini.setValue(QStringLiteral("PathLoader/PathLoaderURLType"), 2);
        ini.setValue(QStringLiteral("PathLoader/PathLoaderURL"),
                     locatorBase + QStringLiteral("/scripts/PathLoaderSrv.dll"));
    }
    // Written for every row, a refused one or not, so the closed address of an earlier row does
    // not stay in the database. The tabs separate the four paths.
    QVERIFY(
        changeSandbox(sandbox.databasePath(),
                      {QStringLiteral("UPDATE locator_connections SET paths = '%1' WHERE menu_id = '' AND "
                                      "software_id = '{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}'")
                           .arg(paths.join(u'\t'))}));
    setRule(sandbox, s->key, f);
    applyTimeouts(f);

    Seen seen;
    // Starts from the outcome that would be reported as wrong, so only a real return value of
    // StartUp can clear it.
    bool started = true;
    bool choiceShown = false;
    bool userNameKept = true;
    {
        tradingservice::TDModuleInitF dm;
        TCreateOffertF window(dm);
        // Takes out the pause before connecting, which would otherwise be added to each of the
        // room's rows.
        window.Startup->PathLoader1->setConnectionDelay(0);
        // Created before StartUp, which does not return until the last modal window has been
        // answered.
        StartupWatch watch(s->bySignature);
        started = window.Startup->StartUp(m_settingsFile);
        seen.texts = watch.texts;
        choiceShown = watch.choiceShown;
        userNameKept = watch.userNameKept;
        // Read inside the block, while the window still exists. A chain that ended must not have
        // brought it up.
        if (window.isVisible())
            seen.changed << QStringLiteral("the main window was shown");
    }
    // Every step but the notices ends the program; after the notices the chain goes on to the
    // session choice (left here with "Выход").
    const bool notices = s->wording == Wording::Notices;
    // A failure of the notices is the only one that does not stop the chain, so it is the only one
    // after which the session choice has to appear.
    if (started)
        seen.changed << QStringLiteral("the start-up went on to its end");
    if (choiceShown != notices)
        seen.changed << (notices ? QStringLiteral("the session choice was not reached after the notices")
                                 : QStringLiteral("the session choice was shown after a failed step"));
    if (!userNameKept)
        seen.changed << QStringLiteral("the user's name was lost in the sign-in dialog");
    // A list of one pattern: the failure is told once, and a second box fails the row even when
    // the first text is right.
    checkRow(seen, {expectedPattern(f, s->wording, s->answer, s->operation, port)});
}

// ---- The data module's remote datasets ---------------------------------------------------------

namespace {

struct DataSetSite {
    QString name;     // the dataset, with the provider when it is switched to another
    QString provider; // the provider the fetch names
};

} // namespace

void TestFaultMatrix::datasets_data()
{
    // A data module of its own, used for its list of datasets without any connection. A dataset
    // added to the module gets its rows here by itself.
    tradingservice::TDModuleInitF dm;
    QList<SiteInfo> sites;
    for (const ClientDataSet *ds : dm.dataSets())
        sites.append({ds->name(), true});
    // These two datasets can be switched to another provider, which is a call of its own. The
    // provider in parentheses is what datasets() looks for in the site's name.
    sites.append({QStringLiteral("ClientDataSetOKRB (DataSetProviderOKRBGZ)"), true});
    sites.append({QStringLiteral("ClientDataSetUsl_post (DataSetProviderUsl_post_finance)"), true});
    addRows("remote datasets", sites);
}

// Opens one dataset properly, spoils its provider and refreshes it. The refresh has to throw an
// error with the right text and leave the rows and the current record as they were.
void TestFaultMatrix::datasets()
{
    QFETCH(QString, site);
    QFETCH(QString, fault);
    const Fault &f = faultNamed(fault);

    // Loaded once for all rows of the room. Each row sets its parameters, providers and address
    // again, so it does not depend on the row before it.
    if (!m_datasetWorkspace) {
        m_datasetSandbox = std::make_unique<SandboxProcess>();
        QVERIFY2(m_datasetSandbox->isRunning(), qPrintable(m_datasetSandbox->errorText()));
        m_datasetWorkspace = std::make_unique<SignedInWorkspace>(m_datasetSandbox->baseUrl(), 1001, 2001);
        QVERIFY(m_datasetWorkspace->load(5101));
    }
    tradingservice::TDModuleInitF &dm = m_datasetWorkspace->dm;
    // The parameters of the lists that the session's loading leaves unset: a good, its subgroup
    // and country, a client firm, a session type, a registry group, an archive session and date,
    // a bid with a specification.
    dm.wsIdgood = QStringLiteral("10201");
    dm.wsIdSubGroup = QStringLiteral("102");
    dm.ID_COUNTRY = QStringLiteral("112");
    dm.id_firm_client = QStringLiteral("1001");
    dm.TYPE_SESSION = QStringLiteral("0");
    dm.code_group = QStringLiteral("1");
    dm.date1 = QStringLiteral("22.12.2026");
    dm.id_session1 = QStringLiteral("5108");
    dm.ID_GOOD = QStringLiteral("700001");

    // The part up to the first space is the object name: "ClientDataSetOKRB
    // (DataSetProviderOKRBGZ)" gives ClientDataSetOKRB, and a name without parentheses stays
    // whole.
    const QString name = site.section(u' ', 0, 0);
    ClientDataSet *ds = dm.findChild<ClientDataSet *>(name);
    QVERIFY(ds);
    const bool okrbFinance = site.contains(QStringLiteral("OKRBGZ"));
    const bool uslPostFinance = site.contains(QStringLiteral("Usl_post_finance"));
    // Both switches are set in each row, to false as well, so every dataset is fetched from the
    // provider its site names.
    dm.setOKRBFinanceProvider(okrbFinance);
    dm.setUslPostFinanceProvider(uslPostFinance);
    // Puts the ordinary providers back on every way out, including the early returns hidden in the
    // QVERIFY macros.
    const auto providers = qScopeGuard([&] {
        dm.setOKRBFinanceProvider(false);
        dm.setUslPostFinanceProvider(false);
    });
    // The list as a window has it: open, with its rows.
    try {
        // Runs without a rule and with the long time-out. An error here means the parameters above
        // do not fit this list, and it is reported as such and not as a result of the fault.
        ds->refresh();
    } catch (const std::exception &e) {
        QFAIL(qPrintable(QStringLiteral("%1 does not open: %2").arg(site, errorText(e))));
    }
    QVERIFY2(ds->active(), qPrintable(site));

    // The provider's name is read after the switch, so the rule for the second variant has the key
    // "/soap#DataSetProviderOKRBGZ".
    setRule(*m_datasetSandbox, QStringLiteral("/soap#") + ds->providerName(), f);
    applyTimeouts(f);
    const QUrl base = f.rule == kRefused ? closedBase() : m_datasetSandbox->baseUrl();
    dm.setBasePath(base);
    // Declared after the provider guard and therefore run before it: the sandbox's address comes
    // back first.
    const auto back = qScopeGuard([&] { dm.setBasePath(m_datasetSandbox->baseUrl()); });

    // A window refreshes its list and shows the error's text.
    const QString before = dataSetText(ds);
    Seen seen;
    try {
        ds->refresh();
    } catch (const std::exception &e) {
        // When nothing is thrown this list stays empty and checkRow fails the row, because it
        // expects one text.
        seen.texts << errorText(e);
    }
    if (dataSetText(ds) != before)
        seen.changed << QStringLiteral("the rows of %1").arg(site);
    checkRow(seen, {expectedPattern(f, Wording::Trading, Answer::Packet, ds->providerName(),
                                    quint16(base.port()))});
}

// ---- The windows' commands -------------------------------------------------------------------

namespace {

const QString kFilingQuestion = QStringLiteral("Вы действительно хотите подать заявку?");
// The two spaces in this question and in the next one belong to the texts as shown, and the match
// is literal.
const QString kWithdrawQuestion = QStringLiteral("Вы действительно хотите снять  заявки?");
const QString kRestoreQuestion = QStringLiteral("Вы действительно хотите восстановить  заявки?");
const QString kShowTimeout =
    QStringLiteral("Невозможно отобразить заявки. Попробуйте отобразить заявки по подгруппам.");
const QString kCopyTimeout = QStringLiteral("Процедура копирования займет еще некоторое время.");

// What the user is told when the site's call fails.
enum class Outcome {
    Told,        // the boxes before the call, then the failure's text
    Silent,      // nothing: the program ends (the return to the session choice)
    ShowTimeout, // a time-out in the words of the lists (kShowTimeout), any other failure as it is
    CopyTimeout, // a time-out in the words of the copies (kCopyTimeout), any other failure as it is
};

// One command of a window. windows() uses the members in this order: setUp once for the desk,
// prepare for each row, then before and state, then act with the rule in place, then state again
// and check. The constants must follow the declaration order, as designated initializers require.
struct WindowSite {
    const char *name;
    // The service's path and the operation for a method call, or "/soap#" and the provider's name
    // for a dataset, in the form the rules table compares.
    QString key; // the rule's key
    Answer answer;
    QString operation;
    bool packet = false;
    // The session the workspace is signed in to; lists of other sessions are chosen by the set-up
    // functions.
    int session = 5101;
    // Once for the site, after its session is loaded.
    std::function<bool(Desk &)> setUp = {};
    // Before every row, without a rule.
    std::function<bool(Desk &)> prepare = {};
    // The one function a site has to have: it is called without a check, while the others may be
    // left empty.
    std::function<void(Desk &)> act = {};
    // The window's data and the user's form, compared before and after the command.
    std::function<QString(Desk &)> state = {};
    // Problems after the command, beyond the texts.
    std::function<QStringList(Desk &)> check = {};
    // The texts of the questions, worked out from the desk, because some of them contain the
    // number and date of the session.
    std::function<QStringList(Desk &)> before = {};
    // The boxes before the command's first call, when they differ from `before` (a refused
    // connection fails the first call).
    std::function<QStringList(Desk &)> refusedBefore = {};
    // Told fits most commands; the two time-out outcomes differ from it in the silence row alone.
    Outcome outcome = Outcome::Told;
    QString part = QStringLiteral("return"); // the part whose wrong type is told first
};

OwnBidsTab *own(Desk &d)
{
    return d.ws->window->OwnBids;
}
NewBidTab *newBid(Desk &d)
{
    return d.ws->window->NewBid;
}

// The payment terms through their editor, saved.
bool savePaymentTerms(NewBidTab *tab, const QString &percent, const QString &prepayDays,
                      const QString &remainDays)
{
    // Stays false when the editor does not open or a value is not in its list, so a set-up with a
    // wrong value fails there and not later in a check.
    bool ok = false;
    WhenModal<TFormUslOplEdit> driver([&](TFormUslOplEdit &editor) {
        ok = pick(editor.findChild<QComboBox *>(QStringLiteral("PrepayPercent")), percent) &&
             pick(editor.findChild<QComboBox *>(QStringLiteral("PrepayDays")), prepayDays) &&
             pick(editor.findChild<QComboBox *>(QStringLiteral("RemainDays")), remainDays);
        // Clicked even when a value was not found: the editor is modal, and without the click the
        // call that opened it would not return.
        editor.saveButton()->click();
    });
    // Opens the editor and blocks until it is closed, so the driver above has to be waiting
    // already.
    QTest::mouseClick(tab->cxBEUslOplButton, Qt::LeftButton);
    return ok && driver.done();
}

bool saveDeliveryPeriod(NewBidTab *tab, const QString &days)
{
    // Works like savePaymentTerms, with a single box to set.
    bool ok = false;
    WhenModal<TFormDeliveryPeriodEdit> driver([&](TFormDeliveryPeriodEdit &editor) {
        ok = pick(editor.findChild<QComboBox *>(QStringLiteral("DeliveryDays")), days);
        editor.saveButton()->click();
    });
    QTest::mouseClick(tab->cxBEDeliveryPeriodButton, Qt::LeftButton);
    return ok && driver.done();
}

// A purchase of a good whose lists each hold one row, complete for filing.
bool composePurchase(Desk &d)
{
    // The order follows the form: the direction comes before the subgroup, and the subgroup before
    // the good, because each choice fills the next list. The chain stops at the first value that
    // cannot be chosen.
    NewBidTab *t = newBid(d);
    if (!choose(t->CBxNaprav1, 1) || !choose(t->cxLCBxSubGroup, 104) || !choose(t->cxLCBNameGood, 10402) ||
        !choose(t->cxLCBFinance, 1) || !choose(t->cxLCBUslPost, 4) || !pick(t->cxLCBPlace, 31))
        return false;
    type(t->cxCurEdLotValue, QStringLiteral("10"));
    type(t->cxCurEdPrice, QStringLiteral("2000"));
    // The terms are set through their editors and not typed, so the numbers behind the texts are
    // set too; newBidForm records both.
    return savePaymentTerms(t, QStringLiteral("30"), QStringLiteral("10"), QStringLiteral("60")) &&
           saveDeliveryPeriod(t, QStringLiteral("45"));
}

// The new-bid form as the user sees it.
QString newBidForm(Desk &d)
{
    // Gives one line for each control. windows() compares line by line, so a report names the
    // single field that changed and shows both of its values.
    NewBidTab *t = newBid(d);
    QStringList shown;
    for (LookupComboBox *lookup :
         {t->CBxNaprav1, t->cxLCBxSubGroup, t->cxLCBNameGood, t->cxLCBSizeGood, t->cxLCBMarka,
          t->cxLCBStandart, t->cxLCBCountry, t->cxLCBCodeTnVed, t->cxLCBFirmMade, t->cxLCBOKRB, t->cxLCBEdIzm,
          t->cxLCBCodeVal, t->cxLCBLocation, t->cxLCBUslPost, t->cxLCBPlace, t->cxLCBFinance, t->cxLCBBranch})
        shown << lookup->objectName() + u'=' + lookup->valueText() + u'|' + lookup->text();
    for (QLineEdit *edit : {t->cxCurEdLotValue, t->cxCurEdPrice, t->cxBEUslOpl, t->cxBEDeliveryPeriod,
                            t->cxETAddInformation, t->cxETUslPostresult, t->cxCurrencyEdit1})
        shown << edit->objectName() + u'=' + edit->text();
    // Idadd is included because it changes when a counter-bid is taken over, and a failed one must
    // leave it alone.
    shown << QStringLiteral("terms=%1/%2/%3 %4/%5 Idadd=%6")
                 .arg(t->PrepayPercentNew)
                 .arg(t->PrepayDaysNew)
                 .arg(t->RemainDaysNew)
                 .arg(t->DeliveryDaysNew)
                 .arg(t->DeliveryDayFromNew)
                 .arg(t->Idadd);
    return shown.join(u'\n');
}

// The fields of the form that a command on the goods' lookups leaves alone.
QString typedFields(Desk &d)
{
    // Shorter than newBidForm on purpose: choosing another subgroup or good rebuilds the dependent
    // lookups, so only the direction, the typed amounts, the payment terms and the currency can be
    // expected to stay.
    NewBidTab *t = newBid(d);
    return QStringList{t->CBxNaprav1->valueText(), t->cxCurEdLotValue->text(), t->cxCurEdPrice->text(),
                       t->cxBEUslOpl->text(), t->cxLCBCodeVal->valueText()}
        .join(u'\n');
}

// A bid list as its grid shows it: the bids and their ticks.
QString bidList(const ClientDataSet *bids)
{
    // Tells a closed list from an open one without bids, which would give an empty string.
    if (!bids->active())
        return QStringLiteral("(закрыт)");
    // The registries have no ticks.
    const int tick = bids->fieldIndex(QStringLiteral("is_active"));
    // Each bid becomes "number:tick". Where the list has no tick field the index is negative and
    // the part after the colon stays empty, as in "700211:".
    QStringList rows;
    for (int row = 0; row < bids->recordCount(); ++row)
        rows << bids->asString(row, QStringLiteral("ID_GOOD")) + u':' +
                    (tick < 0 ? QString() : bids->value(row, tick).toString());
    return rows.join(u' ');
}

// The buttons of a list that act on its rows must not be enabled over a list that is closed.
QStringList buttonsFollowTheList(const ClientDataSet *bids, const QList<QPushButton *> &buttons)
{
    QStringList problems;
    // With rows on the screen the buttons may be in any state, so there is nothing to report.
    if (bids->active() && !bids->isEmpty())
        return problems;
    for (QPushButton *b : buttons)
        if (b->isEnabled())
            problems << QStringLiteral("%1 is enabled over a list with no rows").arg(b->objectName());
    return problems;
}

QStringList ownListButtons(Desk &d)
{
    // The tab has two pages with a dataset each, the current bids and the withdrawn ones, and one
    // row of buttons for both. The buttons are judged by the list of the page in front.
    OwnBidsTab *t = own(d);
    const ClientDataSet *list = t->cxPageControl2->currentIndex() == 0 ? d.ws->dm.ClientDataSetOLDZAJAV
                                                                       : d.ws->dm.ClientDataSetMIZajav_doff;
    return buttonsFollowTheList(list,
                                {t->cxBtUpdateGoods, t->cxBtnInfoTobe, t->cxBtDOffGood, t->cxBtnSaveExcelTobe,
                                 t->cxBtCopyGood, t->cxBtCopyGoods, t->cxBtnSelectAll, t->cxBtnRemoveAll});
}

// The calls of an operation the journal has after `mark`.
qsizetype callsAfter(Desk &d, const QString &operation)
{
    // Counts what the sandbox recorded after d.mark. Calls refused at the connection or answered
    // with an HTTP status are not in the journal, so they add nothing here.
    return journalledCalls(d.db(), operation, d.mark).size();
}

// The tab of the window, the session picked and its list shown.
bool showOwnBids(Desk &d, int session, int page)
{
    // The tab is brought to the front first, so that the session is picked and the list shown the
    // way a user does it.
    d.ws->window->cxPageControl1->setCurrentIndex(4);
    return d.ws->show(session, page);
}

void showArchive(Desk &d, int session)
{
    ArchiveTab *tab = d.ws->window->Archive;
    d.ws->window->cxPageControl1->setCurrentWidget(tab);
    tab->cxLCBSesOff->setValue(session);
    // The Return key confirms the session, and the button after it fetches the session's goods.
    // The result is not returned; the callers look at the dataset themselves.
    QTest::keyClick(tab->cxLCBSesOff, Qt::Key_Return);
    QTest::mouseClick(tab->cxButton1, Qt::LeftButton);
}

// Ticks through the model with the same role a click in the check box uses, in column 0. Returns
// false for a bid that is not in the list, which makes the site's set-up fail.
bool tickArchived(Desk &d, int idGood)
{
    grid::GridModel *model = d.ws->window->Archive->cxGridDBTableView7->model();
    const ClientDataSet *bids = d.ws->dm.ClientDataSetGoodsOff;
    for (int r = 0; r < bids->recordCount(); ++r)
        if (bids->asInt(r, QStringLiteral("ID_GOOD")) == idGood)
            return model->setData(model->indexOfRow(r, 0), Qt::Checked, Qt::CheckStateRole);
    return false;
}

RegistryTab *registry(Desk &d, bool sale)
{
    return sale ? d.ws->window->SaleRegistry : d.ws->window->PurchaseRegistry;
}

bool showRegistry(Desk &d, bool sale, int subGroup)
{
    RegistryTab *tab = registry(d, sale);
    d.ws->window->cxPageControl1->setCurrentWidget(tab);
    tab->subGroup->setValue(subGroup);
    QTest::keyClick(tab->subGroup, Qt::Key_Return);
    QTest::mouseClick(tab->showButton, Qt::LeftButton);
    // True only for an open list with bids; on an empty one the registry's commands would have
    // nothing to work on and the row would prove nothing.
    return tab->grid->dataSet()->active() && !tab->grid->dataSet()->isEmpty();
}

// FormCreate from the session choice on, the focused session confirmed with OK.
void startFromTheChoice(Desk &d)
{
    // Waits for the session choice before FormCreate runs, because FormCreate blocks in that
    // window until it is confirmed.
    WhenChoiceShown confirm([](TInfoF &choice) { choice.okButton()->click(); });
    d.formCreated = d.ws->window->FormCreate();
}

// "Редактировать заявку" on a focused bid; the window, when it opens, gets the price typed and
// "Сохранить"; what it shows afterwards is kept in the desk.
void editAndSave(Desk &d)
{
    // The driver works inside the modal window and copies what it sees into the desk, since the
    // form may be gone when the checks run.
    WhenModal<TForm1> driver([&d](TForm1 &form) {
        type(form.cxCurEdPrice, QStringLiteral("2100"));
        // Taken after the price is typed and before saving: a failed save has to leave exactly
        // this.
        d.editForm = form.cxCurEdPrice->text() + u'|' + form.cxLCBNameGood->text();
        QTest::mouseClick(form.Button5, Qt::LeftButton);
        // Still visible means the window survived the failed save, as it should, so that the user
        // can try again.
        d.editWindowOpen = form.isVisible();
        if (form.isVisible()) {
            d.editFormAfter = form.cxCurEdPrice->text() + u'|' + form.cxLCBNameGood->text();
            // Ends the window that the failed save left open; without this the click that opened
            // it would not return.
            form.reject();
        }
    });
    QTest::mouseClick(own(d)->cxBtUpdateGoods, Qt::LeftButton);
}

QString sessionTarget(Desk &d)
{
    // The number and the date are joined by four spaces, as the questions of the own-bids tab show
    // them.
    return d.ws->window->LblIdSession->text() + QStringLiteral("    ") + d.ws->window->LblDateSession->text();
}

const QList<WindowSite> &windowSites()
{
    // Built once and kept for the whole run, so windowSite can hand out references. Each entry
    // gives its expectations next to its action; the comments between them name the tab they
    // belong to.
    static const QList<WindowSite> sites{
        // -- The session choice --
        {.name = "session choice: the sessions",
         .key = QStringLiteral("/soap#DataSetProviderSesTobe"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProviderSesTobe"),
         .packet = true,
         .act = [](Desk &d) { d.choice = std::make_unique<TInfoF>(d.ws->dm, *d.ws->window, 1001, 2001); },
         .check =
             [](Desk &d) {
                 // The window asks for its sessions while it is being built, so the act function
                 // constructs it under the rule, and there is no state from before to compare.
                 QStringList problems;
                 if (d.choice->okButton()->isEnabled())
                     problems << QStringLiteral("OK is enabled with no session shown");
                 // Destroyed here, so that the next row builds a fresh window and the object does
                 // not outlive its row.
                 d.choice.reset();
                 return problems;
             }},
        {.name = "session choice: the firm's documents",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#FirmDoc"),
         .answer = Answer::Int,
         .operation = QStringLiteral("FirmDoc"),
         .prepare = [](Desk &d) { return focusSession(*d.ws->window->InfoF, 5101); },
         .act = [](Desk &d) { focusSession(*d.ws->window->InfoF, 5103); },
         .check =
             [](Desk &d) {
                 // Each row first moves to session 5101 without a fault, so OK was enabled by a
                 // good answer. The spoilt answer for 5103 must switch it off and not leave the
                 // earlier result standing.
                 QStringList problems;
                 if (d.ws->window->InfoF->okButton()->isEnabled())
                     problems << QStringLiteral(
                         "OK is enabled for a session whose documents were not checked");
                 return problems;
             }},
        // -- The start-up chain after the choice --
        {.name = "start-up: the firm's kind",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#Deposit_type"),
         .answer = Answer::Int,
         .operation = QStringLiteral("Deposit_type"),
         .act = startFromTheChoice,
         .check =
             [](Desk &d) {
                 // The failure is told, but FormCreate still has to return true: the program goes
                 // on without this answer.
                 return d.formCreated ? QStringList() : QStringList{QStringLiteral("the program ended")};
             }},
        {.name = "start-up: the session's loading",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#Limit"),
         .answer = Answer::Text,
         .operation = QStringLiteral("Limit"),
         .act = startFromTheChoice,
         .check =
             [](Desk &d) {
                 // Limit is asked while the chosen session is loaded. A failure there must not end
                 // the program either.
                 return d.formCreated ? QStringList() : QStringList{QStringLiteral("the program ended")};
             }},
        {.name = "start-up: the client firm's prefix",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#code_pref"),
         .answer = Answer::Int,
         .operation = QStringLiteral("code_pref"),
         .act = startFromTheChoice,
         .check =
             [](Desk &d) {
                 return d.formCreated ? QStringList() : QStringList{QStringLiteral("the program ended")};
             }},
        {.name = "start-up: the residence type",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#GetFirmRez"),
         .answer = Answer::Int,
         .operation = QStringLiteral("GetFirmRez"),
         .act = startFromTheChoice,
         .check =
             [](Desk &d) {
                 // This answer has several parts, and the message about a wrong type names
                 // TypeRez, hence the part given below.
                 return d.formCreated ? QStringList() : QStringList{QStringLiteral("the program ended")};
             },
         .part = QStringLiteral("TypeRez")},
        {.name = "return to the session choice",
         .key = QStringLiteral("/soap#DataSetProviderSesTobe"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProviderSesTobe"),
         .packet = true,
         .act =
             [](Desk &d) {
                 // Confirms the choice if it should appear. When the sessions cannot be fetched
                 // the program has to end instead, which is counted through terminateRequested.
                 WhenChoiceShown confirm([](TInfoF &choice) { choice.okButton()->click(); });
                 QSignalSpy ended(d.ws->window.get(), &TCreateOffertF::terminateRequested);
                 QTest::mouseClick(d.ws->window->cxBtnSelectRetturnSession, Qt::LeftButton);
                 // Exactly one signal is expected; ending twice counts as a problem just like not
                 // ending.
                 d.ended = ended.count() == 1;
             },
         .check =
             [](Desk &d) {
                 return d.ended ? QStringList() : QStringList{QStringLiteral("the program did not end")};
             },
         .outcome = Outcome::Silent},
        // -- "Новая" --
        {.name = "new bid: the goods of a subgroup",
         .key = QStringLiteral("/soap#DataSetProvGoods"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProvGoods"),
         .packet = true,
         .setUp =
             [](Desk &d) {
                 // Amount and price are typed in the set-up so that there is something to lose
                 // when the goods of the new subgroup fail to load.
                 type(newBid(d)->cxCurEdLotValue, QStringLiteral("10"));
                 type(newBid(d)->cxCurEdPrice, QStringLiteral("2000"));
                 return choose(newBid(d)->CBxNaprav1, 1);
             },
         .prepare = [](Desk &d) { return choose(newBid(d)->cxLCBxSubGroup, 101); },
         .act = [](Desk &d) { choose(newBid(d)->cxLCBxSubGroup, 104); },
         .state = typedFields},
        {.name = "new bid: the lists of a good",
         .key = QStringLiteral("/soap#DataSetProviderMarka"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProviderMarka"),
         .packet = true,
         .setUp =
             [](Desk &d) {
                 // Stops before the good is chosen: choosing it is the command under test, since
                 // that is what asks for the good's lists.
                 type(newBid(d)->cxCurEdLotValue, QStringLiteral("10"));
                 return choose(newBid(d)->CBxNaprav1, 1) && choose(newBid(d)->cxLCBxSubGroup, 104);
             },
         .act = [](Desk &d) { choose(newBid(d)->cxLCBNameGood, 10402); },
         .state = typedFields},
        {.name = "new bid: the delivery conditions",
         .key = QStringLiteral("/soap#DataSetProviderUsl_post"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProviderUsl_post"),
         .packet = true,
         .setUp = composePurchase,
         .act =
             [](Desk &d) {
                 // Back on "Новая" the conditions' list is built afresh.
                 d.ws->window->cxPageControl1->setCurrentIndex(1);
                 d.ws->window->cxPageControl1->setCurrentIndex(0);
             },
         .state = newBidForm},
        {.name = "new bid: a budget financing source",
         .key = QStringLiteral("/soap#DataSetProviderUsl_post_finance"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProviderUsl_post_finance"),
         .packet = true,
         .setUp = composePurchase,
         .prepare = [](Desk &d) { return choose(newBid(d)->cxLCBFinance, 1); },
         .act = [](Desk &d) { choose(newBid(d)->cxLCBFinance, 2); },
         .state =
             [](Desk &d) {
                 // The source is the user's new choice; the rest of the form stays.
                 QStringList form = newBidForm(d).split(u'\n');
                 form.removeIf([](const QString &line) { return line.startsWith(u"cxLCBFinance="); });
                 return form.join(u'\n');
             }},
        {.name = "new bid: filing, the session's stage",
         .key = QStringLiteral("/soap#DataSetProviderSesTobe2"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProviderSesTobe2"),
         .packet = true,
         .setUp = composePurchase,
         .act = [](Desk &d) { QTest::mouseClick(newBid(d)->cxBtnInsertNewGood, Qt::LeftButton); },
         .state = newBidForm,
         .check =
             [](Desk &d) {
                 // The stage is asked after the question and before the filing. Without an answer
                 // about the stage no bid may go out, so the journal must show no Zajav call.
                 return callsAfter(d, QStringLiteral("Zajav")) == 0
                            ? QStringList()
                            : QStringList{QStringLiteral("the bid was filed")};
             },
         .before = [](Desk &) { return QStringList{kFilingQuestion}; }},
        {.name = "new bid: filing, the price check",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#GetMaxPrice"),
         .answer = Answer::Text,
         .operation = QStringLiteral("GetMaxPrice"),
         .setUp = composePurchase,
         .act = [](Desk &d) { QTest::mouseClick(newBid(d)->cxBtnInsertNewGood, Qt::LeftButton); },
         .state = newBidForm,
         .check =
             [](Desk &d) {
                 // The price check also comes before the filing: as long as it has not been
                 // answered, the bid must not be sent.
                 return callsAfter(d, QStringLiteral("Zajav")) == 0
                            ? QStringList()
                            : QStringList{QStringLiteral("the bid was filed")};
             },
         .before = [](Desk &) { return QStringList{kFilingQuestion}; },
         .part = QStringLiteral("MaxPrice")},
        {.name = "new bid: filing",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#Zajav"),
         .answer = Answer::Text,
         .operation = QStringLiteral("Zajav"),
         .setUp = composePurchase,
         .act = [](Desk &d) { QTest::mouseClick(newBid(d)->cxBtnInsertNewGood, Qt::LeftButton); },
         .state = newBidForm,
         .check =
             [](Desk &d) {
                 // A bid must not go out twice. After a reset connection the sandbox has read the
                 // call, so one call is expected; after a 503 or a refused connection none is. A
                 // count of two would mean that the program repeated the filing by itself.
                 const qsizetype sent = callsAfter(d, QStringLiteral("Zajav"));
                 return sent == (journalled(*d.fault) ? 1 : 0)
                            ? QStringList()
                            : QStringList{QStringLiteral("the bid went out %1 times").arg(sent)};
             },
         .before = [](Desk &) { return QStringList{kFilingQuestion}; }},
        // -- "Мои заявки" --
        {.name = "own bids: show",
         .key = QStringLiteral("/soap#DataSetProviderOLDZAIAV"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProviderOLDZAIAV"),
         .packet = true,
         .setUp = [](Desk &d) { return showOwnBids(d, 5101, 0); },
         .act = [](Desk &d) { QTest::mouseClick(own(d)->cxBtnSelectGoodTobe, Qt::LeftButton); },
         .state = [](Desk &d) { return own(d)->cxLCBSesTobe->valueText(); },
         .check = ownListButtons,
         .outcome = Outcome::ShowTimeout},
        {.name = "own bids: show the withdrawn",
         .key = QStringLiteral("/soap#DataSetProviderMiZajav_Doff"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProviderMiZajav_Doff"),
         .packet = true,
         .setUp = [](Desk &d) { return showOwnBids(d, 5101, 1); },
         .act = [](Desk &d) { QTest::mouseClick(own(d)->cxBtnSelectGoodTobe, Qt::LeftButton); },
         .state = [](Desk &d) { return own(d)->cxLCBSesTobe->valueText(); },
         .check = ownListButtons,
         .outcome = Outcome::ShowTimeout},
        {.name = "own bids: the subgroups of a session",
         .key = QStringLiteral("/soap#DataSetSubgroupTobe"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetSubgroupTobe"),
         .packet = true,
         .setUp = [](Desk &d) { return showOwnBids(d, 5101, 0); },
         .act =
             [](Desk &d) {
                 // Choosing the same session again is enough to make the tab fetch the subgroups.
                 // The list of bids already shown has to stay.
                 own(d)->cxLCBSesTobe->setValue(5101);
                 QTest::keyClick(own(d)->cxLCBSesTobe, Qt::Key_Return);
             },
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetOLDZAJAV); }},
        {.name = "own bids: withdrawal, the limit",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#Limit"),
         .answer = Answer::Text,
         .operation = QStringLiteral("Limit"),
         .setUp =
             [](Desk &d) { return showOwnBids(d, 5101, 0) && tickBid(own(d)->cxGridDBTableView4, 700001); },
         .act = [](Desk &d) { QTest::mouseClick(own(d)->cxBtDOffGood, Qt::LeftButton); },
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetOLDZAJAV); },
         .check =
             [](Desk &d) {
                 // The limit is asked before the question, so the failure is the only box, and no
                 // withdrawal may follow it.
                 return callsAfter(d, QStringLiteral("goodsDoff")) == 0
                            ? QStringList()
                            : QStringList{QStringLiteral("a bid was withdrawn")};
             }},
        {.name = "own bids: withdrawal of a sale",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#goodsDoff"),
         .answer = Answer::Text,
         .operation = QStringLiteral("goodsDoff"),
         .setUp =
             [](Desk &d) { return showOwnBids(d, 5101, 0) && tickBid(own(d)->cxGridDBTableView4, 700001); },
         .act = [](Desk &d) { QTest::mouseClick(own(d)->cxBtDOffGood, Qt::LeftButton); },
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetOLDZAJAV); },
         .before = [](Desk &) { return QStringList{kWithdrawQuestion}; },
         .refusedBefore = [](Desk &) { return QStringList(); }},
        {.name = "own bids: withdrawal of a purchase, the rules",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#Reglament"),
         .answer = Answer::Int,
         .operation = QStringLiteral("Reglament"),
         .setUp =
             [](Desk &d) { return showOwnBids(d, 5101, 0) && tickBid(own(d)->cxGridDBTableView4, 700002); },
         .act = [](Desk &d) { QTest::mouseClick(own(d)->cxBtDOffGood, Qt::LeftButton); },
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetOLDZAJAV); },
         .check =
             [](Desk &d) {
                 // Bid 700002 is a purchase, whose withdrawal has to be allowed by the rules
                 // first. Without that answer goodsDoff must not be called.
                 return callsAfter(d, QStringLiteral("goodsDoff")) == 0
                            ? QStringList()
                            : QStringList{QStringLiteral("the purchase was withdrawn unchecked")};
             },
         .before = [](Desk &) { return QStringList{kWithdrawQuestion}; },
         .refusedBefore = [](Desk &) { return QStringList(); }},
        {.name = "own bids: restoring",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#goodsDoffN"),
         .answer = Answer::Text,
         .operation = QStringLiteral("goodsDoffN"),
         .session = 5102,
         .setUp =
             [](Desk &d) { return showOwnBids(d, 5101, 1) && tickBid(own(d)->cxGridDBTableView5, 700011); },
         .act = [](Desk &d) { QTest::mouseClick(own(d)->cxBtDOffGood, Qt::LeftButton); },
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetMIZajav_doff); },
         .before = [](Desk &) { return QStringList{kRestoreQuestion}; },
         .refusedBefore = [](Desk &) { return QStringList(); }},
        {.name = "own bids: the menu's withdrawal",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#goodsDoff"),
         .answer = Answer::Text,
         .operation = QStringLiteral("goodsDoff"),
         .setUp =
             [](Desk &d) {
                 // Bid 700006 is focused and not ticked, because the menu acts on the row under
                 // the cursor.
                 if (!showOwnBids(d, 5101, 0) || !focusBid(own(d)->cxGridDBTableView4, 700006))
                     return false;
                 emit own(d)->PopupMenu2->aboutToShow(); // the menu's items as a right click sets them
                 // A disabled action ignores trigger(), so the set-up insists that the item is
                 // enabled; otherwise the command would do nothing.
                 return own(d)->N1->isEnabled();
             },
         .act = [](Desk &d) { own(d)->N1->trigger(); },
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetOLDZAJAV); }},
        {.name = "own bids: the menu's stage",
         .key = QStringLiteral("/soap#DataSetProviderSesTobe2"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProviderSesTobe2"),
         .packet = true,
         .setUp =
             [](Desk &d) { return showOwnBids(d, 5101, 0) && focusBid(own(d)->cxGridDBTableView4, 700006); },
         .act = [](Desk &d) { emit own(d)->PopupMenu2->aboutToShow(); },
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetOLDZAJAV); }},
        {.name = "own bids: transfer of the ticked",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#transfer_good"),
         .answer = Answer::Text,
         .operation = QStringLiteral("transfer_good"),
         .setUp =
             [](Desk &d) {
                 // The list has to hold a bid before its first row is read below; an empty one
                 // fails the set-up.
                 if (!showOwnBids(d, 5110, 0) || d.ws->dm.ClientDataSetOLDZAJAV->isEmpty())
                     return false;
                 // Takes whichever bid comes first, so the site does not depend on a particular
                 // number in session 5110.
                 return tickBid(own(d)->cxGridDBTableView4,
                                int(d.ws->dm.ClientDataSetOLDZAJAV->asInt(0, QStringLiteral("ID_GOOD"))));
             },
         .act = [](Desk &d) { QTest::mouseClick(own(d)->cxBtCopyGood, Qt::LeftButton); },
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetOLDZAJAV); },
         .before =
             [](Desk &d) {
                 // Built when the row runs, from the session labels of the main window, and ends
                 // with a question mark, which the question for copying all bids does not have.
                 return QStringList{QStringLiteral("Вы действительно хотите перенести заявку на сессию № ") +
                                    sessionTarget(d) + u'?'};
             }},
        {.name = "own bids: copy of all",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#transfer_goodAll"),
         .answer = Answer::Text,
         .operation = QStringLiteral("transfer_goodAll"),
         .setUp = [](Desk &d) { return showOwnBids(d, 5110, 0); },
         .act = [](Desk &d) { QTest::mouseClick(own(d)->cxBtCopyGoods, Qt::LeftButton); },
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetOLDZAJAV); },
         .before =
             [](Desk &d) {
                 return QStringList{
                     QStringLiteral("Вы действительно хотите скопировать все заявки на сессию № ") +
                     sessionTarget(d)};
             },
         .outcome = Outcome::CopyTimeout},
        {.name = "own bids: the session's deposit",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#Deposit"),
         .answer = Answer::Table,
         .operation = QStringLiteral("Deposit"),
         .setUp = [](Desk &d) { return showOwnBids(d, 5101, 0); },
         .act =
             [](Desk &d) {
                 TForm5 *form = own(d)->Form5;
                 // The deposit window is modal. It closes itself as soon as it reports that it is
                 // filled, and the single-shot connection keeps handlers from piling up over the
                 // rows that share this desk.
                 QObject::connect(form, &TForm5::filled, form, &QDialog::reject, Qt::SingleShotConnection);
                 QTest::mouseClick(own(d)->cxBtnDeposit, Qt::LeftButton);
             },
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetOLDZAJAV); },
         .part = QStringLiteral("Deposit")},
        {.name = "bid editing: the opening's rules",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#Reglament"),
         .answer = Answer::Int,
         .operation = QStringLiteral("Reglament"),
         .setUp =
             [](Desk &d) { return showOwnBids(d, 5101, 0) && focusBid(own(d)->cxGridDBTableView4, 700002); },
         .act = editAndSave,
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetOLDZAJAV); },
         .check =
             [](Desk &d) {
                 // editAndSave fills editForm as soon as the window opens, so an empty string
                 // proves that the window stayed closed while the rules were unknown.
                 return d.editForm.isEmpty() ? QStringList()
                                             : QStringList{QStringLiteral("the window opened unchecked")};
             }},
        {.name = "bid editing: the price check",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#GetMaxPrice"),
         .answer = Answer::Text,
         .operation = QStringLiteral("GetMaxPrice"),
         .setUp =
             [](Desk &d) { return showOwnBids(d, 5101, 0) && focusBid(own(d)->cxGridDBTableView4, 700001); },
         .act = editAndSave,
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetOLDZAJAV); },
         .check =
             [](Desk &d) {
                 // Three things are checked: the window stayed open, the typed price and the good
                 // are still in it, and no updateGood call was made without a price check.
                 QStringList problems;
                 // Refused, the window does not open: its opening's calls fail first.
                 if (d.fault->rule != kRefused && (!d.editWindowOpen || d.editFormAfter != d.editForm))
                     problems << QStringLiteral("the editing window or its fields went: %1 → %2")
                                     .arg(d.editForm, d.editFormAfter);
                 // Checked for the refused row as well, where the window does not even open.
                 if (callsAfter(d, QStringLiteral("updateGood")) != 0)
                     problems << QStringLiteral("the bid was changed unchecked");
                 return problems;
             },
         .before = [](Desk &) { return QStringList{kFilingQuestion}; },
         .refusedBefore = [](Desk &) { return QStringList(); },
         .part = QStringLiteral("MaxPrice")},
        {.name = "bid editing: saving",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#updateGood"),
         .answer = Answer::Text,
         .operation = QStringLiteral("updateGood"),
         .setUp =
             [](Desk &d) { return showOwnBids(d, 5101, 0) && focusBid(own(d)->cxGridDBTableView4, 700001); },
         .act = editAndSave,
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetOLDZAJAV); },
         .check =
             [](Desk &d) {
                 QStringList problems;
                 // Refused, the window does not open: its opening's calls fail first.
                 if (d.fault->rule != kRefused && (!d.editWindowOpen || d.editFormAfter != d.editForm))
                     problems << QStringLiteral("the editing window or its fields went: %1 → %2")
                                     .arg(d.editForm, d.editFormAfter);
                 // As with filing, the change may go out once at most: one call when the sandbox
                 // reads it and spoils the answer, none when the fault strikes before that.
                 const qsizetype sent = callsAfter(d, QStringLiteral("updateGood"));
                 if (sent != (journalled(*d.fault) ? 1 : 0))
                     problems << QStringLiteral("the change went out %1 times").arg(sent);
                 return problems;
             },
         .before = [](Desk &) { return QStringList{kFilingQuestion}; },
         .refusedBefore = [](Desk &) { return QStringList(); }},
        // -- "Архив" --
        {.name = "archive: the subgroups of a session",
         .key = QStringLiteral("/soap#DataSetSubgroupOff"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetSubgroupOff"),
         .packet = true,
         .setUp =
             [](Desk &d) {
                 showArchive(d, 5002);
                 // Session 5002 has to show bids before the command, so that the check can tell a
                 // kept list from a list that was empty all along.
                 return !d.ws->dm.ClientDataSetGoodsOff->isEmpty();
             },
         .act =
             [](Desk &d) {
                 // Picks another session without pressing Show: only its subgroups are asked for,
                 // and the goods of session 5002 must stay on the screen.
                 d.ws->window->Archive->cxLCBSesOff->setValue(5001);
                 QTest::keyClick(d.ws->window->Archive->cxLCBSesOff, Qt::Key_Return);
             },
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetGoodsOff); }},
        {.name = "archive: show",
         .key = QStringLiteral("/soap#DataSetProviderGoodsOff"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProviderGoodsOff"),
         .packet = true,
         .setUp =
             [](Desk &d) {
                 showArchive(d, 5002);
                 return !d.ws->dm.ClientDataSetGoodsOff->isEmpty();
             },
         .act = [](Desk &d) { QTest::mouseClick(d.ws->window->Archive->cxButton1, Qt::LeftButton); },
         .state = [](Desk &d) { return d.ws->window->Archive->cxLCBSesOff->valueText(); },
         .check =
             [](Desk &d) {
                 // A failed Show may leave the list closed; what must not happen is a copy or
                 // details button that works on rows no longer there.
                 ArchiveTab *t = d.ws->window->Archive;
                 return buttonsFollowTheList(d.ws->dm.ClientDataSetGoodsOff,
                                             {t->cxBtnInsertgood, t->cxBtnInfoOff, t->cxBtnInsertAllGoods});
             },
         .outcome = Outcome::ShowTimeout},
        {.name = "archive: copy of the ticked",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#inserIsOff"),
         .answer = Answer::Text,
         .operation = QStringLiteral("inserIsOff"),
         .setUp =
             [](Desk &d) {
                 showArchive(d, 5002);
                 // The tick is set once for all rows of the site. It is part of bidList, so a
                 // failure that clears it shows up as a change.
                 return tickArchived(d, 700107);
             },
         .act = [](Desk &d) { QTest::mouseClick(d.ws->window->Archive->cxBtnInsertgood, Qt::LeftButton); },
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetGoodsOff); },
         .before =
             [](Desk &d) {
                 // Two spaces stand between the number and the date here, while the question for
                 // copying all bids has four.
                 return QStringList{
                     QStringLiteral("Вы действительно хотите скопировать заявку на сессию № %1  %2 ?")
                         .arg(d.ws->window->LblIdSession->text(), d.ws->window->LblDateSession->text())};
             }},
        {.name = "archive: copy of all",
         .key = QStringLiteral("/soap/ILOADER_OFFERTS#inserIsOffAll"),
         .answer = Answer::Text,
         .operation = QStringLiteral("inserIsOffAll"),
         .setUp =
             [](Desk &d) {
                 showArchive(d, 5002);
                 // Copying all bids needs no tick, only a list that is open and has rows.
                 return !d.ws->dm.ClientDataSetGoodsOff->isEmpty();
             },
         .act =
             [](Desk &d) { QTest::mouseClick(d.ws->window->Archive->cxBtnInsertAllGoods, Qt::LeftButton); },
         .state = [](Desk &d) { return bidList(d.ws->dm.ClientDataSetGoodsOff); },
         .before =
             [](Desk &d) {
                 return QStringList{
                     QStringLiteral("Вы действительно хотите скопировать все заявки на сессию № %1    %2 ?")
                         .arg(d.ws->window->LblIdSession->text(), d.ws->window->LblDateSession->text())};
             },
         .outcome = Outcome::CopyTimeout},
        // -- The registries --
        {.name = "sale registry: the goods of a subgroup",
         .key = QStringLiteral("/soap#DtStPrGoodReestr2"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DtStPrGoodReestr2"),
         .packet = true,
         .setUp = [](Desk &d) { return showRegistry(d, true, 102); },
         .act =
             [](Desk &d) {
                 // The same subgroup is confirmed again, which repeats the request for its goods
                 // without touching the bids already listed.
                 registry(d, true)->subGroup->setValue(102);
                 QTest::keyClick(registry(d, true)->subGroup, Qt::Key_Return);
             },
         .state = [](Desk &d) { return bidList(registry(d, true)->grid->dataSet()); }},
        {.name = "sale registry: show",
         .key = QStringLiteral("/soap#DataSetProviderNaprav2"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProviderNaprav2"),
         .packet = true,
         .setUp = [](Desk &d) { return showRegistry(d, true, 102); },
         .act = [](Desk &d) { QTest::mouseClick(registry(d, true)->showButton, Qt::LeftButton); },
         .state = [](Desk &d) { return registry(d, true)->subGroup->valueText(); },
         .check =
             [](Desk &d) {
                 RegistryTab *t = registry(d, true);
                 // The three buttons act on a bid of the list, so none of them may stay enabled
                 // when a failed Show leaves no rows.
                 return buttonsFollowTheList(t->grid->dataSet(),
                                             {t->counterButton, t->infoButton, t->saveButton});
             }},
        {.name = "purchase registry: show",
         .key = QStringLiteral("/soap#DataSetProviderNaprav1"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProviderNaprav1"),
         .packet = true,
         .setUp = [](Desk &d) { return showRegistry(d, false, 102); },
         .act = [](Desk &d) { QTest::mouseClick(registry(d, false)->showButton, Qt::LeftButton); },
         .state = [](Desk &d) { return registry(d, false)->subGroup->valueText(); },
         .check =
             [](Desk &d) {
                 RegistryTab *t = registry(d, false);
                 return buttonsFollowTheList(t->grid->dataSet(),
                                             {t->counterButton, t->infoButton, t->saveButton});
             }},
        {.name = "counter-bid: the good's lists",
         .key = QStringLiteral("/soap#DataSetProvGoods"),
         .answer = Answer::Packet,
         .operation = QStringLiteral("DataSetProvGoods"),
         .packet = true,
         .setUp =
             [](Desk &d) {
                 // The registry comes first and its current bid is fixed by locate; only then is
                 // the new-bid form filled, so the command finds both the bid to answer and a form
                 // that could be lost.
                 if (!showRegistry(d, true, 102) ||
                     !d.ws->dm.ClientDataSetIdNaprav2->locate(QStringLiteral("ID_GOOD"), 700211))
                     return false;
                 // The trader's own unfinished bid, which the counter-bid would replace.
                 return composePurchase(d);
             },
         .act = [](Desk &d) { QTest::mouseClick(registry(d, true)->counterButton, Qt::LeftButton); },
         .state =
             [](Desk &d) {
                 // The direction's set-up runs before the good's lists are asked, and it clears the
                 // financing source as it always does.
                 QStringList form = newBidForm(d).split(u'\n');
                 form.removeIf([](const QString &line) { return line.startsWith(u"cxLCBFinance="); });
                 return form.join(u'\n');
             }},
    };
    return sites;
}

// Gives the entry for a row's site name. The list is static, so the reference stays valid through
// the test; an unknown name ends the program.
const WindowSite &windowSite(const QString &name)
{
    for (const WindowSite &site : windowSites())
        if (QLatin1String(site.name) == name)
            return site;
    qFatal("no site %s", qPrintable(name));
}

} // namespace

void TestFaultMatrix::windows_data()
{
    QList<SiteInfo> sites;
    // The site's own packet mark decides whether it gets the two packet faults.
    for (const WindowSite &site : windowSites())
        sites.append({QString::fromLatin1(site.name), site.packet});
    addRows("windows", sites);
}

// Runs one command of one window under one fault. The desk is kept while the rows stay on the same
// site and is built anew when the site changes; within a site each row starts from the state the
// previous one had to preserve. The row then compares the boxes, the window's state, the leftovers
// and the site's own checks.
void TestFaultMatrix::windows()
{
    QFETCH(QString, site);
    QFETCH(QString, fault);
    const Fault &f = faultNamed(fault);
    const WindowSite &s = windowSite(site);

    // A sandbox and a workspace of the site's own: the spoilt answers are carried out.
    if (m_deskSite != site || !m_desk) {
        // The old desk and its name go before the new one is started, so a set-up that fails
        // leaves nothing that a later row could mistake for a finished desk.
        m_desk.reset();
        m_deskSite.clear();
        auto desk = std::make_unique<Desk>();
        desk->sandbox = std::make_unique<SandboxProcess>();
        QVERIFY2(desk->sandbox->isRunning(), qPrintable(desk->sandbox->errorText()));
        desk->ws = std::make_unique<OwnBidsWorkspace>(desk->sandbox->baseUrl(), 1001, 2001);
        desk->ws->window->resize(1500, 960);
        desk->ws->window->show();
        QVERIFY(desk->ws->load(s.session));
        if (s.setUp) {
            // Answers boxes during the set-up so that it cannot block, and then reports them: a
            // correct set-up shows none.
            BoxWatch quiet;
            QVERIFY2(s.setUp(*desk), "the site's window could not be set up");
            QVERIFY2(quiet.texts.isEmpty(), qPrintable(quiet.texts.join(u'|')));
        }
        // Handed over only after every check above has passed; until then the local pointer owns
        // the desk and clears it away on an early return.
        m_desk = std::move(desk);
        m_deskSite = site;
    }
    Desk &d = *m_desk;
    d.fault = &f;
    // The desk outlives the row, so the results of the previous command are wiped; an old
    // editForm, for example, would look like a window that opened.
    d.editForm.clear();
    d.editFormAfter.clear();
    d.editWindowOpen = false;
    d.formCreated = false;
    d.ended = false;
    if (s.prepare) {
        // Prepare runs before the rule is set, so a box here points to the preparation and not to
        // the fault.
        BoxWatch quiet;
        QVERIFY2(s.prepare(d), "the site could not be prepared");
        QVERIFY2(quiet.texts.isEmpty(), qPrintable(quiet.texts.join(u'|')));
    }

    // Set as late as possible: the rule is used once, and a call made by the set-up would
    // otherwise use it up.
    setRule(*d.sandbox, s.key, f);
    applyTimeouts(f);
    const QUrl base = f.rule == kRefused ? closedBase() : d.sandbox->baseUrl();
    // Refused, the command fails at its first call, which may come before its questions.
    const auto &beforeBoxes = f.rule == kRefused && s.refusedBefore ? s.refusedBefore : s.before;
    // Worked out before the command, while the labels the questions are built from still hold
    // their values.
    const QStringList expectedBefore = beforeBoxes ? beforeBoxes(d) : QStringList();
    const QString before = s.state ? s.state(d) : QString();
    // Read last before the command, so the journal's count covers the command and nothing before
    // it.
    d.mark = lastJournalledCall(d.db());

    Seen seen;
    {
        d.ws->dm.setBasePath(base);
        // Runs at the end of this block, so the state and the checks below already work with the
        // sandbox's real address.
        const auto back = qScopeGuard([&] { d.ws->dm.setBasePath(d.sandbox->baseUrl()); });
        BoxWatch watch;
        // Returns when the command and all its modal windows are done; BoxWatch answers the boxes
        // meanwhile and closes a window that gets stuck.
        s.act(d);
        seen.texts = watch.texts;
        for (const QString &name : watch.hung)
            seen.changed << QStringLiteral("the window %1 hung").arg(name);
    }
    // The watch is gone by now, so a window still modal here was left behind by the command and
    // would block the user.
    if (QApplication::activeModalWidget())
        seen.changed << QStringLiteral("a modal window is left open: %1")
                            .arg(QApplication::activeModalWidget()->objectName());
    // A failure that leaves the function early must still take back the wait cursor.
    if (QApplication::overrideCursor())
        seen.changed << QStringLiteral("the busy cursor stays");
    if (s.state) {
        // The lines that changed, each before and after.
        const QStringList was = before.split(u'\n');
        const QStringList is = s.state(d).split(u'\n');
        // Runs to the longer of the two lists. value() gives an empty string past the end, so a
        // line that was added or lost is reported like a changed one.
        for (qsizetype i = 0; i < std::max(was.size(), is.size()); ++i)
            if (was.value(i) != is.value(i))
                seen.changed << QStringLiteral("«%1» became «%2»").arg(was.value(i), is.value(i));
    }
    // Comes after the comparison of the state, because a check may tidy up, as the one that
    // destroys the session choice does.
    if (s.check)
        seen.changed << s.check(d);

    QString text = expectedPattern(f, Wording::Trading, s.answer, s.operation, quint16(base.port()), s.part);
    QStringList expected;
    // The questions come first, in their order, and are matched as literally as the failure
    // itself.
    for (const QString &box : expectedBefore)
        expected << QStringLiteral("^") + escaped(box) + QStringLiteral("$");
    switch (s.outcome) {
    case Outcome::Told:
        expected << text;
        break;
    case Outcome::Silent:
        // Drops the questions too: a silent outcome means that no box at all may appear.
        expected.clear();
        break;
    case Outcome::ShowTimeout:
    case Outcome::CopyTimeout:
        // Only the time-out has the command's own sentence. A 503 in the same command keeps the
        // transport's text, so the pattern is replaced for the silence fault alone.
        if (f.rule == sandbox::fault::kSilence)
            text = QStringLiteral("^") +
                   escaped(s.outcome == Outcome::ShowTimeout ? kShowTimeout : kCopyTimeout) +
                   QStringLiteral("$");
        expected << text;
        break;
    }
    checkRow(seen, expected);
}

QTEST_MAIN(TestFaultMatrix)
#include "test_faultmatrix.moc"
