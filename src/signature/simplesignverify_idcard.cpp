// The engine's ID-card branch: the content goes to the card-reader service as Base64, and the
// service's signature text comes back as it is.

#include "simplesignverify.h"

#include "idcard.h"

#include <stdexcept>

namespace signature {

void TSimpleSignVerify::SignByIDCard(QBuffer &ATextStream, QString &AEncodedSignature, qint32 &AProviderType,
                                     const QDateTime &ASigningTime)
{
    Q_UNUSED(ASigningTime); // the card reader stamps its own time
    if (!ATextStream.isOpen())
        ATextStream.open(QIODevice::ReadWrite);
    if (ATextStream.data().isEmpty())
        throw std::runtime_error("Нельзя подписывать пустые файлы");
    AProviderType = qint32(kIdCardProviderType);
    QString base64;
    if (!EncodeMIME(ATextStream, base64))
        throw std::runtime_error("Нельзя подписывать пустые файлы");
    AEncodedSignature = SignWithCardReader(base64);
}

QString TSimpleSignVerify::SignWithCardReader(const QString &contentBase64)
{
    QString signature;
    IdCardSignString(contentBase64, signature, fIdCardReaderURL);
    return signature;
}

} // namespace signature
