#pragma once

#include "clientdataset.h"
#include "datapacket.h"

#include "soap/transport.h"
#include "soap/value.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tradingservice {

// Client of the dataset connection "IAppServerSOAP": the remote providers behind every
// client dataset. Operations and their parameters follow the interface; variants travel as
// soap::Value (nil for an empty variant). Errors: soap::Error subclasses, PacketError.
class AppServerClient : public IPacketSource {
public:
    static const QString kInterfaceId; // {C99F4735-D6D2-495C-8CA2-E53E5A439E61}
    static const QString kNamespace;   // http://www.borland.com/namespaces/Types
    static const QString kSoapAction;  // the one action of every operation

    // Options of SAS_GetRecords.
    enum GetRecordsOption { MetaData = 1, Reset = 2, XmlPacket = 4, XmlUtf8Packet = 8 };

    explicit AppServerClient(const soap::Transport &transport, QUrl url = {});

    // Base path + "/soap".
    static QUrl urlFor(const QUrl &basePath);
    const QUrl &url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }

    // Ask the providers for XML packets (UTF-8) instead of binary ones.
    bool xmlPackets() const { return m_xmlPackets; }
    void setXmlPackets(bool xml) { m_xmlPackets = xml; }

    // The whole dataset of a provider: SAS_GetRecords(provider, -1, metadata, "", nil,
    // owner data) and the packet read from the result.
    DataPacket fetch(const QString &provider, const std::optional<QString> &ownerData) override;

    // The data packet held by a variant: bytes (binary or XML packet) or a string holding
    // an XML packet. Throws PacketError for anything else.
    static DataPacket packetFromVariant(const soap::Value &variant, const QString &provider = {});
    // An owner-data variant: the text as xsd:string, nil when there is none.
    static soap::Value ownerDataValue(const std::optional<QString> &ownerData);
    // A variant holding bytes (a packet or a delta): base64Binary with VarArrayType="8209".
    static soap::Value bytesVariant(const QByteArray &bytes);

    struct GetRecordsResult {
        soap::Value data;
        int recsOut = 0;
        soap::Value params;
        soap::Value ownerData;
    };
    struct ApplyUpdatesResult {
        soap::Value result;
        int errorCount = 0;
        soap::Value ownerData;
    };
    struct VarResult {
        soap::Value result;
        soap::Value ownerData;
    };
    struct ExecuteResult {
        soap::Value params;
        soap::Value ownerData;
    };

    ApplyUpdatesResult SAS_ApplyUpdates(const QString &providerName, const soap::Value &delta, int maxErrors,
                                        const soap::Value &ownerData);
    GetRecordsResult SAS_GetRecords(const QString &providerName, int count, int options,
                                    const QString &commandText, const soap::Value &params,
                                    const soap::Value &ownerData);
    soap::Value SAS_DataRequest(const QString &providerName, const soap::Value &data);
    QStringList SAS_GetProviderNames();
    VarResult SAS_GetParams(const QString &providerName, const soap::Value &ownerData);
    VarResult SAS_RowRequest(const QString &providerName, const soap::Value &row, int requestType,
                             const soap::Value &ownerData);
    ExecuteResult SAS_Execute(const QString &providerName, const QString &commandText,
                              const soap::Value &params, const soap::Value &ownerData);

private:
    soap::Message call(const QString &operation, const QList<soap::Parameter> &params) const;

    const soap::Transport &m_transport;
    QUrl m_url;
    bool m_xmlPackets = false;
};

} // namespace tradingservice
