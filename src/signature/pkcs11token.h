#pragma once

// Keys on hardware tokens and smart cards, reached through PKCS#11 modules loaded by p11-kit.
//
// A container is one key on a token: its private key object, or its public key object while the
// private one stays hidden until the PIN is given. The token's X.509 certificate with the key's
// CKA_ID (with its label when the key has no identifier) is the container's certificate;
// certificates without a key of theirs (an authority's, say) are no containers. The container's
// name is the token's label, ":" and the key's label (else the certificate's label, else the
// identifier in hexadecimal); the name by which it is opened is a pkcs11: URI (RFC 7512) naming
// the module, the token and the key.
//
// The private key never leaves the token: signing logs in with the PIN, has the token sign and
// logs out. One process-wide lock keeps the listings and signings of all engines apart, as a
// token's login state is shared by everything in the process.

#include <QByteArray>
#include <QList>
#include <QString>

#include <openssl/types.h>

#include <memory>

namespace signature {

// The provider type of the tokens (above the CryptoAPI's own types, next to the PKCS#12 key
// store's 1200).
inline constexpr quint32 kPkcs11ProviderType = 1201;
inline const QString kPkcs11ProviderName = QStringLiteral("PKCS#11");

// Which modules give tokens: empty, every module registered with p11-kit (its configuration in
// /usr/share/p11-kit/modules and ~/.config/pkcs11/modules); otherwise the module files at the
// given paths, separated by ':'; kNoPkcs11Modules, none at all.
inline const QString kNoPkcs11Modules = QStringLiteral("none");
// The environment's VASKREL_PKCS11_MODULE; empty when it is not set.
QString DefaultPkcs11Modules();

// One key of a token as it is listed without the PIN.
struct TokenKey {
    QString uri;            // the pkcs11: URI that finds the key again
    QString name;           // token label ":" key label
    bool pinNeeded = true;  // the token wants a PIN typed (it needs a login and has no PIN pad)
    bool canSign = true;    // the key may sign (CKA_SIGN, CKA_VERIFY for a public key)
    QByteArray certificate; // the token's certificate of the key (DER); empty when it has none
};

// The keys of every token of the modules, module by module and slot by slot, a token's keys in
// the order of their names. Never fails: a
// module that does not load, a slot or token that fails to answer, an object that cannot be read
// is passed over.
QList<TokenKey> ListTokenKeys(const QString &modules);

// The key a URI names. Throws ECryptoError: NTE_BAD_KEYSET (no pkcs11: URI), the module's
// failure when it did not load (NTE_PROV_DLL_NOT_FOUND, NTE_PROVIDER_DLL_FAIL),
// SCARD_E_NO_SMARTCARD (no such token), SCARD_E_NO_KEY_CONTAINER (no such key on it).
TokenKey FindTokenKey(const QString &modules, const QString &uri);

// A login to the token of a key, for signing with it; logs out when it ends.
class TokenSigningSession {
public:
    // Finds the key as FindTokenKey does and logs in with the PIN (UTF-8; not kept). Throws
    // ECryptoError: as FindTokenKey, SCARD_W_WRONG_CHV (wrong PIN), SCARD_W_CHV_BLOCKED (PIN
    // locked), or the code of another failure (TokenErrorCode).
    TokenSigningSession(const QString &modules, const QString &uri, const QByteArray &pin);
    ~TokenSigningSession();
    TokenSigningSession(const TokenSigningSession &) = delete;
    TokenSigningSession &operator=(const TokenSigningSession &) = delete;

    // The token's signature of `data` hashed with `digest`, as CMS carries it: PKCS#1 v1.5 for
    // an RSA key, a DER ECDSA-Sig-Value for an EC key. Throws ECryptoError (NTE_BAD_ALGID for
    // another kind of key).
    QByteArray sign(const QByteArray &data, const EVP_MD *digest);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The error code a PKCS#11 return value (CK_RV) maps onto.
quint32 TokenErrorCode(unsigned long rv);

} // namespace signature
