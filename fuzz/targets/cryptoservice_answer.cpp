// The crypto service's answer: the package as it comes off the socket (type byte, length,
// document) and the document as each operation reads it. The first byte chooses the operation
// and how the bytes are handed out (all at once or in small pieces); the rest is the package.
// Beyond "no crash": nothing escapes the readers, a failure always has its text and a success
// none, a failed list is empty, the package reader asks for no more than it may take at once
// and gives back exactly the document the header announced.

#include "fuzzcheck.h"

#include "signature/cryptoservicewire.h"

#include <algorithm>
#include <cstring>

using namespace signature;
using namespace signature::cryptoservice;

namespace {

void checkOutcome(bool ok, const QString &error, const char *reader)
{
    fuzz::check(ok == error.isEmpty(), QStringLiteral("%1: success %2 with the text «%3»")
                                           .arg(QString::fromLatin1(reader))
                                           .arg(ok)
                                           .arg(error));
}

void readAs(int operation, const QByteArray &document)
{
    QString error;
    switch (operation) {
    case 0: {
        TArrayCertificateInfo list;
        const bool ok = XmlBufWithCertificatesToCertificateList(document, list, error);
        checkOutcome(ok, error, "list");
        fuzz::check(ok || list.isEmpty(), QStringLiteral("a failed list keeps certificates"));
        for (const TCertificateInfo &c : list)
            fuzz::check(c.CertSubjectName == CertSubjectName(c), QStringLiteral("a stale CertSubjectName"));
        break;
    }
    case 1: {
        QByteArray signature;
        TCertificateInfo info;
        const bool ok = GetSignatureAndCertificateInfoFromXmlBuff(document, signature, info, error);
        checkOutcome(ok, error, "sign");
        fuzz::check(ok == !signature.isEmpty(), QStringLiteral("a signature without success or the reverse"));
        break;
    }
    case 2: {
        TVerifyInfo verify;
        TCertificateInfo info;
        checkOutcome(GetVerifyInfoAndCertificateInfoFromXmlBuff(document, verify, info, error), error,
                     "verify");
        break;
    }
    case 3: {
        QByteArray soap;
        checkOutcome(GetSoapFromXmlBuff(document, soap, error), error, "soap");
        break;
    }
    default: {
        QByteArray iap;
        QString sign, crypt;
        const bool ok = GetIapFromXmlBuff(document, iap, sign, crypt, error);
        checkOutcome(ok, error, "iap");
        fuzz::check(!ok || !sign.isEmpty(), QStringLiteral("an IAP without its signing key"));
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int operation = data[0] % 5;
    const bool pieces = (data[0] / 5) % 2 == 1;
    const quint8 expected = quint8(kPackageCertificateList + operation);
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    try {
        qsizetype at = 0;
        const auto read = [&](char *into, qint64 wanted) -> qint64 {
            fuzz::check(wanted > 0 && wanted <= 64 * 1024,
                        QStringLiteral("asked for %1 bytes at once").arg(wanted));
            const qint64 n = std::min<qint64>({wanted, pieces ? 7 : wanted, bytes.size() - at});
            std::memcpy(into, bytes.constData() + at, size_t(n));
            at += n;
            return n;
        };
        QByteArray document;
        if (readAnswerPackage(read, expected, document)) {
            const auto type = quint8(bytes.at(0));
            fuzz::check(type == expected || type == kPackageError,
                        QStringLiteral("a package of another type"));
            const quint32 length = quint8(bytes.at(1)) | quint8(bytes.at(2)) << 8 |
                                   quint8(bytes.at(3)) << 16 | quint32(quint8(bytes.at(4))) << 24;
            fuzz::check(length > 0 && document == bytes.mid(5, length),
                        QStringLiteral("the document is not the one the header announced"));
            readAs(operation, document);
        } else {
            fuzz::check(document.isEmpty(), QStringLiteral("a refused package leaves bytes behind"));
        }
        // The bytes as a document of their own, so that the readers see every input.
        readAs(operation, bytes);
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    return 0;
}
