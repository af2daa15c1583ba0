#pragma once

#include "updatesrv.h"

#include "soap/transport.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace update {

enum TLanguage { en, ru };

// The proxy of the GUI thread's download-link request (one for the program's run).
struct TDMUpdate {
    soap::Transport transport;
    IUpdateSrv HTTPRIO{transport};
};

// ProxyServer as the updater wants it: before the first ":" the server, after it the port
// (0 when it is no number); a text without ":" gives no server and is read as the port.
struct ProxyParts {
    QString server;
    int port = 0;
};
ProxyParts SplitProxyServer(const QString &proxyServer);

// The updater's ten arguments, before they are written out.
struct UpdaterCommand {
    QString moduleName;
    QString curVersion;
    QString actVersion;
    QString proxyServer; // already split off the port
    int proxyPort = 0;
    QString proxyUser;
    QString proxyPass;
    QString initialDir; // with its trailing separator
    QString downloadURL;
    TLanguage language = en;
};

// Stands for an empty proxy server, user or password on the updater's command line.
inline const QString kBlankArgument = QStringLiteral("\" \"");

// The updater's parameter text: the ten arguments separated by blanks; module name and both
// versions as they are, an empty proxy server, user or password as kBlankArgument, the
// folder and the download URL in double quotes, "ru" or "en" last.
QString UpdaterParameters(const UpdaterCommand &command);

// How the updater reads a parameter text: blanks separate, a double quote starts or ends a
// quoted stretch in which they do not, the quotes are dropped, a backslash is an ordinary
// character.
QStringList SplitUpdaterParameters(const QString &text);

// The update check: asks the operator's update service whether the running version may go
// on and, when a newer one exists and the user agrees, hands over to the updater Zentrup.
//
// What the program carries: its module name is the executable's file name without its
// extension, its folder the executable's (with a trailing "/"), and its version the text
// given as FileVersion (the version compiled into the program).
//
// The updater as shipped is "zentrup" beside the executable; PrepareFiles copies it to
// GetUserAppDir() + "/ORVU/" + module name + "/zentrup", where Execute starts it.
class TUpdateComp : public QObject {
    Q_OBJECT
public:
    explicit TUpdateComp(QString fileVersion = {}, QObject *owner = nullptr);
    ~TUpdateComp() override;

    QString SoftwareID() const { return FSoftwareID; }
    void setSoftwareID(const QString &v) { FSoftwareID = v; }
    QString ProxyServer() const { return FProxy.proxy; }
    void setProxyServer(const QString &v) { FProxy.proxy = v; }
    QString ProxyUser() const { return FProxy.user; }
    void setProxyUser(const QString &v) { FProxy.user = v; }
    QString ProxyPass() const { return FProxy.password; }
    void setProxyPass(const QString &v) { FProxy.password = v; }
    // The three proxy properties with the system's proxy behind an empty one: what the
    // version requests use. The updater's command line carries the three properties only.
    const soap::ProxySettings &proxySettings() const { return FProxy; }
    void setProxySettings(const soap::ProxySettings &v) { FProxy = v; }
    QString ServerPath() const { return FServerPath; }
    void setServerPath(const QString &v) { FServerPath = v; }
    TLanguage Language() const { return FLanguage; }
    void setLanguage(TLanguage v) { FLanguage = v; }

    // The running program's version text; empty when the build carries none.
    QString FileVersion() const { return FFileVersion; }
    void setFileVersion(const QString &v) { FFileVersion = v; }
    // The running executable; QCoreApplication::applicationFilePath() unless set.
    QString ExecutablePath() const;
    void setExecutablePath(const QString &v) { FExecutablePath = v; }

    // What Execute read and received.
    QString ModuleName() const { return FModuleName; }
    QString CurVersion() const { return FCurVersion; }
    QString ActVersion() const { return FActVersion; }
    QString InitialDir() const { return FInitialDir; }
    QString DownloadURL() const { return FDownloadURL; }

    // Places the updater copy (see the class); failures are silent. Always 0.
    int PrepareFiles(const QString &strAppPath);
    // 0: the running version may go on; 1: the updater was started, the program must end;
    // 2: the program must end (declined, refused or failed; the user has been told).
    int Execute();

    // Whether the installation marker (the executable's path with ".loc" for its extension)
    // exists.
    static bool IsORVUTrader(const QString &strAppPath);
    // The per-user application-data folder.
    static QString GetUserAppDir();
    // Where the updater copy of the program with that module name lives.
    static QString UpdaterCopyPath(const QString &moduleName);

private:
    void ReadModuleInfo();
    void ShowFailure(const QString &message);
    int StartUpdater();

    TLanguage FLanguage = en;
    QString FSoftwareID;
    QString FModuleName;
    QString FCurVersion;
    QString FActVersion;
    soap::ProxySettings FProxy; // FProxyServer, FProxyUser, FProxyPass
    QString FInitialDir;
    QString FServerPath;
    QString FDownloadURL;

    QString FFileVersion;
    QString FExecutablePath;
    std::unique_ptr<TDMUpdate> FDMUpdate;
};

} // namespace update
