#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>

namespace platform {

// A proxy server with optional Basic credentials.
struct ProxyAddress {
    enum class Kind { Http, Socks5 };
    Kind kind = Kind::Http;
    QString host;
    quint16 port = 0;
    QString user;
    QString password;

    bool operator==(const ProxyAddress &) const = default;
};

// Reads "server:port", "[::1]:3128", "user:password@server:port" or a URL such as
// "http://user:p%40ss@server:port" (credentials percent-decoded). Schemes http (or none),
// socks5 and socks5h are understood; any other scheme, a missing host or a bad port gives
// nothing. A missing port is defaultPort.
std::optional<ProxyAddress> parseProxyAddress(const QString &text, quint16 defaultPort);

// 127.0.0.0/8, ::1 (also IPv4-mapped), "localhost" and names ending in ".localhost".
bool isLoopbackHost(const QString &host);

// True when the no_proxy list (names, ".domain" or "*.domain" suffixes, addresses, CIDR
// subnets, each optionally with ":port"; "*" for everything) exempts the URL's host.
bool bypassesProxy(const QUrl &url, const QString &noProxy);

// The proxy that the environment names for a URL, the way command-line tools read it:
// https_proxy/HTTPS_PROXY for https URLs, http_proxy/HTTP_PROXY for http ones (lower case
// first), unless no_proxy/NO_PROXY exempts the host. Loopback hosts never use a proxy.
// A proxy without a port uses 1080, as curl does.
std::optional<ProxyAddress>
proxyFromEnvironment(const QUrl &url,
                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

} // namespace platform
