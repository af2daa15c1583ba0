#pragma once

// Packets built in memory and a packet source that records what datasets ask for, so that
// client datasets are tested without a network.

#include "soap/errors.h"
#include "tradingservice/clientdataset.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace testutil {

using tradingservice::DataPacket;
using tradingservice::FieldDef;
using tradingservice::FieldKind;

inline FieldDef field(const QString &name, FieldKind kind, int size = 0)
{
    FieldDef f;
    f.name = name;
    f.kind = kind;
    f.varying = kind == FieldKind::String || kind == FieldKind::WideString || kind == FieldKind::Bytes;
    f.size = size ? size : (kind == FieldKind::Float || kind == FieldKind::DateTime ? 8 : f.varying ? 2 : 4);
    f.width = f.varying ? 100 : 0;
    return f;
}

inline DataPacket packet(const QList<FieldDef> &fields, const QList<QVariantList> &rows)
{
    DataPacket p(fields);
    for (const QVariantList &row : rows)
        p.appendRow(row);
    return p;
}

class RecordingSource : public tradingservice::IPacketSource {
public:
    struct Call {
        QString provider;
        std::optional<QString> ownerData;
    };

    QList<Call> calls;
    QHash<QString, DataPacket> packets; // by provider; an empty packet for others
    bool failNext = false;              // the next fetch fails as the transport would

    DataPacket fetch(const QString &provider, const std::optional<QString> &ownerData) override
    {
        calls.append({provider, ownerData});
        if (failNext) {
            failNext = false;
            throw soap::TransportError(0, QStringLiteral("Не удалось установить соединение с сервером."));
        }
        return packets.value(provider);
    }
};

} // namespace testutil
