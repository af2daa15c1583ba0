#pragma once

#include "soap/transport.h"

#include <QString>
#include <QUrl>
#include <QUuid>

namespace noticeboard {

// {5A9E7F64-9D03-4C5D-A6CE-9D79229E0522}
inline constexpr QUuid IID_IORVUInfo{0x5A9E7F64, 0x9D03, 0x4C5D, 0xA6, 0xCE, 0x9D,
                                     0x79,       0x22,   0x9E,   0x05, 0x22};

// The text without the blanks and control characters (everything up to U+0020) at either
// end: the trimming that the notice board applies to addresses and answers.
QString TrimBlanks(const QString &text);

// The operator's notice-board service.
class IORVUInfo {
public:
    static inline const QString kNamespace = QStringLiteral("urn:ORVUInfoIntf-IORVUInfo");

    // The service's base address, trimmed, followed by "/soap/IORVUInfo".
    static QUrl urlFor(const QString &baseUrl);

    // The transport is borrowed: its owner outlives the proxy.
    explicit IORVUInfo(const soap::Transport &transport, QUrl url = {});

    void setUrl(const QUrl &url) { m_url = url; }
    QUrl url() const { return m_url; }

    // Request is the program's software identifier. True with Response holding the notices,
    // one a line, LF between lines; false with Response saying why. Failures arrive as
    // soap::Fault, soap::TransportError or soap::DecodeError (an answer without a result).
    bool GetNotices(const QString &Request, QString &Response) const;

private:
    const soap::Transport &m_transport;
    QUrl m_url;
};

} // namespace noticeboard
