#pragma once

#include "soap/transport.h"

#include <QObject>

namespace tradingservice {
class TDModuleInitF;
} // namespace tradingservice
namespace locator {
class TPathLoader;
} // namespace locator
namespace update {
class TUpdateComp;
} // namespace update
namespace signin {
class TClientLogin;
} // namespace signin
namespace noticeboard {
class TMessageBoard;
} // namespace noticeboard

namespace workspace {

class TCreateOffertF;

// The start-up chain of the program: the operator's services one after the other, then the
// main window's session choice. It owns the service components; all carry the program's
// identifier.
class StartupChain : public QObject {
    Q_OBJECT
public:
    StartupChain(tradingservice::TDModuleInitF &dm, TCreateOffertF &window);

    locator::TPathLoader *PathLoader1 = nullptr;
    update::TUpdateComp *updtcmp1 = nullptr;
    signin::TClientLogin *clntlgn1 = nullptr;
    noticeboard::TMessageBoard *msgbrd1 = nullptr;

    // The whole chain: StartServices, then the window's FormCreate. False when the program is
    // to end without the window being shown.
    bool StartUp(const QString &settingsFile);
    // The chain up to the notices: locate the servers (configured from settingsFile), point
    // the data module at them, check the version, sign in (the identity goes to the window's
    // session context) and show the notices. False when the program is to end; the
    // components have told the user.
    bool StartServices(const QString &settingsFile);

private:
    tradingservice::TDModuleInitF &m_dm;
    TCreateOffertF &m_window;
    // How every service reaches the servers: confirmed in the locator's connection window,
    // kept here once and handed to each service client.
    soap::ProxySettings m_proxy;
};

} // namespace workspace
