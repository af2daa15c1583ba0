#pragma once

// TSignED: signs a buffer or a file with a container that the user chooses (and whose key
// password the user gives), through a signature engine set in SimpleSignVerify.

#include "signature/certinfo.h"
#include "signature/containerinfo.h"
#include "signature/simplesignverify.h"

#include <QBuffer>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

namespace signin {

class TSignED : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString About READ About WRITE setAbout STORED false)
    Q_PROPERTY(QString Password READ Password WRITE setPassword STORED false)
    Q_PROPERTY(QString ContainerNameAsContId READ ContainerNameAsContId WRITE setContainerNameAsContId)
    Q_PROPERTY(bool SilentMode READ SilentMode WRITE setSilentMode)

public:
    static inline const QString kAboutLabel = QStringLiteral("TSignED 1.0");

    explicit TSignED(QObject *owner = nullptr);
    ~TSignED() override;

    const QString &About() const { return FAbout; }
    void setAbout(const QString &) { FAbout = kAboutLabel; }
    const QString &Password() const { return FPassword; }
    void setPassword(const QString &value) { FPassword = value; }
    const QString &ContainerNameAsContId() const { return FContainerNameAsContId; }
    void setContainerNameAsContId(const QString &value);
    bool SilentMode() const { return FSilentMode; }
    void setSilentMode(bool value) { FSilentMode = value; }
    signature::TSimpleSignVerify *SimpleSignVerify() const { return FSimpleSignVerify; }
    void setSimpleSignVerify(signature::TSimpleSignVerify *value) { FSimpleSignVerify = value; }
    // The window over which the choice and the password are asked (none: the screen).
    void setOwnerWindow(QWidget *window) { FOwnerWindow = window; }
    // The container signed with last (null before the first choice).
    const signature::TContainerInfo *ContainerInfo() const { return FContainerInfo.get(); }

    // Throws (Russian text) when the file cannot be opened or the signing fails; false when the
    // user cancels.
    bool SignFile(const QString &sFileName, QBuffer &msSignature, signature::TCertInfo *CertificateInfo,
                  const QDateTime &dtSigningTime);
    bool SignBuffer(QBuffer &msText, QBuffer &msSignature, signature::TCertInfo *CertificateInfo,
                    const QDateTime &dtSigningTime);

private:
    bool ChooseSigner();
    bool AskPassword();

    QString FAbout = kAboutLabel;
    QString FPassword;
    QString FSignerNameAsCertId;
    QString FContainerNameAsContId;
    std::unique_ptr<signature::TContainerInfo> FContainerInfo;
    bool FSilentMode = false;
    QPointer<signature::TSimpleSignVerify> FSimpleSignVerify;
    QPointer<QWidget> FOwnerWindow;
};

} // namespace signin
