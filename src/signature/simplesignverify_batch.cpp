// Batch signing: a list of contents ("@!@!@!" between items) signed in one call, giving the
// list of their signatures as "<provider type>!!!<Base64 signature>".

#include "idcard.h"
#include "simplesignverify.h"
#include "verifytexts.h"

#include "platform/ansicodepage.h"

#include <stdexcept>

namespace signature {

namespace {

const char *const kEmptyContent = "Нельзя подписывать пустые файлы";
const char *const kNothingToSign = "Не передан объект для подписания";

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// Type 7 and the text QUJD give 7!!!QUJD. Neither a number nor Base64 contains an exclamation
// mark, so the first "!!!" splits an item without doubt.
QString signedKeyText(quint32 providerType, const QString &encodedSignature)
{
    return QString::number(providerType) + QStringLiteral("!!!") + encodedSignature;
}

} // namespace

// Turns the items into bytes, then signs them through AVEST or the crypto service, as the
// container decides. The output list is assigned after the last signature, so a failure leaves it
// unchanged.
void TSimpleSignVerify::SignStringArrayByCont(const TContainerInfo *AContainerInfo, const QString &APassword,
                                              const QString &AEncodedFilesList,
                                              QString &AEncodedSignaturesList, TCertInfo *ACertificateInfo,
                                              const QDateTime &ASigningTime, bool ISStringInBASE64)
{
    if (!AContainerInfo)
        throw std::invalid_argument("SignStringArrayByCont: no container given");
    if (AEncodedFilesList.isEmpty())
        fail(QString::fromUtf8(kNothingToSign));
    if (!FIsAvestChecked)
        GetCryptoProvidersType();

    const QStringList items = SplitBatchList(AEncodedFilesList);
    // The whole list is checked before anything is decoded or signed, so one empty item refuses
    // the batch.
    for (const QString &item : items) {
        if (item.isEmpty())
            fail(QString::fromUtf8(kEmptyContent));
    }
    const platform::AnsiCodePage codePage = platform::AnsiCodePage::system();
    QList<QByteArray> contents;
    for (const QString &item : items) {
        if (!ISStringInBASE64) {
            // Plain text is signed as bytes of the system code page, and the signature fits those
            // bytes alone: a Cyrillic capital А is C0 in Windows-1251 but D0 90 in UTF-8.
            contents << codePage.encode(item);
            continue;
        }
        QBuffer decoded;
        decoded.open(QIODevice::ReadWrite);
        // Text that decodes to nothing is refused too, because the earlier test saw just the
        // encoded item.
        if (!DecodeMIME(item, decoded) || decoded.data().isEmpty())
            fail(QStringLiteral("Элемент списка для подписания не является текстом в кодировке Base64"));
        contents << decoded.data();
    }

    // The AVEST library signs the whole batch in one session.
    if (FAvestDLLHandle && AContainerInfo->ProviderName().toUpper().contains(kAvestProviderName)) {
        QStringList signatures;
        for (const QByteArray &signature : SignContentsWithAvest(*AContainerInfo, contents, ACertificateInfo))
            signatures << signedKeyText(AContainerInfo->ProviderType(),
                                        QString::fromLatin1(signature.toBase64()));
        AEncodedSignaturesList = JoinBatchList(signatures);
        return;
    }
    // An AVEST container also gets here when the library is not loaded, and is refused unless its
    // type is the crypto service's.
    if (AContainerInfo->ProviderType() != kCryptoServiceProviderType)
        fail(QStringLiteral(
            "Пакетное подписание доступно только для криптографического ПО ЗАО \"НТЦ Контакт\" "
            "и ЗАО \"Авест\""));

    QStringList signatures;
    for (qsizetype i = 0; i < contents.size(); ++i) {
        QBuffer text(&contents[i]);
        text.open(QIODevice::ReadOnly);
        QBuffer signature;
        signature.open(QIODevice::ReadWrite);
        // The container, and with it the signer, is the same for the whole batch, so the
        // description is filled once, with the first item.
        SignWithCryptoService(*AContainerInfo, APassword, contents[i], signature,
                              i == 0 ? ACertificateInfo : nullptr, ASigningTime);
        QString encoded;
        EncodeMIME(signature, encoded);
        signatures << signedKeyText(kCryptoServiceProviderType, encoded);
    }
    AEncodedSignaturesList = JoinBatchList(signatures);
}

// Brings the items to Base64, the form the card reader takes; items said to be Base64 already are
// passed on undecoded. The first loop ends before the card is used, so an empty last item is
// caught before anything is signed.
void TSimpleSignVerify::SignStringArrayByIDCRD(const QString &aEncodedFilesList,
                                               QString &aEncodedSignaturesList, bool ISStringInBASE64)
{
    if (aEncodedFilesList.isEmpty())
        fail(QString::fromUtf8(kNothingToSign));
    QStringList items = SplitBatchList(aEncodedFilesList);
    const platform::AnsiCodePage codePage = platform::AnsiCodePage::system();
    for (QString &item : items) {
        if (item.isEmpty())
            fail(QString::fromUtf8(kEmptyContent));
        if (!ISStringInBASE64)
            item = QString::fromLatin1(codePage.encode(item).toBase64());
    }
    QStringList signatures;
    for (const QString &item : items) {
        QString signature;
        IdCardSignString(item, signature, fIdCardReaderURL);
        // The card's signature is put in as the text it arrived as, while the other paths encode
        // theirs first.
        signatures << signedKeyText(kIdCardProviderType, signature);
    }
    aEncodedSignaturesList = JoinBatchList(signatures);
}

} // namespace signature
