// The engine's side of the local crypto service: its certificates in the container list,
// signing with them, key generation and the check that the service answers.

#include "cryptoerror.h"
#include "simplesignverify.h"

#include "platform/ansicodepage.h"

#include <QDate>

#include <stdexcept>

namespace signature {

namespace {

const char *const kEmptyContent = "Нельзя подписывать пустые файлы";

// Besides the fixed messages of this file, the error texts returned by the crypto service calls
// leave through here.
[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// A stream that is already open keeps its mode and position, so callers that need the start seek
// to it themselves.
void ensureOpen(QBuffer &stream)
{
    if (!stream.isOpen())
        stream.open(QIODevice::ReadWrite);
}

// A date as the number of days since 1899-12-30 (the fraction is the time of day), written as
// the Russian system writes numbers (a decimal comma).
double dateTimeNumber(const QDateTime &value)
{
    static const QDate epoch(1899, 12, 30);
    // 1900-01-01 18:00 is 2 days after the epoch and 64800000 of the day's 86400000 milliseconds,
    // which gives 2.75.
    return double(epoch.daysTo(value.date())) + double(value.time().msecsSinceStartOfDay()) / 86400000.0;
}

QString numberText(double value)
{
    // Fifteen significant digits keep binary rounding noise out of the text, and the 'g' format
    // drops trailing zeros: 2.75 becomes 2,75 and 45000 stays 45000.
    return QString::number(value, 'g', 15).replace(u'.', u',');
}

QString line(const QString &name, const QString &value)
{
    return name + u'=' + value;
}

// The service sends its signature as Base64 text; the engine's signature streams hold the CMS
// itself, whatever the path.
QByteArray signatureFromService(const QByteArray &text)
{
    QByteArray compact = text;
    // Base64 text is often wrapped into lines, and the strict decoding below would stop at the
    // first line break.
    compact.replace("\r", "").replace("\n", "");
    // The default mode skips characters outside the alphabet, so a damaged reply could decode to
    // other bytes. This mode reports an error instead, and an empty result counts as a failure as
    // well.
    const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        fail(QStringLiteral("НЕ удалось извлечь подпись из ответа CryptoService "));
    return decoded.decoded;
}

} // namespace

void FillCertInfoFromService(const TCertificateInfo &c, TCertInfo &info, const TVerifyInfo *verifyInfo)
{
    info.setValidFrom(c.ValidFrom);
    info.setValidTo(c.ValidTo);
    info.setProviderType(kCryptoServiceProviderType);
    info.setPublicKey(c.PublicKey);
    info.setPublicKeyLength(qint32(c.PublicKey.size()));
    // The service's certificate id stands in for the serial number. The same id is a container's
    // FQCN, by which the service is told what to sign with.
    info.setSerialNumber(c.IDCertificate);

    QStringList subject = {
        line(QStringLiteral("2.5.4.3"), c.SubjectCommonName),
        line(QStringLiteral("2.5.4.10"), c.SubjectOrganizationName),
        line(QStringLiteral("2.5.4.6"), c.SubjectCountryName),
        line(QStringLiteral("2.5.4.8"), c.SubjectRegion),
        line(QStringLiteral("2.5.4.7"), c.SubjectCity),
        line(QStringLiteral("2.5.4.9"), c.SubjectStreet),
        line(QStringLiteral("2.5.4.4"), c.SubjectSurName),
        line(QStringLiteral("2.5.4.11"), c.SubjectOrganizationUnit),
        line(QStringLiteral("2.5.4.12"), c.SubjectTitle),
        line(QStringLiteral("2.5.4.41"), c.SubjectSubjectName),
        line(QStringLiteral("2.5.4.17"), c.SubjectZip),
        line(QStringLiteral("1.3.6.1.4.1.12156.2.2.5"), c.SubjectDistrict),
        line(QStringLiteral("1.2.840.113549.1.9.1"), c.IssuerMail),
        line(QStringLiteral("1.3.6.1.4.1.12656.104.3"), c.UNP),
        line(QStringLiteral("1.3.6.1.4.1.12656.5.3"), c.PassportSerial),
        line(QStringLiteral("1.3.6.1.4.1.12156.2.2.17"), c.PassportInfo),
        line(QStringLiteral("1.3.6.1.4.1.12156.2.2.2.1"), c.SubjectCredentialDocum),
        line(QStringLiteral("1.3.6.1.4.1.12156.2.2.2.2"), c.SubjectCredentialNum),
        line(QStringLiteral("1.2.643.6.3.1.2.1"), c.IncorporationForm),
    };
    const std::pair<const char *, const QDateTime *> dates[] = {
        {"1.3.6.1.4.1.12156.2.2.2.3", &c.SubjectCredentialDate},
        {"1.3.6.1.4.1.12156.2.2.2.4", &c.SubjectCredentialDateBegin},
        {"1.3.6.1.4.1.12156.2.2.2.5", &c.SubjectCredentialDateEnd},
    };
    // Unlike the empty text fields, an unset date gives no line at all. The limit of 1.0 also
    // drops the epoch day itself: 1899-12-30 12:00 is 0.5 and is left out, 1899-12-31 00:00 is 1
    // and is written.
    for (const auto &[oid, date] : dates) {
        // A null date is the date-time 0, whose whole part is not above 0.
        if (date->isValid() && dateTimeNumber(*date) >= 1.0)
            subject << line(QString::fromLatin1(oid), numberText(dateTimeNumber(*date)));
    }
    subject << line(QStringLiteral("1.3.6.1.4.1.40346.1"),
                    c.IsCanBeVisitor ? QStringLiteral("99") : QStringLiteral("11"));
    const QString subjectText = subject.join(u'\n');
    // The text keyed by OID serves both properties; the form with short names such as CN and O is
    // built separately below.
    info.setSubjectString(subjectText);
    info.setSubjectOIDString(subjectText);

    // SignByCert looks for its signer in this text, so changing the names, the order or the set of
    // fields changes which certificates it finds. SN joins two fields with a space, so it reads
    // "SN= " when both are empty.
    info.setSubjectX500String(QStringList{
        line(QStringLiteral("CN"), c.SubjectCommonName), line(QStringLiteral("O"), c.SubjectOrganizationName),
        line(QStringLiteral("C"), c.SubjectCountryName), line(QStringLiteral("S"), c.SubjectRegion),
        line(QStringLiteral("L"), c.SubjectCity), line(QStringLiteral("STREET"), c.SubjectStreet),
        line(QStringLiteral("OU"), c.SubjectOrganizationUnit), line(QStringLiteral("T"), c.SubjectTitle),
        line(QStringLiteral("SN"), c.SubjectSurName + u' ' + c.SubjectSubjectName),
        line(QStringLiteral("E"), c.IssuerMail)}
                                  .join(u'\n'));

    const QString issuerText = QStringList{line(QStringLiteral("2.5.4.3"), c.IssuerCommonName),
                                           line(QStringLiteral("2.5.4.10"), c.IssuerOrganizationName),
                                           line(QStringLiteral("2.5.4.6"), c.IssuerCountryName),
                                           line(QStringLiteral("2.5.4.8"), c.IssuerRegion),
                                           line(QStringLiteral("2.5.4.7"), c.IssuerCity),
                                           line(QStringLiteral("2.5.4.9"), c.IssuerStreet),
                                           line(QStringLiteral("1.2.840.113549.1.9.1"), c.IssuerMail)}
                                   .join(u'\n');
    info.setIssuerString(issuerText);
    info.setIssuerOIDString(issuerText);
    info.setIssuerX500String(QStringList{
        line(QStringLiteral("CN"), c.IssuerCommonName), line(QStringLiteral("O"), c.IssuerOrganizationName),
        line(QStringLiteral("C"), c.IssuerCountryName), line(QStringLiteral("S"), c.IssuerRegion),
        line(QStringLiteral("L"), c.IssuerCity), line(QStringLiteral("STREET"), c.IssuerStreet),
        line(QStringLiteral("E"), c.IssuerMail)}
                                 .join(u'\n'));

    info.setExtensionsOIDString(QStringList{line(QStringLiteral("2.5.29.35"), c.IssuerKeyldentifier),
                                            line(QStringLiteral("2.5.29.19"), c.SubjectType),
                                            line(QStringLiteral("2.5.29.15"), c.KeyUsage),
                                            line(QStringLiteral("2.5.29.14"), c.Keyldentifier),
                                            line(QStringLiteral("2.5.29.37"), c.ExtendedKeyUsage)}
                                    .join(u'\n'));
    info.setCertName(c.CertSubjectName);
    if (verifyInfo)
        info.setSigningTime(verifyInfo->SigningDate);
}

// Built afresh from the engine's fields for each request, so a changed server, port or timeout
// takes effect with the next call.
CryptoServiceSettings TSimpleSignVerify::cryptoServiceSettings() const
{
    CryptoServiceSettings settings;
    settings.CryptoServer = FCryptoServer;
    settings.CryptoPort = FCryptoPort;
    settings.CryptoSendTimeOut = FCryptoSendTimeOut;
    settings.CryptoReciveTimeOut = FCryptoReciveTimeOut;
    return settings;
}

void TSimpleSignVerify::AppendCryptoServiceContainers(TContainerList &slContainerList) const
{
    TArrayCertificateInfo certificates;
    QString error;
    // A service that does not answer is no error here: its text is dropped and the list keeps the
    // containers it already had.
    if (!CryptoServiceGetCertificateList(cryptoServiceSettings(), certificates, error))
        return;
    for (const TCertificateInfo &certificate : certificates) {
        auto info = std::make_unique<TContainerInfo>();
        info->setContainerName(certificate.CertSubjectName);
        info->setProviderType(kCryptoServiceProviderType);
        info->setProviderName(kCryptoServiceProviderName);
        info->setIsPasswordSet(true);
        // The link between listing and signing: SignWithCryptoService passes this id to the
        // service, while the container name is there for the list.
        info->setFQCN(certificate.IDCertificate);
        // The name is taken from the certificate, not from info, which is moved into the list here
        // and owned by it afterwards. Certificates with equal names give separate entries.
        slContainerList.push_back({certificate.CertSubjectName, std::move(info)});
    }
}

// Signs one content and replaces what signatureStream held with the decoded signature, rewound to
// the start. Both outputs are touched after the reply has been decoded, so a refused request or an
// unreadable reply leaves them as they were.
void TSimpleSignVerify::SignWithCryptoService(const TContainerInfo &container, const QString &password,
                                              const QByteArray &content, QBuffer &signatureStream,
                                              TCertInfo *certificateInfo, const QDateTime &signingTime)
{
    // QBuffer wants a pointer to an array it may change, and the content is const. The copy shares
    // its bytes until one side is modified, so it costs little.
    QByteArray data = content;
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    TCertificateInfo signer;
    QString error;
    // The service takes the moment as it is written; a null one is now.
    const QDateTime moment = signingTime.isValid() ? signingTime : QDateTime::currentDateTime();
    // The signer comes back from the service together with the signature, so the description shows
    // the certificate the service reports, not data kept in the container.
    if (!CryptoServiceSignStream(cryptoServiceSettings(), container.FQCN(),
                                 platform::AnsiCodePage::system().encode(password), moment, in, out, signer,
                                 error))
        fail(error);
    const QByteArray signature = signatureFromService(out.data());
    ensureOpen(signatureStream);
    signatureStream.buffer() = signature;
    signatureStream.seek(0);
    if (certificateInfo)
        FillCertInfoFromService(signer, *certificateInfo);
}

// Signs with the first certificate, in the service's order, whose X.500 text contains the given
// piece, ignoring case: "cn=test" finds "CN=Test User". An empty piece is contained in any text
// and so takes the first certificate.
void TSimpleSignVerify::SignByCert(const QString &sSignerNameAsCertId, const QString &sPassword,
                                   QBuffer &msText, QBuffer &msSignature, TCertInfo *CertificateInfo)
{
    if (msText.data().isEmpty())
        fail(QString::fromUtf8(kEmptyContent));
    TArrayCertificateInfo certificates;
    QString error;
    if (!CryptoServiceGetCertificateList(cryptoServiceSettings(), certificates, error))
        fail(error);
    for (const TCertificateInfo &certificate : certificates) {
        TCertInfo description;
        FillCertInfoFromService(certificate, description);
        if (!description.SubjectX500String().contains(sSignerNameAsCertId, Qt::CaseInsensitive))
            continue;
        // A container made for this call is enough, because SignWithCryptoService reads nothing
        // but the FQCN from it.
        TContainerInfo container;
        container.setFQCN(certificate.IDCertificate);
        container.setProviderType(kCryptoServiceProviderType);
        // The whole buffer is signed, wherever its read position stands.
        SignWithCryptoService(container, sPassword, msText.data(), msSignature, CertificateInfo,
                              QDateTime::currentDateTime());
        return;
    }
    // The service answered but no certificate matched. This has its own exception type and code,
    // apart from the failed list request above, which carries the service's text.
    throw ECryptoError(crypterr::CRYPT_E_NOT_FOUND);
}

void TSimpleSignVerify::GenerateContactKeys(QBuffer &ASubscriberInfo, QBuffer &ACertificateRequest,
                                            QByteArray &ASignPublicKey, QByteArray &ACrptPublicKey)
{
    ensureOpen(ASubscriberInfo);
    // The caller may have just written the subscriber data and left the position at its end;
    // without the rewind, reading would start there.
    ASubscriberInfo.seek(0);
    // The request is collected in a local buffer, so a failed call leaves the caller's earlier
    // request and both public keys unchanged.
    QBuffer request;
    request.open(QIODevice::ReadWrite);
    QString signKey;
    QString crptKey;
    QString error;
    if (!CryptoServiceCreateIAP(cryptoServiceSettings(), ASubscriberInfo, request, signKey, crptKey, error))
        fail(error);
    ensureOpen(ACertificateRequest);
    ACertificateRequest.buffer() = request.data();
    ACertificateRequest.seek(0);
    const platform::AnsiCodePage codePage = platform::AnsiCodePage::system();
    // The service returns the keys as text, and callers get that text as bytes of the system code
    // page.
    ASignPublicKey = codePage.encode(signKey);
    ACrptPublicKey = codePage.encode(crptKey);
}

// Uses the certificate list as a probe and throws the list away. A failure is not thrown: the flag
// becomes false and the service call's error text goes to ACheckMessage.
void TSimpleSignVerify::CheckIsCryptoServiceLive(bool &AIsCryptoSErviceLive, QString &ACheckMessage)
{
    TArrayCertificateInfo certificates;
    // Cleared first, so that a message from an earlier check does not remain beside a successful
    // result.
    ACheckMessage.clear();
    AIsCryptoSErviceLive =
        CryptoServiceGetCertificateList(cryptoServiceSettings(), certificates, ACheckMessage);
}

} // namespace signature
