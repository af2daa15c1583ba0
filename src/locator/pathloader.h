#pragma once

#include "platform/proxydiscovery.h"
#include "soap/transport.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace locator {

// The program's identifier at the operator's services (locator, update, sign-in, notices).
inline const QString kSoftwareID = QStringLiteral("{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}");

enum TPathLoaderURLType { plDefault, plLocal, plCustom };

// The built-in endpoint hosts (a host may carry ":port"). Each list's endpoints are
// "http://" + host + "/scripts/PathLoaderSrv.dll".
struct PathLoaderHosts {
    QString defaultHost = QStringLiteral("locator.orvu.example"); // the locator by its domain name
    QString defaultAddress = QStringLiteral("192.0.2.41");        // the same service by its address
    QString localAddress = QStringLiteral("10.0.0.41");           // on the operator's internal network

    QStringList defaultList() const;
    QStringList localList() const;
};

// Lines of a text the way the locator reads them: every LF becomes CR LF, and a line ends at
// CR LF, CR or LF; a last line break ends the last line and adds no empty one.
QStringList SplitLines(const QString &text);

// The fields of one paths line: each TAB-separated field is one item, empty ones between two
// TABs included (a TAB at the very end adds none, as a last line break adds no line).
QStringList SplitPathFields(const QString &line);

// A list written as delimited text: items separated by ";" or by blanks, an item in double
// quotes may hold both ("" stands for one quote); a ";" at the very end adds an empty item.
QStringList SplitDelimitedText(const QString &text);

// What ShowPathLoaderConnection takes and gives back.
struct PathLoaderConnection {
    // In.
    QString caption;
    QString pathLoaderURL; // the endpoint list, one a line
    int connectionDelay = 0;
    bool allowSetProxy = true;
    QString softwareID;
    QString menuID;
    // In and out: out, the settings in force for the successful request (an empty proxy
    // text where the window held the system's proxy), with the system's proxy as the window
    // found it.
    soap::ProxySettings proxy;
    // Out.
    QString menu;
    QString paths;
    QString errorMessage;
};

// Runs the locator worker for Execute and waits for it: true with the menu and paths texts,
// false when the user gave up (then the error message may be set).
using ShowPathLoaderConnectionFn = std::function<bool(PathLoaderConnection &connection)>;
// Offers the menu lines; the chosen line's index, or −1.
using ShowPathLoaderMenuFn = std::function<int(const QString &caption, const QStringList &lines)>;
// Shows a failure that Execute finds itself.
using ShowPathLoaderErrorFn = std::function<void(const QString &caption, const QString &text)>;

// The system's proxy as discovery found it, for the proxy settings.
soap::SystemProxy SystemProxyOf(const platform::DiscoveredProxy &found);

// Until the connection window exists: runs the worker under the busy cursor (no delay, no
// proxy dialog) and shows its error in a message box. The error message is the worker's
// text, with the code in parentheses in front when the code is above 0. The system's proxy,
// unless the connection brings it, is read from the desktop as the window would.
bool ShowPathLoaderBusy(PathLoaderConnection &connection);

// The server locator component: asks the operator's locator service where the services are.
class TPathLoader : public QObject, public soap::ProxyProperties {
    Q_OBJECT
public:
    explicit TPathLoader(QObject *owner = nullptr);

    static QString DefaultAbout() { return QStringLiteral("PathLoader Client Component v2.02"); }
    QString About() const { return DefaultAbout(); }
    void setAbout(const QString &) {} // the label cannot be changed

    QString Caption() const { return FCaption; }
    void setCaption(const QString &v) { FCaption = v; }
    int ConnectionDelay() const { return FConnectionDelay; }
    void setConnectionDelay(int seconds) { FConnectionDelay = seconds; }
    bool AllowSetProxy() const { return FAllowSetProxy; }
    void setAllowSetProxy(bool v) { FAllowSetProxy = v; }
    QString SoftwareID() const { return FSoftwareID; }
    void setSoftwareID(const QString &v) { FSoftwareID = v; }
    QString MenuID() const { return FMenuID; }
    void setMenuID(const QString &v) { FMenuID = v; }
    TPathLoaderURLType PathLoaderURLType() const { return FPathLoaderURLType; }
    void setPathLoaderURLType(TPathLoaderURLType v) { FPathLoaderURLType = v; }
    QStringList PathLoaderURL() const { return FPathLoaderURL; }
    void setPathLoaderURL(const QStringList &lines) { FPathLoaderURL = lines; }
    // Proxy, ProxyUserName, ProxyPassword and proxySettings() (soap::ProxyProperties): after
    // Execute, with the system's proxy that the connection window found, what every later
    // service client is to use.

    // The built-in endpoint lists (settings of the program; see ReadPathLoaderSettings).
    PathLoaderHosts BuiltInHosts() const { return FHosts; }
    void setBuiltInHosts(const PathLoaderHosts &hosts) { FHosts = hosts; }

    // Results, cleared at the start of every Execute.
    QString MenuCaption() const { return FMenuCaption; }
    QStringList Paths() const { return FPaths; }
    QString BasePath() const { return FBasePath; }
    QString ErrorMessage() const { return FErrorMessage; }

    // Where Execute's windows come from; the defaults are ShowPathLoaderBusy,
    // ShowPathLoaderMenu and a message box.
    void setShowConnection(ShowPathLoaderConnectionFn fn) { FShowConnection = std::move(fn); }
    void setShowMenu(ShowPathLoaderMenuFn fn) { FShowMenu = std::move(fn); }
    void setShowError(ShowPathLoaderErrorFn fn) { FShowError = std::move(fn); }

    // The endpoint list text that Execute uses for the current type.
    QString EndpointListText() const;

    // True when Paths, BasePath and MenuCaption are filled (with at least the four paths the
    // program needs) and the proxy properties hold the settings confirmed by the user.
    bool Execute();

private:
    PathLoaderHosts FHosts; // before FPathLoaderURL, which starts as its default list
    QString FCaption;
    int FConnectionDelay = 3;
    bool FAllowSetProxy = true;
    QString FSoftwareID;
    QString FMenuID;
    TPathLoaderURLType FPathLoaderURLType = plDefault;
    QStringList FPathLoaderURL;

    QString FMenuCaption;
    QStringList FPaths;
    QString FBasePath;
    QString FErrorMessage;

    ShowPathLoaderConnectionFn FShowConnection;
    ShowPathLoaderMenuFn FShowMenu;
    ShowPathLoaderErrorFn FShowError;
};

// Configures the locator from the settings file (an INI file; sections and keys compare
// without regard to case, a value in quotes loses them): section "PathLoader" keys
// "MenuID", "AllowSetProxy" (integer, not 0 is true), "PathLoaderURLType" (0, 1, 2; any
// other value is 0) and "PathLoaderURL" (delimited text, read for type 2 only), and the
// built-in hosts "DefaultHost", "DefaultAddress", "LocalAddress"; section "Proxy" keys
// "ProxyServer", "ProxyUser", "ProxyPassword", read only when AllowSetProxy is off (the
// proxy properties are emptied otherwise). PathLoaderURL becomes the default list unless
// type 2 gives its own. A missing file reads as empty.
void ReadPathLoaderSettings(TPathLoader &loader, const QString &fileName);

} // namespace locator
