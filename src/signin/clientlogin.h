#pragma once

#include "clientloginengine.h"

#include <QObject>
#include <QString>

#include <memory>

class QWidget;

namespace signin {

// The version the program carries (empty when the build carries none); sent to the sign-in
// service as the application's version.
QString GetExeFileVersion();

// Shows the sign-in dialog modally and waits. True with the four outputs filled when the user
// is signed in; false when the dialog was cancelled or closed, or when the sign-in address or
// the software identifier is missing (then a message box says which, and no dialog is shown).
// The dialog belongs to parent when that is given, else it is a window of its own.
bool ShowClientLogin(const QString &Caption, const QString &SoftwareID, const QString &LoginURL, qint32 &Role,
                     qint32 &FirmID, qint32 &TraderID, QString &SessionKey, const soap::ProxySettings &Proxy,
                     QWidget *parent = nullptr,
                     std::shared_ptr<LoginSignatureEngine> engine = NoSignatureEngine());

// The sign-in component of the main window: fill the published properties, call Execute, and
// read who has signed in from the results.
class TClientLogin : public QObject, public soap::ProxyProperties {
    Q_OBJECT
public:
    explicit TClientLogin(QObject *owner = nullptr);

    QString Caption() const { return FCaption; }
    void setCaption(const QString &v) { FCaption = v; }
    QString SoftwareID() const { return FSoftwareID; }
    void setSoftwareID(const QString &v) { FSoftwareID = v; }
    QString LoginURL() const { return FLoginURL; }
    void setLoginURL(const QString &v) { FLoginURL = v; }

    // Results of the last Execute; empty and 0 unless it returned true.
    QString SessionKey() const { return FSessionKey; }
    qint32 TraderID() const { return FTraderID; }
    qint32 FirmID() const { return FFirmID; }
    qint32 Role() const { return FRole; }

    // Where the dialog finds certificates and the signature ways' workers; NoSignatureEngine()
    // by default.
    void setSignatureEngine(std::shared_ptr<LoginSignatureEngine> engine) { FEngine = std::move(engine); }

    bool Execute();

private:
    QString FCaption;
    QString FSoftwareID;
    QString FLoginURL;
    QString FSessionKey;
    qint32 FTraderID = 0;
    qint32 FFirmID = 0;
    qint32 FRole = 0;
    std::shared_ptr<LoginSignatureEngine> FEngine = NoSignatureEngine();
};

} // namespace signin
