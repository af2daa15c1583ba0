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

namespace {

// A part of the answer as its declared type: a text, or true/false (1/0; nil and empty: false).
// A record, an array or another scalar there is not read as an empty text or false.
[[noreturn]] void wrongValue(const QString &name)
{
    throw soap::DecodeError(
        QStringLiteral("Ответ службы поиска серверов содержит неверное значение «%1».").arg(name));
}

QString textPart(const soap::Message &answer, const QString &name)
{
    const soap::Value value = answer.part(name);
    if (value.kind() != soap::Value::Kind::Scalar && !value.isNil())
        wrongValue(name);
    return value.toString();
}

bool booleanPart(const soap::Message &answer, const QString &name)
{
    const QString text = textPart(answer, name).trimmed().toLower();
    if (text.isEmpty() || text == u"false" || text == u"0")
        return false;
    if (text == u"true" || text == u"1")
        return true;
    wrongValue(name);
}

} // namespace

bool IPathLoaderSrv::GetDllPathAndMenu(const QString &SoftwareID, const QString &MenuID, QString &Menu,
                                       QString &Paths, QString &Msg) const
{
    const soap::Message answer =
        soap::call(m_transport, {m_url, kNamespace}, QStringLiteral("GetDllPathAndMenu"),
                   {{QStringLiteral("SoftwareID"), soap::Value::string(SoftwareID)},
                    {QStringLiteral("MenuID"), soap::Value::string(MenuID)}});
    if (!answer.has(QStringLiteral("return")))
        throw soap::DecodeError(QStringLiteral("Ответ службы поиска серверов не содержит результата."));
    const bool result = booleanPart(answer, QStringLiteral("return"));
    for (const auto &[name, var] : {std::pair<QString, QString *>{QStringLiteral("Menu"), &Menu},
                                    {QStringLiteral("Paths"), &Paths},
                                    {QStringLiteral("Msg"), &Msg}}) {
        if (answer.has(name))
            *var = textPart(answer, name);
    }
    return result;
}

} // namespace locator
