#pragma once

#include "soap/transport.h"

#include <QString>
#include <QUrl>
#include <QUuid>

namespace update {

// {B0D93453-CE6A-4D5F-BBB2-BE3133438D17}
inline constexpr QUuid IID_IUpdateSrv{0xB0D93453, 0xCE6A, 0x4D5F, 0xBB, 0xB2, 0xBE,
                                      0x31,       0x33,   0x43,   0x8D, 0x17};

// The operator's update service. Only the two "New" operations are called by the client.
class IUpdateSrv {
public:
    // Registered without a namespace of its own: "urn:" + unit name + "-" + interface name;
    // each SOAPAction is this namespace, "#" and the operation.
    static inline const QString kNamespace = QStringLiteral("urn:UpdateSrvIntf-IUpdateSrv");

    // The service's base address followed by "/soap/IUpdateSrv".
    static QUrl urlFor(const QString &serverPath);

    // The transport is borrowed: its owner outlives the proxy.
    explicit IUpdateSrv(const soap::Transport &transport, QUrl url = {});

    void setUrl(const QUrl &url) { m_url = url; }
    QUrl url() const { return m_url; }

    // var parameters go out with their values and come back from the answer (left as they are
    // when the answer omits them). Failures arrive as soap::Fault, soap::TransportError or
    // soap::DecodeError. The check's caller goes by iErrCode and strErrMsg: CheckVersionNew's
    // result is 0 when the answer lacks it or holds no integer there.
    int CheckVersionNew(const QString &strSoftwareID, const QString &strVersion, QString &strErrMsg,
                        int &iErrCode) const;
    QString GetDownloadLinkNew(const QString &strSoftwareID, QString &strErrMsg, int &iErrCode) const;

private:
    const soap::Transport &m_transport;
    QUrl m_url;
};

} // namespace update
