#include "pathloadersrv.h"

#include "soap/errors.h"

namespace locator {

QUrl IPathLoaderSrv::urlFor(const QString &endpoint)
{
    return QUrl(endpoint.trimmed() + QStringLiteral("/soap/IPathLoaderSrv"));
}

IPathLoaderSrv::IPathLoaderSrv(const soap::Transport &transport, QUrl url)
    : m_transport(transport), m_url(std::move(url))
{
}

bool IPathLoaderSrv::GetDllPathAndMenu(const QString &SoftwareID, const QString &MenuID, QString &Menu,
                                       QString &Paths, QString &Msg) const
{
    const soap::Message answer =
        soap::call(m_transport, {m_url, kNamespace}, QStringLiteral("GetDllPathAndMenu"),
                   {{QStringLiteral("SoftwareID"), soap::Value::string(SoftwareID)},
                    {QStringLiteral("MenuID"), soap::Value::string(MenuID)}});
    if (!answer.has(QStringLiteral("return")))
        throw soap::DecodeError(QStringLiteral("Ответ службы поиска серверов не содержит результата."));
    if (answer.has(QStringLiteral("Menu")))
        Menu = answer.part(QStringLiteral("Menu")).toString();
    if (answer.has(QStringLiteral("Paths")))
        Paths = answer.part(QStringLiteral("Paths")).toString();
    if (answer.has(QStringLiteral("Msg")))
        Msg = answer.part(QStringLiteral("Msg")).toString();
    return answer.part(QStringLiteral("return")).toBool();
}

} // namespace locator
