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

#include "newbiddriver.h"
#include "ownbids/ownbidsdriver.h"
#include "sandboxprocess.h"
#include "sessiondriver.h"

#include "locator/pathloader.h"
#include "locator/pathloaderconnection.h"
#include "platform/serviceworker.h"
#include "sandbox/faultrules.h"
#include "signin/fmclientlogin.h"
#include "soap/transport.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/common/messages.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/mainwindow/program.h"
#include "workspace/mainwindow/startupchain.h"
#include "workspace/sessionchoice/infof.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace workspace;
using tradingservice::ClientDataSet;

namespace {

// ---- Faults ------------------------------------------------------------------------------------

// No rule: the service's address is a port where nobody listens.
constexpr int kRefused = 1000;

struct Fault {
    const char *name;
    int rule;            // the sandbox's rule (an HTTP status or a kind of faultrules.h), or kRefused
    bool packet = false; // only for calls that return a data packet
};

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

const Fault &faultNamed(const QString &name)
{
    for (const Fault &f : kFaults)
        if (QLatin1String(f.name) == name)
            return f;
    qFatal("no fault %s", qPrintable(name));
}

// The time-out of a silent server in the silence rows; the other rows keep a bound that only a
// hang reaches.
constexpr int kSilenceTimeoutMs = 1500;
constexpr int kHangTimeoutMs = 30000;

// How the answer of the spoilt call is read, for what a wrong type turns into.
enum class Answer { Text, Int, Packet, LocatorRecord, UpdateRecord, SignInRecord, NoticeText };

// Who turns a failure into the user's text.
enum class Wording { Trading, Locator, Update, SignIn, Notices };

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

QString escaped(const QString &text)
{
    return QRegularExpression::escape(text);
}

// The text the user is to see, as a pattern anchored at both ends (literal but for line and
// column numbers of a broken document). `port` is the port of the address the call went to.
QString expectedPattern(const Fault &fault, Wording wording, Answer answer, const QString &operation,
                        quint16 port)
{
    const QString server = QStringLiteral("127.0.0.1:%1").arg(port);
    const bool service = wording != Wording::Trading;
    // The operator's services prefix the HTTP status (but the update check), as Part of their
    // windows' wording; the trading service's errors carry it in the transport's text.
    const auto coded = [&](int code, const QString &text) {
        return (wording == Wording::Update || wording == Wording::Trading)
                   ? text
                   : QStringLiteral("(%1) %2").arg(code).arg(text);
    };
    QString text;
    switch (fault.rule) {
    case kRefused:
        text = service ? QStringLiteral("Невозможно установить соединение с сервером")
                       : QStringLiteral("Невозможно установить соединение с сервером %1").arg(server);
        break;
    case sandbox::fault::kDropAfterCall:
        text = wording == Wording::Locator
                   ? QStringLiteral("Соединение с сервером было сброшено")
                   : QStringLiteral("Соединение с сервером %1 было сброшено").arg(server);
        break;
    case sandbox::fault::kSilence:
        text = QStringLiteral("Соединение с сервером %1 прервано по таймауту").arg(server);
        break;
    case sandbox::fault::kSoapFault:
        text = sandbox::ruleFaultText();
        break;
    case sandbox::fault::kMalformedXml:
        return QStringLiteral("^") +
               escaped(QStringLiteral("Ответ сервера не является корректным XML: нарушена разметка XML ")) +
               QStringLiteral("\\(строка \\d+, столбец \\d+\\)\\.$");
    case sandbox::fault::kTruncatedPacket:
    case sandbox::fault::kCorruptPacket:
        // Where the packet breaks decides the reader's words; all are the reader's own.
        return QStringLiteral("^Пакет данных повреждён: .+$");
    case sandbox::fault::kWrongTypes:
        switch (answer) {
        case Answer::Int:
            text = QStringLiteral("Сервер торгов вернул в «return» операции %1 не целое число: "
                                  "«значение не того типа»")
                       .arg(operation);
            break;
        case Answer::Text:
            text = QStringLiteral("Сервер торгов вернул в «return» операции %1 не текст").arg(operation);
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
            text = QStringLiteral(
                "Служба входа вернула вместо записи «TAuthorizedUserData» значение другого вида.");
            break;
        case Answer::NoticeText:
            text = QStringLiteral("Ответ доски объявлений содержит неверное значение «return».");
            break;
        }
        break;
    default:
        text = wording == Wording::Trading ? QStringLiteral("Сервер ответил ошибкой HTTP %1: %2")
                                                 .arg(fault.rule)
                                                 .arg(httpMeaning(fault.rule, wording))
                                           : coded(fault.rule, httpMeaning(fault.rule, wording));
        break;
    }
    return QStringLiteral("^") + escaped(text) + QStringLiteral("$");
}

// Russian: not empty, Cyrillic, no Latin word outside «quotes» but the names of protocols, and
// no character that a Russian text would not hold (bytes of a damaged answer shown as text).
bool readsRussian(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral("«[^»]*»"));
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{3,}"));
    static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
    static const QRegularExpression stray(QStringLiteral("[^А-Яа-яЁё\\x20-\\x7E«»—–№\\n]"));
    QString rest = text;
    rest.remove(quoted);
    for (const QString &name : {QStringLiteral("HTTP"), QStringLiteral("XML"), QStringLiteral("SOAP")})
        rest.remove(name);
    return !text.trimmed().isEmpty() && text.contains(cyrillic) && !rest.contains(latinWord) &&
           !text.contains(stray);
}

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
    QStringList texts;
    QStringList changed;
};

// One row's expectations and outcome, checked the same way in every room.
void checkRow(const Seen &seen, const QStringList &expectedPatterns)
{
    QStringList report;
    bool matches = seen.texts.size() == expectedPatterns.size();
    for (qsizetype i = 0; matches && i < seen.texts.size(); ++i)
        matches = QRegularExpression(expectedPatterns[i]).match(seen.texts[i]).hasMatch();
    if (!matches)
        report << QStringLiteral("shown:    %1\nexpected: %2")
                      .arg(seen.texts.join(QStringLiteral(" | ")),
                           expectedPatterns.join(QStringLiteral(" | ")));
    for (const QString &text : seen.texts)
        if (!readsRussian(text))
            report << QStringLiteral("not Russian: «%1»").arg(text);
    for (const QString &change : seen.changed)
        report << QStringLiteral("not kept: %1").arg(change);
    QVERIFY2(report.isEmpty(), qPrintable(report.join(u'\n')));
}

// A text of every row of a dataset (its state as a window shows it), and whether it is open.
QString dataSetText(const ClientDataSet *ds)
{
    if (!ds->active())
        return QStringLiteral("(закрыт)");
    QStringList rows;
    for (int row = 0; row < ds->recordCount(); ++row) {
        QStringList cells;
        for (int field = 0; field < ds->fieldCount(); ++field)
            cells << ds->value(row, field).toString();
        rows << cells.join(u'\t');
    }
    return QStringLiteral("%1 rows, current %2\n").arg(ds->recordCount()).arg(ds->currentRow()) +
           rows.join(u'\n');
}

// Answers every message box shown while it lives with `answer` (or the box's first button),
// keeping the texts; a modal window of another kind that stays up longer than a hang is closed
// and reported.
class BoxWatch {
public:
    explicit BoxWatch(QMessageBox::StandardButton answer = QMessageBox::Yes) : m_answer(answer)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { step(); });
        m_timer.start();
    }
    QStringList texts;
    QStringList hung;

private:
    void step()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible() || m_seen.contains(box))
                continue;
            m_seen << box;
            texts << box->text();
            QAbstractButton *button = box->button(m_answer);
            (button ? button : box->buttons().value(0))->click();
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && !qobject_cast<QMessageBox *>(modal)) {
            if (modal != m_modal) {
                m_modal = modal;
                m_since.start();
            } else if (m_since.elapsed() > kHangTimeoutMs + 10000) {
                hung << modal->objectName();
                modal->close();
            }
        }
    }

    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
    QList<QPointer<QMessageBox>> m_seen;
    QPointer<QWidget> m_modal;
    QElapsedTimer m_since;
};

} // namespace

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

private:
    // Rows of one room: its sites, each with every fault that applies to it.
    struct SiteInfo {
        QString name;
        bool packet;
    };
    static void addRows(const char *room, const QList<SiteInfo> &sites);
    void setRule(SandboxProcess &sandbox, const QString &key, const Fault &fault);
    void applyTimeouts(const Fault &fault);

    QTemporaryDir m_home;
    int m_rows = 0;

    // Datasets room: one sandbox, one loaded workspace.
    std::unique_ptr<SandboxProcess> m_datasetSandbox;
    std::unique_ptr<SignedInWorkspace> m_datasetWorkspace;

    // Start-up room.
    std::unique_ptr<SandboxProcess> m_startupSandbox;
    QString m_settingsFile;
};

void TestFaultMatrix::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The update check places its files in the user's data folder: keep them in the test's.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
    QVERIFY(installRussianTranslations(*qApp));
}

void TestFaultMatrix::init()
{
    soap::setProgramTimeouts({kHangTimeoutMs, kHangTimeoutMs, kHangTimeoutMs});
}

void TestFaultMatrix::cleanup()
{
    soap::setProgramTimeouts({});
    QVERIFY(platform::waitForWorkers(kHangTimeoutMs));
}

void TestFaultMatrix::cleanupTestCase()
{
    m_datasetWorkspace.reset();
    m_datasetSandbox.reset();
    m_startupSandbox.reset();
}

void TestFaultMatrix::addRows(const char *room, const QList<SiteInfo> &sites)
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("fault");
    int rows = 0;
    int notApplicable = 0;
    for (const SiteInfo &site : sites) {
        for (const Fault &fault : kFaults) {
            if (fault.packet && !site.packet) {
                ++notApplicable;
                continue;
            }
            QTest::addRow("%s | %s", qPrintable(site.name), fault.name)
                << site.name << QString::fromLatin1(fault.name);
            ++rows;
        }
    }
    qInfo("fault matrix, %s: %lld sites × %d faults = %d rows (%d packet faults left out where no packet "
          "comes back)",
          room, qsizetype(sites.size()), int(std::size(kFaults)), rows, notApplicable);
}

void TestFaultMatrix::setRule(SandboxProcess &sandbox, const QString &key, const Fault &fault)
{
    QStringList statements{QStringLiteral("DELETE FROM http_faults")};
    if (fault.rule != kRefused)
        statements << QStringLiteral("INSERT INTO http_faults VALUES ('%1', %2, 1)").arg(key).arg(fault.rule);
    QVERIFY(changeSandbox(sandbox.databasePath(), statements));
}

void TestFaultMatrix::applyTimeouts(const Fault &fault)
{
    if (fault.rule == sandbox::fault::kSilence)
        soap::setProgramTimeouts({kHangTimeoutMs, kHangTimeoutMs, kSilenceTimeoutMs});
}

// ---- The start-up chain ------------------------------------------------------------------------

namespace {

struct StartupSite {
    const char *name;
    QString key;   // the rule's key (path and operation)
    int pathField; // the field of the locator's paths that the service's address is in; -1 the locator
    Wording wording;
    Answer answer;
    QString operation;
};

const QList<StartupSite> &startupSites()
{
    static const QList<StartupSite> sites{
        {"locator", QStringLiteral("/scripts/PathLoaderSrv.dll/soap/IPathLoaderSrv#GetDllPathAndMenu"), -1,
         Wording::Locator, Answer::LocatorRecord, QStringLiteral("GetDllPathAndMenu")},
        {"update check", QStringLiteral("/soap/IUpdateSrv#CheckVersionNew"), 1, Wording::Update,
         Answer::UpdateRecord, QStringLiteral("CheckVersionNew")},
        {"sign-in", QStringLiteral("/soap/ILoginSRV#LoginByPassword"), 2, Wording::SignIn,
         Answer::SignInRecord, QStringLiteral("LoginByPassword")},
        {"notices", QStringLiteral("/soap/IORVUInfo#GetNotices"), 3, Wording::Notices, Answer::NoticeText,
         QStringLiteral("GetNotices")},
    };
    return sites;
}

// Answers the chain's windows as a user would: the password sign-in of demo (once; after a
// failure the dialog is cancelled), the notices closed, "Выход" in the session choice; message
// boxes with their first button, keeping their texts and the connection window's error.
class StartupWatch : public QObject {
public:
    StartupWatch()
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
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (m_acted.contains(box))
                return;
            m_acted << box;
            texts << box->text();
            QAbstractButton *no = box->button(QMessageBox::No);
            (no ? no : box->buttons().constFirst())->click();
        } else if (auto *connection = qobject_cast<locator::TfmPathLoaderConnection *>(modal)) {
            if (connection->ShowMode() == locator::TfmPathLoaderConnection::ModeError &&
                !m_acted.contains(connection)) {
                m_acted << connection;
                texts << connection->ErrorMessage();
                connection->reject();
            }
        } else if (auto *login = qobject_cast<signin::TfmClientLogin *>(modal)) {
            if (login->LoginMode() == signin::lmUndefined)
                return;
            if (!m_signInTried) {
                if (login->LoginMode() != signin::lmEDS)
                    return; // still settling into its first mode
                m_signInTried = true;
                login->findChild<QRadioButton *>(QStringLiteral("RadioButtonLoginByPassword"))->click();
                login->findChild<QLineEdit *>(QStringLiteral("EditLoginByPasswordUserName"))
                    ->setText(QStringLiteral("demo"));
                login->findChild<QLineEdit *>(QStringLiteral("EditLoginByPasswordUserPassword"))
                    ->setText(QStringLiteral("demo123"));
                login->findChild<QPushButton *>(QStringLiteral("ButtonLogin"))->click();
            } else if (!login->IsLoginInProcess() && !m_acted.contains(login)) {
                // The failure has been told; the user's name is still there to try again.
                m_acted << login;
                userNameKept =
                    login->findChild<QLineEdit *>(QStringLiteral("EditLoginByPasswordUserName"))->text() ==
                    QStringLiteral("demo");
                login->findChild<QPushButton *>(QStringLiteral("ButtonCancel"))->click();
            }
        } else if (modal->objectName() == QLatin1String("fmMessageBoard")) {
            if (!m_acted.contains(modal)) {
                m_acted << modal;
                modal->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
            }
        } else if (auto *choice = qobject_cast<workspace::TInfoF *>(modal)) {
            if (!m_acted.contains(choice)) {
                m_acted << choice;
                choiceShown = true;
                choice->exitButton()->click();
            }
        }
    }

public:
    bool userNameKept = true;

private:
    QTimer m_timer;
    QList<QPointer<QWidget>> m_acted;
    bool m_signInTried = false;
};

} // namespace

void TestFaultMatrix::startup_data()
{
    QList<SiteInfo> sites;
    for (const StartupSite &site : startupSites())
        sites.append({QString::fromLatin1(site.name), false});
    addRows("start-up chain", sites);
}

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

    if (!m_startupSandbox) {
        m_startupSandbox = std::make_unique<SandboxProcess>();
        QVERIFY2(m_startupSandbox->isRunning(), qPrintable(m_startupSandbox->errorText()));
        m_settingsFile = m_home.filePath(QStringLiteral("vaskrel.ini"));
    }
    SandboxProcess &sandbox = *m_startupSandbox;
    const QString base = sandbox.baseUrl().toString();
    quint16 port = sandbox.port();

    // The locator's own address in the settings file; the others come from its answer.
    QString locatorBase = base;
    QStringList paths{QStringLiteral("{base}"), QStringLiteral("{base}"), QStringLiteral("{base}"),
                      QStringLiteral("{base}")};
    if (f.rule == kRefused) {
        const QUrl closed = closedBase();
        port = quint16(closed.port());
        if (s->pathField < 0)
            locatorBase = closed.toString();
        else
            paths[s->pathField] = closed.toString();
    }
    {
        QFile::remove(m_settingsFile);
        QSettings ini(m_settingsFile, QSettings::IniFormat);
        ini.setValue(QStringLiteral("PathLoader/PathLoaderURLType"), 2);
        ini.setValue(QStringLiteral("PathLoader/PathLoaderURL"),
                     locatorBase + QStringLiteral("/scripts/PathLoaderSrv.dll"));
    }
    QVERIFY(
        changeSandbox(sandbox.databasePath(),
                      {QStringLiteral("UPDATE locator_connections SET paths = '%1' WHERE menu_id = '' AND "
                                      "software_id = '{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}'")
                           .arg(paths.join(u'\t'))}));
    setRule(sandbox, s->key, f);
    applyTimeouts(f);

    Seen seen;
    bool started = true;
    bool choiceShown = false;
    bool userNameKept = true;
    {
        tradingservice::TDModuleInitF dm;
        TCreateOffertF window(dm);
        window.Startup->PathLoader1->setConnectionDelay(0);
        StartupWatch watch;
        started = window.Startup->StartUp(m_settingsFile);
        seen.texts = watch.texts;
        choiceShown = watch.choiceShown;
        userNameKept = watch.userNameKept;
        if (window.isVisible())
            seen.changed << QStringLiteral("the main window was shown");
    }
    // Every step but the notices ends the program; after the notices the chain goes on to the
    // session choice (left here with "Выход").
    const bool notices = s->wording == Wording::Notices;
    if (started)
        seen.changed << QStringLiteral("the start-up went on to its end");
    if (choiceShown != notices)
        seen.changed << (notices ? QStringLiteral("the session choice was not reached after the notices")
                                 : QStringLiteral("the session choice was shown after a failed step"));
    if (!userNameKept)
        seen.changed << QStringLiteral("the user's name was lost in the sign-in dialog");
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
    tradingservice::TDModuleInitF dm;
    QList<SiteInfo> sites;
    for (const ClientDataSet *ds : dm.dataSets())
        sites.append({ds->name(), true});
    sites.append({QStringLiteral("ClientDataSetOKRB (DataSetProviderOKRBGZ)"), true});
    sites.append({QStringLiteral("ClientDataSetUsl_post (DataSetProviderUsl_post_finance)"), true});
    addRows("remote datasets", sites);
}

void TestFaultMatrix::datasets()
{
    QFETCH(QString, site);
    QFETCH(QString, fault);
    const Fault &f = faultNamed(fault);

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

    const QString name = site.section(u' ', 0, 0);
    ClientDataSet *ds = dm.findChild<ClientDataSet *>(name);
    QVERIFY(ds);
    const bool okrbFinance = site.contains(QStringLiteral("OKRBGZ"));
    const bool uslPostFinance = site.contains(QStringLiteral("Usl_post_finance"));
    dm.setOKRBFinanceProvider(okrbFinance);
    dm.setUslPostFinanceProvider(uslPostFinance);
    const auto providers = qScopeGuard([&] {
        dm.setOKRBFinanceProvider(false);
        dm.setUslPostFinanceProvider(false);
    });
    // The list as a window has it: open, with its rows.
    try {
        ds->refresh();
    } catch (const std::exception &e) {
        QFAIL(qPrintable(QStringLiteral("%1 does not open: %2").arg(site, errorText(e))));
    }
    QVERIFY2(ds->active(), qPrintable(site));

    setRule(*m_datasetSandbox, QStringLiteral("/soap#") + ds->providerName(), f);
    applyTimeouts(f);
    const QUrl base = f.rule == kRefused ? closedBase() : m_datasetSandbox->baseUrl();
    dm.setBasePath(base);
    const auto back = qScopeGuard([&] { dm.setBasePath(m_datasetSandbox->baseUrl()); });

    // A window refreshes its list and shows the error's text.
    const QString before = dataSetText(ds);
    Seen seen;
    try {
        ds->refresh();
    } catch (const std::exception &e) {
        seen.texts << errorText(e);
    }
    if (dataSetText(ds) != before)
        seen.changed << QStringLiteral("the rows of %1").arg(site);
    checkRow(seen, {expectedPattern(f, Wording::Trading, Answer::Packet, ds->providerName(),
                                    quint16(base.port()))});
}

QTEST_MAIN(TestFaultMatrix)
#include "test_faultmatrix.moc"
