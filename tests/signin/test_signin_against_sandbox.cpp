// The sign-in proxy, the notice board and the update service against the sandbox: the
// client's digest is what the sandbox accepts, refusals come back as the service's texts,
// the outcomes follow the sandbox's data, and no password reaches the journal.

#include "sandboxprocess.h"
#include "testcertificates.h"

#include "signin/loginintf.h"
#include "signin/passworddigest.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

using namespace signin;

// Drives the SOAP sign-in, notice and update services of a sandbox that is started anew for each
// test row, and checks answers field by field. A test changes the sandbox's SQLite data where the
// row needs it, then calls the service through one shared transport, either by the ILogin proxy or
// by a raw soap::call, and compares the values or the fault text that come back. Signature rows
// make their own certificates and CMS messages with OpenSSL and register the certificates by SQL
// before signing in. The journal check reads the same database after its calls.
Q_DECLARE_METATYPE(signin::TAuthorisationData)

namespace {

// The sandbox's data already knows this program, so a row that uses this identifier can fail only
// for the reason the row itself sets up. Rows about unknown programs use another identifier.
const QString kSoftwareID = QStringLiteral("{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}");
// Sign-in, the notice board and the update service are all expected to refuse an unknown program
// with this one text, so it is kept in one place.
const QString kUnknownSoftware = QStringLiteral("Приложение не зарегистрировано в системе ОРВУ.");

// Changes the running sandbox's data directly (the services read it on every call).
void execute(const SandboxProcess &sandbox, const QStringList &statements)
{
    // A connection name of its own keeps this writer apart from Qt's default connection and from
    // the journal reader's connection below.
    const QString name = QStringLiteral("signin-test-writer");
    {
        // The inner block is needed: QSqlDatabase::removeDatabase may run only after every
        // QSqlDatabase and QSqlQuery on the connection is destroyed. Without the block db would
        // still be alive at that call, and Qt would warn that the connection is in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(sandbox.databasePath());
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        // The SQLite driver runs one statement per exec, so the statements come as a list and are
        // run in the order given. There is no transaction around them: those before a failing one
        // stay in force. The failing statement is added to the driver's error text to show which
        // it was.
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + u' ' + sql));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Gives one text per journalled call: interface, operation and parameters joined by blanks, as in
// "ILOADER_OFFERTS passwordmanual {...}". The condition is appended to the SELECT as it stands, so
// it must be empty or a complete clause such as "WHERE ...".
QStringList journalTexts(const SandboxProcess &sandbox, const QString &where)
{
    const QString name = QStringLiteral("signin-test-journal");
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(sandbox.databasePath());
        // QVERIFY cannot be used here: on failure it returns without a value, and this function
        // must return a list. qFatal ends the whole run instead, so a caller never takes an
        // unreadable journal for an empty one.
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

// Builds the record a client sends, with the digest in the password field. The code page is passed
// explicitly: PasswordDigest without it follows the settings file beside the executable, and such
// a file could change the digest the sandbox is to accept.
TAuthorisationData authorisation(const QString &login, const QString &password,
                                 const QString &softwareID = kSoftwareID)
{
    return {login, PasswordDigest(password, AnsiCodePage()), softwareID, QStringLiteral("1.0.0.0")};
}

// A detached CMS signature over `content` (with OpenSSL's signing-time attribute, now) by the
// certificate and key given in PEM.
QByteArray signDetached(const TestCertificate &signer, const QByteArray &content)
{
    // BIO_new_mem_buf copies nothing; it reads straight from the given bytes. The signer and the
    // content must therefore stay alive and unchanged until the BIOs are freed at the end.
    BIO *certificateText =
        BIO_new_mem_buf(signer.certificatePem.constData(), int(signer.certificatePem.size()));
    BIO *keyText = BIO_new_mem_buf(signer.keyPem.constData(), int(signer.keyPem.size()));
    BIO *data = BIO_new_mem_buf(content.constData(), int(content.size()));
    X509 *certificate = PEM_read_bio_X509(certificateText, nullptr, nullptr, nullptr);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyText, nullptr, nullptr, nullptr);
    // CMS_DETACHED leaves the content out of the message, so the service has to check it against
    // the key text it receives separately. CMS_BINARY stops OpenSSL from converting line ends to
    // the MIME form before hashing; the signature then covers exactly the bytes of `content`.
    CMS_ContentInfo *cms = CMS_sign(certificate, key, nullptr, data, CMS_BINARY | CMS_DETACHED);
    // A null pointer tells i2d_CMS_ContentInfo to allocate the output buffer itself and store its
    // address here. If CMS_sign gave nothing, the size stays 0 and the signature empty, which is
    // reported at the end.
    unsigned char *der = nullptr;
    const int size = cms ? i2d_CMS_ContentInfo(cms, &der) : 0;
    const QByteArray signature =
        size > 0 ? QByteArray(reinterpret_cast<const char *>(der), size) : QByteArray();
    // The QByteArray above holds its own copy, so the DER buffer can go now. After a failed
    // signing der and cms are null, and OpenSSL's free functions accept that.
    OPENSSL_free(der);
    CMS_ContentInfo_free(cms);
    EVP_PKEY_free(key);
    X509_free(certificate);
    BIO_free(data);
    BIO_free(keyText);
    BIO_free(certificateText);
    // The failure is reported only after everything is freed. Without this stop an empty signature
    // would travel to the service, and a refusal there would look like the service's doing.
    if (signature.isEmpty())
        qFatal("the test could not sign");
    return signature;
}

// Turns a PEM certificate into its DER bytes. The SHA-1 fingerprint and the stored certificate of
// a registration are both made from this result, so the two belong to the same encoding.
QByteArray derOf(const QByteArray &pem)
{
    BIO *text = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509 *certificate = PEM_read_bio_X509(text, nullptr, nullptr, nullptr);
    unsigned char *der = nullptr;
    const int size = i2d_X509(certificate, &der);
    const QByteArray bytes(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    X509_free(certificate);
    BIO_free(text);
    return bytes;
}

} // namespace

// Qt Test calls a _data method once, before init, and then init, the test and cleanup for every
// row. The _data methods therefore must not touch m_sandbox, which is still null when they run.
class TestSignInAgainstSandbox : public QObject {
    Q_OBJECT

private:
    // Owned for the length of one row: filled by init and emptied by cleanup. The helpers below
    // dereference it without a check, so they may be called only from within a test.
    std::unique_ptr<SandboxProcess> m_sandbox;
    // One transport serves all rows, while the sandbox behind it changes; the address is therefore
    // passed with every call and not kept here.
    const soap::Transport m_transport;

    // Takes scheme, host and port from the running sandbox and replaces only the path. It is asked
    // anew for each call because every row has its own sandbox.
    QUrl url(const char *path) const
    {
        QUrl u = m_sandbox->baseUrl();
        u.setPath(QString::fromLatin1(path));
        return u;
    }

    // Calls GetNotices without a proxy. "Response" is an out parameter and is sent empty; the
    // service's text comes back as a part of that name, while the yes or no is the call's result.
    soap::Message notices(const QString &request) const
    {
        return soap::call(m_transport, {url("/soap/IORVUInfo"), QStringLiteral("urn:ORVUInfoIntf-IORVUInfo")},
                          QStringLiteral("GetNotices"),
                          {{QStringLiteral("Request"), soap::Value::string(request)},
                           {QStringLiteral("Response"), soap::Value::string({})}});
    }

    // Adds the two out parameters that the update operations share after the operation's own ones.
    // They are sent as an empty text and 0 and read from the answer by name. The list is taken by
    // value, so the caller's copy is not changed.
    soap::Message update(const QString &operation, QList<soap::Parameter> params) const
    {
        params << soap::Parameter{QStringLiteral("strErrMsg"), soap::Value::string({})}
               << soap::Parameter{QStringLiteral("iErrCode"), soap::Value::integer(0)};
        return soap::call(m_transport,
                          {url("/soap/IUpdateSrv"), QStringLiteral("urn:UpdateSrvIntf-IUpdateSrv")},
                          operation, params);
    }

private slots:
    // A fresh sandbox for each row means that SQL changes, temporary keys and journal lines of one
    // row cannot reach the next. The journal check, which counts all calls, depends on that.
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

    // The digest covers as many bytes of the UTF-16 text as the password has characters. "demo123"
    // and "demo999" have 7 each, so both are hashed as 'd' 00 'e' 00 'm' 00 'o', and both rows
    // must give trader 2001 and firm 1001.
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

        // A second record is used so that the first session key stays at hand for the comparison;
        // the login and the password are the same in both calls.
        TAuthorizedUserData again;
        proxy.LoginByPassword(m_transport, authorisation(login, password), again);
        QVERIFY2(again.SessionKey != user.SessionKey, "each sign-in gets its own session key");
        QVERIFY(proxy.GetServerDateTime(m_transport).isValid());
    }

    // The first three rows expect the same text, so a client cannot learn from a refusal whether
    // the login exists. These rows are built before a sandbox runs, which works because
    // authorisation only computes a digest.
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
        // Login and digest are right here, so the application's identifier is the only thing left
        // to refuse.
        QTest::newRow("unknown application")
            << authorisation("demo", "demo123", QStringLiteral("{00000000-0000-0000-0000-000000000000}"))
            << kUnknownSoftware;
    }

    // The refusal has to arrive as a soap::Fault with the service's own text. Any other exception
    // leaves this method unhandled and fails the test.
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
        // A refused call must leave the caller's record as it was. A half-filled one, say a trader
        // without a session key, could be taken for a sign-in.
        QCOMPARE(user, TAuthorizedUserData{});
    }

    // Sign-in by signature: a temporary key, signed by a certificate the service has registered
    // for a trader, sent as "<provider type>!!!<Base64>"; every way it can go wrong is refused
    // with the service's text, and a key signs in once.
    void signInBySignature_data()
    {
        // "attempt" is a switch word: signInBySignature compares it step by step and spoils
        // exactly one thing in an otherwise good request. An empty message marks the row that must
        // succeed.
        QTest::addColumn<QString>("attempt");
        QTest::addColumn<QString>("message");
        QTest::newRow("registered certificate") << "good" << QString();
        QTest::newRow("another text signed") << "other text"
                                             << "Подпись временного ключа неверна.";
        QTest::newRow("certificate not registered")
            << "stranger"
            << "Сертификат подписи не зарегистрирован в системе ОРВУ.";
        QTest::newRow("certificate expired before signing")
            << "expired"
            << "Сертификат подписи не действовал в момент подписания.";
        QTest::newRow("key used twice") << "twice"
                                        << "Временный ключ неизвестен или уже использован. Повторите вход.";
        QTest::newRow("key never handed out")
            << "unknown key"
            << "Временный ключ неизвестен или уже использован. Повторите вход.";
        QTest::newRow("key too old") << "old key"
                                     << "Срок действия временного ключа истёк. Повторите вход.";
        QTest::newRow("no provider type")
            << "no type"
            << "Подпись временного ключа передана не в виде «тип!!!подпись в Base64».";
        QTest::newRow("not Base64")
            << "not base64"
            << "Подпись временного ключа передана не в виде «тип!!!подпись в Base64».";
        QTest::newRow("not a signature")
            << "not cms"
            << "Подпись временного ключа не является подписанным сообщением CMS.";
        QTest::newRow("unknown application") << "unknown application" << kUnknownSoftware;
    }

    // Runs the whole exchange: register certificates, fetch a temporary key, sign it, send it. The
    // single change a row asks for is made at the step it concerns, so everything before and after
    // it is valid and the expected text can come only from that change.
    void signInBySignature()
    {
        QFETCH(QString, attempt);
        QFETCH(QString, message);
        const TestCertificate authority = makeTestAuthority(QStringLiteral("Тестовый УЦ подписей"));
        const TestCertificate trader = makeTestServerCertificate(authority, {QStringLiteral("petrova-a-s")});
        // Issued by the same authority as the trader's certificate but never registered. The
        // refusal shows that a known issuer is not enough.
        const TestCertificate stranger = makeTestServerCertificate(authority, {QStringLiteral("stranger")});
        // Registered like the trader's, so its row gets past the registration check and fails on
        // the dates: the signature carries the present time, which lies after the end of this
        // certificate's validity.
        const TestCertificate expired =
            makeTestServerCertificate(authority, {QStringLiteral("expired")}, -30, -2);
        // Writes the registration row: the fingerprint as upper-case hex text and the certificate
        // as an SQLite blob literal x'...'. Each .arg fills the lowest marker still open, so the
        // order here must follow %1 to %4.
        const auto registered = [](const TestCertificate &c, int idTrader, int idRole) {
            return QStringLiteral("INSERT INTO signin_certificates (sha1, id_trader, id_role, certificate) "
                                  "VALUES ('%1', %2, %3, x'%4')")
                .arg(QString::fromLatin1(
                    QCryptographicHash::hash(derOf(c.certificatePem), QCryptographicHash::Sha1)
                        .toHex()
                        .toUpper()))
                .arg(idTrader)
                .arg(idRole)
                .arg(QString::fromLatin1(derOf(c.certificatePem).toHex()));
        };
        execute(*m_sandbox, {registered(trader, 2002, 3), registered(expired, 2001, 1)});

        const ILogin proxy(ILogin::urlFor(m_sandbox->baseUrl().toString()));
        QString tempKey;
        proxy.GetTempKey(m_transport, tempKey);
        QCOMPARE(tempKey.size(), 32);
        // The key is replaced before it is signed, so the signature fits the text that is sent.
        // Its length is the usual 32 characters too, which leaves only the fact that the service
        // never issued it.
        if (attempt == u"unknown key")
            tempKey = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
        // The statement has no WHERE because this sandbox has issued a single key. Only the time
        // of issue is moved back; the key itself stays known and unused, which separates this row
        // from "key used twice".
        if (attempt == u"old key")
            execute(*m_sandbox,
                    {QStringLiteral("UPDATE signin_temp_keys SET issued_at = '2020-01-01T00:00:00Z'")});

        const TestCertificate &signer =
            attempt == u"stranger" ? stranger : (attempt == u"expired" ? expired : trader);
        // In the "other text" row the record still names the real key while the signature covers
        // ABCDEF, so the signature is well formed but does not match.
        const QByteArray content = attempt == u"other text" ? QByteArray("ABCDEF") : tempKey.toLatin1();
        QString signedKey =
            QStringLiteral("80!!!") + QString::fromLatin1(signDetached(signer, content).toBase64());
        // "80!!!" is 5 characters long, so mid(5) leaves just the Base64 text of a good signature
        // without type and separator.
        if (attempt == u"no type")
            signedKey = signedKey.mid(5);
        if (attempt == u"not base64")
            signedKey = QStringLiteral("80!!!это не Base64");
        // A certificate's DER bytes pass as Base64 and are valid ASN.1, but they are not a CMS
        // message. The row thus gets past the check of the form and fails at reading the
        // signature.
        if (attempt == u"not cms")
            signedKey =
                QStringLiteral("80!!!") + QString::fromLatin1(derOf(trader.certificatePem).toBase64());
        const QString application = attempt == u"unknown application"
                                        ? QStringLiteral("{00000000-0000-0000-0000-000000000000}")
                                        : kSoftwareID;
        const TAuthorisationDataEDS data{tempKey, signedKey, application, QStringLiteral("1.0.0.0")};

        TAuthorizedUserData user;
        cryptoclasses::TSignerCertificateData signerData;
        // The first use stands outside the try block: it has to succeed, and a fault here must not
        // be mistaken for the expected refusal of the second use.
        if (attempt == u"twice")
            proxy.LoginByElectronicSignature(m_transport, data, user, signerData);
        try {
            proxy.LoginByElectronicSignature(m_transport, data, user, signerData);
            QVERIFY2(message.isEmpty(), "the sign-in was not refused");
        } catch (const soap::Fault &fault) {
            QCOMPARE(fault.faultString(), message);
            // A row that expects a refusal ends here; the checks below are for the good row alone.
            return;
        }
        // Trader and role are those written with the certificate, 2002 and 3. The firm is not part
        // of that row, so the service has to look it up from the trader.
        QCOMPARE(user.IDTrader, 2002);
        QCOMPARE(user.IDFirm, 1002);
        QCOMPARE(user.IDRole, 3);
        QCOMPARE(user.SessionKey.size(), 36);
        // The number before "!!!" in the signed key text comes back as the provider type.
        QCOMPARE(signerData.ProviderType, 80);
        QCOMPARE(signerData.SubjectInfo,
                 (cryptoclasses::TArrayOfCertificateOIDs{{"2.5.4.3", "petrova-a-s"}}));
        QCOMPARE(signerData.IssuerInfo, (cryptoclasses::TArrayOfCertificateOIDs{
                                            {"2.5.4.3", QStringLiteral("Тестовый УЦ подписей")}}));
        QVERIFY(signerData.ValidFrom < signerData.ValidTo);
        QCOMPARE(signerData.PublicKey.size(), 130); // an uncompressed P-256 point: 65 bytes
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
        // Notice 0 belongs to another program and would come first by number if it were let
        // through; notice 1 is switched off; notice 7 names no program and is shown as well. What
        // remains is 2 and 7, joined by a line break, and the break inside 'A\nB' is kept.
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

    // A refusal is an ordinary answer here, not a fault: the result is false and its reason stands
    // in "Response", the same part that holds the notices when the result is true. Having no
    // notices is still true, with an empty text.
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

    // Code 0 comes with an empty message, 1 with a text for the user and 2 with the latest
    // version. Both values are read from the answer's parts, since the service reports them
    // through its out parameters.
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
        // A complete address must come back unchanged. Nothing is fetched from it; the test looks
        // only at the returned text.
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

        // For an unknown program the link must be empty as well, so that the code, the text and
        // the result agree with each other.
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
        // A third service with the password as a bare parameter and not as a field of a record.
        // The call is not wrapped in try, because it has to succeed.
        soap::call(m_transport,
                   {url("/soap/ILOADER_OFFERTS"), QStringLiteral("urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS")},
                   QStringLiteral("passwordmanual"),
                   {{QStringLiteral("password"), soap::Value::string("demo123")}});

        // The three calls above are the sandbox's whole journal. The count is checked first
        // because the rows are then taken by index.
        const QStringList all = journalTexts(*m_sandbox, {});
        QCOMPARE(all.size(), 3);
        for (const QString &row : all) {
            QVERIFY2(!row.contains(QStringLiteral("demo123")), qPrintable(row));
            // Hex digits may be written in either case, so the digest is searched for without
            // regard to it.
            QVERIFY2(!row.contains(digest, Qt::CaseInsensitive), qPrintable(row));
        }
        // What the journal still tells: who tried, and that a password was masked.
        QCOMPARE(all[0], QStringLiteral(
                             "ILogin LoginByPassword "
                             R"({"AuthorisationData":{"ApplicationVersion":"1.0.0.0","IDApplication":)"
                             R"("{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}","Login":"demo","Password":"***"},)"
                             R"("AuthorizedUserData":{"ErrorCode":0,"IDFirm":0,"IDLanguage":"","IDRole":0,)"
                             R"("IDTrader":0,"SessionKey":"","WarningMessage":""}})"));
        // A parameter that is itself the secret keeps its name, and only its value becomes "***",
        // just as for the record field in the first row.
        QCOMPARE(all[2], QStringLiteral(R"(ILOADER_OFFERTS passwordmanual {"password":"***"})"));
    }
};

// A QCoreApplication is enough: these tests talk to services and open no window, so they need no
// display.
QTEST_GUILESS_MAIN(TestSignInAgainstSandbox)
#include "test_signin_against_sandbox.moc"
