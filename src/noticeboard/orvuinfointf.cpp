#include "orvuinfointf.h"

#include "soap/errors.h"

namespace noticeboard {

QString TrimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

QUrl IORVUInfo::urlFor(const QString &baseUrl)
{
    return QUrl(TrimBlanks(baseUrl) + QStringLiteral("/soap/IORVUInfo"));
}

IORVUInfo::IORVUInfo(const soap::Transport &transport, QUrl url)
    : m_transport(transport), m_url(std::move(url))
{
}

bool IORVUInfo::GetNotices(const QString &Request, QString &Response) const
{
    const soap::Message answer = soap::call(m_transport, {m_url, kNamespace}, QStringLiteral("GetNotices"),
                                            {{QStringLiteral("Request"), soap::Value::string(Request)}});
    if (!answer.has(QStringLiteral("return")))
        throw soap::DecodeError(QStringLiteral("Ответ доски объявлений не содержит результата."));
    if (answer.has(QStringLiteral("Response")))
        Response = answer.part(QStringLiteral("Response")).toString();
    return answer.part(QStringLiteral("return")).toBool();
}

} // namespace noticeboard
