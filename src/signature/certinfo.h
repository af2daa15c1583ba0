#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>

namespace signature {

// The description of one certificate. Date-times are QDateTime; a null QDateTime stands for
// "no date" (the zero date-time).
class TCertInfo {
public:
    TCertInfo();
    virtual ~TCertInfo() = default;
    TCertInfo(const TCertInfo &) = default;
    TCertInfo &operator=(const TCertInfo &) = default;

    // Replaces the raw bytes by everything the device holds (from its start); nothing is parsed.
    virtual void LoadCertFromStream(QIODevice &stream);
    // Empties the raw bytes, the five line lists, CertName, SerialNumber, PublicKey,
    // PublicKeySHA1 and clears PublicKeyLength, ValidFrom and ValidTo; SubjectString,
    // IssuerString, SigningTime and ProviderType are kept.
    virtual void Clear();
    // Replaces the raw bytes; empty bytes change nothing.
    void GetCertificateRawDataFromCertContext(const QByteArray &der);

    const QByteArray &CertRawData() const { return FCertRawData; }

    const QString &CertName() const { return FCertName; }
    void setCertName(const QString &value) { FCertName = value; }
    const QString &SerialNumber() const { return FSerialNumber; }
    void setSerialNumber(const QString &value) { FSerialNumber = value; }
    const QDateTime &ValidFrom() const { return FValidFrom; }
    void setValidFrom(const QDateTime &value) { FValidFrom = value; }
    const QDateTime &ValidTo() const { return FValidTo; }
    void setValidTo(const QDateTime &value) { FValidTo = value; }
    const QDateTime &SigningTime() const { return FSigningTime; }
    void setSigningTime(const QDateTime &value) { FSigningTime = value; }
    quint32 ProviderType() const { return FProviderType; }
    void setProviderType(quint32 value) { FProviderType = value; }
    qint32 PublicKeyLength() const { return FPublicKeyLength; }
    void setPublicKeyLength(qint32 value) { FPublicKeyLength = value; }
    const QString &PublicKey() const { return FPublicKey; }
    void setPublicKey(const QString &value) { FPublicKey = value; }
    const QString &PublicKeySHA1() const { return FPublicKeySHA1; }
    void setPublicKeySHA1(const QString &value) { FPublicKeySHA1 = value; }
    const QString &SubjectString() const { return FSubjectString; }
    void setSubjectString(const QString &value) { FSubjectString = value; }
    const QString &IssuerString() const { return FIssuerString; }
    void setIssuerString(const QString &value) { FIssuerString = value; }

    // The line lists ("name=value" each) as whole texts, lines separated by line breaks.
    QString SubjectOIDString() const { return FSubjectOID.join(u'\n'); }
    void setSubjectOIDString(const QString &text) { FSubjectOID = linesOf(text); }
    QString SubjectX500String() const { return FSubjectX500.join(u'\n'); }
    void setSubjectX500String(const QString &text) { FSubjectX500 = linesOf(text); }
    QString IssuerOIDString() const { return FIssuerOID.join(u'\n'); }
    void setIssuerOIDString(const QString &text) { FIssuerOID = linesOf(text); }
    QString IssuerX500String() const { return FIssuerX500.join(u'\n'); }
    void setIssuerX500String(const QString &text) { FIssuerX500 = linesOf(text); }
    QString ExtensionsOIDString() const { return FExtensionsOID.join(u'\n'); }
    void setExtensionsOIDString(const QString &text) { FExtensionsOID = linesOf(text); }

private:
    friend void FillCertInfo(const QByteArray &der, TCertInfo &info);

    static QStringList linesOf(const QString &text);
    static QString fieldOf(const QStringList &lines, const QString &name);

    // The value of the first line of a list whose name is the given one (any case), or empty.
    QString GetSubjectFieldByOIDName(const QString &name) const { return fieldOf(FSubjectOID, name); }
    QString GetSubjectFieldByX500Name(const QString &name) const { return fieldOf(FSubjectX500, name); }
    QString GetIssuerFieldByOIDName(const QString &name) const { return fieldOf(FIssuerOID, name); }
    QString GetIssuerFieldByX500Name(const QString &name) const { return fieldOf(FIssuerX500, name); }
    QString GetExtensionFieldByOIDName(const QString &name) const { return fieldOf(FExtensionsOID, name); }

    QByteArray FCertRawData;
    QString FSubjectString;
    QStringList FSubjectOID;
    QStringList FSubjectX500;
    QString FIssuerString;
    QStringList FIssuerOID;
    QStringList FIssuerX500;
    QStringList FExtensionsOID;
    QString FCertName;
    QString FSerialNumber;
    QString FPublicKey;
    qint32 FPublicKeyLength = 0;
    QString FPublicKeySHA1;
    QDateTime FSigningTime;
    QDateTime FValidFrom;
    QDateTime FValidTo;
    quint32 FProviderType = 0;
};

// Describes the certificate `der` (the whole of it) into `info`. A certificate that cannot be
// decoded raises ECryptoError (CRYPT_E_BAD_ENCODE); `info` is then cleared.
void FillCertInfo(const QByteArray &der, TCertInfo &info);

// The identifier the subject lines use for an attribute identifier.
QString MapOID(const QString &oid);
// A serial number stored least significant byte first, as upper-case hexadecimal most
// significant first.
QString SerialToHex(const QByteArray &littleEndian);
// Bytes in upper-case hexadecimal, in stored order.
QString BlobToHex(const QByteArray &bytes);

} // namespace signature
