#pragma once

// The two signature ways of signing in: the service's temporary key is signed with the chosen
// key container (TClienLoginThreadDS) or with the ID card (TClienLoginThreadIDCard) and sent
// back as SignedKeyText; and the signature engine behind the dialog's certificate list.

#include "clientloginengine.h"
#include "clientloginthread.h"

#include "signature/containerinfo.h"

#include <QString>

#include <memory>

namespace signature {
class TSimpleSignVerify;
}

namespace signin {

// Where the signature engine finds the user's keys, the local crypto service and the card
// reader. Every worker makes its own engine with these.
struct SignatureEngineSettings {
    QString KeyStoreFolder; // empty: the user's key store (signature::DefaultKeyStoreFolder())
    QString CryptoServer = QStringLiteral("127.0.0.1");
    qint32 CryptoPort = 49018;
    QString IdCardReaderURL = QStringLiteral("http://127.0.0.1:8084/sign_kta_cms");

    void ApplyTo(signature::TSimpleSignVerify &engine) const;
};

// A line of the dialog's certificate list: the engine's description of the container.
class EngineLoginContainer : public LoginContainer {
public:
    explicit EngineLoginContainer(signature::TContainerInfo info);
    const signature::TContainerInfo &Info() const { return FInfo; }

private:
    signature::TContainerInfo FInfo;
};

// The signed temporary key as the sign-in service reads it: the provider type in decimal,
// "!!!", the Base64 signature.
QString SignedKeyText(qint64 ProviderType, const QString &EncodedSignature);

class TClienLoginThreadDS {
public:
    // Starts the worker at once (see TClienLoginThread::Create).
    static platform::WorkerHandle Create(QObject *window, TGetDataFromLoginComponentDS AGetDataFromComponent,
                                         TSendDataToLoginComponenent ASendDataToComponent,
                                         TSendErrorToLoginComponent ASendErrorToComponent,
                                         const SignatureEngineSettings &settings = {});

    // The exchange on the calling thread: GetTempKey, GetServerDateTime, the key signed with
    // the container, LoginByElectronicSignature. FEncodedTempKeySignature receives what was sent.
    static LoginResult Run(const EDSLoginData &data, const SignatureEngineSettings &settings, int &ErrorCode,
                           QString *FEncodedTempKeySignature = nullptr);
};

class TClienLoginThreadIDCard {
public:
    static platform::WorkerHandle Create(QObject *window,
                                         TGetDataFromLoginComponentIDCard AGetDataFromComponent,
                                         TSendDataToLoginComponenent ASendDataToComponent,
                                         TSendErrorToLoginComponent ASendErrorToComponent,
                                         const SignatureEngineSettings &settings = {});

    // As TClienLoginThreadDS::Run, the key signed by the ID card.
    static LoginResult Run(const LoginConnectionData &data, const SignatureEngineSettings &settings,
                           int &ErrorCode, QString *FEncodedTempKeySignature = nullptr);
};

// The program's engine: the containers with a certificate of signature::TSimpleSignVerify
// (key store and crypto service) and the two workers above.
std::shared_ptr<LoginSignatureEngine> SignatureLoginEngine(const SignatureEngineSettings &settings = {});

} // namespace signin
