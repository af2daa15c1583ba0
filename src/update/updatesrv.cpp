/*
 * Turns calls on the update service into SOAP requests and the answers back into C++ values. Both
 * operations send the caller's current in-out values along, wait for soap::call and then overwrite
 * those variables with the parts the answer contains. No result is kept between calls; the object
 * holds just the borrowed transport and the address, which has to be set, by constructor or
 * setUrl, before a request is made.
 */
#include "updatesrv.h"

#include "soap/errors.h"

#include <limits>

namespace update {

namespace {

// A missing part leaves value as it was, so the caller's starting value doubles as the default.
void readText(const soap::Message &answer, const QString &name, QString &value)
{
    if (answer.has(name))
        value = answer.part(name).toString();
}

void readInteger(const soap::Message &answer, const QString &name, int &value)
{
    if (!answer.has(name))
        return;
    bool ok = false;
    const qint64 v = answer.part(name).toInt(&ok);
    // The part is read as 64 bits and has to fit an int: 3000000000 would be cut by the conversion
    // below, so it is refused with a DecodeError, as is a text that is no number.
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw soap::DecodeError(
            QStringLiteral("Ответ службы обновлений содержит неверное значение «%1».").arg(name));
    value = int(v);
}

} // namespace

QUrl IUpdateSrv::urlFor(const QString &serverPath)
{
    return QUrl(serverPath + QStringLiteral("/soap/IUpdateSrv"));
}

IUpdateSrv::IUpdateSrv(const soap::Transport &transport, QUrl url)
    : m_transport(transport), m_url(std::move(url))
{
}

int IUpdateSrv::CheckVersionNew(const QString &strSoftwareID, const QString &strVersion, QString &strErrMsg,
                                int &iErrCode) const
{
    const soap::Message answer =
        soap::call(m_transport, {m_url, kNamespace}, QStringLiteral("CheckVersionNew"),
                   {{QStringLiteral("strSoftwareID"), soap::Value::string(strSoftwareID)},
                    {QStringLiteral("strVersion"), soap::Value::string(strVersion)},
                    {QStringLiteral("strErrMsg"), soap::Value::string(strErrMsg)},
                    {QStringLiteral("iErrCode"), soap::Value::integer(iErrCode)}});
    readText(answer, QStringLiteral("strErrMsg"), strErrMsg);
    // Read after the text, so when this throws, strErrMsg already holds the answer's text while
    // iErrCode keeps its old value.
    readInteger(answer, QStringLiteral("iErrCode"), iErrCode);
    // The check goes by iErrCode and strErrMsg alone: the result, whatever it holds or when
    // it is missing, never turns an answer into a failure (it reads as 0 when it is no
    // integer).
    bool ok = false;
    const qint64 result =
        answer.has(QStringLiteral("return")) ? answer.part(QStringLiteral("return")).toInt(&ok) : 0;
    // The same range test as in readInteger, but without an exception: 3000000000 gives 0 here.
    return ok && result >= std::numeric_limits<int>::min() && result <= std::numeric_limits<int>::max()
               ? int(result)
               : 0;
}

QString IUpdateSrv::GetDownloadLinkNew(const QString &strSoftwareID, QString &strErrMsg, int &iErrCode) const
{
    const soap::Message answer =
        soap::call(m_transport, {m_url, kNamespace}, QStringLiteral("GetDownloadLinkNew"),
                   {{QStringLiteral("strSoftwareID"), soap::Value::string(strSoftwareID)},
                    {QStringLiteral("strErrMsg"), soap::Value::string(strErrMsg)},
                    {QStringLiteral("iErrCode"), soap::Value::integer(iErrCode)}});
    readText(answer, QStringLiteral("strErrMsg"), strErrMsg);
    readInteger(answer, QStringLiteral("iErrCode"), iErrCode);
    // Starts empty, so an answer without a result part gives an empty link and no exception.
    QString result;
    readText(answer, QStringLiteral("return"), result);
    return result;
}

} // namespace update
