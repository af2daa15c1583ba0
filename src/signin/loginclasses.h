#pragma once

#include "soap/errors.h"
#include "soap/value.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The sign-in service's remotable records. Each travels as a multi-reference record of its
// registered XML type; fields in declaration order. fromSoap() reads a record inline or by
// reference, takes missing fields as empty / 0 and throws soap::DecodeError (Russian text)
// for a value of the wrong shape or an integer outside 32 bits.
namespace signin {

inline const QString kLoginClassesNs = QStringLiteral("urn:LoginClasses");
inline const QString kDSLServerNs = QStringLiteral("urn:orvDSLServerIntf");

// A fault returned by the sign-in service; its text is the service's own.
class ELoginException : public soap::Fault {
public:
    using soap::Fault::Fault;
    explicit ELoginException(const soap::Fault &fault)
        : soap::Fault(fault.faultCode(), fault.faultString(), fault.detail())
    {
    }
};

struct TAuthorizedUserData {
    QString SessionKey;
    qint32 IDTrader = 0;
    qint32 IDFirm = 0;
    qint32 IDRole = 0;
    qint32 ErrorCode = 0;
    QString WarningMessage;
    QString IDLanguage;

    static soap::QName xmlType() { return {kLoginClassesNs, QStringLiteral("TAuthorizedUserData")}; }
    soap::Value toSoap() const;
    static TAuthorizedUserData fromSoap(const soap::Value &value);
    bool operator==(const TAuthorizedUserData &) const = default;
};

struct TAuthorisationData {
    QString Login;
    QString Password; // PasswordDigest of the password, never the password itself
    QString IDApplication;
    QString ApplicationVersion;

    static soap::QName xmlType() { return {kLoginClassesNs, QStringLiteral("TAuthorisationData")}; }
    soap::Value toSoap() const;
    static TAuthorisationData fromSoap(const soap::Value &value);
    bool operator==(const TAuthorisationData &) const = default;
};

struct TAuthorisationDataEDS {
    QString TempKey;
    QString TempKeySignature; // SignedKeyText
    QString IDApplication;
    QString ApplicationVersion;

    static soap::QName xmlType() { return {kLoginClassesNs, QStringLiteral("TAuthorisationDataEDS")}; }
    soap::Value toSoap() const;
    static TAuthorisationDataEDS fromSoap(const soap::Value &value);
    bool operator==(const TAuthorisationDataEDS &) const = default;
};

struct TUserTraderData {
    QString Location;
    QString ClientSoftwareGUID;
    QString ClientSoftwareVersion;
    QString ClientHardwareID;
    QString ClientLocalIP;

    static soap::QName xmlType() { return {kDSLServerNs, QStringLiteral("TUserTraderData")}; }
    soap::Value toSoap() const;
    static TUserTraderData fromSoap(const soap::Value &value);
    bool operator==(const TUserTraderData &) const = default;
};

struct TTraderData {
    qint32 IDTrader = 0;
    qint32 IDFirm = 0;
    qint32 Role = 0;
    QString SessionKey;
    qint32 ErrorCode = 0;
    QString WarningMessage;

    static soap::QName xmlType() { return {kDSLServerNs, QStringLiteral("TTraderData")}; }
    soap::Value toSoap() const;
    static TTraderData fromSoap(const soap::Value &value);
    bool operator==(const TTraderData &) const = default;
};

struct TCertificateOIDRec {
    QString OIDName;
    QString OIDValue;

    static soap::QName xmlType() { return {kDSLServerNs, QStringLiteral("TCertificateOIDRec")}; }
    soap::Value toSoap() const;
    static TCertificateOIDRec fromSoap(const soap::Value &value);
    bool operator==(const TCertificateOIDRec &) const = default;
};

// The array owns its elements by value, so nothing is left to free.
using TArrayOfCertificateOIDs = QList<TCertificateOIDRec>;
soap::QName certificateOIDsXmlType();
soap::Value toSoap(const TArrayOfCertificateOIDs &oids);
TArrayOfCertificateOIDs certificateOIDsFromSoap(const soap::Value &value);

struct TUserCertificateInfo {
    QString SerialNumber;
    QString PublicKey;
    QDateTime ValidFrom; // invalid: none (sent as nil)
    QDateTime ValidTo;
    qint32 ProviderType = 0;
    TArrayOfCertificateOIDs SubjectInfo;

    static soap::QName xmlType() { return {kDSLServerNs, QStringLiteral("TUserCertificateInfo")}; }
    soap::Value toSoap() const;
    static TUserCertificateInfo fromSoap(const soap::Value &value);
    bool operator==(const TUserCertificateInfo &) const = default;
};

struct TAuthorisationDataPhone {
    qint32 IDTrader = 0;
    QString SMSCode;
    QString IDApplication;

    static soap::QName xmlType() { return {kLoginClassesNs, QStringLiteral("TAuthorisationDataPhone")}; }
    soap::Value toSoap() const;
    static TAuthorisationDataPhone fromSoap(const soap::Value &value);
    bool operator==(const TAuthorisationDataPhone &) const = default;
};

// The signature records, registered by the client in the namespace of their own unit. The
// OID record and its array have the same fields as those above, in that namespace.
namespace cryptoclasses {

inline const QString kCryptoClassesNs = QStringLiteral("urn:CryptoClasses");

struct TCertificateOIDRec {
    QString OIDName;
    QString OIDValue;

    static soap::QName xmlType() { return {kCryptoClassesNs, QStringLiteral("TCertificateOIDRec")}; }
    soap::Value toSoap() const;
    static TCertificateOIDRec fromSoap(const soap::Value &value);
    bool operator==(const TCertificateOIDRec &) const = default;
};

using TArrayOfCertificateOIDs = QList<TCertificateOIDRec>;
soap::QName certificateOIDsXmlType();
soap::Value toSoap(const TArrayOfCertificateOIDs &oids);
TArrayOfCertificateOIDs certificateOIDsFromSoap(const soap::Value &value);

// Who signed: what the sign-in service read from the signer's certificate.
struct TSignerCertificateData {
    QString SerialNumber;
    QString PublicKey;
    QDateTime ValidFrom; // invalid: none (sent as nil)
    QDateTime ValidTo;
    qint32 ProviderType = 0;
    TArrayOfCertificateOIDs SubjectInfo;
    TArrayOfCertificateOIDs IssuerInfo;

    static soap::QName xmlType() { return {kCryptoClassesNs, QStringLiteral("TSignerCertificateData")}; }
    soap::Value toSoap() const;
    static TSignerCertificateData fromSoap(const soap::Value &value);
    void ClearSubjectInfo() { SubjectInfo.clear(); }
    bool operator==(const TSignerCertificateData &) const = default;
};

struct TSignatureValidationStatus {
    qint32 ProviderType = 0;
    QDateTime SigningDateTime;
    bool IsValid = false;
    QString VerificationStatus;
    bool IsSignatureValid = false;
    bool IsCertificateValid = false;
    QString CertificatePublicKey;
    QString SignatureValue;

    static soap::QName xmlType() { return {kCryptoClassesNs, QStringLiteral("TSignatureValidationStatus")}; }
    soap::Value toSoap() const;
    static TSignatureValidationStatus fromSoap(const soap::Value &value);
    bool operator==(const TSignatureValidationStatus &) const = default;
};

} // namespace cryptoclasses

// A 32-bit integer part or field (nil reads as 0); throws soap::DecodeError naming `what`
// otherwise.
qint32 toInt32(const soap::Value &value, const QString &what);
// A text part or field (nil reads as empty); throws soap::DecodeError naming `what` when the
// value is a record, an array or bytes.
QString toText(const soap::Value &value, const QString &what);
// A date-time part or field (nil or empty reads as invalid); throws soap::DecodeError naming
// `what` otherwise.
QDateTime toDateTime(const soap::Value &value, const QString &what);

} // namespace signin
