// The sign-in records and interfaces on the wire: records as multi-reference values of
// their registered types, the interfaces' namespaces, actions and endpoint, and what a
// malformed or refusing answer turns into.

#include "localhttpserver.h"

#include "signin/loginintf.h"

#include "soap/envelope.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace signin;

namespace {

// Tree looks up the type attribute by this namespace, so it is found under whatever prefix the
// writer bound to it.
const QString kXsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString kEnv = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// One parsed element that owns its subtree by value. Missing attributes leave their strings empty,
// and text gathers character data directly inside the element, not that of its children.
struct Element {
    QString ns;
    QString name;
    QString href;
    QString id;
    soap::QName type; // xsi:type with its prefix resolved
    QString text;
    QList<Element> children;
};

// Reads an envelope into a tree, resolving the prefixes of xsi:type values.
class Tree {
public:
    // Parses the whole input at once. One call to element() consumes the root through its end tag,
    // so the loop then runs out to the end of the document. Malformed XML makes atEnd() true
    // early, which leaves a partial or empty root and the reason in error().
    explicit Tree(const QByteArray &xml) : m_reader(xml)
    {
        while (!m_reader.atEnd())
            if (m_reader.readNext() == QXmlStreamReader::StartElement)
                root = element();
    }
    Element root;
    QString error() const { return m_reader.errorString(); }

    // Finds Body by namespace and local name, so the envelope's prefix does not matter. The
    // pointer leads into root and is valid as long as this Tree lives. It is null when parsing
    // stopped before a Body was stored, so callers check it before use.
    const Element *body() const
    {
        for (const Element &e : root.children)
            if (e.ns == kEnv && e.name == u"Body")
                return &e;
        return nullptr;
    }

private:
    // Expects the reader to stand on a start tag and returns once the matching end tag has been
    // read. Both the constructor and the recursive call below rely on that.
    Element element()
    {
        // Pushed even when the element declares no prefixes, so that the removeLast() at the end
        // pairs with it. It has to come before resolve(), because an element may declare the very
        // prefix its own xsi:type uses.
        m_scopes.append(m_reader.namespaceDeclarations());
        Element e{m_reader.namespaceUri().toString(), m_reader.name().toString(), {}, {}, {}, {}, {}};
        const QXmlStreamAttributes attributes = m_reader.attributes();
        e.href = attributes.value(QStringLiteral("href")).toString();
        e.id = attributes.value(QStringLiteral("id")).toString();
        // The stream reader resolves prefixes in element and attribute names but not inside
        // attribute values, so the value is split here and its prefix looked up by hand. For
        // example, "NS2:TAuthorizedUserData" gives the prefix NS2 and the local name
        // TAuthorizedUserData.
        const QString type = attributes.value(kXsi, QStringLiteral("type")).toString();
        if (!type.isEmpty()) {
            const QString prefix = type.section(u':', 0, 0);
            e.type = {resolve(prefix), type.section(u':', 1)};
        }
        // Nested end tags are consumed by the recursive calls, so an EndElement seen in this loop
        // closes the current element. Text may arrive in several pieces, hence the appending.
        while (!m_reader.atEnd()) {
            const auto token = m_reader.readNext();
            if (token == QXmlStreamReader::StartElement)
                e.children.append(element());
            else if (token == QXmlStreamReader::Characters)
                e.text += m_reader.text();
            else if (token == QXmlStreamReader::EndElement)
                break;
        }
        m_scopes.removeLast();
        return e;
    }

    QString resolve(const QString &prefix) const
    {
        // Goes from the innermost scope outwards, so a prefix redeclared on a nested element hides
        // the outer binding.
        for (auto scope = m_scopes.crbegin(); scope != m_scopes.crend(); ++scope)
            for (const QXmlStreamNamespaceDeclaration &d : *scope)
                if (d.prefix() == prefix)
                    return d.namespaceUri().toString();
        // An undeclared prefix yields an empty namespace, which then fails the comparison with the
        // expected type.
        return {};
    }

    QXmlStreamReader m_reader;
    // Declarations of the elements now open, outermost first. It grows and shrinks with the
    // recursion in element().
    QList<QXmlStreamNamespaceDeclarations> m_scopes;
};

// Keeps document order, so comparing the result with a list checks the order of fields as well as
// their presence.
QStringList names(const QList<Element> &elements)
{
    QStringList out;
    for (const Element &e : elements)
        out << e.name;
    return out;
}

QByteArray envelope(const QString &body)
{
    // Declares the xsd and xsi prefixes on the envelope, so bodies can write xsi:type="xsd:int"
    // without declaring them again.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
               "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">%1"
               "</SOAP-ENV:Body></SOAP-ENV:Envelope>")
        .arg(body)
        .toUtf8();
}

// An answer to LoginByPassword whose record's fields are the given XML.
QByteArray loginAnswer(const QString &fields)
{
    // The response part holds just href="#1", and the record follows as a sibling with id="1".
    // Tests using this answer therefore also need the reference to be followed before a field can
    // be decoded.
    return envelope(QStringLiteral("<NS1:LoginByPasswordResponse xmlns:NS1=\"urn:LoginIntf-ILogin\">"
                                   "<AuthorizedUserData href=\"#1\"/></NS1:LoginByPasswordResponse>"
                                   "<NS2:TAuthorizedUserData id=\"1\" xsi:type=\"NS2:TAuthorizedUserData\" "
                                   "xmlns:NS2=\"urn:LoginClasses\">%1</NS2:TAuthorizedUserData>")
                        .arg(fields));
}

// Writes the record into a response, parses the bytes and decodes it again. Record needs a
// toSoap() and a static fromSoap(). A mistake made the same way in both directions would still
// compare equal, which is why loginByPasswordRequest() checks the XML itself.
template <typename Record> Record throughResponse(const Record &record)
{
    // The nil "return" part stands ahead of the record, so R has to be found by name and not by
    // being first.
    const QByteArray xml = soap::writeResponse(
        QStringLiteral("urn:LoginIntf-ILogin"), QStringLiteral("Op"),
        {{QStringLiteral("return"), soap::Value::nil()}, {QStringLiteral("R"), record.toSoap()}});
    return Record::fromSoap(soap::readResponse(xml).part(QStringLiteral("R")));
}

// The same round trip through the request writer and reader, for records the client sends.
template <typename Record> Record throughRequest(const Record &record)
{
    const QByteArray xml = soap::writeRequest(QStringLiteral("urn:LoginIntf-ILogin"), QStringLiteral("Op"),
                                              {{QStringLiteral("R"), record.toSoap()}});
    return Record::fromSoap(soap::readRequest(xml).part(QStringLiteral("R")));
}

} // namespace

// Qt Test runs each private slot as a test of its own. A slot with a matching _data() slot runs
// once per row. A failed QCOMPARE or QVERIFY returns from the slot, so later lines may rely on
// what earlier checks established.
class TestLoginWire : public QObject {
    Q_OBJECT

private slots:
    void recordsSurviveTheWire()
    {
        // The values are positional: 2001 is IDTrader, 1001 IDFirm, 3 IDRole and -7 ErrorCode. The
        // negative number and the Cyrillic text check the sign and the encoding.
        const TAuthorizedUserData user{
            QStringLiteral("5F1C-KEY"), 2001, 1001, 3, -7, QStringLiteral("Пароль истекает через 3 дня"),
            QStringLiteral("ru")};
        QCOMPARE(throughResponse(user), user);
        QCOMPARE(throughRequest(user), user);

        const TAuthorisationData auth{
            QStringLiteral("демо"), QStringLiteral("88459AD2288A18E7C40DDEF4423F87BF"),
            QStringLiteral("{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}"), QStringLiteral("1.0.0.0")};
        QCOMPARE(throughRequest(auth), auth);

        const TAuthorisationDataEDS eds{QStringLiteral("TK-1"), QStringLiteral("99999!!!MIIB"),
                                        QStringLiteral("app"), QStringLiteral("2.1")};
        QCOMPARE(throughRequest(eds), eds);

        // Covers both ends of the 32-bit range. The lowest value is written as a subtraction
        // because 2147483648 does not fit an int literal. The text "<&>" has to be escaped on
        // writing and restored on reading.
        const TTraderData trader{2147483647, -2147483647 - 1,      2, QStringLiteral("S"),
                                 0,          QStringLiteral("<&>")};
        QCOMPARE(throughResponse(trader), trader);

        const TUserTraderData where{QStringLiteral("Минск"), QStringLiteral("{GUID}"), QStringLiteral("1.0"),
                                    QStringLiteral("HW-1"), QStringLiteral("10.0.0.5")};
        QCOMPARE(throughResponse(where), where);

        const TUserCertificateInfo certificate{
            QStringLiteral("0A1B"),
            QStringLiteral("MIIBIjAN"),
            QDateTime(QDate(2026, 1, 1), QTime(9, 30), Qt::OffsetFromUTC, 3 * 3600),
            QDateTime(QDate(2027, 1, 1), QTime(9, 30), Qt::OffsetFromUTC, 3 * 3600),
            99999,
            {{QStringLiteral("CN"), QStringLiteral("Иванов С. П.")},
             {QStringLiteral("O"), QStringLiteral("ООО")}}};
        const TUserCertificateInfo back = throughResponse(certificate);
        // The list and one date are compared before the whole record, so a failure there points at
        // the field. QDateTime equality compares moments: 09:30 at +03:00 equals 06:30 UTC, so the
        // date check does not prove that the offset itself was kept.
        QCOMPARE(back.SubjectInfo, certificate.SubjectInfo);
        QCOMPARE(back.ValidFrom, certificate.ValidFrom);
        QCOMPARE(back, certificate);
        // A record nobody filled in has to come back equal too, with its dates and list as default
        // construction leaves them.
        QCOMPARE(throughResponse(TUserCertificateInfo{}), TUserCertificateInfo{});

        const TAuthorisationDataPhone phone{2001, QStringLiteral("123456"), QStringLiteral("app")};
        QCOMPARE(throughRequest(phone), phone);

        // The signature records travel in their own unit's namespace.
        const cryptoclasses::TSignerCertificateData signer{
            QStringLiteral("7F00"),
            QStringLiteral("04AB"),
            QDateTime(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC),
            QDateTime(QDate(2028, 2, 1), QTime(8, 0), Qt::UTC),
            424,
            {{QStringLiteral("2.5.4.3"), QStringLiteral("Сидоров И. И.")}},
            {{QStringLiteral("2.5.4.10"), QStringLiteral("РУП «НЦЭУ»")}, {QStringLiteral("2.5.4.6"), "BY"}}};
        // The parentheses around the braced QName are needed because QCOMPARE is a macro, and the
        // preprocessor would take a comma inside bare braces as an argument separator.
        QCOMPARE(signer.toSoap().type(), (soap::QName{QStringLiteral("urn:CryptoClasses"),
                                                      QStringLiteral("TSignerCertificateData")}));
        QCOMPARE(throughResponse(signer), signer);
        QCOMPARE(throughResponse(cryptoclasses::TSignerCertificateData{}),
                 cryptoclasses::TSignerCertificateData{});
        const cryptoclasses::TSignatureValidationStatus status{
            421,
            QDateTime(QDate(2026, 12, 18), QTime(6, 30), Qt::UTC),
            true,
            QStringLiteral("Подпись верна"),
            true,
            false,
            QStringLiteral("04CD"),
            QStringLiteral("MEUCIQ==")};
        QCOMPARE(throughResponse(status), status);
    }

    // What LoginByPassword puts on the wire, read back from the captured request.
    void loginByPasswordRequest()
    {
        // The answer carries SessionKey alone, so the call has to succeed with the other fields of
        // the record absent.
        LocalHttpServer server([](const HttpRequest &) {
            return HttpReply::answer(200, "OK", loginAnswer(QStringLiteral("<SessionKey>K</SessionKey>")));
        });
        QVERIFY(server.isListening());
        // The spaces around the address are deliberate: urlFor() has to strip them and append the
        // service path, which the check of request.target confirms.
        const ILogin login(ILogin::urlFor(QStringLiteral("  http://127.0.0.1:%1 ").arg(server.port())));
        TAuthorizedUserData user;
        // The last argument travels both ways. It is sent as the AuthorizedUserData parameter,
        // still in its default state here, and then receives the record from the answer.
        login.LoginByPassword(soap::Transport(),
                              {QStringLiteral("demo"), QStringLiteral("88459AD2288A18E7C40DDEF4423F87BF"),
                               QStringLiteral("{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}"),
                               QStringLiteral("1.0.0.0")},
                              user);
        QCOMPARE(user.SessionKey, QStringLiteral("K"));

        // Makes first() valid below and also shows that the client made the call once, without a
        // repeat.
        QCOMPARE(server.requests().size(), 1);
        const HttpRequest &request = server.requests().first();
        QCOMPARE(request.target, QByteArray("/soap/ILoginSRV"));
        // The quotation marks are part of the header value, so they are included in the expected
        // bytes.
        QCOMPARE(request.header("SOAPAction"), QByteArray("\"urn:LoginIntf-ILogin#LoginByPassword\""));

        const Tree tree(request.body);
        // Guards the dereference on the next line. On malformed XML the failure message is the
        // parser's own error text. The reference taken there points into tree, which has to
        // outlive it.
        QVERIFY2(tree.body(), qPrintable(tree.error()));
        const QList<Element> &top = tree.body()->children;
        QCOMPARE(top.size(), 3); // the operation, then the two records beside it
        const Element &operation = top[0];
        QCOMPARE(operation.ns, QStringLiteral("urn:LoginIntf-ILogin"));
        QCOMPARE(operation.name, QStringLiteral("LoginByPassword"));
        QCOMPARE(names(operation.children), (QStringList{"AuthorisationData", "AuthorizedUserData"}));

        // What one record should look like. The two lists run in parallel: xsdTypes[f] is the type
        // of fields[f].
        struct Expected {
            QString type;
            QStringList fields;
            QStringList xsdTypes;
        };
        // Listed in the order of the operation's parameters, since the loop below pairs
        // expected[i] with operation.children[i].
        const QList<Expected> expected{
            {QStringLiteral("TAuthorisationData"),
             {"Login", "Password", "IDApplication", "ApplicationVersion"},
             {"string", "string", "string", "string"}},
            {QStringLiteral("TAuthorizedUserData"),
             {"SessionKey", "IDTrader", "IDFirm", "IDRole", "ErrorCode", "WarningMessage", "IDLanguage"},
             {"string", "int", "int", "int", "int", "string", "string"}}};
        for (int i = 0; i < 2; ++i) {
            const Element &parameter = operation.children[i];
            QVERIFY2(parameter.href.startsWith(u'#') && parameter.children.isEmpty(),
                     "a record is sent by reference");
            // Finds the record by id and not by position, so the two records may stand in either
            // order beside the operation. A parameter with href "#1" matches the element whose id
            // is "1".
            const auto record = std::find_if(top.begin(), top.end(),
                                             [&](const Element &e) { return u'#' + e.id == parameter.href; });
            QVERIFY(record != top.end());
            QCOMPARE(record->type, (soap::QName{QStringLiteral("urn:LoginClasses"), expected[i].type}));
            // Has to precede the loop over types: once the names match, the record has as many
            // children as xsdTypes has entries, so the index f stays in range.
            QCOMPARE(names(record->children), expected[i].fields);
            for (int f = 0; f < record->children.size(); ++f)
                QCOMPARE(record->children[f].type, soap::xsdType(expected[i].xsdTypes[f]));
        }
        // The result is dereferenced without an end check because the loop above has already found
        // a record for this same href.
        const auto authorisation = std::find_if(top.begin(), top.end(), [&](const Element &e) {
            return u'#' + e.id == operation.children[0].href;
        });
        QCOMPARE(authorisation->children[0].text, QStringLiteral("demo"));
        QCOMPARE(authorisation->children[1].text, QStringLiteral("88459AD2288A18E7C40DDEF4423F87BF"));
        QCOMPARE(authorisation->children[2].text, QStringLiteral("{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}"));
        QCOMPARE(authorisation->children[3].text, QStringLiteral("1.0.0.0"));
    }

    // The column names and types have to match the QFETCH lines of interfacesAsRegistered(). The
    // value of which selects the client class there: 0 is ILogin, 1 is ILoginDS and anything else
    // is ILoginSRV.
    void interfacesAsRegistered_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("expectedNs");
        QTest::addColumn<QString>("iid");
        QTest::addColumn<QStringList>("operations");
        QTest::newRow("ILogin") << 0 << "urn:LoginIntf-ILogin"
                                << "{fcca2873-d2aa-4e45-893d-9ee9364d3de0}"
                                << QStringList{"GetServerDateTime",
                                               "LoginByPassword",
                                               "GetTempKey",
                                               "GetServerUTCDateTime",
                                               "LoginByElectronicSignature",
                                               "GetTempCode",
                                               "LogInBySMSCode"};
        // The namespace ends in IDSLogin although the class is called ILoginDS. The wire name is
        // what counts, so the two are not to be brought into line.
        QTest::newRow("ILoginDS") << 1 << "urn:orvDSLServerIntf-IDSLogin"
                                  << "{77f7e435-53a5-444a-b103-5cf30cb7fd5b}"
                                  << QStringList{"GetTempKey",
                                                 "GetServerUTCDateTime",
                                                 "LogInTrader",
                                                 "LogInByEDS",
                                                 "LoginByElectronicSignature",
                                                 "GetTempCode",
                                                 "LogInByTelephone",
                                                 "LogInBySMSCode"};
        // Here the wire name differs from the class name in case alone, ILoginSrv against
        // ILoginSRV, and the comparison is case-sensitive.
        QTest::newRow("ILoginSRV") << 2 << "urn:uLoginSrvIntf-ILoginSrv"
                                   << "{1982f65e-3110-4039-9e8a-74b072bde32d}"
                                   << QStringList{"GetServerDateTime", "GetLoginTicket", "LoginByPassword"};
    }

    // Each interface calls under its own namespace and action: GetTempKey for ILoginDS,
    // GetServerDateTime for the other two.
    void interfacesAsRegistered()
    {
        QFETCH(int, which);
        QFETCH(QString, expectedNs);
        QFETCH(QString, iid);
        QFETCH(QStringList, operations);

        // The handler captures this by reference and reads it while answering, so each branch
        // below sets it before making its call. It is declared ahead of the server so that it
        // outlives the handler.
        QString operation;
        LocalHttpServer server([&](const HttpRequest &) {
            const QString body =
                operation == u"GetTempKey"
                    ? QStringLiteral(
                          "<NS1:GetTempKeyResponse xmlns:NS1=\"%1\"><TempKey xsi:type=\"xsd:string\">"
                          "TK-42</TempKey></NS1:GetTempKeyResponse>")
                    : QStringLiteral(
                          "<NS1:GetServerDateTimeResponse xmlns:NS1=\"%1\"><return xsi:type=\"xsd:dateTime\">"
                          "2026-12-17T10:30:00.000+03:00</return></NS1:GetServerDateTimeResponse>");
            return HttpReply::answer(200, "OK", envelope(body.arg(expectedNs)));
        });
        // The three interfaces are called at the same address, so the checks below tell them apart
        // by namespace and SOAPAction.
        const QUrl url = server.url(QStringLiteral("/soap/ILoginSRV"));
        const soap::Transport transport;
        const QDateTime expectedTime(QDate(2026, 12, 17), QTime(10, 30), Qt::OffsetFromUTC, 3 * 3600);
        const InterfaceInfo *info = nullptr;
        if (which == 0) {
            operation = QStringLiteral("GetServerDateTime");
            QCOMPARE(ILogin(url).GetServerDateTime(transport), expectedTime);
            info = &ILogin::interfaceInfo();
        } else if (which == 1) {
            operation = QStringLiteral("GetTempKey");
            // Starts with a value of its own, so the check after the call proves that the answer
            // replaced it.
            QString key = QStringLiteral("old");
            ILoginDS(url).GetTempKey(transport, key);
            QCOMPARE(key, QStringLiteral("TK-42"));
            info = &ILoginDS::interfaceInfo();
        } else {
            operation = QStringLiteral("GetServerDateTime");
            QCOMPARE(ILoginSRV(url).GetServerDateTime(transport), expectedTime);
            info = &ILoginSRV::interfaceInfo();
        }
        QCOMPARE(info->ns, expectedNs);
        QCOMPARE(info->iid.toString(), iid);
        QCOMPARE(info->operations, operations);
        QCOMPARE(server.requests().size(), 1);
        // Builds the quoted action from namespace and operation. The ILoginDS row gives
        // "urn:orvDSLServerIntf-IDSLogin#GetTempKey", quotation marks included.
        QCOMPARE(server.requests()[0].header("SOAPAction"),
                 '"' + (expectedNs + u'#' + operation).toUtf8() + '"');
        const Tree tree(server.requests()[0].body);
        QVERIFY(tree.body());
        // value(0) returns an empty Element when Body has no children, so that case fails the
        // comparison instead of indexing out of range.
        QCOMPARE(tree.body()->children.value(0).ns, expectedNs);
        QCOMPARE(tree.body()->children.value(0).name, operation);
    }

    void signInAddressIsTrimmed()
    {
        // The leading space and the trailing space and tab go, while the path /login stays in
        // front of the appended service path.
        QCOMPARE(ILogin::urlFor(QStringLiteral(" https://orvu.example/login \t")),
                 QUrl(QStringLiteral("https://orvu.example/login/soap/ILoginSRV")));
    }

    // A record read inline (no reference), fields in another order, an unknown field.
    void inlineRecordIsRead()
    {
        // IDTrader has no xsi:type, so its text has to be read as a number because the record
        // declares it so. IDRole, ErrorCode and the last two strings are left out on purpose.
        const QByteArray answer = envelope(QStringLiteral(
            "<NS1:LoginByPasswordResponse xmlns:NS1=\"urn:LoginIntf-ILogin\">"
            "<AuthorizedUserData xsi:type=\"NS2:TAuthorizedUserData\" xmlns:NS2=\"urn:LoginClasses\">"
            "<IDFirm xsi:type=\"xsd:int\">1001</IDFirm><Extra>x</Extra><IDTrader>2001</IDTrader>"
            "<SessionKey xsi:type=\"xsd:string\">K-1</SessionKey></AuthorizedUserData>"
            "</NS1:LoginByPasswordResponse>"));
        const TAuthorizedUserData user = TAuthorizedUserData::fromSoap(
            soap::readResponse(answer).part(QStringLiteral("AuthorizedUserData")));
        // Fields are matched by name: IDFirm comes first on the wire, yet 2001 lands in IDTrader
        // and 1001 in IDFirm. The absent fields end up as zeros and empty strings, and Extra
        // leaves no trace.
        QCOMPARE(user, (TAuthorizedUserData{QStringLiteral("K-1"), 2001, 1001, 0, 0, {}, {}}));
    }

    // Each row pairs an answer with the exact text of the expected error, so rewording a message
    // in the decoder means changing it here too.
    void badAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a number")
            << loginAnswer(QStringLiteral("<IDTrader>двадцать</IDTrader>"))
            << "Служба входа вернула в «TAuthorizedUserData.IDTrader» не 32-разрядное "
               "целое число: «двадцать».";
        // One more than the largest 32-bit value, 2147483647. It has to be refused with the
        // original digits quoted, not wrapped round to a negative number.
        QTest::newRow("beyond 32 bits")
            << loginAnswer(QStringLiteral("<IDFirm>2147483648</IDFirm>"))
            << "Служба входа вернула в «TAuthorizedUserData.IDFirm» не 32-разрядное "
               "целое число: «2147483648».";
        // The part is found but is a plain string, so the error names the record as a whole and no
        // field.
        QTest::newRow("a text for the record")
            << envelope(QStringLiteral("<NS1:LoginByPasswordResponse xmlns:NS1=\"urn:LoginIntf-ILogin\">"
                                       "<AuthorizedUserData xsi:type=\"xsd:string\">нет</AuthorizedUserData>"
                                       "</NS1:LoginByPasswordResponse>"))
            << "Служба входа вернула вместо записи «TAuthorizedUserData» значение другого вида.";
    }

    void badAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        // Captures answer by reference, which works because that variable is declared earlier and
        // so outlives the server.
        LocalHttpServer server([&](const HttpRequest &) { return HttpReply::answer(200, "OK", answer); });
        TAuthorizedUserData user;
        try {
            // The empty braces pass default credentials. Their content is irrelevant, since the
            // handler returns the row's answer whatever is sent.
            ILogin(server.url(QStringLiteral("/soap/ILoginSRV")))
                .LoginByPassword(soap::Transport(), {}, user);
            // Reached if decoding raised nothing. An exception of another type is not caught below
            // and fails the test as well.
            QFAIL("a malformed answer was accepted");
        } catch (const soap::DecodeError &e) {
            QCOMPARE(e.message(), message);
        }
    }

    void serviceFaultIsELoginException()
    {
        // The fault comes with HTTP status 500, so the client has to read the body of a failed
        // reply to find the fault, and not stop at the status.
        LocalHttpServer server([](const HttpRequest &) {
            return HttpReply::answer(
                500, "Internal Server Error",
                soap::writeFault(QStringLiteral("Server"), QStringLiteral("Доступ запрещен.")));
        });
        TAuthorizedUserData user;
        try {
            ILogin(server.url(QStringLiteral("/soap/ILoginSRV")))
                .LoginByPassword(soap::Transport(), {}, user);
            QFAIL("a fault was not reported");
        } catch (const ELoginException &e) {
            // The service's own wording has to arrive unchanged. The code was given to
            // writeFault() as "Server" and is read back with its envelope prefix.
            QCOMPARE(e.faultString(), QStringLiteral("Доступ запрещен."));
            QCOMPARE(e.faultCode(), QStringLiteral("SOAP-ENV:Server"));
        }
        // A fault carries no record, so the caller's variable has to be as it was before the call.
        QCOMPARE(user, TAuthorizedUserData{});
    }
};

// Supplies main() with a QCoreApplication and no GUI. The moc include after it is needed because a
// class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestLoginWire)
#include "test_loginwire.moc"
