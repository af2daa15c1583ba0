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

namespace {

// A part of the answer as its declared type: a text, or true/false (1/0; nil and empty: false).
// A record, an array or another scalar there is not read as an empty text or false.
[[noreturn]] void wrongValue(const QString &name)
{
    throw soap::DecodeError(
        QStringLiteral("Ответ доски объявлений содержит неверное значение «%1».").arg(name));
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

bool IORVUInfo::GetNotices(const QString &Request, QString &Response) const
{
    const soap::Message answer = soap::call(m_transport, {m_url, kNamespace}, QStringLiteral("GetNotices"),
                                            {{QStringLiteral("Request"), soap::Value::string(Request)}});
    if (!answer.has(QStringLiteral("return")))
        throw soap::DecodeError(QStringLiteral("Ответ доски объявлений не содержит результата."));
    const bool result = booleanPart(answer, QStringLiteral("return"));
    if (answer.has(QStringLiteral("Response")))
        Response = textPart(answer, QStringLiteral("Response"));
    return result;
}

} // namespace noticeboard
