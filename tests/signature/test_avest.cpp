// The AVEST library path of the engine, against the stand-in library of tests/signature/fakeavest
// (its log: one line a call, handles by labels S session, M message, G signature, C signer's
// certificate, E enumeration, A attribute certificate).

#include "sigfixtures.h"

#include "signature/avest.h"
#include "signature/simplesignverify.h"

#include <QLibrary>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <thread>

using namespace signature;
using namespace sigtest;

namespace {

// The stand-in's scripting functions, reached through a handle of the test's own: the library
// (and what it recorded) stays loaded while engines come and go.
struct Fake {
    QLibrary library;
    void (*Reset)() = nullptr;
    void (*SetResult)(const char *, int, quint32) = nullptr;
    void (*SetErrorText)(quint32, const char *) = nullptr;
    void (*SetData)(const char *, const void *, quint32) = nullptr;
    void (*AddAttributeCertificate)(const char *, quint32) = nullptr;
    const char *(*Log)() = nullptr;
    const char *(*OpenHandles)() = nullptr;

    explicit Fake(const QString &path) : library(path)
    {
        require(library.load(), "the stand-in library");
        Reset = reinterpret_cast<decltype(Reset)>(library.resolve("FakeAvestReset"));
        SetResult = reinterpret_cast<decltype(SetResult)>(library.resolve("FakeAvestSetResult"));
        SetErrorText = reinterpret_cast<decltype(SetErrorText)>(library.resolve("FakeAvestSetErrorText"));
        SetData = reinterpret_cast<decltype(SetData)>(library.resolve("FakeAvestSetData"));
        AddAttributeCertificate = reinterpret_cast<decltype(AddAttributeCertificate)>(
            library.resolve("FakeAvestAddAttributeCertificate"));
        Log = reinterpret_cast<decltype(Log)>(library.resolve("FakeAvestLog"));
        OpenHandles = reinterpret_cast<decltype(OpenHandles)>(library.resolve("FakeAvestOpenHandles"));
        require(Reset && SetResult && SetErrorText && SetData && AddAttributeCertificate && Log &&
                    OpenHandles,
                "the stand-in's scripting functions");
    }
    void setData(const char *key, const QByteArray &bytes)
    {
        SetData(key, bytes.constData(), quint32(bytes.size()));
    }
    QString log() const { return QString::fromUtf8(Log()); }
    // The log without the attribute reads of the merging (checked on their own).
    QString calls() const
    {
        QStringList kept;
        for (const QString &line : log().split(u'\n', Qt::SkipEmptyParts)) {
            if (!line.startsWith(QLatin1String("AvCmGetCertAttr(A")))
                kept << line;
        }
        return kept.join(u'\n');
    }
};

const QByteArray kContent = "payload";

// A signer whose subject has all five address lines, an organisation and a common name.
QByteArray signerCertificate()
{
    static const QByteArray der = [] {
        const Made authority = makeAuthority();
        CertSpec spec;
        spec.subject = {{QStringLiteral("2.5.4.6"), QStringLiteral("BY"), V_ASN1_PRINTABLESTRING},
                        {QStringLiteral("2.5.4.8"), QStringLiteral("Минская")},
                        {QStringLiteral("2.5.4.7"), QStringLiteral("Минск")},
                        {QStringLiteral("2.5.4.9"), QStringLiteral("ул. Тестовая, 1")},
                        {QStringLiteral("2.5.4.17"), QStringLiteral("220000")},
                        {QStringLiteral("2.5.4.10"), QStringLiteral("ООО Ромашка")},
                        {QStringLiteral("2.5.4.3"), QStringLiteral("Иванов")}};
        spec.serial = QByteArray::fromHex("4711");
        return makeCertificate(spec, newEcKey(), &authority).der;
    }();
    return der;
}

const QString kSignerSubject =
    QStringLiteral("2.5.4.6=BY\n2.5.4.8=Минская\n2.5.4.7=Минск\n2.5.4.9=ул. Тестовая, "
                   "1\n2.5.4.17=220000\n2.5.4.10=ООО Ромашка\n2.5.4.3=Иванов");

TContainerInfo avestContainer()
{
    TContainerInfo container;
    container.setContainerName(QStringLiteral("Иванов"));
    container.setFQCN(QStringLiteral("\\\\.\\AvPass\\Иванов"));
    container.setProviderName(QStringLiteral("Avest CSP Bel"));
    container.setProviderType(421);
    container.setKeySpecification(2);
    container.LoadCertAsCertCont(signerCertificate());
    return container;
}

QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace

class TestAvest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Fake> m_fake;
    std::unique_ptr<Fake> m_incomplete;

    // An engine that has loaded the stand-in; the log is emptied after the loading.
    std::unique_ptr<TSimpleSignVerify> loadedEngine(quint32 providerType = 421)
    {
        qputenv("VASKREL_AVEST_LIBRARY", FAKE_AVEST_LIBRARY);
        auto engine = std::make_unique<TSimpleSignVerify>();
        engine->setKeyStoreFolder(m_dir.path());
        engine->setAvestProviderType(providerType);
        engine->GetCryptoProvidersType();
        require(engine->IsAvestLoaded(), "the stand-in loaded");
        m_fake->Reset();
        return engine;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_fake = std::make_unique<Fake>(QStringLiteral(FAKE_AVEST_LIBRARY));
        m_incomplete = std::make_unique<Fake>(QStringLiteral(FAKE_AVEST_INCOMPLETE));
    }

    void init()
    {
        m_fake->Reset();
        m_incomplete->Reset();
        QCOMPARE(AvestHolders(), 0);
    }

    void loading_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<quint32>("initResult");
        QTest::addColumn<quint32>("providerType");
        QTest::addColumn<ArrayofProvidersType>("types");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("incompleteLog");

        const ArrayofProvidersType none = {1200};
        QTest::newRow("loaded") << QStringLiteral(FAKE_AVEST_LIBRARY) << 0u << 421u
                                << ArrayofProvidersType{1200, 421} << "AvCmInit(1)\n"
                                << "";
        QTest::newRow("Bel Pro") << QStringLiteral(FAKE_AVEST_LIBRARY) << 0u << 423u
                                 << ArrayofProvidersType{1200, 423} << "AvCmInit(1)\n"
                                 << "";
        QTest::newRow("init fails") << QStringLiteral(FAKE_AVEST_LIBRARY) << 0xE82A0105u << 421u << none
                                    << "AvCmInit(1)=E82A0105\n"
                                    << "";
        // Binding stops at the missing function: the library is never initialised.
        QTest::newRow("a function missing")
            << QStringLiteral(FAKE_AVEST_INCOMPLETE) << 0u << 421u << none << ""
            << "";
        QTest::newRow("absent") << m_dir.filePath(QStringLiteral("nowhere/libAvCryptMail.so")) << 0u << 421u
                                << none << ""
                                << "";
    }

    void loading()
    {
        QFETCH(QString, library);
        QFETCH(quint32, initResult);
        QFETCH(quint32, providerType);
        QFETCH(ArrayofProvidersType, types);
        QFETCH(QString, log);
        QFETCH(QString, incompleteLog);

        qputenv("VASKREL_AVEST_LIBRARY", library.toUtf8());
        m_fake->SetResult("AvCmInit", 1, initResult);
        m_fake->SetErrorText(0xE82A0105, "сбой инициализации");
        {
            TSimpleSignVerify engine;
            engine.setKeyStoreFolder(m_dir.path());
            engine.setAvestProviderType(providerType);
            QCOMPARE(engine.GetCryptoProvidersType(), types);
            QCOMPARE(engine.IsAvestLoaded(), types.size() == 2);
            QCOMPARE(AvestHolders(), types.size() == 2 ? 1 : 0);
            QCOMPARE(AvestFunctions.AvCmLogin != nullptr, types.size() == 2);
            QCOMPARE(m_fake->log(), log);
            QCOMPARE(m_incomplete->log(), incompleteLog);
        }
        // The engine that loaded the library de-initialises it when it goes.
        QCOMPARE(m_fake->log(), types.size() == 2 ? log + QStringLiteral("AvCmInit(2)\n") : log);
        QCOMPARE(AvestHolders(), 0);
        QVERIFY(AvestFunctions.AvCmInit == nullptr);
    }

    void loadFailureOtherThanMissingFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("libNotALibrary.so"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is no shared object");
        file.close();
        qputenv("VASKREL_AVEST_LIBRARY", path.toUtf8());
        TSimpleSignVerify engine;
        engine.setKeyStoreFolder(m_dir.path());
        QCOMPARE(errorOf([&] { engine.GetCryptoProvidersType(); }),
                 QStringLiteral("сбой при обращении к AvestCSP : код ошибки 8"));
        QVERIFY(!engine.IsAvestLoaded());
        QCOMPARE(AvestHolders(), 0);
    }

    void sharedTableUnderTwoEnginesInTwoThreads()
    {
        qputenv("VASKREL_AVEST_LIBRARY", FAKE_AVEST_LIBRARY);
        m_fake->setData("message", "signed");
        std::unique_ptr<TSimpleSignVerify> engines[2];
        QByteArray signatures[2];
        QString errors[2];
        auto work = [&](int i) {
            try {
                engines[i] = std::make_unique<TSimpleSignVerify>();
                engines[i]->setKeyStoreFolder(m_dir.path());
                const TContainerInfo container = avestContainer();
                for (int round = 0; round < 20; ++round) {
                    engines[i]->GetCryptoProvidersType();
                    QBuffer text;
                    text.setData(kContent);
                    QBuffer signature;
                    engines[i]->SignByCont(&container, QString(), text, signature, nullptr, QDateTime());
                    signatures[i] = signature.data();
                }
            } catch (const std::exception &error) {
                errors[i] = QString::fromUtf8(error.what());
            }
        };
        std::thread first(work, 0);
        std::thread second(work, 1);
        first.join();
        second.join();
        QCOMPARE(errors[0], QString());
        QCOMPARE(errors[1], QString());
        QCOMPARE(signatures[0], QByteArray("signed"));
        QCOMPARE(signatures[1], QByteArray("signed"));
        QCOMPARE(AvestHolders(), 2);
        QCOMPARE(m_fake->log().count(QStringLiteral("AvCmInit(1)\n")), 2); // once per engine
        QCOMPARE(QString::fromUtf8(m_fake->OpenHandles()), QString());

        engines[0].reset();
        QCOMPARE(m_fake->log().count(QStringLiteral("AvCmInit(2)\n")), 1);
        QCOMPARE(AvestHolders(), 1);
        QVERIFY(AvestFunctions.AvCmMsgSign != nullptr); // still held by the other engine

        // While one engine holds the library, another takes that very library whatever is configured.
        qputenv("VASKREL_AVEST_LIBRARY", m_dir.filePath(QStringLiteral("nowhere.so")).toUtf8());
        {
            TSimpleSignVerify third;
            third.setKeyStoreFolder(m_dir.path());
            third.GetCryptoProvidersType();
            QVERIFY(third.IsAvestLoaded());
            QCOMPARE(AvestHolders(), 2);
        }
        QCOMPARE(AvestHolders(), 1);
        QVERIFY(AvestFunctions.AvCmMsgSign != nullptr);

        engines[1].reset();
        QCOMPARE(m_fake->log().count(QStringLiteral("AvCmInit(1)\n")), 3);
        QCOMPARE(m_fake->log().count(QStringLiteral("AvCmInit(2)\n")), 3);
        QCOMPARE(AvestHolders(), 0);
        QVERIFY(AvestFunctions.AvCmMsgSign == nullptr);
    }

    void checkAvestResultText_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with the library's text")
            << 0xE82A0105u << QStringLiteral("Неверный пароль ключа (AvCmLogin) 5");
        QTest::newRow("the first code") << 0xE82A0100u << QStringLiteral("Нет данных (AvCmLogin) 0");
        QTest::newRow("no text for it") << 0xE82A0125u << QStringLiteral(" (AvCmLogin) 37");
        QTest::newRow("wraps around below") << 0xE82A00FFu << QStringLiteral(" (AvCmLogin) 4294967295");
        QTest::newRow("a small code") << 1u << QStringLiteral(" (AvCmLogin) 399900417");
    }

    void checkAvestResultText()
    {
        QFETCH(quint32, code);
        QFETCH(QString, expected);
        const auto engine = loadedEngine();
        m_fake->SetErrorText(0xE82A0105, "Неверный пароль ключа");
        m_fake->SetErrorText(0xE82A0100, "Нет данных");
        QCOMPARE(errorOf([&] { CheckAvestResult(QStringLiteral("AvCmLogin"), code, nullptr); }), expected);
        QCOMPARE(errorOf([&] { CheckAvestResult(QStringLiteral("AvCmLogin"), 0, nullptr); }),
                 QStringLiteral("<no error>"));
    }

    void signingCallsInOrder()
    {
        const auto engine = loadedEngine();
        m_fake->setData("message", QByteArray("CMS\x00\x01", 5));
        m_fake->AddAttributeCertificate("2.5.4.3=Иванов И.И.", 0);
        m_fake->AddAttributeCertificate("1.3.6.1.4.1.40346.1=99", 0);
        const TContainerInfo container = avestContainer();
        QBuffer text;
        text.setData(kContent);
        QBuffer signature;
        signature.setData("old signature");
        TCertInfo description;
        engine->SignByCont(&container, QStringLiteral("не передаётся"), text, signature, &description,
                           QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));

        QCOMPARE(signature.data(), QByteArray("CMS\x00\x01", 5));
        QCOMPARE(m_fake->calls(), QStringLiteral("AvCmLogin(0,0,S1,1)\n"
                                                 "AvCmOpenMsg(S1,\"payload\",7,M1,256)\n"
                                                 "AvCmOpenCertEnum(S1,1,803,E1,00008000)\n"
                                                 "AvCmEnumGet(E1,A1,128)\n"
                                                 "AvCmMsgSetAttribute(M1,803,A1,0,0,0)\n"
                                                 "AvCmCloseHandle(A1)\n"
                                                 "AvCmEnumGet(E1,A2,64)\n"
                                                 "AvCmMsgSetAttribute(M1,803,A2,0,0,0)\n"
                                                 "AvCmCloseHandle(A2)\n"
                                                 "AvCmEnumGet(E1,-,64)=E82A0125\n"
                                                 "AvCmCloseHandle(E1)\n"
                                                 "AvCmMsgSign(M1,02100000,S1)\n"
                                                 "AvCmGetMsg(M1,0,00002000,S1)\n"
                                                 "AvCmGetMsg(M1,buffer,00002000,S1)\n"
                                                 "AvCmCloseHandle(M1)\n"
                                                 "AvCmLogout(S1)"));
        QCOMPARE(QString::fromUtf8(m_fake->OpenHandles()), QString());
        // The first attribute certificate lacks the system's attribute and changes nothing; the
        // second one adds it.
        QCOMPARE(description.ProviderType(), 421u);
        QCOMPARE(description.SerialNumber(), QStringLiteral("4711"));
        QCOMPARE(description.SubjectString(), kSignerSubject + QStringLiteral("\n1.3.6.1.4.1.40346.1=99\n"));
        QCOMPARE(description.SubjectOIDString(), kSignerSubject + QStringLiteral("\n1.3.6.1.4.1.40346.1=99"));
    }

    void signingWithoutAttributeCertificates()
    {
        const auto engine = loadedEngine();
        m_fake->setData("message", "CMS");
        const TContainerInfo container = avestContainer();
        QBuffer text;
        text.setData(kContent);
        QBuffer signature;
        engine->SignByCont(&container, QString(), text, signature, nullptr, QDateTime());
        QCOMPARE(signature.data(), QByteArray("CMS"));
        QCOMPARE(m_fake->calls(), QStringLiteral("AvCmLogin(0,0,S1,1)\n"
                                                 "AvCmOpenMsg(S1,\"payload\",7,M1,256)\n"
                                                 "AvCmOpenCertEnum(S1,1,803,-,00008000)=E82A0126\n"
                                                 "AvCmMsgSign(M1,02100000,S1)\n"
                                                 "AvCmGetMsg(M1,0,00002000,S1)\n"
                                                 "AvCmGetMsg(M1,buffer,00002000,S1)\n"
                                                 "AvCmCloseHandle(M1)\n"
                                                 "AvCmLogout(S1)"));
    }

    void signingFailuresCloseEverything_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("call");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("lastCalls");
        QTest::newRow("login") << "AvCmLogin" << 1 << QStringLiteral("Ошибка AVEST (AvCmLogin) 7")
                               << QStringLiteral("AvCmLogin(0,0,-,1)=E82A0107");
        QTest::newRow("attribute certificate")
            << "AvCmEnumGet" << 2 << QStringLiteral("Ошибка AVEST (AvCmEnumGetAttr) 7")
            << QStringLiteral("AvCmEnumGet(E1,-,64)=E82A0107\nAvCmCloseHandle(E1)\nAvCmCloseHandle(M1)\n"
                              "AvCmLogout(S1)");
        QTest::newRow("setting the attribute")
            << "AvCmMsgSetAttribute" << 1 << QStringLiteral("Ошибка AVEST (AvCmMsgSetAttribute) 7")
            << QStringLiteral("AvCmMsgSetAttribute(M1,803,A1,0,0,0)=E82A0107\nAvCmCloseHandle(A1)\n"
                              "AvCmCloseHandle(E1)\nAvCmCloseHandle(M1)\nAvCmLogout(S1)");
        QTest::newRow("reading an attribute")
            << "AvCmGetCertAttr" << 3 << QStringLiteral("Ошибка AVEST (AvCmGetCertAttrAVCM_ATTR_OID1) 7")
            << QStringLiteral(
                   "AvCmCloseHandle(A1)\nAvCmCloseHandle(E1)\nAvCmCloseHandle(M1)\nAvCmLogout(S1)");
        QTest::newRow("sign") << "AvCmMsgSign" << 1 << QStringLiteral("Ошибка AVEST (AvCmMsgSign) 7")
                              << QStringLiteral("AvCmMsgSign(M1,02100000,S1)=E82A0107\nAvCmCloseHandle(M1)\n"
                                                "AvCmLogout(S1)");
        QTest::newRow("size of the message")
            << "AvCmGetMsg" << 1 << QStringLiteral("Ошибка AVEST (AvCmGetMsg1) 7")
            << QStringLiteral("AvCmGetMsg(M1,0,00002000,S1)=E82A0107\nAvCmCloseHandle(M1)\nAvCmLogout(S1)");
        QTest::newRow("the message") << "AvCmGetMsg" << 2 << QStringLiteral("Ошибка AVEST (AvCmGetMsg2) 7")
                                     << QStringLiteral("AvCmGetMsg(M1,buffer,00002000,S1)=E82A0107\n"
                                                       "AvCmCloseHandle(M1)\nAvCmLogout(S1)");
    }

    void signingFailuresCloseEverything()
    {
        QFETCH(QString, function);
        QFETCH(int, call);
        QFETCH(QString, expected);
        QFETCH(QString, lastCalls);
        const auto engine = loadedEngine();
        m_fake->setData("message", "CMS");
        m_fake->AddAttributeCertificate("1.3.6.1.4.1.40346.1=99", 0);
        m_fake->SetErrorText(0xE82A0107, "Ошибка AVEST");
        m_fake->SetResult(function.toUtf8().constData(), call, 0xE82A0107);
        const TContainerInfo container = avestContainer();
        QBuffer text;
        text.setData(kContent);
        QBuffer signature;
        signature.setData("untouched");
        TCertInfo description;
        description.setCertName(QStringLiteral("untouched"));
        QCOMPARE(errorOf([&] {
                     engine->SignByCont(&container, QString(), text, signature, &description, QDateTime());
                 }),
                 expected);
        QVERIFY2(m_fake->calls().endsWith(lastCalls), qPrintable(m_fake->log()));
        QCOMPARE(QString::fromUtf8(m_fake->OpenHandles()), QString());
        QCOMPARE(signature.data(), QByteArray("untouched"));
        QCOMPARE(description.CertName(), QStringLiteral("untouched"));
    }

    void mergingAttributeCertificates_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<QString>("subject");
        QTest::newRow("without the system's attribute")
            << QStringLiteral("2.5.4.7=Гомель\n2.5.4.3=Петров") << kSignerSubject;
        QTest::newRow("address once, legal form, date, a replaced name")
            << QStringLiteral("1.3.6.1.4.1.40346.1=99\n"
                              "2.5.4.7=Гомель\n"
                              "2.5.4.17=246000\n"
                              "2.5.29.37=1.3.6.1.5.5.7.3.4, 1.2.643.6.3.1.2.2=\n"
                              "1.3.6.1.4.1.12656.113.3=15.03.2024\n"
                              "2.5.4.3=Петров\n"
                              "2.5.4.10=")
            << QStringLiteral("1.3.6.1.4.1.40346.1=99\n"
                              "2.5.4.7=Гомель\n"
                              "2.5.4.17=246000\n"
                              "1.2.643.6.3.1.2.1=Физическое лицо\n"
                              "1.3.6.1.4.1.12156.2.2.2.3=45366\n"
                              "2.5.4.3=Петров\n"
                              "2.5.4.10=\n");
        QTest::newRow("legal forms in their order, a date that is none")
            << QStringLiteral("2.5.29.37=1.2.643.6.3.1.2.3=, 1.2.643.6.3.1.2.1=\n"
                              "1.3.6.1.4.1.40346.1=11\n"
                              "1.3.6.1.4.1.12656.113.4.1=не дата\n"
                              "1.3.6.1.4.1.12656.113.4.2=")
            << kSignerSubject + QStringLiteral("\n1.2.643.6.3.1.2.1=Юридическое лицо\n"
                                               "1.3.6.1.4.1.40346.1=11\n"
                                               "1.3.6.1.4.1.12156.2.2.2.4=не дата\n"
                                               "1.3.6.1.4.1.12156.2.2.2.5=\n");
    }

    void mergingAttributeCertificates()
    {
        QFETCH(QString, attributes);
        QFETCH(QString, subject);
        const auto engine = loadedEngine();
        m_fake->setData("message", "CMS");
        m_fake->AddAttributeCertificate(attributes.toUtf8().constData(), 0);
        const TContainerInfo container = avestContainer();
        QBuffer text;
        text.setData(kContent);
        QBuffer signature;
        TCertInfo description;
        engine->SignByCont(&container, QString(), text, signature, &description, QDateTime());
        QCOMPARE(description.SubjectString(), subject);
    }

    void mergingReadsCountThenIdentifiersThenValues()
    {
        const auto engine = loadedEngine();
        m_fake->setData("message", "CMS");
        m_fake->AddAttributeCertificate("2.5.4.3=Петров\n1.3.6.1.4.1.40346.1=99", 0);
        const TContainerInfo container = avestContainer();
        QBuffer text;
        text.setData(kContent);
        QBuffer signature;
        TCertInfo description;
        engine->SignByCont(&container, QString(), text, signature, &description, QDateTime());
        QStringList reads;
        for (const QString &line : m_fake->log().split(u'\n')) {
            if (line.startsWith(QLatin1String("AvCmGetCertAttr(")))
                reads << line;
        }
        QCOMPARE(reads, QStringList({"AvCmGetCertAttr(A1,804,0,0)", "AvCmGetCertAttr(A1,804,0,buffer)",
                                     "AvCmGetCertAttr(A1,4162,0,0)", "AvCmGetCertAttr(A1,4162,0,buffer)",
                                     "AvCmGetCertAttr(A1,4162,1,0)", "AvCmGetCertAttr(A1,4162,1,buffer)",
                                     "AvCmGetCertAttr(A1,4162,0,0)", "AvCmGetCertAttr(A1,4162,0,buffer)",
                                     "AvCmGetCertAttr(A1,4163,0,0)", "AvCmGetCertAttr(A1,4163,0,buffer)",
                                     "AvCmGetCertAttr(A1,4162,1,0)", "AvCmGetCertAttr(A1,4162,1,buffer)",
                                     "AvCmGetCertAttr(A1,4163,1,0)", "AvCmGetCertAttr(A1,4163,1,buffer)"}));
        QCOMPARE(description.SubjectString(),
                 QStringLiteral(
                     "2.5.4.6=BY\n2.5.4.8=Минская\n2.5.4.7=Минск\n2.5.4.9=ул. Тестовая, 1\n"
                     "2.5.4.17=220000\n2.5.4.10=ООО Ромашка\n2.5.4.3=Петров\n1.3.6.1.4.1.40346.1=99\n"));
    }

    void verification_data()
    {
        QTest::addColumn<quint32>("providerType");
        QTest::addColumn<QDateTime>("revocationTime");
        QTest::addColumn<QString>("calls");
        QTest::addColumn<QString>("subject");

        const QString opening = QStringLiteral("AvCmLogin(0,0,S1,4)\n"
                                               "AvCmOpenMsg(S1,\"SIG\",3,M1,512)\n"
                                               "AvCmSetMsgContent(M1,\"payload\",7)\n"
                                               "AvCmGetMsgSign(M1,0,G1,0,S1)\n"
                                               "AvCmFindCertBySign(G1,C1)\n");
        const QString reading = QStringLiteral("AvCmGetSignAttr(G1,18,0)\n"
                                               "AvCmGetSignAttr(G1,18,buffer)\n"
                                               "AvCmGetCertAttr(C1,45,0,0)\n"
                                               "AvCmGetCertAttr(C1,45,0,buffer)\n");
        const QString closing = QStringLiteral("AvCmCloseHandle(C1)\n"
                                               "AvCmCloseHandle(G1)\n"
                                               "AvCmCloseHandle(M1)\n"
                                               "AvCmLogout(S1)");
        QTest::newRow("no revocation check")
            << 421u << QDateTime() << opening + "AvCmMsgVerifySign(M1,C1,00000000)\n" + reading + closing
            << kSignerSubject;
        QTest::newRow("revocation check")
            << 421u << QDateTime(QDate(2025, 4, 5), QTime(6, 7, 8), Qt::UTC)
            << opening + "AvCmMsgVerifySign(M1,C1,08000000)\n" + reading + closing << kSignerSubject;
        // Bel Pro: the message's attribute certificates whose status is reported are merged.
        QTest::newRow("Bel Pro") << 423u << QDateTime()
                                 << opening + "AvCmMsgVerifySign(M1,C1,00000000)\n" + reading +
                                        "AvCmOpenCertEnum(M1,1,803,E1,00008000)\n"
                                        "AvCmEnumGet(E1,A1,128)\n"
                                        "AvCmVerifyCertStatus(A1,1025,1026)\n"
                                        "AvCmCloseHandle(A1)\n"
                                        "AvCmEnumGet(E1,A2,64)\n"
                                        "AvCmVerifyCertStatus(A2,1025,1026)\n"
                                        "AvCmCloseHandle(A2)\n"
                                        "AvCmEnumGet(E1,-,64)=E82A0125\n"
                                        "AvCmCloseHandle(E1)\n" +
                                        closing
                                 << kSignerSubject + QStringLiteral("\n1.3.6.1.4.1.40346.1=99\n");
    }

    void verification()
    {
        QFETCH(quint32, providerType);
        QFETCH(QDateTime, revocationTime);
        QFETCH(QString, calls);
        QFETCH(QString, subject);
        const auto engine = loadedEngine(providerType);
        m_fake->setData("signer", signerCertificate());
        m_fake->setData("signvalue", QByteArray::fromHex("010203FF"));
        m_fake->AddAttributeCertificate("1.3.6.1.4.1.40346.1=99", 1);
        m_fake->AddAttributeCertificate("1.3.6.1.4.1.40346.1=11\n2.5.4.3=Не сливается", 0);

        bool signValid = false;
        bool certValid = false;
        QString signatureValue;
        TCertInfo description;
        description.setProviderType(providerType);
        engine->VerifyWithAvest(kContent, "SIG", signValid, certValid, signatureValue, &description,
                                revocationTime);
        QVERIFY(signValid);
        QVERIFY(certValid);
        QCOMPARE(signatureValue, QStringLiteral("AQID/w=="));
        QCOMPARE(m_fake->calls(), calls);
        QCOMPARE(QString::fromUtf8(m_fake->OpenHandles()), QString());
        QCOMPARE(description.SerialNumber(), QStringLiteral("4711"));
        QCOMPARE(description.ProviderType(), providerType);
        QCOMPARE(description.SigningTime(), revocationTime);
        QCOMPARE(description.SubjectString(), subject);
    }

    // Verify takes the library's path for an AVEST provider type while the library is loaded.
    // A batch with an AVEST container: one session, each item its own message, the attribute
    // certificates attached to the first only; each signature "421!!!<Base64>".
    void batchSigning()
    {
        const auto engine = loadedEngine();
        m_fake->setData("message", QByteArray("CMS", 3));
        m_fake->AddAttributeCertificate("1.3.6.1.4.1.40346.1=99", 0);
        const TContainerInfo container = avestContainer();
        QString signatures;
        TCertInfo description;
        engine->SignStringArrayByCont(&container, QString(), QStringLiteral("first@!@!@!second"), signatures,
                                      &description, QDateTime(), false);
        QCOMPARE(signatures, QStringLiteral("421!!!Q01T@!@!@!421!!!Q01T"));
        QCOMPARE(m_fake->calls(), QStringLiteral("AvCmLogin(0,0,S1,1)\n"
                                                 "AvCmOpenMsg(S1,\"first\",5,M1,256)\n"
                                                 "AvCmOpenCertEnum(S1,1,803,E1,00008000)\n"
                                                 "AvCmEnumGet(E1,A1,128)\n"
                                                 "AvCmMsgSetAttribute(M1,803,A1,0,0,0)\n"
                                                 "AvCmCloseHandle(A1)\n"
                                                 "AvCmEnumGet(E1,-,64)=E82A0125\n"
                                                 "AvCmCloseHandle(E1)\n"
                                                 "AvCmMsgSign(M1,02100000,S1)\n"
                                                 "AvCmGetMsg(M1,0,00002000,S1)\n"
                                                 "AvCmGetMsg(M1,buffer,00002000,S1)\n"
                                                 "AvCmCloseHandle(M1)\n"
                                                 "AvCmOpenMsg(S1,\"second\",6,M2,256)\n"
                                                 "AvCmMsgSign(M2,02100000,S1)\n"
                                                 "AvCmGetMsg(M2,0,00002000,S1)\n"
                                                 "AvCmGetMsg(M2,buffer,00002000,S1)\n"
                                                 "AvCmCloseHandle(M2)\n"
                                                 "AvCmLogout(S1)"));
        QCOMPARE(QString::fromUtf8(m_fake->OpenHandles()), QString());
        QCOMPARE(description.SubjectOIDString(), kSignerSubject + QStringLiteral("\n1.3.6.1.4.1.40346.1=99"));
    }

    void verifyTakesTheLibrarysPath()
    {
        const auto engine = loadedEngine(421);
        m_fake->setData("signer", signerCertificate());
        m_fake->setData("signvalue", QByteArray::fromHex("0A0B"));
        QBuffer text;
        text.setData(kContent);
        QBuffer signature;
        signature.setData("SIG");
        TEDInfo info;
        TCertInfo description;
        engine->Verify(text, signature, info, &description, 421, QDateTime());
        QVERIFY(info.SignValid);
        QVERIFY(info.CertValid);
        QVERIFY(info.Valid);
        QCOMPARE(info.SignatureValue, QStringLiteral("Cgs="));
        QCOMPARE(info.CertTrustStatusInfoDescription,
                 QStringLiteral("Сертификат или цепочка сертификатов имеет предпочитаемого издателя"));
        QCOMPARE(description.SerialNumber(), QStringLiteral("4711"));
        QVERIFY(m_fake->calls().contains(QStringLiteral("AvCmMsgVerifySign")));
    }

    void verificationFailuresCloseEverything_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("call");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("certValid");
        QTest::newRow("content") << "AvCmSetMsgContent" << 1 << QStringLiteral("Плохо (AvCmSetMsgContent) 9")
                                 << false;
        QTest::newRow("signer") << "AvCmFindCertBySign" << 1 << QStringLiteral("Плохо (AvCmFindCertBySign) 9")
                                << false;
        QTest::newRow("bad signature")
            << "AvCmMsgVerifySign" << 1 << QStringLiteral("Плохо (AvCmMsgVerifySign) 9") << true;
        QTest::newRow("signature value")
            << "AvCmGetSignAttr" << 2 << QStringLiteral("Плохо (AvCmGetSignAttr2) 9") << true;
        QTest::newRow("certificate") << "AvCmGetCertAttr" << 1 << QStringLiteral("Плохо (AvCmGetCertAttr1) 9")
                                     << true;
        QTest::newRow("status") << "AvCmVerifyCertStatus" << 1
                                << QStringLiteral("Плохо (AvCmVerifyCertStatus) 9") << true;
    }

    void verificationFailuresCloseEverything()
    {
        QFETCH(QString, function);
        QFETCH(int, call);
        QFETCH(QString, expected);
        QFETCH(bool, certValid);
        const auto engine = loadedEngine(423);
        m_fake->setData("signer", signerCertificate());
        m_fake->AddAttributeCertificate("1.3.6.1.4.1.40346.1=99", 1);
        m_fake->SetErrorText(0xE82A0109, "Плохо");
        m_fake->SetResult(function.toUtf8().constData(), call, 0xE82A0109);
        bool signValid = false;
        bool certValidOut = false;
        QString signatureValue;
        QCOMPARE(errorOf([&] {
                     engine->VerifyWithAvest(kContent, "SIG", signValid, certValidOut, signatureValue,
                                             nullptr, QDateTime());
                 }),
                 expected);
        QCOMPARE(certValidOut, certValid);
        QCOMPARE(QString::fromUtf8(m_fake->OpenHandles()), QString());
        QVERIFY2(m_fake->log().endsWith(QStringLiteral("AvCmLogout(S1)\n")), qPrintable(m_fake->log()));
    }

    void importAttributeCertificate()
    {
        const auto engine = loadedEngine();
        QBuffer certificate;
        certificate.setData("ATTR");
        engine->ImportAvestAttrCertifite(&certificate);
        QCOMPARE(m_fake->log(), QStringLiteral("AvCmLogin(0,0,S1,4)\n"
                                               "AvCmImport(S1,9,\"ATTR\",4,0,0,0)\n"
                                               "AvCmLogout(S1)\n"));

        m_fake->Reset();
        m_fake->SetErrorText(0xE82A0130, "Сертификат не подходит");
        m_fake->SetResult("AvCmImport", 1, 0xE82A0130);
        QCOMPARE(errorOf([&] { engine->ImportAvestAttrCertifite(&certificate); }),
                 QStringLiteral("Сертификат не подходит (AvCmImport) 48"));
        QCOMPARE(QString::fromUtf8(m_fake->OpenHandles()), QString());
        QVERIFY(m_fake->log().endsWith(QStringLiteral("AvCmLogout(S1)\n")));

        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, engine->ImportAvestAttrCertifite(nullptr));
    }

    void importWithoutTheLibrary()
    {
        qputenv("VASKREL_AVEST_LIBRARY", m_dir.filePath(QStringLiteral("nowhere.so")).toUtf8());
        TSimpleSignVerify engine;
        engine.setKeyStoreFolder(m_dir.path());
        QBuffer certificate;
        certificate.setData("ATTR");
        QCOMPARE(
            errorOf([&] { engine.ImportAvestAttrCertifite(&certificate); }),
            QStringLiteral("Для импорта атрибутного сертификата необходимо установить криптопровайдер Avest "
                           "CSP соответствующей версии."));
        QCOMPARE(m_fake->log(), QString());
    }

    // A container of the AVEST provider is signed on the key-store path when the library is not
    // there: that path knows no such provider type.
    void avestContainerWithoutTheLibrary()
    {
        qputenv("VASKREL_AVEST_LIBRARY", m_dir.filePath(QStringLiteral("nowhere.so")).toUtf8());
        TSimpleSignVerify engine;
        engine.setKeyStoreFolder(m_dir.path());
        const TContainerInfo container = avestContainer();
        QBuffer text;
        text.setData(kContent);
        QBuffer signature;
        QVERIFY_THROWS_EXCEPTION(
            std::exception, engine.SignByCont(&container, QString(), text, signature, nullptr, QDateTime()));
        QCOMPARE(m_fake->log(), QString());
    }
};

QTEST_GUILESS_MAIN(TestAvest)
#include "test_avest.moc"
