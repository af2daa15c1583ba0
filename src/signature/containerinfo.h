#pragma once

#include <QByteArray>
#include <QString>

namespace signature {

// The certificate a container offers for signing: the container's own when it holds one, else
// the matching one of the user's certificate store.
struct TCertEncodedData {
    bool IsAvailable = false;
    QString CertName;
    QByteArray CertEncodedData; // DER
    quint32 CertEncodedSize = 0;
};

// One key container (or one certificate of the local crypto service) as the sign-in dialog
// lists it.
class TContainerInfo {
public:
    TContainerInfo() = default;

    const QString &ContainerName() const { return FContainerName; }
    void setContainerName(const QString &value) { FContainerName = value; }
    // The name by which the container is opened: for a PKCS#12 container, the file's full path.
    const QString &FQCN() const { return FFQCN; }
    void setFQCN(const QString &value) { FFQCN = value; }
    bool IsPasswordSet() const { return FIsPasswordSet; }
    void setIsPasswordSet(bool value) { FIsPasswordSet = value; }
    const QString &ProviderName() const { return FProviderName; }
    void setProviderName(const QString &value) { FProviderName = value; }
    quint32 ProviderType() const { return FProviderType; }
    void setProviderType(quint32 value) { FProviderType = value; }
    const QString &CertContName() const { return FCertContName; }
    void setCertContName(const QString &value) { FCertContName = value; }
    const QString &CertStorName() const { return FCertStorName; }
    void setCertStorName(const QString &value) { FCertStorName = value; }
    quint32 KeySpecification() const { return FKeySpecification; }
    void setKeySpecification(quint32 value) { FKeySpecification = value; }

    bool IsCertOnContainer() const { return FIsCertOnContainer; }
    bool IsCertInCont() const { return !FCertContData.isEmpty(); }
    bool IsCertInStor() const { return !FCertStorData.isEmpty(); }
    const QByteArray &CertContData() const { return FCertContData; }
    const QByteArray &CertStorData() const { return FCertStorData; }
    TCertEncodedData CertData() const;

    // Replace the container's (the store's) certificate bytes; empty bytes change nothing.
    void LoadCertAsCertCont(const QByteArray &der);
    void LoadCertAsCertStor(const QByteArray &der);

private:
    QString FContainerName;
    QString FFQCN;
    bool FIsPasswordSet = false;
    bool FIsCertOnContainer = false; // never set in this program
    QString FProviderName;
    quint32 FProviderType = 0;
    QString FCertContName;
    QString FCertStorName;
    QByteArray FCertContData;
    QByteArray FCertStorData;
    quint32 FKeySpecification = 0;
};

} // namespace signature
