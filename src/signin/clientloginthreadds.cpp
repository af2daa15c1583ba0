/*
 * Signs the user in by having the service's temporary key signed, either with a key container or
 * with an ID card. Both ways run through signInWithSignedKey, which talks to the service and
 * leaves the signing to a callable given by the way's Run. Run blocks the calling thread; Create
 * wraps it in a service worker through startWorker, which joins the dialog's callbacks to it.
 * Settings are copied into each worker and every signature gets a new engine, so two sign-ins
 * share no engine state. TSimpleSignLoginEngine offers the certificate list and both workers
 * behind one interface.
 */
#include "clientloginthreadds.h"

#include "platform/ansicodepage.h"
#include "signature/certinfo.h"
#include "signature/simplesignverify.h"
#include "soap/errors.h"

#include <QBuffer>

namespace signin {

namespace {

// A failure of the signing itself keeps its own text and no HTTP status: a card reader that
// cannot be reached is no failure of the sign-in service.
template <typename Sign> QString signKey(Sign &&sign)
{
    // Wraps the signing call alone, so that a transport failure of GetTempKey or of the sign-in
    // call still reaches the outer catch with its HTTP status.
    try {
        return sign();
    } catch (const soap::TransportError &e) {
        // Changing the type is what keeps the text: RethrowLoginFailure puts the sign-in services'
        // wording and a status on a transport failure, but passes other failures on with ErrorCode
        // at 0.
        throw soap::Error(e.message());
    }
}

// The service's temporary key and its clock, the key signed by `sign` (given the key's ANSI
// bytes and the signing time), and the sign-in with the signed key.
template <typename Sign>
LoginResult signInWithSignedKey(const LoginConnectionData &connection, int &ErrorCode, QString *sent,
                                Sign &&sign)
{
    // The try spans the whole exchange because RethrowLoginFailure works on the exception being
    // handled and so has to be called from a catch block.
    try {
        // Proxy and transport are locals, so they are made and destroyed on the thread that runs
        // the exchange, also when a step throws.
        TdmClientLoginThread FdmClientLoginThread;
        ConnectLoginModule(FdmClientLoginThread, connection);
        QString FTempKey;
        FdmClientLoginThread.HTTPRIO.GetTempKey(FdmClientLoginThread.transport, FTempKey);
        // The signing time is the service's clock, not this computer's, and has to be fetched
        // before the signing, which takes it as an argument.
        const QDateTime FSigningTime =
            FdmClientLoginThread.HTTPRIO.GetServerDateTime(FdmClientLoginThread.transport);
        // The signature covers these ANSI bytes, while the request below carries FTempKey as text.
        // Both must come from the same unchanged string.
        const QByteArray content = platform::AnsiCodePage::system().encode(FTempKey);
        const QString FEncodedTempKeySignature = signKey([&] { return sign(content, FSigningTime); });
        // Filled before the sign-in call, so a caller that passed a pointer has the signed text
        // even when the service then refuses it. Null means that nobody wants it.
        if (sent)
            *sent = FEncodedTempKeySignature;

        const TAuthorisationDataEDS authorisation{FTempKey, FEncodedTempKeySignature, connection.SoftwareID,
                                                  connection.Version};
        TAuthorizedUserData user;
        cryptoclasses::TSignerCertificateData signer;
        FdmClientLoginThread.HTTPRIO.LoginByElectronicSignature(FdmClientLoginThread.transport, authorisation,
                                                                user, signer);
        // Aggregate initialisation goes by position: the order must stay that of LoginResult,
        // since swapping two of the three ids would still compile.
        return {user.SessionKey, user.IDTrader, user.IDFirm, user.IDRole};
    } catch (...) {
        RethrowLoginFailure(ErrorCode);
    }
}

// Common start of both ways. Inputs is what the way asks the dialog for and is named by the
// caller; Run is deduced from the lambda that does the exchange.
template <typename Inputs, typename Run>
platform::WorkerHandle startWorker(QObject *window, std::function<Inputs()> getInputs,
                                   TSendDataToLoginComponenent sendData, TSendErrorToLoginComponent sendError,
                                   Run run)
{
    platform::WorkerCallbacks<Inputs, LoginResult> callbacks;
    callbacks.getInputs = std::move(getInputs);
    // An empty sendData must leave deliverResult empty. The lambda would make it look set, and
    // calling it would then throw std::bad_function_call.
    if (sendData) {
        callbacks.deliverResult = [send = std::move(sendData)](const LoginResult &result) {
            send(result.SessionKey, result.TraderID, result.FirmID, result.Role);
        };
    }
    callbacks.deliverError = std::move(sendError);
    return platform::startServiceWorker<Inputs, LoginResult>(
        window, std::move(callbacks),
        [run = std::move(run)](const Inputs &data, platform::WorkerContext &context) {
            // errorCode goes in by reference, so the HTTP status that Run stores before throwing
            // ends up in the worker's context.
            return run(data, context.errorCode);
        });
}

// Keeps nothing but the settings: listing makes an engine for the one call, and the two Start
// methods hand the settings on to workers that make their own.
class TSimpleSignLoginEngine final : public LoginSignatureEngine {
public:
    explicit TSimpleSignLoginEngine(SignatureEngineSettings settings) : FSettings(std::move(settings)) {}

    // Runs on the calling thread and returns when the search is done, so the dialog stands still
    // meanwhile. A failure of the engine goes through to the caller.
    QList<LoginContainerPtr> ContainerListWithCert() override
    {
        signature::TSimpleSignVerify engine;
        FSettings.ApplyTo(engine);
        signature::TContainerList list;
        engine.GetContainerList(list, signature::coListWithCert);
        QList<LoginContainerPtr> containers;
        for (signature::TContainerListItem &item : list) {
            // Items without an Object are left out. The description is moved from the item, which
            // is harmless because the local list is not read again.
            if (item.Object)
                containers.append(std::make_shared<EngineLoginContainer>(std::move(*item.Object)));
        }
        return containers;
    }

    platform::WorkerHandle StartEDSLogin(QObject *window, TGetDataFromLoginComponentDS AGetDataFromComponent,
                                         TSendDataToLoginComponenent ASendDataToComponent,
                                         TSendErrorToLoginComponent ASendErrorToComponent) override
    {
        return TClienLoginThreadDS::Create(window, std::move(AGetDataFromComponent),
                                           std::move(ASendDataToComponent), std::move(ASendErrorToComponent),
                                           FSettings);
    }

    platform::WorkerHandle StartIDCardLogin(QObject *window,
                                            TGetDataFromLoginComponentIDCard AGetDataFromComponent,
                                            TSendDataToLoginComponenent ASendDataToComponent,
                                            TSendErrorToLoginComponent ASendErrorToComponent) override
    {
        return TClienLoginThreadIDCard::Create(window, std::move(AGetDataFromComponent),
                                               std::move(ASendDataToComponent),
                                               std::move(ASendErrorToComponent), FSettings);
    }

private:
    // Create copies these into the worker's closure, so a running worker does not need this object
    // to stay alive.
    const SignatureEngineSettings FSettings;
};

} // namespace

// Has to run before the engine is used; the code here calls it right after making each engine.
void SignatureEngineSettings::ApplyTo(signature::TSimpleSignVerify &engine) const
{
    // An empty folder is not handed over, so the engine keeps the folder it has by itself. The
    // other three settings are set in any case.
    if (!KeyStoreFolder.isEmpty())
        engine.setKeyStoreFolder(KeyStoreFolder);
    engine.setCryptoServer(CryptoServer);
    engine.setCryptoPort(CryptoPort);
    engine.setIdCardReaderURL(IdCardReaderURL);
}

EngineLoginContainer::EngineLoginContainer(signature::TContainerInfo info) : FInfo(std::move(info))
{
    // Read from FInfo and not from the parameter, whose contents have already been moved away.
    ContainerName = FInfo.ContainerName();
    ProviderType = FInfo.ProviderType();
    IsPasswordSet = FInfo.IsPasswordSet();
}

// For example, provider type 5 with the signature "QUJD" gives "5!!!QUJD".
QString SignedKeyText(qint64 ProviderType, const QString &EncodedSignature)
{
    return QString::number(ProviderType) + QStringLiteral("!!!") + EncodedSignature;
}

platform::WorkerHandle TClienLoginThreadDS::Create(QObject *window,
                                                   TGetDataFromLoginComponentDS AGetDataFromComponent,
                                                   TSendDataToLoginComponenent ASendDataToComponent,
                                                   TSendErrorToLoginComponent ASendErrorToComponent,
                                                   const SignatureEngineSettings &settings)
{
    // The settings are captured by value, because the worker goes on after Create has returned and
    // the caller's reference may be gone by then.
    return startWorker<EDSLoginData>(
        window, std::move(AGetDataFromComponent), std::move(ASendDataToComponent),
        std::move(ASendErrorToComponent),
        [settings](const EDSLoginData &data, int &errorCode) { return Run(data, settings, errorCode); });
}

LoginResult TClienLoginThreadDS::Run(const EDSLoginData &data, const SignatureEngineSettings &settings,
                                     int &ErrorCode, QString *FEncodedTempKeySignature)
{
    return signInWithSignedKey(
        data.connection, ErrorCode, FEncodedTempKeySignature,
        [&](const QByteArray &content, const QDateTime &signingTime) {
            // The cast gives null both when no container was chosen and when it came from another
            // kind of engine; either way the user reads the same message. This runs after the
            // temporary key and the time have been fetched.
            const auto *container = dynamic_cast<const EngineLoginContainer *>(data.ContainerInfo.get());
            if (!container)
                throw soap::Error(QStringLiteral("Не выбран сертификат для входа."));
            signature::TSimpleSignVerify engine;
            settings.ApplyTo(engine);
            QBuffer text;
            text.setData(content);
            QBuffer signatureStream;
            signature::TCertInfo certificate;
            // Info() is a reference into the container, which the shared pointer in data keeps
            // alive during the signing.
            engine.SignByCont(&container->Info(), data.Password, text, signatureStream, &certificate,
                              signingTime);
            QString encoded;
            // A failed encoding throws, so a half-made signature is never sent to the service.
            if (!signature::TSimpleSignVerify::EncodeMIME(signatureStream, encoded))
                throw soap::Error(QStringLiteral("Не удалось закодировать подпись временного ключа."));
            return SignedKeyText(container->Info().ProviderType(), encoded);
        });
}

platform::WorkerHandle TClienLoginThreadIDCard::Create(QObject *window,
                                                       TGetDataFromLoginComponentIDCard AGetDataFromComponent,
                                                       TSendDataToLoginComponenent ASendDataToComponent,
                                                       TSendErrorToLoginComponent ASendErrorToComponent,
                                                       const SignatureEngineSettings &settings)
{
    // Same start as for the container way, but the inputs are just the connection data: there is
    // no certificate or password to ask for.
    return startWorker<LoginConnectionData>(window, std::move(AGetDataFromComponent),
                                            std::move(ASendDataToComponent), std::move(ASendErrorToComponent),
                                            [settings](const LoginConnectionData &data, int &errorCode) {
                                                return Run(data, settings, errorCode);
                                            });
}

LoginResult TClienLoginThreadIDCard::Run(const LoginConnectionData &data,
                                         const SignatureEngineSettings &settings, int &ErrorCode,
                                         QString *FEncodedTempKeySignature)
{
    return signInWithSignedKey(data, ErrorCode, FEncodedTempKeySignature,
                               [&](const QByteArray &content, const QDateTime &signingTime) {
                                   signature::TSimpleSignVerify engine;
                                   settings.ApplyTo(engine);
                                   QBuffer text;
                                   text.setData(content);
                                   QString encoded;
                                   qint32 FProviderType = 0;
                                   // The provider type is an output here: the engine reports it
                                   // together with the encoded signature, whereas the container
                                   // way reads it from the chosen container.
                                   engine.SignByIDCard(text, encoded, FProviderType, signingTime);
                                   return SignedKeyText(FProviderType, encoded);
                               });
}

// Each call makes a separate engine object with its own copy of the settings.
std::shared_ptr<LoginSignatureEngine> SignatureLoginEngine(const SignatureEngineSettings &settings)
{
    return std::make_shared<TSimpleSignLoginEngine>(settings);
}

} // namespace signin
