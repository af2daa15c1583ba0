#pragma once

#include "clientloginengine.h"
#include "clientloginthread.h"

#include "platform/serviceworker.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <exception>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace signin {

enum TLoginMode { lmUndefined, lmPassword, lmEDS, lmIDCard };

// The workers last started for each way, so that Cancel can stop them.
inline platform::WorkerHandle ActiveLoginThread;
inline platform::WorkerHandle ActiveLoginThreadDS;
inline platform::WorkerHandle ActiveLoginThreadIDCard;

// The sign-in dialog: three ways to sign in, each a panel with its radio button; the chosen
// way runs on a worker and the dialog closes with OK when the service has let the user in.
// Nothing of it is kept between runs; the password leaves the dialog only for the worker's
// digest and is cleared after every attempt.
class TfmClientLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfmClientLogin(QWidget *parent = nullptr,
                            std::shared_ptr<LoginSignatureEngine> engine = NoSignatureEngine());
    ~TfmClientLogin() override;

    // Inputs handed to the worker; ShowClientLogin fills them.
    QString FSoftwareID;
    QString FVersion;
    QString FLoginURL;
    soap::ProxySettings FProxy; // proxy, user name and password, and the system's proxy
    // Results of a successful sign-in.
    QString FSessionKey;
    qint32 FTraderID = 0;
    qint32 FFirmID = 0;
    qint32 FRole = 0;

    TLoginMode LoginMode() const { return FLoginMode; }
    bool IsLoginInProcess() const { return FIsLoginInProcess; }

    // Adapts the controls, their colours and the Login button to the chosen way.
    void CorrectInterface();
    // Enables the Login button when the chosen way has what it needs.
    void CheckIsEnoughDataToLogin();
    // Asks the signature engine for the usable certificates anew (also the refresh button).
    void RefreshCertificatesList();
    void SetLoginInProcess(bool value);

    // The workers' callbacks; each runs on the dialog's thread while the worker waits.
    PasswordLoginData GetPasswordLoginData() const;
    EDSLoginData GetEDSLoginData() const;
    LoginConnectionData GetIDCardLoginData() const;
    void LoginSucceeded(const QString &SessionKey, qint32 TraderID, qint32 FirmID, qint32 Role);
    void LoginFailed(const std::exception *ErrorObject, int ErrorCode);

    // Cancel, Escape and the frame's close button: a running sign-in is stopped first, so that
    // nothing of it reaches the dialog any more.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormActivate();
    void SelectMode(TLoginMode mode);
    void ComboBoxLoginByEDSCertificateIDChange();
    void ButtonLoginClick();
    void StopLoginWorkers();
    LoginConnectionData ConnectionData() const;
    bool IsCertificateChosen() const;
    bool IsKeyPasswordAsked() const;
    // A chosen container of a provider whose key has a password: the provider's password window,
    // before the worker starts. False when the user cancels it.
    bool AskProviderPassword();

    TLoginMode FLoginMode = lmUndefined;
    bool FIsInEditMode = false;
    QList<LoginContainerPtr> FCertificatesList; // one per line of the certificate list
    bool FIsLoginInProcess = false;
    mutable QString FProviderPassword; // from AskProviderPassword to GetEDSLoginData
    std::shared_ptr<LoginSignatureEngine> FEngine;

    QFrame *PanelLoginByEDS;
    QRadioButton *RadioButtonLoginByEDS;
    QLabel *LabelLoginByEDSCertificateID;
    QComboBox *ComboBoxLoginByEDSCertificateID;
    QPushButton *ButtonRefreshCertificateList;
    QLabel *LabelLoginByEDSCertificatePassword;
    QLineEdit *EditLoginByEDSCertificatePassword;

    QFrame *PanelLoginByIDCard;
    QRadioButton *RadioButtonLoginByIDCard;
    QLabel *LabelLoginByIDCardHeader;
    QLabel *LabelLoginByIDCardUL1;
    QLabel *LabelLoginByIDCardUL2;
    QLabel *LabelLoginByIDCardUL2Desc;
    QLabel *ImageCardReader;
    QLabel *ImageCardReaderDisabled;

    QFrame *PanelLoginByPassword;
    QRadioButton *RadioButtonLoginByPassword;
    QLabel *LabelLoginByPasswordUserName;
    QLineEdit *EditLoginByPasswordUserName;
    QLabel *LabelLoginByPasswordUserPassword;
    QLineEdit *EditLoginByPasswordUserPassword;

    QFrame *PanelDecision;
    QPushButton *ButtonLogin;
    QPushButton *ButtonCancel;
};

} // namespace signin
