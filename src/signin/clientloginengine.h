#pragma once

#include "clientloginthread.h"

#include "platform/serviceworker.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// What the sign-in dialog needs of the signature engine: the usable certificates for its list
// and the two signature ways' workers. Until the engine is part of the program the dialog
// works with NoSignatureEngine(), which finds no certificate.
namespace signin {

// The part of a key container's description that the dialog reads; the engine's own
// description carries more and derives from this one.
class LoginContainer {
public:
    virtual ~LoginContainer() = default;

    QString ContainerName;    // the text of the dialog's list
    quint32 ProviderType = 0; // kCryptoServiceProviderType asks for a key password
    // The key of another provider has a password of its own, which the provider asks for when
    // the user signs in (as a key store does for its files).
    bool IsPasswordSet = false;
};

// Certificates of the local crypto service, whose key needs a password.
inline constexpr quint32 kCryptoServiceProviderType = 99999;
// The national ID card.
inline constexpr quint32 kIDCardProviderType = 424;

// A container is shared so that a worker signing with it keeps it alive when the dialog
// refreshes its list or goes away.
using LoginContainerPtr = std::shared_ptr<const LoginContainer>;

struct EDSLoginData {
    LoginContainerPtr ContainerInfo;
    QString Password; // the key password, trimmed
    LoginConnectionData connection;
};

using TGetDataFromLoginComponentDS = std::function<EDSLoginData()>;
using TGetDataFromLoginComponentIDCard = std::function<LoginConnectionData()>;

class LoginSignatureEngine {
public:
    virtual ~LoginSignatureEngine() = default;

    // The containers with a certificate, in the engine's order (one line of the dialog's list
    // each). Throws on failure.
    virtual QList<LoginContainerPtr> ContainerListWithCert() = 0;

    // Start the workers of the two signature ways (as TClienLoginThread::Create does).
    virtual platform::WorkerHandle StartEDSLogin(QObject *window,
                                                 TGetDataFromLoginComponentDS AGetDataFromComponent,
                                                 TSendDataToLoginComponenent ASendDataToComponent,
                                                 TSendErrorToLoginComponent ASendErrorToComponent) = 0;
    virtual platform::WorkerHandle StartIDCardLogin(QObject *window,
                                                    TGetDataFromLoginComponentIDCard AGetDataFromComponent,
                                                    TSendDataToLoginComponenent ASendDataToComponent,
                                                    TSendErrorToLoginComponent ASendErrorToComponent) = 0;
};

// The program without a signature engine: no certificate, and a signature sign-in reports that
// signing is not available (through the worker's error callback, like any failure).
std::shared_ptr<LoginSignatureEngine> NoSignatureEngine();

} // namespace signin
