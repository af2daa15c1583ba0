#pragma once

#include "soap/transport.h"

#include <QString>
#include <QUrl>
#include <QUuid>

namespace locator {

// {C860C3C8-F60D-49B2-9BAC-7F2803C69D30}
inline constexpr QUuid IID_IPathLoaderSrv{0xC860C3C8, 0xF60D, 0x49B2, 0x9B, 0xAC, 0x7F,
                                          0x28,       0x03,   0xC6,   0x9D, 0x30};

// The operator's locator service: where the services of a client program are.
class IPathLoaderSrv {
public:
    static inline const QString kNamespace = QStringLiteral("urn:uPathLoaderIntf-IPathLoaderSrv");

    // A locator endpoint line, trimmed, followed by "/soap/IPathLoaderSrv".
    static QUrl urlFor(const QString &endpoint);

    // The transport is borrowed: its owner outlives the proxy.
    explicit IPathLoaderSrv(const soap::Transport &transport, QUrl url = {});

    void setUrl(const QUrl &url) { m_url = url; }
    QUrl url() const { return m_url; }

    // True with Menu and Paths filled, or false with Msg saying why. Failures arrive as
    // soap::Fault, soap::TransportError or soap::DecodeError (an answer without a result).
    bool GetDllPathAndMenu(const QString &SoftwareID, const QString &MenuID, QString &Menu, QString &Paths,
                           QString &Msg) const;

private:
    const soap::Transport &m_transport;
    QUrl m_url;
};

} // namespace locator
