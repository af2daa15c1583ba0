// The client of the local crypto service: a separate program on the trader's machine that keeps
// signing keys and signs with them. Requests and answers are XML documents framed into packages
// (a type byte, the document's length as 32-bit little-endian, the document), one TCP connection
// per request. Nothing here raises to its caller: every operation returns whether it succeeded
// and, when it did not, a Russian error text.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

class QIODevice;

namespace signature {

// One certificate of the crypto service. Texts are as read from the service's answer after a
// trip through the system's 8-bit code page (characters it cannot hold read as '?'); a date
// the answer does not give is a null QDateTime (the date-time 0).
struct TCertificateInfo {
    QString IDCertificate; // the certificate's identifier on the service (extension 2.5.29.14)
    QString CertSubjectName;
    QDateTime ValidFrom;
    QDateTime ValidTo;
    QString SubjectCommonName;
    QString SubjectOrganizationName;
    QString SubjectCountryName;
    QString SubjectRegion;
    QString SubjectDistrict;
    QString SubjectCity;
    QString SubjectStreet;
    QString SubjectZip;
    QString SubjectTitle;
    QString SubjectOrganizationUnit;
    QString SubjectSurName;
    QString SubjectSubjectName;
    QString SubjectCredentialDocum;
    QString SubjectCredentialNum;
    QDateTime SubjectCredentialDate;
    QDateTime SubjectCredentialDateBegin;
    QDateTime SubjectCredentialDateEnd;
    QString IssuerCommonName;
    QString IssuerOrganizationName;
    QString IssuerCountryName;
    QString IssuerRegion;
    QString IssuerCity;
    QString IssuerStreet;
    QString IssuerMail;
    QString IssuerKeyldentifier; // the identifier names are spelled so on purpose
    QString SubjectType;
    QString KeyUsage;
    QString Keyldentifier;
    QString ExtendedKeyUsage;
    QString UNP;
    QString PassportSerial;
    QString PassportInfo;
    QString PublicKey;
    QString IncorporationForm;
    bool IsCanBeVisitor = false;
};

// Common name, " (organisation)" when there is one, " на период с " valid-from " по " valid-to
// (dates dd.MM.yyyy, the short date format of the Russian system), " " and the issuer's common name.
QString CertSubjectName(const TCertificateInfo &info);

using TArrayCertificateInfo = QList<TCertificateInfo>;

struct TVerifyInfo {
    bool CertificateValid = false;
    QString CertificateValidDescription;
    bool SignatureValid = false;
    QString SignatureValidDescription;
    QDateTime SigningDate;
};

// Package types; an answer carries its request's type or kPackageError.
enum : quint8 {
    kPackageError = 96,
    kPackageCertificateList = 97,
    kPackageSign = 98,
    kPackageVerify = 99,
    kPackageEnvelopSubscriber = 100,
    kPackageCreateIap = 101,
};

// A package whose length field claims more than this is refused as a bad package.
constexpr quint32 kMaxPackageLength = 64u * 1024 * 1024;

// The client object: one per operation (it is cheap). Time-outs are in seconds; 0 waits without
// limit. The host is a dotted IPv4 address, never resolved as a name.
class TCryptoOperation {
public:
    TCryptoOperation(QString hostCriptoservise, int portCryptoservise, int sendTimeout, int reciveTimeout);

    bool GetCertificateList(TArrayCertificateInfo &ACetificateList, QString &AErrorMessage);
    // APassword: the key password as 8-bit text in the system code page. ASignature receives
    // the signature as the service sends it and is left at position 0.
    bool SignStream(const QString &AIDCertificate, const QByteArray &APassword, const QDateTime &ANow,
                    QIODevice &AContent, QIODevice &ASignature, TCertificateInfo &ACertificateInfo,
                    QString &AErrorMessage);
    bool SignFile(const QString &AIDCertificate, const QByteArray &APassword, const QDateTime &ANow,
                  const QString &AFileName, QIODevice &ASignature, TCertificateInfo &ACertificateInfo,
                  QString &AErrorMessage);
    bool VerifySignature(QIODevice &AContent, QIODevice &ASignature, TVerifyInfo &AVerifyInfo,
                         TCertificateInfo &ACertificateInfo, QString &AErrorMessage);
    bool EnvelopSubscriberStream(const QString &AIDCertificate, const QByteArray &APassword,
                                 const QDateTime &ANow, QIODevice &ASubscriber, QIODevice &ASoap,
                                 QString &AErrorMessage);
    bool EnvelopSubscriberFile(const QString &AIDCertificate, const QByteArray &APassword,
                               const QDateTime &ANow, const QString &ASubscriberFileName, QIODevice &ASoap,
                               QString &AErrorMessage);
    bool CreateIAPFromStream(QIODevice &ASoap, QIODevice &AIap, QString &ASignPublicKey,
                             QString &ACrptPublicKey, QString &AErrorMessage);
    bool CreateIAPFromFile(const QString &ASoapFileName, QIODevice &AIap, QString &ASignPublicKey,
                           QString &ACrptPublicKey, QString &AErrorMessage);

private:
    bool exchange(quint8 type, const QByteArray &package, QByteArray &answer, QString &AErrorMessage) const;

    int m_portCS;
    QString m_hostCS;
    int m_reciveTimeout;
    int m_sendTimeout;
};

// Where the signature engine finds the service: its CryptoServer, CryptoPort, CryptoSendTimeOut
// and CryptoReciveTimeOut (defaults as the engine's).
struct CryptoServiceSettings {
    QString CryptoServer = QStringLiteral("127.0.0.1");
    int CryptoPort = 49018;
    int CryptoSendTimeOut = 300;
    int CryptoReciveTimeOut = 600;
};

// What the signature engine calls: each runs one operation on a fresh TCryptoOperation and
// returns success; AErrorMessage holds the error text (empty on success).
bool CryptoServiceGetCertificateList(const CryptoServiceSettings &settings,
                                     TArrayCertificateInfo &ACetificateList, QString &AErrorMessage);
bool CryptoServiceSignStream(const CryptoServiceSettings &settings, const QString &AIDCertificate,
                             const QByteArray &APassword, const QDateTime &ANow, QIODevice &AContent,
                             QIODevice &ASignature, TCertificateInfo &ACertificateInfo,
                             QString &AErrorMessage);
bool CryptoServiceVerifySignature(const CryptoServiceSettings &settings, QIODevice &AContent,
                                  QIODevice &ASignature, TVerifyInfo &AVerifyInfo,
                                  TCertificateInfo &ACertificateInfo, QString &AErrorMessage);
bool CryptoServiceCreateIAP(const CryptoServiceSettings &settings, QIODevice &ASoap, QIODevice &AIap,
                            QString &ASignPublicKey, QString &ACrptPublicKey, QString &AErrorMessage);

} // namespace signature
