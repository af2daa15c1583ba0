#include "clientlogin.h"

#include "fmclientlogin.h"

#include "platform/fileversion.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace signin {

namespace {

void showMessage(QWidget *parent, const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

QString GetExeFileVersion()
{
    return platform::fileVersion();
}

bool ShowClientLogin(const QString &Caption, const QString &SoftwareID, const QString &LoginURL, qint32 &Role,
                     qint32 &FirmID, qint32 &TraderID, QString &SessionKey, const soap::ProxySettings &Proxy,
                     QWidget *parent, std::shared_ptr<LoginSignatureEngine> engine)
{
    SessionKey.clear();
    Role = 0;
    FirmID = 0;
    TraderID = 0;
    if (LoginURL.isEmpty()) {
        showMessage(parent, Caption, QStringLiteral("Не задан путь подключения"));
        return false;
    }
    if (SoftwareID.isEmpty()) {
        showMessage(parent, Caption, QStringLiteral("Не задан идентификатор приложения"));
        return false;
    }

    // A guarded pointer: a parent destroyed during the modal loop takes the dialog with it.
    QPointer<TfmClientLogin> dialog = new TfmClientLogin(parent, std::move(engine));
    dialog->setWindowTitle(Caption);
    dialog->FSoftwareID = SoftwareID;
    dialog->FLoginURL = LoginURL;
    dialog->FProxy = Proxy;
    dialog->FVersion = GetExeFileVersion();
    const bool ok = dialog->exec() == QDialog::Accepted && dialog;
    if (ok) {
        SessionKey = dialog->FSessionKey;
        TraderID = dialog->FTraderID;
        FirmID = dialog->FFirmID;
        Role = dialog->FRole;
    }
    delete dialog.data();
    return ok;
}

TClientLogin::TClientLogin(QObject *owner) : QObject(owner) {}

bool TClientLogin::Execute()
{
    // A visible main window owns the dialog; before it shows, the dialog stands on its own
    // (with a task-bar button of its own).
    auto *window = qobject_cast<QWidget *>(parent());
    if (window && !window->isVisible())
        window = nullptr;
    return ShowClientLogin(FCaption, FSoftwareID, FLoginURL, FRole, FFirmID, FTraderID, FSessionKey, FProxy,
                           window, FEngine);
}

} // namespace signin
