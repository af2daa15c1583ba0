#include "appserver.h"

#include "soap/envelope.h"

namespace tradingservice {

const QString AppServerClient::kInterfaceId = QStringLiteral("{C99F4735-D6D2-495C-8CA2-E53E5A439E61}");
const QString AppServerClient::kNamespace = QStringLiteral("http://www.borland.com/namespaces/Types");
const QString AppServerClient::kSoapAction =
    QStringLiteral("http://www.borland.com/namespaces/Types-IAppServerSOAP");

AppServerClient::AppServerClient(const soap::Transport &transport, QUrl url)
    : m_transport(transport), m_url(std::move(url))
{
}

QUrl AppServerClient::urlFor(const QUrl &basePath)
{
    QUrl url = basePath;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/soap"));
    return url;
}

soap::Message AppServerClient::call(const QString &operation, const QList<soap::Parameter> &params) const
{
    return soap::call(m_transport, soap::Endpoint{m_url, kNamespace, kSoapAction}, operation, params);
}

soap::Value AppServerClient::ownerDataValue(const std::optional<QString> &ownerData)
{
    return ownerData ? soap::Value::string(*ownerData) : soap::Value::nil();
}

soap::Value AppServerClient::bytesVariant(const QByteArray &bytes)
{
    return soap::Value::bytes(bytes).withAttribute(
        {kNamespace, QStringLiteral("VarArrayType"), QStringLiteral("8209")});
}

DataPacket AppServerClient::packetFromVariant(const soap::Value &variant, const QString &provider)
{
    const QString who =
        provider.isEmpty() ? QStringLiteral("Сервер") : QStringLiteral("Поставщик данных «%1»").arg(provider);
    switch (variant.kind()) {
    case soap::Value::Kind::Bytes:
        return readPacket(variant.toBytes());
    case soap::Value::Kind::Scalar: {
        const QString text = variant.toString();
        if (text.trimmed().isEmpty())
            break;
        return readPacket(text.toUtf8());
    }
    case soap::Value::Kind::Array: {
        // A byte array written item by item.
        QByteArray bytes;
        bytes.reserve(variant.items().size());
        for (const soap::Value &item : variant.items()) {
            bool ok = false;
            const qint64 b = item.toInt(&ok);
            if (item.kind() != soap::Value::Kind::Scalar || !ok || b < 0 || b > 255)
                throw PacketError(QStringLiteral("%1 вернул вместо пакета данных массив, который не является "
                                                 "массивом байтов.")
                                      .arg(who));
            bytes.append(char(b));
        }
        return readPacket(bytes);
    }
    case soap::Value::Kind::Nil:
    case soap::Value::Kind::Struct:
        break;
    }
    if (variant.kind() == soap::Value::Kind::Struct)
        throw PacketError(
            QStringLiteral("%1 вернул вместо пакета данных запись неизвестного вида.").arg(who));
    throw PacketError(QStringLiteral("%1 не вернул пакет данных.").arg(who));
}

DataPacket AppServerClient::fetch(const QString &provider, const std::optional<QString> &ownerData)
{
    const int options = MetaData | (m_xmlPackets ? XmlPacket | XmlUtf8Packet : 0);
    const GetRecordsResult r =
        SAS_GetRecords(provider, -1, options, QString(), soap::Value::nil(), ownerDataValue(ownerData));
    return packetFromVariant(r.data, provider);
}

// Out parameters travel only in the response; var parameters both ways.

AppServerClient::ApplyUpdatesResult AppServerClient::SAS_ApplyUpdates(const QString &providerName,
                                                                      const soap::Value &delta, int maxErrors,
                                                                      const soap::Value &ownerData)
{
    const soap::Message m = call(QStringLiteral("SAS_ApplyUpdates"),
                                 {{QStringLiteral("ProviderName"), soap::Value::string(providerName)},
                                  {QStringLiteral("Delta"), delta},
                                  {QStringLiteral("MaxErrors"), soap::Value::integer(maxErrors)},
                                  {QStringLiteral("OwnerData"), ownerData}});
    return {m.result(), int(m.part(QStringLiteral("ErrorCount")).toInt()),
            m.part(QStringLiteral("OwnerData"))};
}

AppServerClient::GetRecordsResult AppServerClient::SAS_GetRecords(const QString &providerName, int count,
                                                                  int options, const QString &commandText,
                                                                  const soap::Value &params,
                                                                  const soap::Value &ownerData)
{
    const soap::Message m = call(QStringLiteral("SAS_GetRecords"),
                                 {{QStringLiteral("ProviderName"), soap::Value::string(providerName)},
                                  {QStringLiteral("Count"), soap::Value::integer(count)},
                                  {QStringLiteral("Options"), soap::Value::integer(options)},
                                  {QStringLiteral("CommandText"), soap::Value::string(commandText)},
                                  {QStringLiteral("Params"), params},
                                  {QStringLiteral("OwnerData"), ownerData}});
    return {m.result(), int(m.part(QStringLiteral("RecsOut")).toInt()), m.part(QStringLiteral("Params")),
            m.part(QStringLiteral("OwnerData"))};
}

soap::Value AppServerClient::SAS_DataRequest(const QString &providerName, const soap::Value &data)
{
    return call(QStringLiteral("SAS_DataRequest"),
                {{QStringLiteral("ProviderName"), soap::Value::string(providerName)},
                 {QStringLiteral("Data"), data}})
        .result();
}

QStringList AppServerClient::SAS_GetProviderNames()
{
    const soap::Value r = call(QStringLiteral("SAS_GetProviderNames"), {}).result();
    if (r.kind() == soap::Value::Kind::Array)
        return r.toStringList();
    return r.isNil() ? QStringList() : QStringList{r.toString()};
}

AppServerClient::VarResult AppServerClient::SAS_GetParams(const QString &providerName,
                                                          const soap::Value &ownerData)
{
    const soap::Message m = call(QStringLiteral("SAS_GetParams"),
                                 {{QStringLiteral("ProviderName"), soap::Value::string(providerName)},
                                  {QStringLiteral("OwnerData"), ownerData}});
    return {m.result(), m.part(QStringLiteral("OwnerData"))};
}

AppServerClient::VarResult AppServerClient::SAS_RowRequest(const QString &providerName,
                                                           const soap::Value &row, int requestType,
                                                           const soap::Value &ownerData)
{
    const soap::Message m = call(QStringLiteral("SAS_RowRequest"),
                                 {{QStringLiteral("ProviderName"), soap::Value::string(providerName)},
                                  {QStringLiteral("Row"), row},
                                  {QStringLiteral("RequestType"), soap::Value::integer(requestType)},
                                  {QStringLiteral("OwnerData"), ownerData}});
    return {m.result(), m.part(QStringLiteral("OwnerData"))};
}

AppServerClient::ExecuteResult AppServerClient::SAS_Execute(const QString &providerName,
                                                            const QString &commandText,
                                                            const soap::Value &params,
                                                            const soap::Value &ownerData)
{
    const soap::Message m = call(QStringLiteral("SAS_Execute"),
                                 {{QStringLiteral("ProviderName"), soap::Value::string(providerName)},
                                  {QStringLiteral("CommandText"), soap::Value::string(commandText)},
                                  {QStringLiteral("Params"), params},
                                  {QStringLiteral("OwnerData"), ownerData}});
    return {m.part(QStringLiteral("Params")), m.part(QStringLiteral("OwnerData"))};
}

} // namespace tradingservice
