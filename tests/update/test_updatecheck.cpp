// The update check against the sandbox's update service: its outcomes, failures and the
// hand-over to the updater (a fixture that records its arguments), and the waiting window.

#include "sandboxprocess.h"
#include "screenshot.h"

#include "locator/pathloader.h"
#include "platform/serviceworker.h"
#include "soap/envelope.h"
#include "update/formsplashzentrup.h"
#include "update/updatecomp.h"
#include "update/updatesrv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

using namespace update;

namespace {

const QString kUpdatePath = QStringLiteral("/soap/IUpdateSrv");
const QString kRefusedText = QStringLiteral(
    "Версия 0.5.0.0 программы больше не поддерживается. Установите новую версию с сайта ОРВУ.");
const QString kOutdatedQuestion = QStringLiteral("Версия программы устарела. Обновить программу?");

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool yesNo = false;
};

// Answers the modal message boxes of the check as they come (Yes or No to a question, OK
// otherwise) and watches the waiting window appear and go.
class ModalDriver : public QObject {
public:
    QMessageBox::StandardButton answer = QMessageBox::No;
    std::function<void()> beforeAnswer; // runs while a question is on the screen
    QList<SeenBox> boxes;
    int splashShown = 0;
    int splashHidden = 0;
    bool splashBusyWhenShown = false;
    bool splashBusyWhenHidden = true;

    ModalDriver()
    {
        qApp->installEventFilter(this);
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
        m_timer.start(5);
    }
    ~ModalDriver() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *splash = qobject_cast<TFormSplashZentrup *>(watched);
        if (splash && event->type() == QEvent::Show) {
            ++splashShown;
            // Queued: the window has started its worker by then, and no answer can have been
            // delivered before this (the worker needs this thread for that).
            QMetaObject::invokeMethod(
                this, [this, guard = QPointer(splash)] { splashBusyWhenShown = guard && guard->InProcess(); },
                Qt::QueuedConnection);
        } else if (splash && event->type() == QEvent::Hide) {
            ++splashHidden;
            splashBusyWhenHidden = splash->InProcess();
        }
        return false;
    }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        const bool yesNo = box->button(QMessageBox::Yes) != nullptr;
        boxes.append({box->windowTitle(), box->text(), box->icon(), yesNo});
        if (yesNo && beforeAnswer)
            beforeAnswer();
        QAbstractButton *button = box->button(yesNo ? answer : QMessageBox::Ok);
        if (!button)
            button = box->buttons().value(0);
        button->click();
    }

    QTimer m_timer;
};

// Rows of the sandbox's journal for one operation of the update service.
QList<QJsonObject> journal(const SandboxProcess &sandbox, const QString &operation)
{
    QList<QJsonObject> rows;
    const QString name = QStringLiteral("update-test-journal");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(sandbox.databasePath());
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT parameters FROM calls WHERE interface = 'IUpdateSrv' AND "
                                         "operation = ? ORDER BY rowid"));
            query.addBindValue(operation);
            if (query.exec()) {
                while (query.next())
                    rows.append(QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object());
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

bool runSql(const SandboxProcess &sandbox, const QString &sql)
{
    const QString name = QStringLiteral("update-test-sql");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(sandbox.databasePath());
        ok = db.open() && QSqlQuery(db).exec(sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A service that takes one request and answers it only when told to.
class HeldService {
public:
    HeldService()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_socket = socket;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (m_answerAtOnce && hasRequest())
                        answer(*m_answerAtOnce);
                });
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // The whole request has arrived (headers and as much body as they announce).
    bool hasRequest() const
    {
        const qsizetype end = m_request.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        qsizetype length = 0;
        for (const QByteArray &line : m_request.left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        return m_request.size() - end - 4 >= length;
    }

    void answerAccepted()
    {
        answer({{QStringLiteral("return"), soap::Value::integer(0)},
                {QStringLiteral("strErrMsg"), soap::Value::string(QStringLiteral("принято"))},
                {QStringLiteral("iErrCode"), soap::Value::integer(0)}});
    }

    // Answers the request with these parts as soon as it has arrived.
    void answerAtOnce(const QList<soap::Parameter> &parts) { m_answerAtOnce = parts; }

    void answer(const QList<soap::Parameter> &parts)
    {
        const QByteArray body =
            soap::writeResponse(IUpdateSrv::kNamespace, QStringLiteral("CheckVersionNew"), parts);
        m_socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        m_socket->flush();
    }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_request;
    std::optional<QList<soap::Parameter>> m_answerAtOnce;
};

QString freePortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    QString m_programDir;
    QString m_app;
    QString m_record;

    // A component as the main window sets it up, for the program in m_programDir.
    std::unique_ptr<TUpdateComp> makeComp(const QString &version, const QString &serverPath)
    {
        auto comp = std::make_unique<TUpdateComp>(version);
        comp->setExecutablePath(m_app);
        comp->setSoftwareID(locator::kSoftwareID);
        comp->setLanguage(ru);
        comp->setServerPath(serverPath);
        return comp;
    }

    void checkFailure(TUpdateComp &comp, const QString &text)
    {
        ModalDriver driver;
        QCOMPARE(comp.Execute(), 2);
        QCOMPARE(driver.splashShown, 1);
        QCOMPARE(driver.splashHidden, 1);
        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(driver.boxes[0].text, text);
        QCOMPARE(driver.boxes[0].caption, QStringLiteral("vaskrel"));
        QCOMPARE(driver.boxes[0].icon, QMessageBox::Critical);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        m_programDir = m_home.filePath(QStringLiteral("Торги ОРВУ"));
        QVERIFY(QDir().mkpath(m_programDir));
        m_app = m_programDir + QStringLiteral("/vaskrel");
        QVERIFY(QFile::copy(QStringLiteral(VASKREL_FIXTURE_RECORDARGS),
                            m_programDir + QStringLiteral("/zentrup")));
        m_record = m_home.filePath(QStringLiteral("updater-args.json"));
        qputenv("VASKREL_RECORDARGS_FILE", m_record.toLocal8Bit());
    }

    void cleanup()
    {
        QVERIFY(platform::waitForWorkers(30000));
        QFile::remove(m_record);
        QFile::remove(TUpdateComp::UpdaterCopyPath(QStringLiteral("vaskrel")));
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("actVersion");

        QTest::newRow("accepted") << "1.0.0.0" << int(QMessageBox::No) << 0 << QStringList() << 0 << "";
        QTest::newRow("newer than the latest is accepted")
            << "1.2.0.0" << int(QMessageBox::No) << 0 << QStringList() << 0 << "";
        QTest::newRow("refused") << "0.5.0.0" << int(QMessageBox::No) << 2 << QStringList{kRefusedText}
                                 << int(QMessageBox::Critical) << kRefusedText;
        QTest::newRow("outdated, declined")
            << "0.9.0.0" << int(QMessageBox::No) << 2 << QStringList{kOutdatedQuestion}
            << int(QMessageBox::Question) << "1.0.0.0";
    }

    void outcomes()
    {
        QFETCH(QString, version);
        QFETCH(int, answer);
        QFETCH(int, result);
        QFETCH(QStringList, texts);
        QFETCH(int, icon);
        QFETCH(QString, actVersion);

        SandboxProcess sandbox;
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        auto comp = makeComp(version, sandbox.baseUrl().toString());
        QCOMPARE(comp->PrepareFiles(m_app), 0);

        ModalDriver driver;
        driver.answer = QMessageBox::StandardButton(answer);
        QCOMPARE(comp->Execute(), result);

        QCOMPARE(driver.splashShown, 1);
        QVERIFY(driver.splashBusyWhenShown);
        QCOMPARE(driver.splashHidden, 1);
        QVERIFY(!driver.splashBusyWhenHidden);
        QStringList seen;
        for (const SeenBox &box : driver.boxes) {
            seen.append(box.text);
            QCOMPARE(box.caption, QStringLiteral("vaskrel"));
            QCOMPARE(int(box.icon), icon);
        }
        QCOMPARE(seen, texts);
        QCOMPARE(comp->ActVersion(), actVersion);

        const QList<QJsonObject> checks = journal(sandbox, QStringLiteral("CheckVersionNew"));
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks[0].value(QStringLiteral("strSoftwareID")).toString(), locator::kSoftwareID);
        QCOMPARE(checks[0].value(QStringLiteral("strVersion")).toString(), version);
        // Declining asks for no download link, and no updater starts.
        QVERIFY(journal(sandbox, QStringLiteral("GetDownloadLinkNew")).isEmpty());
        QVERIFY(!QFile::exists(m_record));
    }

    // The check goes by iErrCode and strErrMsg alone: whatever stands in the result, or its
    // absence, changes nothing.
    void resultIsNotRead_data()
    {
        QTest::addColumn<bool>("withResult");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QStringList>("texts");

        QTest::newRow("text in the result, accepted") << true << "принято" << 0 << "" << 0 << QStringList();
        QTest::newRow("no result, accepted") << false << "" << 0 << "" << 0 << QStringList();
        QTest::newRow("result 1, accepted") << true << "1" << 0 << "" << 0 << QStringList();
        QTest::newRow("fraction in the result, refused")
            << true << "2.5" << 1 << "Версия 0.8.0.0 снята с поддержки." << 2
            << QStringList{"Версия 0.8.0.0 снята с поддержки."};
        QTest::newRow("no result, outdated, declined")
            << false << "" << 2 << "1.1.0.0" << 2 << QStringList{kOutdatedQuestion};
    }

    void resultIsNotRead()
    {
        QFETCH(bool, withResult);
        QFETCH(QString, result);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(int, verdict);
        QFETCH(QStringList, texts);

        HeldService service;
        QList<soap::Parameter> parts;
        if (withResult)
            parts.append({QStringLiteral("return"), soap::Value::string(result)});
        parts.append({QStringLiteral("strErrMsg"), soap::Value::string(message)});
        parts.append({QStringLiteral("iErrCode"), soap::Value::integer(code)});
        service.answerAtOnce(parts);
        auto comp = makeComp(QStringLiteral("0.8.0.0"), service.baseUrl());

        ModalDriver driver;
        driver.answer = QMessageBox::No;
        QCOMPARE(comp->Execute(), verdict);
        QCOMPARE(driver.splashShown, 1);
        QStringList seen;
        for (const SeenBox &box : driver.boxes)
            seen.append(box.text);
        QCOMPARE(seen, texts);
        QCOMPARE(comp->ActVersion(), message);
    }

    void outdatedStartsTheUpdater_data()
    {
        QTest::addColumn<QString>("proxyServer");
        QTest::addColumn<QString>("proxyUser");
        QTest::addColumn<QString>("proxyPass");
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("proxyArguments");

        QTest::newRow("no proxy, ru") << ""
                                      << ""
                                      << "" << int(ru) << QStringList{" ", "0", " ", " "};
        QTest::newRow("proxy with user and password, en")
            << "proxy.corp.local:3128"
            << "ivanov"
            << "s3cr3t" << int(en) << QStringList{"proxy.corp.local", "3128", "ivanov", "s3cr3t"};
    }

    void outdatedStartsTheUpdater()
    {
        QFETCH(QString, proxyServer);
        QFETCH(QString, proxyUser);
        QFETCH(QString, proxyPass);
        QFETCH(int, language);
        QFETCH(QStringList, proxyArguments);

        SandboxProcess sandbox;
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        auto comp = makeComp(QStringLiteral("0.9.0.0"), sandbox.baseUrl().toString());
        comp->setProxyServer(proxyServer);
        comp->setProxyUser(proxyUser);
        comp->setProxyPass(proxyPass);
        comp->setLanguage(TLanguage(language));
        QCOMPARE(comp->PrepareFiles(m_app), 0);

        ModalDriver driver;
        driver.answer = QMessageBox::Yes;
        QCOMPARE(comp->Execute(), 1);
        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(driver.boxes[0].text, kOutdatedQuestion);
        QVERIFY(driver.boxes[0].yesNo);

        const QString url = sandbox.baseUrl().toString() + QStringLiteral("/download/VaskrelSetup.exe");
        QCOMPARE(comp->DownloadURL(), url);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_record), 30000);
        QFile file(m_record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList arguments;
        for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).array())
            arguments.append(v.toString());
        const QStringList expected =
            QStringList{QStringLiteral("vaskrel"), QStringLiteral("0.9.0.0"), QStringLiteral("1.0.0.0")} +
            proxyArguments +
            QStringList{m_programDir + QLatin1Char('/'), url,
                        language == ru ? QStringLiteral("ru") : QStringLiteral("en")};
        QCOMPARE(arguments, expected);
    }

    void missingUpdaterCopy()
    {
        SandboxProcess sandbox;
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        // An installation with its marker gets no copy.
        QFile marker(m_programDir + QStringLiteral("/vaskrel.loc"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        auto comp = makeComp(QStringLiteral("0.9.0.0"), sandbox.baseUrl().toString());
        QCOMPARE(comp->PrepareFiles(m_app), 0);
        QVERIFY(marker.remove());

        ModalDriver driver;
        driver.answer = QMessageBox::Yes;
        QCOMPARE(comp->Execute(), 2);
        QCOMPARE(driver.boxes.size(), 2);
        QCOMPARE(driver.boxes[1].text, QStringLiteral("Невозможно найти файл: ") +
                                           TUpdateComp::UpdaterCopyPath(QStringLiteral("vaskrel")));
        QCOMPARE(driver.boxes[1].icon, QMessageBox::Critical);
    }

    void downloadLinkFailures_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("text");

        QTest::newRow("HTTP 503") << "INSERT INTO http_faults (path, status, remaining) VALUES "
                                     "('/soap/IUpdateSrv', 503, NULL)"
                                  << "Сервис недоступен";
        QTest::newRow("no link") << "UPDATE software SET download_link = ''"
                                 << "Ссылка для загрузки программы не задана.";
    }

    void downloadLinkFailures()
    {
        QFETCH(QString, sql);
        QFETCH(QString, text);

        SandboxProcess sandbox;
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        auto comp = makeComp(QStringLiteral("0.9.0.0"), sandbox.baseUrl().toString());
        QCOMPARE(comp->PrepareFiles(m_app), 0);

        ModalDriver driver;
        driver.answer = QMessageBox::Yes;
        bool changed = false;
        driver.beforeAnswer = [&] { changed = runSql(sandbox, sql); };
        QCOMPARE(comp->Execute(), 2);
        QVERIFY(changed);
        QCOMPARE(driver.boxes.size(), 2);
        QCOMPARE(driver.boxes[1].text,
                 QStringLiteral("В процессе проверки версии произошла ошибка: ") + text);
        QCOMPARE(driver.boxes[1].caption, QStringLiteral("vaskrel"));
        QVERIFY(!QFile::exists(m_record));
    }

    void transportFailures_data()
    {
        QTest::addColumn<QStringList>("sandboxArgs");
        QTest::addColumn<QString>("text");

        QTest::newRow("503") << QStringList{"--fail-status", kUpdatePath + "=503"} << "Сервис недоступен";
        QTest::newRow("400, the check's own words")
            << QStringList{"--fail-status", kUpdatePath + "=400"} << "Некорректный запрос";
        QTest::newRow("502, the check's own words")
            << QStringList{"--fail-status", kUpdatePath + "=502"} << "Некорректный шлюз";
        QTest::newRow("404") << QStringList{"--fail-status", kUpdatePath + "=404"} << "Ресурс не найден";
    }

    void transportFailures()
    {
        QFETCH(QStringList, sandboxArgs);
        QFETCH(QString, text);

        SandboxProcess sandbox({}, sandboxArgs);
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        auto comp = makeComp(QStringLiteral("1.0.0.0"), sandbox.baseUrl().toString());
        checkFailure(*comp, text);
    }

    void unreachable()
    {
        auto comp = makeComp(QStringLiteral("1.0.0.0"), freePortUrl());
        checkFailure(*comp, QStringLiteral("Невозможно установить соединение с сервером"));
    }

    void droppedConnection()
    {
        SandboxProcess sandbox({}, {QStringLiteral("--drop"), kUpdatePath});
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        auto comp = makeComp(QStringLiteral("1.0.0.0"), sandbox.baseUrl().toString());
        ModalDriver driver;
        QCOMPARE(comp->Execute(), 2);
        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(driver.boxes[0].icon, QMessageBox::Critical);
        // The update check has no "was reset" rule: the transport's own text.
        const QString text = driver.boxes[0].text;
        QCOMPARE(text,
                 QStringLiteral("Соединение с сервером 127.0.0.1:%1 было сброшено").arg(sandbox.port()));
    }

    void missingParameter_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("softwareID");
        QTest::addColumn<QString>("serverPath");
        QTest::addColumn<QString>("name");

        const QString id = locator::kSoftwareID;
        const QString server = QStringLiteral("http://127.0.0.1:1");
        QTest::newRow("version") << QString() << id << server << "CurVersion";
        QTest::newRow("software identifier") << "1.0.0.0" << QString() << server << "SoftwareID";
        QTest::newRow("server path") << "1.0.0.0" << id << QString() << "ServerPath";
        QTest::newRow("version before server path") << QString() << id << QString() << "CurVersion";
    }

    void missingParameter()
    {
        QFETCH(QString, version);
        QFETCH(QString, softwareID);
        QFETCH(QString, serverPath);
        QFETCH(QString, name);

        auto comp = makeComp(version, serverPath);
        comp->setSoftwareID(softwareID);
        ModalDriver driver;
        QCOMPARE(comp->Execute(), 2);
        QCOMPARE(driver.splashShown, 0);
        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(driver.boxes[0].text, QStringLiteral("Не задан параметр \"%1\"").arg(name));
        QCOMPARE(driver.boxes[0].caption, QStringLiteral("vaskrel"));
    }

    // The window stays up while the request runs and goes with the answer.
    void waitingWindow()
    {
        HeldService service;
        TFormSplashZentrup splash;
        QCOMPARE(splash.size(), QSize(413, 98));
        QCOMPARE(splash.findChild<QLabel *>(QStringLiteral("lbBackgroundMessage"))->text(),
                 QStringLiteral("Ожидайте, идет проверка обновлений..."));
        QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
        splash.setRequest(locator::kSoftwareID, QStringLiteral("1.0.0.0"), service.baseUrl(), {});
        splash.show();
        QTRY_VERIFY_WITH_TIMEOUT(service.hasRequest(), 30000);
        QVERIFY(splash.isVisible());
        QVERIFY(splash.InProcess());

        QVERIFY(saveScreenshot(splash, QStringLiteral("update-splash")));

        service.answerAccepted();
        QTRY_VERIFY_WITH_TIMEOUT(!splash.isVisible(), 30000);
        QVERIFY(!splash.InProcess());
        QCOMPARE(splash.result(), int(QDialog::Accepted));
        QCOMPARE(splash.ErrCode(), 0);
        QCOMPARE(splash.ErrMsg(), QStringLiteral("принято"));
    }

    // Escape while the request runs: the check counts as failed, and the answer that comes
    // afterwards reaches nothing.
    void cancelledWaitingWindow()
    {
        HeldService service;
        TFormSplashZentrup splash;
        splash.setRequest(locator::kSoftwareID, QStringLiteral("1.0.0.0"), service.baseUrl(), {});
        splash.show();
        QTRY_VERIFY_WITH_TIMEOUT(service.hasRequest(), 30000);

        QTest::keyClick(&splash, Qt::Key_Escape);
        QVERIFY(!splash.isVisible());
        QVERIFY(!splash.InProcess());
        QCOMPARE(splash.result(), int(QDialog::Rejected));
        QCOMPARE(splash.ErrCode(), 1);
        QCOMPARE(splash.ErrMsg(), TFormSplashZentrup::kAbortedText);

        service.answerAccepted();
        QVERIFY(platform::waitForWorkers(30000));
        QCOMPARE(splash.ErrCode(), 1);
        QCOMPARE(splash.ErrMsg(), TFormSplashZentrup::kAbortedText);
        QCOMPARE(splash.result(), int(QDialog::Rejected));
        QVERIFY(!splash.isVisible());
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "test_updatecheck.moc"
