#pragma once

// What every proxy that discovery finds must be: empty, or a server text that the transport
// reads back (the connection window hands it on as the proxy to use).

#include "fuzzcheck.h"

#include "platform/proxydiscovery.h"
#include "platform/proxyenv.h"

namespace fuzz {

inline void checkDiscovered(const platform::DiscoveredProxy &proxy)
{
    if (proxy.isEmpty()) {
        check(proxy.user.isEmpty() && proxy.password.isEmpty(),
              QStringLiteral("credentials without a proxy"));
        return;
    }
    const auto address = platform::parseProxyAddress(proxy.server, 3128);
    check(address.has_value(),
          QStringLiteral("a proxy found that the transport cannot read: «%1»").arg(proxy.server));
    check(!address->host.isEmpty() && address->user.isEmpty() && address->password.isEmpty(),
          QStringLiteral("a server text with credentials in it: «%1»").arg(proxy.server));
}

// A home folder under the scratch folder, and no environment, commands or desktop.
inline platform::DiscoveryEnvironment quietEnvironment(const QString &home)
{
    platform::DiscoveryEnvironment env;
    env.homeDir = home;
    return env;
}

} // namespace fuzz
