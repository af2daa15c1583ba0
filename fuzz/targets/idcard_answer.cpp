// The card reader's answer to a signing: the JSON body (of a 200 or a 400) as the ID-card signer
// reads it into the signature or the user's error text.

#include "fuzzcheck.h"

#include "signature/idcard.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace signature;

// Hands the input to IdCardSignatureFromAnswer as the card reader's answer and checks whichever
// way it ends. A returned signature is compared with the "sig" of the same bytes parsed here a
// second time; an EIdCardError must carry a text that is fit to show.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    try {
        const QString signature = IdCardSignatureFromAnswer(bytes);
        fuzz::check(!signature.isEmpty(), QStringLiteral("an empty signature passed on"));
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        fuzz::check(document.isObject(), QStringLiteral("a signature from an answer that is no JSON object"));
        fuzz::check(document.object().value(QStringLiteral("sig")).toString() == signature,
                    QStringLiteral("a signature other than the answer's sig"));
    } catch (const EIdCardError &e) {
        const QString &text = e.message();
        static const QString unknown = QStringLiteral("Неизвестная ошибка, код ");
        if (text.startsWith(unknown)) {
            bool ok = false;
            const int code = text.mid(unknown.size()).toInt(&ok);
            // Printing the number again catches forms that toInt takes but a printed code never
            // has: "007" reads as 7 and prints as "7", so it fails.
            fuzz::check(ok && QString::number(code) == text.mid(unknown.size()),
                        QStringLiteral("an unknown code that is no decimal integer: ") + text);
            fuzz::check(code != kIdCardSuccess, QStringLiteral("success reported as an unknown code"));
        } else {
            fuzz::check(!text.isEmpty(), QStringLiteral("an empty error text"));
            // A '%' left over would be a marker such as %1 whose argument was never filled in.
            fuzz::check(!text.contains(u'%'), QStringLiteral("a place marker in an error text: ") + text);
        }
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    return 0;
}
