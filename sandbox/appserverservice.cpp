#include "appserverservice.h"

#include "excerpt.h"
#include "providers.h"

#include "soap/errors.h"

#include <algorithm>
#include <limits>

namespace sandbox {

namespace {

constexpr int kXmlPacket = 4;
constexpr int kXmlUtf8Packet = 8;

[[noreturn]] void fault(const QString &text)
{
    throw soap::Fault(QStringLiteral("SOAP-ENV:Server"), text);
}

QString providerOf(const soap::Message &request)
{
    const QString name = request.part(QStringLiteral("ProviderName")).toString();
    if (!hasProvider(name))
        fault(QStringLiteral("Провайдер данных «%1» не найден.").arg(excerpt(name)));
    return name;
}

qint64 intPart(const soap::Message &request, const QString &name, qint64 absent)
{
    if (!request.has(name) || request.part(name).isNil())
        return absent;
    bool ok = false;
    const qint64 value = request.part(name).toInt(&ok);
    if (!ok)
        fault(QStringLiteral("Параметр %1 должен быть целым числом, получено «%2».")
                  .arg(name, excerpt(request.part(name).toString())));
    return value;
}

soap::Value bytesVariant(const QByteArray &bytes)
{
    return soap::Value::bytes(bytes).withAttribute(
        {kAppServerNs, QStringLiteral("VarArrayType"), QStringLiteral("8209")});
}

soap::Parameter echo(const soap::Message &request, const QString &name)
{
    return {name, request.part(name)};
}

} // namespace

QList<soap::Parameter> handleAppServerCall(QSqlDatabase &db, const soap::Message &request)
{
    const QString &op = request.operation;
    if (op == u"SAS_GetRecords") {
        const QString provider = providerOf(request);
        const qint64 count = intPart(request, QStringLiteral("Count"), -1);
        const qint64 options = intPart(request, QStringLiteral("Options"), 0);
        const soap::Value ownerData = request.part(QStringLiteral("OwnerData"));
        const tradingservice::DataPacket packet =
            fetchProvider(db, provider, ownerData.isNil() ? QString() : ownerData.toString(),
                          count < 0 ? -1 : int(std::min<qint64>(count, std::numeric_limits<int>::max())));
        QByteArray bytes;
        try {
            bytes = (options & (kXmlPacket | kXmlUtf8Packet)) ? tradingservice::writeXmlPacket(packet)
                                                              : tradingservice::writeBinaryPacket(packet);
        } catch (const tradingservice::PacketError &e) {
            fault(QStringLiteral("Не удалось сформировать пакет данных «%1»: %2").arg(provider, e.message()));
        }
        return {{QStringLiteral("return"), bytesVariant(bytes)},
                {QStringLiteral("RecsOut"), soap::Value::integer(packet.rowCount())},
                echo(request, QStringLiteral("Params")),
                echo(request, QStringLiteral("OwnerData"))};
    }
    if (op == u"SAS_GetProviderNames") {
        return {{QStringLiteral("return"),
                 soap::Value::stringArray({kAppServerNs, QStringLiteral("TWideStringDynArray")},
                                          providerNames())}};
    }
    if (op == u"SAS_GetParams" || op == u"SAS_RowRequest") {
        providerOf(request);
        return {{QStringLiteral("return"), soap::Value::nil()}, echo(request, QStringLiteral("OwnerData"))};
    }
    if (op == u"SAS_DataRequest") {
        providerOf(request);
        return {{QStringLiteral("return"), soap::Value::nil()}};
    }
    if (op == u"SAS_Execute") {
        providerOf(request);
        return {echo(request, QStringLiteral("Params")), echo(request, QStringLiteral("OwnerData"))};
    }
    if (op == u"SAS_ApplyUpdates") {
        const QString provider = providerOf(request);
        fault(QStringLiteral("Изменение данных набора «%1» не поддерживается: заявки изменяются только через "
                             "торговую службу.")
                  .arg(provider));
    }
    fault(QStringLiteral("Операция «%1» не поддерживается интерфейсом IAppServerSOAP.").arg(excerpt(op)));
}

} // namespace sandbox
