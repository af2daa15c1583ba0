// The sign-in proxy, the notice board and the update service against the sandbox: the
// client's digest is what the sandbox accepts, refusals come back as the service's texts,
// the outcomes follow the sandbox's data, and no password reaches the journal.

#include "sandboxprocess.h"

#include "signin/loginintf.h"
#include "signin/passworddigest.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace signin;

Q_DECLARE_METATYPE(signin::TAuthorisationData)

namespace {

const QString kSoftwareID = QStringLiteral("{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}");
const QString kUnknownSoftware = QStringLiteral("Приложение не зарегистрировано в системе ОРВУ.");

// Changes the running sandbox's data directly (the services read it on every call).
void execute(const SandboxProcess &sandbox, const QStringList &statements)
{
    const QString name = QStringLiteral("signin-test-writer");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(sandbox.databasePath());
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + u' ' + sql));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QStringList journalTexts(const SandboxProcess &sandbox, const QString &where)
{
    const QString name = QStringLiteral("signin-test-journal");
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(sandbox.databasePath());
        if (!db.open())
            qFatal("journal: %s", qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT interface || ' ' || operation || ' ' || parameters FROM calls ") +
                    where))
            qFatal("journal: %s", qPrintable(q.lastError().text()));
        while (q.next())
            rows << q.value(0).toString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

TAuthorisationData authorisation(const QString &login, const QString &password,
                                 const QString &softwareID = kSoftwareID)
{
    return {login, PasswordDigest(password, AnsiCodePage()), softwareID, QStringLiteral("1.0.0.0")};
}

} // namespace

class TestSignInAgainstSandbox : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SandboxProcess> m_sandbox;
    const soap::Transport m_transport;

    QUrl url(const char *path) const
    {
        QUrl u = m_sandbox->baseUrl();
        u.setPath(QString::fromLatin1(path));
        return u;
    }

    soap::Message notices(const QString &request) const
    {
        return soap::call(m_transport, {url("/soap/IORVUInfo"), QStringLiteral("urn:ORVUInfoIntf-IORVUInfo")},
                          QStringLiteral("GetNotices"),
                          {{QStringLiteral("Request"), soap::Value::string(request)},
                           {QStringLiteral("Response"), soap::Value::string({})}});
    }

    soap::Message update(const QString &operation, QList<soap::Parameter> params) const
    {
        params << soap::Parameter{QStringLiteral("strErrMsg"), soap::Value::string({})}
               << soap::Parameter{QStringLiteral("iErrCode"), soap::Value::integer(0)};
        return soap::call(m_transport,
                          {url("/soap/IUpdateSrv"), QStringLiteral("urn:UpdateSrvIntf-IUpdateSrv")},
                          operation, params);
    }

private slots:
    void init()
    {
        m_sandbox = std::make_unique<SandboxProcess>();
        QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
    }

    void cleanup() { m_sandbox.reset(); }

    void signInByPassword_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("trader");
        QTest::addColumn<int>("firm");
        QTest::newRow("demo user") << "demo"
                                   << "demo123" << 2001 << 1001;
        QTest::newRow("cyrillic password") << "petrova" << QStringLiteral("Пароль2026") << 2002 << 1002;
        // The digest covers the first half of the text only: the service cannot tell these apart.
        QTest::newRow("second half ignored") << "demo"
                                             << "demo999" << 2001 << 1001;
    }

    void signInByPassword()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(int, trader);
        QFETCH(int, firm);

        // The address as the locator may give it, blanks included.
        const ILogin proxy(ILogin::urlFor(u' ' + m_sandbox->baseUrl().toString() + u' '));
        TAuthorizedUserData user;
        proxy.LoginByPassword(m_transport, authorisation(login, password), user);
        QCOMPARE(user.IDTrader, trader);
        QCOMPARE(user.IDFirm, firm);
        QCOMPARE(user.IDRole, 1);
        QCOMPARE(user.ErrorCode, 0);
        QVERIFY(!user.SessionKey.isEmpty());

        TAuthorizedUserData again;
        proxy.LoginByPassword(m_transport, authorisation(login, password), again);
        QVERIFY2(again.SessionKey != user.SessionKey, "each sign-in gets its own session key");
        QVERIFY(proxy.GetServerDateTime(m_transport).isValid());
    }

    void refusedSignIn_data()
    {
        QTest::addColumn<TAuthorisationData>("data");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password")
            << authorisation("demo", "secret1") << "Неверное имя пользователя или пароль.";
        QTest::newRow("unknown user")
            << authorisation("nobody", "demo123") << "Неверное имя пользователя или пароль.";
        // The clear password instead of its digest is a wrong password too.
        QTest::newRow("password not digested")
            << TAuthorisationData{"demo", "demo123", kSoftwareID, "1.0.0.0"}
            << "Неверное имя пользователя или пароль.";
        QTest::newRow("unknown application")
            << authorisation("demo", "demo123", QStringLiteral("{00000000-0000-0000-0000-000000000000}"))
            << kUnknownSoftware;
    }

    void refusedSignIn()
    {
        QFETCH(TAuthorisationData, data);
        QFETCH(QString, message);
        TAuthorizedUserData user;
        try {
            ILogin(ILogin::urlFor(m_sandbox->baseUrl().toString())).LoginByPassword(m_transport, data, user);
            QFAIL("the sign-in was not refused");
        } catch (const soap::Fault &fault) {
            QCOMPARE(fault.faultString(), message);
        }
        QCOMPARE(user, TAuthorizedUserData{});
    }

    void noticeBoard_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("response");
        QTest::newRow("notices") << QStringList() << kSoftwareID << true
                                 << QStringLiteral(
                                        "Уважаемые участники торгов! 28 декабря с 18:00 до 20:00 проводятся "
                                        "регламентные работы, подача заявок в это время невозможна.\n"
                                        "С 1 января вступает в силу новая редакция правил биржевой "
                                        "торговли металлопродукцией.");
        QTest::newRow("only active, in order, own program")
            << QStringList{"UPDATE notices SET active = 0 WHERE id_notice = 1",
                           "INSERT INTO software (software_id, name, latest_version, download_link) "
                           "VALUES ('{other}', 'Другая', '1', '')",
                           "INSERT INTO notices (id_notice, software_id, text) VALUES (0, '{other}', "
                           "'Чужое')",
                           "INSERT INTO notices (id_notice, software_id, text) VALUES (7, NULL, 'A\nB')"}
            << kSoftwareID << true
            << QStringLiteral("С 1 января вступает в силу новая редакция правил биржевой торговли "
                              "металлопродукцией.\nA\nB");
        QTest::newRow("blank") << QStringList{"UPDATE notices SET active = 0"} << kSoftwareID << true
                               << QString();
        QTest::newRow("refusal")
            << QStringList{"UPDATE software SET notices_refusal = 'Доска объявлений закрыта.'"} << kSoftwareID
            << false << QStringLiteral("Доска объявлений закрыта.");
        QTest::newRow("unknown program") << QStringList() << "{nope}" << false << kUnknownSoftware;
    }

    void noticeBoard()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, request);
        QFETCH(bool, result);
        QFETCH(QString, response);
        execute(*m_sandbox, setup);
        const soap::Message answer = notices(request);
        QCOMPARE(answer.result().toBool(), result);
        QCOMPARE(answer.part(QStringLiteral("Response")).toString(), response);
    }

    void updateCheck_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("software");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("current accepted") << QStringList() << kSoftwareID << "1.0.0.0" << 0 << QString();
        QTest::newRow("newer accepted") << QStringList() << kSoftwareID << "1.0.10.0" << 0 << QString();
        QTest::newRow("older outdated") << QStringList() << kSoftwareID << "0.9.9.9" << 2 << "1.0.0.0";
        QTest::newRow("refused by its own row")
            << QStringList() << kSoftwareID << "0.5.0.0" << 1
            << "Версия 0.5.0.0 программы больше не поддерживается. Установите новую версию с сайта ОРВУ.";
        QTest::newRow("outdated by a new release")
            << QStringList{"UPDATE software SET latest_version = '1.2.0.0'"} << kSoftwareID << "1.0.0.0" << 2
            << "1.2.0.0";
        QTest::newRow("unreadable version")
            << QStringList() << kSoftwareID << "" << 1 << "Не удалось определить версию программы «».";
        QTest::newRow("unknown program") << QStringList() << "{nope}"
                                         << "1.0.0.0" << 1 << kUnknownSoftware;
    }

    void updateCheck()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, software);
        QFETCH(QString, version);
        QFETCH(int, code);
        QFETCH(QString, message);
        execute(*m_sandbox, setup);
        const soap::Message answer = update(QStringLiteral("CheckVersionNew"),
                                            {{QStringLiteral("strSoftwareID"), soap::Value::string(software)},
                                             {QStringLiteral("strVersion"), soap::Value::string(version)}});
        QCOMPARE(answer.part(QStringLiteral("iErrCode")).toInt(), code);
        QCOMPARE(answer.part(QStringLiteral("strErrMsg")).toString(), message);
    }

    void downloadLink()
    {
        execute(
            *m_sandbox,
            {QStringLiteral("UPDATE software SET download_link = 'http://127.0.0.1:1/VaskrelSetup.exe'")});
        soap::Message answer = update(QStringLiteral("GetDownloadLinkNew"),
                                      {{QStringLiteral("strSoftwareID"), soap::Value::string(kSoftwareID)}});
        QCOMPARE(answer.part(QStringLiteral("iErrCode")).toInt(), 0);
        QCOMPARE(answer.result().toString(), QStringLiteral("http://127.0.0.1:1/VaskrelSetup.exe"));
        // The demo data's link is a path on the sandbox itself.
        execute(*m_sandbox,
                {QStringLiteral("UPDATE software SET download_link = '/download/VaskrelSetup.exe'")});
        answer = update(QStringLiteral("GetDownloadLinkNew"),
                        {{QStringLiteral("strSoftwareID"), soap::Value::string(kSoftwareID)}});
        QCOMPARE(QUrl(answer.result().toString()),
                 m_sandbox->baseUrl().resolved(QUrl("/download/VaskrelSetup.exe")));

        answer = update(QStringLiteral("GetDownloadLinkNew"),
                        {{QStringLiteral("strSoftwareID"), soap::Value::string(QStringLiteral("{nope}"))}});
        QCOMPARE(answer.part(QStringLiteral("iErrCode")).toInt(), 1);
        QCOMPARE(answer.part(QStringLiteral("strErrMsg")).toString(), kUnknownSoftware);
        QCOMPARE(answer.result().toString(), QString());
    }

    // Neither a password nor the digest sent for it is kept by the journal, whatever the
    // service and however the secret travels (a record field or a parameter).
    void journalHoldsNoPassword()
    {
        const QString digest = PasswordDigest(QStringLiteral("demo123"), AnsiCodePage());
        TAuthorizedUserData user;
        ILogin(ILogin::urlFor(m_sandbox->baseUrl().toString()))
            .LoginByPassword(m_transport, authorisation("demo", "demo123"), user);
        try {
            TAuthorizedUserData refused;
            ILogin(ILogin::urlFor(m_sandbox->baseUrl().toString()))
                .LoginByPassword(m_transport, {"demo", "demo123", kSoftwareID, "1.0.0.0"}, refused);
        } catch (const soap::Fault &) {
        }
        soap::call(m_transport,
                   {url("/soap/ILOADER_OFFERTS"), QStringLiteral("urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS")},
                   QStringLiteral("passwordmanual"),
                   {{QStringLiteral("password"), soap::Value::string("demo123")}});

        const QStringList all = journalTexts(*m_sandbox, {});
        QCOMPARE(all.size(), 3);
        for (const QString &row : all) {
            QVERIFY2(!row.contains(QStringLiteral("demo123")), qPrintable(row));
            QVERIFY2(!row.contains(digest, Qt::CaseInsensitive), qPrintable(row));
        }
        // What the journal still tells: who tried, and that a password was masked.
        QCOMPARE(all[0], QStringLiteral(
                             "ILogin LoginByPassword "
                             R"({"AuthorisationData":{"ApplicationVersion":"1.0.0.0","IDApplication":)"
                             R"("{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}","Login":"demo","Password":"***"},)"
                             R"("AuthorizedUserData":{"ErrorCode":0,"IDFirm":0,"IDLanguage":"","IDRole":0,)"
                             R"("IDTrader":0,"SessionKey":"","WarningMessage":""}})"));
        QCOMPARE(all[2], QStringLiteral(R"(ILOADER_OFFERTS passwordmanual {"password":"***"})"));
    }
};

QTEST_GUILESS_MAIN(TestSignInAgainstSandbox)
#include "test_signin_against_sandbox.moc"
