/*
 * Finds and reads key material in a folder through OpenSSL: PKCS#12 containers with a key, and
 * plain certificate files. ReadPkcs12Outline describes a container without the user's password,
 * while OpenPkcs12 takes the password and returns the decrypted key with its certificate. Both
 * walk the container's safes and the bags in each, then pair key and certificate by local key
 * identifier. Those identifiers are borrowed from the bags, so the bags must live until the
 * pairing is done. OpenSSL failures become ECryptoError, and its per-thread error queue is cleared
 * so that old entries do not mislead later calls.
 */
#include "keystore.h"

#include "cryptoerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/pem.h>

#include <cstring>
#include <vector>

namespace signature {

namespace {

// pop_free releases each element and then the stack; the plain free function would release the
// stack alone and leak the elements.
void freeSafes(STACK_OF(PKCS7) * stack)
{
    sk_PKCS7_pop_free(stack, PKCS7_free);
}
void freeBags(STACK_OF(PKCS12_SAFEBAG) * stack)
{
    sk_PKCS12_SAFEBAG_pop_free(stack, PKCS12_SAFEBAG_free);
}
using Safes = std::unique_ptr<STACK_OF(PKCS7), ossl::Deleter<STACK_OF(PKCS7), freeSafes>>;
using Bags = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), ossl::Deleter<STACK_OF(PKCS12_SAFEBAG), freeBags>>;

// Reads a container file; a file that cannot be read or is no PKCS#12 file: NTE_BAD_KEYSET.
ossl::Pkcs12 readPkcs12(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ECryptoError(crypterr::NTE_BAD_KEYSET);
    const QByteArray content = file.readAll();
    // d2i_PKCS12 moves the pointer it is given past the bytes it has read, hence a separate
    // variable. An empty file fails to decode and is reported like any other file that is no
    // container.
    const unsigned char *p = ossl::bytes(content);
    ossl::Pkcs12 p12(d2i_PKCS12(nullptr, &p, long(content.size())));
    if (!p12) {
        ERR_clear_error();
        throw ECryptoError(crypterr::NTE_BAD_KEYSET);
    }
    return p12;
}

QString friendlyNameOf(const PKCS12_SAFEBAG *bag)
{
    // The name comes back as a newly allocated UTF-8 string, which must be released with
    // OPENSSL_free after the copy; null means that the bag has no name.
    char *name = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG *>(bag));
    if (!name)
        return {};
    const QString text = QString::fromUtf8(name);
    OPENSSL_free(name);
    return text;
}

// The bags of one part of the file: plain, or encrypted with the empty password.
Bags bagsOf(PKCS7 *safe)
{
    switch (OBJ_obj2nid(safe->type)) {
    case NID_pkcs7_data:
        return Bags(PKCS12_unpack_p7data(safe));
    case NID_pkcs7_encrypted:
        // PKCS#12 key derivation can give different keys for a zero-length password and a null
        // one, and programs write both kinds, so the second is tried when the first does not
        // decrypt. A null result means neither worked.
        if (Bags bags{PKCS12_unpack_p7encdata(safe, "", 0)})
            return bags;
        return Bags(PKCS12_unpack_p7encdata(safe, nullptr, 0));
    default:
        return {};
    }
}

// The DER bytes and the name are copies, but localKeyId points into the bag it came from and is
// valid only while that bag lives.
struct CertificateBag {
    QByteArray der;
    QString friendlyName;
    const ASN1_TYPE *localKeyId;
};

} // namespace

// Only composes the path; the folder is not created here.
QString DefaultKeyStoreFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/ORVU/keys");
}

// Gives absolute paths in name order. The filters ignore case, so "KEY.P12" is found too, and a
// folder that does not exist gives an empty list.
QStringList Pkcs12Files(const QString &folder)
{
    const QDir dir(folder);
    QStringList files;
    for (const QFileInfo &entry : dir.entryInfoList({QStringLiteral("*.p12"), QStringLiteral("*.pfx")},
                                                    QDir::Files | QDir::Readable, QDir::Name))
        files << entry.absoluteFilePath();
    return files;
}

// Keys are not decrypted: a shrouded key bag carries its name and identifier outside the encrypted
// part, which is enough here. A file whose certificates are encrypted with a real password still
// gives hasKey, with the certificate left empty.
Pkcs12Outline ReadPkcs12Outline(const QString &path)
{
    const ossl::Pkcs12 p12 = readPkcs12(path);
    Pkcs12Outline outline;
    const Safes safes(PKCS12_unpack_authsafes(p12.get()));
    if (!safes) {
        ERR_clear_error();
        throw ECryptoError(crypterr::NTE_BAD_KEYSET);
    }
    std::vector<Bags> kept; // the certificate bags point into these
    QList<CertificateBag> certificates;
    QString keyName;
    const ASN1_TYPE *keyId = nullptr;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        Bags bags = bagsOf(sk_PKCS7_value(safes.get(), i));
        // A part that cannot be opened without the password is passed over instead of failing the
        // file.
        if (!bags)
            continue;
        for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
            const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
            switch (PKCS12_SAFEBAG_get_nid(bag)) {
            case NID_keyBag:
            case NID_pkcs8ShroudedKeyBag:
                // Only the first key counts; the name and the identifier must come from the same
                // bag.
                if (!outline.hasKey) {
                    outline.hasKey = true;
                    keyName = friendlyNameOf(bag);
                    keyId = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
                }
                break;
            case NID_certBag:
                // A certificate bag can hold other kinds of certificate, which are ignored. get1
                // returns an object of our own, so the smart pointer must free it.
                if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
                    ossl::Certificate certificate(PKCS12_SAFEBAG_get1_cert(bag));
                    if (certificate)
                        certificates << CertificateBag{ossl::derOf(certificate.get()), friendlyNameOf(bag),
                                                       PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID)};
                }
                break;
            default:
                break;
            }
        }
        // Moving the owner leaves the stack at its address, so identifiers taken from it stay
        // valid while the vector grows.
        kept.push_back(std::move(bags));
    }
    ERR_clear_error();

    // The key's certificate: the one with the key's local identifier, else the first one.
    const CertificateBag *chosen = certificates.isEmpty() ? nullptr : &certificates.first();
    // ASN1_TYPE_cmp returns 0 for equal values. With a key identifier of 01 and certificates
    // marked 02 and 01, the second is chosen; if none matched, the first would stay chosen.
    if (keyId) {
        for (const CertificateBag &candidate : certificates) {
            if (candidate.localKeyId && ASN1_TYPE_cmp(candidate.localKeyId, keyId) == 0) {
                chosen = &candidate;
                break;
            }
        }
    }
    if (chosen)
        outline.certificate = chosen->der;
    outline.friendlyName = !keyName.isEmpty() ? keyName : chosen ? chosen->friendlyName : QString();
    return outline;
}

// The container name is the file name without its last suffix, so "a.b.cer" gives "a.b". A PEM
// file with several certificates adds several entries under one name.
QList<StoreCertificate> StoreCertificates(const QString &folder)
{
    QList<StoreCertificate> result;
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(
        {QStringLiteral("*.cer"), QStringLiteral("*.crt"), QStringLiteral("*.pem")}, QDir::Files, QDir::Name);
    for (const QFileInfo &entry : files) {
        QFile file(entry.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        const QString container = entry.completeBaseName();
        // The content decides the format, not the suffix, since a .cer file may be either PEM or
        // DER.
        if (content.contains("-----BEGIN CERTIFICATE-----")) {
            // The BIO reads straight from content without copying, so content must outlive it.
            ossl::Bio bio(BIO_new_mem_buf(content.constData(), int(content.size())));
            // Runs until no further certificate can be read, which is also how the end of the file
            // shows. A damaged block ends the loop too: those before it are kept, those after it
            // are not reached.
            while (bio) {
                ossl::Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
                if (!certificate)
                    break;
                result << StoreCertificate{container, ossl::derOf(certificate.get())};
            }
        } else if (ossl::certificateFromDer(content)) {
            result << StoreCertificate{container, content};
        }
        ERR_clear_error();
    }
    return result;
}

namespace {

// The key and its certificate, decrypted with `pass`; false when a part does not decrypt.
bool decryptContents(PKCS12 *p12, const char *pass, OpenedContainer &opened)
{
    const Safes safes(PKCS12_unpack_authsafes(p12));
    if (!safes)
        return false;
    const int passLength = pass ? int(std::strlen(pass)) : 0;
    std::vector<Bags> kept; // the identifiers point into these
    std::vector<std::pair<ossl::Certificate, const ASN1_TYPE *>> certificates;
    const ASN1_TYPE *keyId = nullptr;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7 *safe = sk_PKCS7_value(safes.get(), i);
        Bags bags;
        switch (OBJ_obj2nid(safe->type)) {
        case NID_pkcs7_data:
            bags.reset(PKCS12_unpack_p7data(safe));
            break;
        case NID_pkcs7_encrypted:
            bags.reset(PKCS12_unpack_p7encdata(safe, pass, passLength));
            break;
        default:
            // Skips to the next safe; parts of other types are no failure.
            continue;
        }
        if (!bags)
            return false;
        for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
            const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
            switch (PKCS12_SAFEBAG_get_nid(bag)) {
            case NID_keyBag:
                if (!opened.key) {
                    // get0 only lends the key data, so nothing is freed here, unlike the decrypted
                    // copy in the shrouded case.
                    opened.key.reset(EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag)));
                    keyId = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
                }
                break;
            case NID_pkcs8ShroudedKeyBag:
                if (!opened.key) {
                    // The decrypted structure belongs to this code. It is freed right after the
                    // conversion and before the result is tested, so both outcomes release it.
                    PKCS8_PRIV_KEY_INFO *decrypted = PKCS12_decrypt_skey(bag, pass, passLength);
                    if (!decrypted)
                        return false;
                    opened.key.reset(EVP_PKCS82PKEY(decrypted));
                    PKCS8_PRIV_KEY_INFO_free(decrypted);
                    if (!opened.key)
                        return false;
                    keyId = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
                }
                break;
            case NID_certBag:
                if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
                    if (ossl::Certificate certificate{PKCS12_SAFEBAG_get1_cert(bag)})
                        certificates.emplace_back(std::move(certificate),
                                                  PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID));
                }
                break;
            default:
                break;
            }
        }
        kept.push_back(std::move(bags));
    }
    // The key's certificate: the one with the key's local identifier, else one that fits the key.
    for (auto &[certificate, id] : certificates) {
        // A key that has an identifier accepts only a certificate with an equal one. The
        // comparison of public keys is used only when the key has none. If nothing fits, the
        // certificate stays empty and the function still returns true.
        if (opened.key && ((keyId && id && ASN1_TYPE_cmp(id, keyId) == 0) ||
                           (!keyId && X509_check_private_key(certificate.get(), opened.key.get()) == 1))) {
            opened.certificate = std::move(certificate);
            break;
        }
    }
    return true;
}

} // namespace

// The order matters: the form of the password is settled first, then the integrity check tells a
// wrong password apart, and only then are the contents decrypted.
OpenedContainer OpenPkcs12(const QString &path, const QByteArray &password)
{
    const ossl::Pkcs12 p12 = readPkcs12(path);
    const bool integrity = PKCS12_mac_present(p12.get());
    // A file without a password has been written with no password or with the empty one.
    const char *pass = password.constData();
    // constData() of an empty array is not null, so the null form has to be set by hand. The
    // integrity check shows whether it applies; without that check the zero-length form is used.
    if (password.isEmpty())
        pass = integrity && PKCS12_verify_mac(p12.get(), nullptr, 0) ? nullptr : "";
    if (integrity && !PKCS12_verify_mac(p12.get(), pass, pass ? int(std::strlen(pass)) : 0)) {
        ERR_clear_error();
        throw ECryptoError(crypterr::SCARD_E_INVALID_CHV);
    }
    OpenedContainer opened;
    if (!decryptContents(p12.get(), pass, opened)) {
        ERR_clear_error();
        // Without an integrity check, a wrong password shows only as contents that do not decrypt.
        throw ECryptoError(integrity ? crypterr::NTE_BAD_KEYSET : crypterr::SCARD_E_INVALID_CHV);
    }
    ERR_clear_error();
    // A container with certificates alone opens without trouble but is refused here. A key without
    // a certificate is returned, its certificate empty.
    if (!opened.key)
        throw ECryptoError(crypterr::NTE_NO_KEY);
    return opened;
}

} // namespace signature
