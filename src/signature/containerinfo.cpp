/*
 * Gathers the certificate name, bytes and size of a container into one record, from the bytes the
 * two Load methods stored.
 */
#include "containerinfo.h"

namespace signature {

TCertEncodedData TContainerInfo::CertData() const
{
    TCertEncodedData data;
    if (IsCertInCont()) {
        data.CertName = FCertContName;
        data.CertEncodedData = FCertContData;
    } else if (IsCertInStor()) {
        data.CertName = FCertStorName;
        data.CertEncodedData = FCertStorData;
    } else {
        // Still the default record: IsAvailable is false and the size 0, even when a name was set.
        return data;
    }
    data.IsAvailable = true;
    data.CertEncodedSize = quint32(data.CertEncodedData.size());
    return data;
}

void TContainerInfo::LoadCertAsCertCont(const QByteArray &der)
{
    if (!der.isEmpty())
        FCertContData = der;
}

void TContainerInfo::LoadCertAsCertStor(const QByteArray &der)
{
    if (!der.isEmpty())
        FCertStorData = der;
}

} // namespace signature
