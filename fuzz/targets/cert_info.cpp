// A certificate description (FillCertInfo) of any bytes: either the bytes are one certificate
// and the description is whole, or the failure is the one promised (CRYPT_E_BAD_ENCODE) and
// the description is left cleared.

#include "fuzzcheck.h"

#include "signature/certinfo.h"
#include "signature/cryptoerror.h"

#include <QRegularExpression>

// Success and failure have separate rules. On success the fields are compared with the input and
// with each other; on failure the error code is checked, and then that the raw bytes and the
// subject are empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    // Whole pairs of upper-case hex digits. An empty text matches as well, so emptiness is not
    // caught by this pattern.
    static const QRegularExpression hex(QStringLiteral("^([0-9A-F]{2})*$"));
    signature::TCertInfo info;
    try {
        signature::FillCertInfo(bytes, info);
        fuzz::check(info.CertRawData() == bytes, QStringLiteral("raw bytes differ"));
        fuzz::check(hex.match(info.SerialNumber()).hasMatch(),
                    QStringLiteral("serial: ") + info.SerialNumber());
        // The length counts bytes and the text has two digits for each, so a key of 270 bytes must
        // give 540 characters.
        fuzz::check(hex.match(info.PublicKey()).hasMatch() &&
                        info.PublicKey().size() == 2 * info.PublicKeyLength(),
                    QStringLiteral("public key"));
        // A SHA-1 hash has 20 bytes, hence 40 digits; the size check also rules out the empty text
        // that the pattern lets through.
        fuzz::check(info.PublicKeySHA1().size() == 40 && hex.match(info.PublicKeySHA1()).hasMatch(),
                    QStringLiteral("public key hash: ") + info.PublicKeySHA1());
        fuzz::check(info.CertName().contains(QStringLiteral(" на период с ")),
                    QStringLiteral("display name"));
        fuzz::check(info.SubjectString() == info.SubjectOIDString(), QStringLiteral("subject texts differ"));
        fuzz::check(info.IssuerString() == info.IssuerOIDString(), QStringLiteral("issuer texts differ"));
    } catch (const signature::ECryptoError &e) {
        fuzz::check(e.ErrorCode() == signature::crypterr::CRYPT_E_BAD_ENCODE,
                    QStringLiteral("unexpected code ") + e.ErrorMessage());
        fuzz::check(info.CertRawData().isEmpty() && info.SubjectOIDString().isEmpty(),
                    QStringLiteral("a failed description is not cleared"));
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    return 0;
}
