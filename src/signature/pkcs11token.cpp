/*
 * Lists the keys on PKCS#11 tokens and signs with them, through modules loaded by p11-kit. A
 * listing takes the process-wide lock, loads the modules, finds their tokens and reads keys and
 * certificates without a login, giving each key a pkcs11: URI. That URI is the link to signing: it
 * is parsed again, matched against the tokens present and used to find the private key. A signing
 * session keeps the lock, the modules and the logged-in PKCS#11 session for its whole life, and
 * gives them up in the reverse order. Failures leave as ECryptoError, with PKCS#11 codes
 * translated by TokenErrorCode.
 */
#include "pkcs11token.h"

#include "cryptoerror.h"
#include "opensslutil.h"

#include <QDir>
#include <QFile>

#include <p11-kit/p11-kit.h>
#include <p11-kit/pkcs11.h>
#include <p11-kit/uri.h>

#include <openssl/ec.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace signature {

namespace {

// Every listing and signing of the process, one at a time: a login to a token holds for all
// sessions of the process, so one engine's logout would end another's signing.
std::mutex &tokenLock()
{
    // The mutex is not recursive: a thread that holds a TokenSigningSession must not call
    // ListTokenKeys or FindTokenKey, or create a second session, before it destroys the first.
    static std::mutex lock;
    return lock;
}

[[noreturn]] void failWith(CK_RV rv)
{
    throw ECryptoError(TokenErrorCode(rv));
}

void check(CK_RV rv)
{
    if (rv != CKR_OK)
        failWith(rv);
}

// A PKCS#11 text field: UTF-8 padded with blanks.
template <std::size_t N> QString spacePadded(const CK_UTF8CHAR (&field)[N])
{
    return QString::fromUtf8(reinterpret_cast<const char *>(field),
                             qsizetype(p11_kit_space_strlen(field, N)));
}

// The modules of a setting, loaded and initialised; finalised and released at the end. A module
// that does not load or initialise is left out and its failure kept.
class Modules {
public:
    // Three cases: kNoPkcs11Modules loads nothing, an empty setting takes the modules registered
    // with p11-kit, and other text is a list of module paths. The constructor does not throw for a
    // module that fails; tokensNamed reports the kept failure when no token matches.
    explicit Modules(const QString &setting)
    {
        static std::once_flag quiet;
        std::call_once(quiet, [] { p11_kit_be_quiet(); }); // failures are reported as ours
        if (setting == kNoPkcs11Modules)
            return;
        if (setting.isEmpty()) {
            // The result is a null-terminated array, or null on failure, which leaves the list
            // empty and failure() at 0.
            m_registered = p11_kit_modules_load_and_initialize(0);
            for (CK_FUNCTION_LIST **module = m_registered; module && *module; ++module)
                m_modules.push_back(*module);
            return;
        }
        // The separator is the platform's, a colon on Unix: "/a.so:/b.so" gives two modules, and
        // empty parts are skipped.
        for (const QString &path : setting.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
            CK_FUNCTION_LIST *module = p11_kit_module_load(QFile::encodeName(path).constData(), 0);
            if (!module) {
                // The first failure wins: a path that does not load, followed by a module that
                // does not initialise, leaves NTE_PROV_DLL_NOT_FOUND.
                m_failure = m_failure ? m_failure : crypterr::NTE_PROV_DLL_NOT_FOUND;
                continue;
            }
            if (p11_kit_module_initialize(module) != CKR_OK) {
                // Loaded but not initialised: it is released without being finalised, and stays
                // out of m_loaded so that the destructor does not touch it.
                p11_kit_module_release(module);
                m_failure = m_failure ? m_failure : crypterr::NTE_PROVIDER_DLL_FAIL;
                continue;
            }
            m_loaded.push_back(module);
            m_modules.push_back(module);
        }
    }
    // Registered modules are given back as one array, those loaded by path one by one, finalised
    // before they are released. Sessions on these modules must be closed by then.
    ~Modules()
    {
        if (m_registered)
            p11_kit_modules_finalize_and_release(m_registered);
        for (CK_FUNCTION_LIST *module : m_loaded) {
            p11_kit_module_finalize(module);
            p11_kit_module_release(module);
        }
    }
    // A copy would finalise and release the same modules twice.
    Modules(const Modules &) = delete;
    Modules &operator=(const Modules &) = delete;

    const std::vector<CK_FUNCTION_LIST *> &list() const { return m_modules; }
    quint32 failure() const { return m_failure; }

private:
    // Set just for an empty setting; m_loaded then stays empty, so no module is released by both
    // routes. m_modules lists the usable modules in either case and owns nothing.
    CK_FUNCTION_LIST **m_registered = nullptr;
    std::vector<CK_FUNCTION_LIST *> m_loaded;
    std::vector<CK_FUNCTION_LIST *> m_modules;
    quint32 m_failure = 0;
};

// One open session on a slot, closed at the end of the object. It borrows the module, so the
// Modules object it came from must outlive it.
class Session {
public:
    Session(CK_FUNCTION_LIST *module, CK_SLOT_ID slot) : m_module(module)
    {
        // PKCS#11 requires CKF_SERIAL_SESSION; without CKF_RW_SESSION the session is read-only,
        // which is enough to search and sign. When opening fails the constructor throws, so the
        // destructor does not run and no invalid handle is closed.
        check(module->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &m_handle));
    }
    ~Session()
    {
        // Logs out just what setLoggedIn recorded. A login found already in place belongs to
        // someone else in the process and is left standing.
        if (m_loggedIn)
            m_module->C_Logout(m_handle);
        m_module->C_CloseSession(m_handle);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    CK_FUNCTION_LIST *module() const { return m_module; }
    CK_SESSION_HANDLE handle() const { return m_handle; }
    void setLoggedIn() { m_loggedIn = true; }

    // The objects that match the template.
    std::vector<CK_OBJECT_HANDLE> find(std::vector<CK_ATTRIBUTE> pattern) const
    {
        // The attributes point at the caller's variables, which must live until this call returns.
        check(m_module->C_FindObjectsInit(m_handle, pattern.data(), CK_ULONG(pattern.size())));
        std::vector<CK_OBJECT_HANDLE> found;
        CK_RV rv = CKR_OK;
        for (;;) {
            // Handles come in batches until an empty one: 40 matches take three calls, giving 32,
            // 8 and 0.
            CK_OBJECT_HANDLE batch[32];
            CK_ULONG count = 0;
            rv = m_module->C_FindObjects(m_handle, batch, 32, &count);
            if (rv != CKR_OK || count == 0)
                break;
            found.insert(found.end(), batch, batch + count);
        }
        // The search is ended before the result is checked. Throwing first would leave it active,
        // and the session would refuse the next C_FindObjectsInit.
        m_module->C_FindObjectsFinal(m_handle);
        check(rv);
        return found;
    }

    // An attribute's value; null when the object has none that can be read.
    QByteArray attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const
    {
        // Asked with a null buffer, the token fills in the length; the second call then fetches
        // the bytes.
        CK_ATTRIBUTE query{type, nullptr, 0};
        if (m_module->C_GetAttributeValue(m_handle, object, &query, 1) != CKR_OK ||
            query.ulValueLen == CK_UNAVAILABLE_INFORMATION)
            return {};
        QByteArray value(qsizetype(query.ulValueLen), Qt::Uninitialized);
        query.pValue = value.data();
        if (m_module->C_GetAttributeValue(m_handle, object, &query, 1) != CKR_OK)
            return {};
        // The second call may report fewer bytes than the first announced, so the array is cut to
        // the final length.
        value.resize(qsizetype(query.ulValueLen));
        return value;
    }
    // A Boolean attribute; `otherwise` when it cannot be read.
    bool flag(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, bool otherwise) const
    {
        const QByteArray value = attribute(object, type);
        return value.size() == sizeof(CK_BBOOL) ? value.at(0) != 0 : otherwise;
    }
    std::optional<CK_ULONG> number(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const
    {
        const QByteArray value = attribute(object, type);
        if (value.size() != sizeof(CK_ULONG))
            return std::nullopt;
        // The value is in the machine's own CK_ULONG layout. It is copied with memcpy because the
        // byte array promises no alignment for that type.
        CK_ULONG number = 0;
        std::memcpy(&number, value.constData(), sizeof number);
        return number;
    }

private:
    CK_FUNCTION_LIST *m_module;
    CK_SESSION_HANDLE m_handle = 0;
    bool m_loggedIn = false;
};

// The attribute keeps a pointer to objectClass, so the variable must outlive each use of the
// attribute. The non-const reference keeps temporaries out.
CK_ATTRIBUTE classIs(CK_OBJECT_CLASS &objectClass)
{
    return {CKA_CLASS, &objectClass, sizeof objectClass};
}

// A key object as the token shows it.
struct KeyObject {
    QByteArray id;
    QString label;
    // Taken from CKA_SIGN of a private key or CKA_VERIFY of a public one; true when the token does
    // not tell.
    bool canSign = true;
};

struct CertificateObject {
    QByteArray id;
    QString label;
    QByteArray der;
};

// Labels count just when neither side has an id. An object with id 01 and label "A" does not match
// one without an id and with the same label, while two objects without an id match by label "A".
bool sameKey(const QByteArray &id, const QString &label, const QByteArray &otherId, const QString &otherLabel)
{
    if (!id.isEmpty() || !otherId.isEmpty())
        return id == otherId;
    return label == otherLabel;
}

// A slot with the module and token details read by tokensOf. uriOf writes these details into a
// key's URI, and tokensNamed compares them with a URI. The module pointer is borrowed from
// Modules.
struct TokenPlace {
    CK_FUNCTION_LIST *module;
    CK_INFO moduleInfo;
    CK_SLOT_ID slot;
    CK_TOKEN_INFO tokenInfo;
};

using Uri = std::unique_ptr<P11KitUri, ossl::Deleter<P11KitUri, p11_kit_uri_free>>;

QString uriOf(const TokenPlace &place, const KeyObject &key)
{
    const Uri uri(p11_kit_uri_new());
    *p11_kit_uri_get_module_info(uri.get()) = place.moduleInfo;
    *p11_kit_uri_get_token_info(uri.get()) = place.tokenInfo;
    // The class is written as private key even when the listing found just the public half,
    // because signing needs the private object.
    CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE keyClass = classIs(privateKey);
    p11_kit_uri_set_attribute(uri.get(), &keyClass);
    // A copy, since CK_ATTRIBUTE wants a pointer to non-const data.
    QByteArray id = key.id;
    if (!id.isEmpty()) {
        CK_ATTRIBUTE attribute{CKA_ID, id.data(), CK_ULONG(id.size())};
        p11_kit_uri_set_attribute(uri.get(), &attribute);
    }
    QByteArray label = key.label.toUtf8();
    if (!label.isEmpty()) {
        CK_ATTRIBUTE attribute{CKA_LABEL, label.data(), CK_ULONG(label.size())};
        p11_kit_uri_set_attribute(uri.get(), &attribute);
    }
    char *text = nullptr;
    if (p11_kit_uri_format(uri.get(), P11_KIT_URI_FOR_OBJECT_ON_TOKEN_AND_MODULE, &text) != P11_KIT_URI_OK)
        throw ECryptoError(crypterr::NTE_BAD_KEYSET);
    const QString result = QString::fromUtf8(text);
    // p11-kit allocates the text with malloc, so it is released with free once copied.
    std::free(text);
    return result;
}

// The keys of one token. Throws ECryptoError when the token fails to answer.
QList<TokenKey> keysOf(const TokenPlace &place)
{
    // No login is made here, so objects the token marks as private stay unseen. That is why public
    // keys are read as well as private ones.
    const Session session(place.module, place.slot);
    CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY, publicKey = CKO_PUBLIC_KEY, certificate = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE x509 = CKC_X_509;

    std::vector<KeyObject> keys;
    // Adds a key unless sameKey finds it in the list already; the first object seen decides its
    // label and canSign.
    const auto addKey = [&](CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE signFlag) {
        const KeyObject key{session.attribute(object, CKA_ID),
                            QString::fromUtf8(session.attribute(object, CKA_LABEL)),
                            session.flag(object, signFlag, true)};
        for (const KeyObject &seen : keys) {
            if (sameKey(seen.id, seen.label, key.id, key.label))
                return;
        }
        keys.push_back(key);
    };
    // Private keys go first, so that where both halves are visible CKA_SIGN decides canSign, and
    // the public half is dropped as a duplicate.
    for (const CK_OBJECT_HANDLE object : session.find({classIs(privateKey)}))
        addKey(object, CKA_SIGN);
    for (const CK_OBJECT_HANDLE object : session.find({classIs(publicKey)}))
        addKey(object, CKA_VERIFY);

    std::vector<CertificateObject> certificates;
    for (const CK_OBJECT_HANDLE object :
         session.find({classIs(certificate), {CKA_CERTIFICATE_TYPE, &x509, sizeof x509}})) {
        CertificateObject found{session.attribute(object, CKA_ID),
                                QString::fromUtf8(session.attribute(object, CKA_LABEL)),
                                session.attribute(object, CKA_VALUE)};
        // A certificate without a readable value is of no use to the caller and could hide a later
        // match that has one.
        if (!found.der.isEmpty())
            certificates.push_back(std::move(found));
    }

    const QString tokenLabel = spacePadded(place.tokenInfo.label);
    // A token with its own PIN entry, such as a reader with a keypad, needs a login but no PIN
    // from the program.
    const bool pinNeeded = (place.tokenInfo.flags & CKF_LOGIN_REQUIRED) &&
                           !(place.tokenInfo.flags & CKF_PROTECTED_AUTHENTICATION_PATH);
    QList<TokenKey> result;
    for (const KeyObject &key : keys) {
        // Points into certificates, which must not change while it is in use; null when no
        // certificate matches. The first match is taken.
        const CertificateObject *own = nullptr;
        for (const CertificateObject &candidate : certificates) {
            if (sameKey(key.id, key.label, candidate.id, candidate.label)) {
                own = &candidate;
                break;
            }
        }
        // The name falls back from the key's label to its certificate's, then to the id in hex:
        // bytes 0A 1F on a token labelled "Work" give "Work:0A1F".
        QString keyLabel = key.label;
        if (keyLabel.isEmpty())
            keyLabel =
                own && !own->label.isEmpty() ? own->label : QString::fromLatin1(key.id.toHex().toUpper());
        result.append(TokenKey{uriOf(place, key), tokenLabel + u':' + keyLabel, pinNeeded, key.canSign,
                               own ? own->der : QByteArray()});
    }
    // In the order of their names: the order in which a token gives its objects is its own.
    std::stable_sort(result.begin(), result.end(),
                     [](const TokenKey &a, const TokenKey &b) { return a.name < b.name; });
    return result;
}

// The slots of a module that hold a token, with what the module and the token tell of
// themselves; a slot that fails to answer is passed over.
std::vector<TokenPlace> tokensOf(CK_FUNCTION_LIST *module)
{
    std::vector<TokenPlace> places;
    CK_INFO moduleInfo{};
    if (module->C_GetInfo(&moduleInfo) != CKR_OK)
        return places;
    std::vector<CK_SLOT_ID> slotIds;
    CK_ULONG count = 0;
    // Starts as "too small" so that the loop is entered.
    CK_RV rv = CKR_BUFFER_TOO_SMALL;
    // A token inserted between the counting call and the filling call makes the buffer too small;
    // counting again cures that, for up to three attempts.
    for (int attempt = 0; attempt < 3 && rv == CKR_BUFFER_TOO_SMALL; ++attempt) {
        if (module->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK)
            return places;
        slotIds.resize(count);
        rv = module->C_GetSlotList(CK_TRUE, slotIds.data(), &count);
    }
    if (rv != CKR_OK)
        return places;
    // A token may also have gone in between: with room for 3 ids and 2 returned, the unused third
    // must not be taken for a slot.
    slotIds.resize(std::min<std::size_t>(count, slotIds.size()));
    for (const CK_SLOT_ID slot : slotIds) {
        TokenPlace place{module, moduleInfo, slot, {}};
        // An uninitialised token has no keys to offer, so it is passed over too.
        if (module->C_GetTokenInfo(slot, &place.tokenInfo) != CKR_OK ||
            !(place.tokenInfo.flags & CKF_TOKEN_INITIALIZED))
            continue;
        places.push_back(place);
    }
    return places;
}

// A parsed pkcs11: URI of a key, and what names the key in it.
struct KeyAddress {
    Uri uri;
    QByteArray id;
    QByteArray label;
};

KeyAddress parse(const QString &text)
{
    KeyAddress address{Uri(p11_kit_uri_new()), {}, {}};
    if (!text.startsWith(QLatin1String("pkcs11:")) ||
        p11_kit_uri_parse(text.toUtf8().constData(), P11_KIT_URI_FOR_OBJECT_ON_TOKEN_AND_MODULE,
                          address.uri.get()) != P11_KIT_URI_OK)
        throw ECryptoError(crypterr::NTE_BAD_KEYSET);
    // Copies an attribute out of the URI; an absent one gives an empty array.
    const auto value = [&](CK_ATTRIBUTE_TYPE type) {
        const CK_ATTRIBUTE *attribute = p11_kit_uri_get_attribute(address.uri.get(), type);
        return attribute && attribute->pValue ? QByteArray(static_cast<const char *>(attribute->pValue),
                                                           qsizetype(attribute->ulValueLen))
                                              : QByteArray();
    };
    address.id = value(CKA_ID);
    address.label = value(CKA_LABEL);
    // Without an id or a label the URI names no particular key. Later code relies on at least one
    // of them being present.
    if (address.id.isEmpty() && address.label.isEmpty())
        throw ECryptoError(crypterr::NTE_BAD_KEYSET);
    return address;
}

// The tokens of the loaded modules that the URI names; none: SCARD_E_NO_SMARTCARD, or the
// failure of a module that did not load.
std::vector<TokenPlace> tokensNamed(const Modules &modules, const KeyAddress &address)
{
    std::vector<TokenPlace> named;
    for (CK_FUNCTION_LIST *module : modules.list()) {
        for (TokenPlace &place : tokensOf(module)) {
            // Fields the URI leaves out match any value, so a short URI may name several tokens.
            if (p11_kit_uri_match_module_info(address.uri.get(), &place.moduleInfo) &&
                p11_kit_uri_match_token_info(address.uri.get(), &place.tokenInfo))
                named.push_back(place);
        }
    }
    if (named.empty())
        throw ECryptoError(modules.failure() ? modules.failure() : crypterr::SCARD_E_NO_SMARTCARD);
    return named;
}

} // namespace

QString DefaultPkcs11Modules()
{
    // An unset variable gives an empty setting, which Modules takes to mean the modules registered
    // with p11-kit.
    return qEnvironmentVariable("VASKREL_PKCS11_MODULE");
}

QList<TokenKey> ListTokenKeys(const QString &modules)
{
    // Taken before the modules are loaded and, being declared first, released after they are
    // finalised.
    const std::lock_guard guard(tokenLock());
    const Modules loaded(modules);
    QList<TokenKey> keys;
    for (CK_FUNCTION_LIST *module : loaded.list()) {
        for (const TokenPlace &place : tokensOf(module)) {
            try {
                keys.append(keysOf(place));
            } catch (const std::exception &) {
                // a token that fails to answer is passed over
            }
        }
    }
    return keys;
}

// Lists the keys of each token the URI names and returns the first that sameKey accepts. A
// malformed URI is refused by parse before the lock is taken or a module loaded.
TokenKey FindTokenKey(const QString &modules, const QString &uri)
{
    const KeyAddress address = parse(uri);
    const std::lock_guard guard(tokenLock());
    const Modules loaded(modules);
    // The answer when the tokens respond but none has the key. A token that fails replaces it with
    // its own code, and the last such failure is the one thrown.
    quint32 failure = crypterr::SCARD_E_NO_KEY_CONTAINER;
    for (const TokenPlace &place : tokensNamed(loaded, address)) {
        QList<TokenKey> keys;
        try {
            keys = keysOf(place);
        } catch (const ECryptoError &e) {
            failure = e.ErrorCode();
            continue;
        }
        for (const TokenKey &key : keys) {
            // The listed key carries its id and label just inside its URI, so that is parsed again
            // to compare them.
            const KeyAddress found = parse(key.uri);
            if (sameKey(found.id, QString::fromUtf8(found.label), address.id,
                        QString::fromUtf8(address.label)))
                return key;
        }
    }
    throw ECryptoError(failure);
}

// Member order matters, as destruction runs backwards: the session logs out and closes, then the
// modules are finalised, and the lock is released last.
struct TokenSigningSession::Impl {
    std::unique_lock<std::mutex> guard{tokenLock()};
    std::optional<Modules> modules;
    std::optional<Session> session;
    CK_OBJECT_HANDLE key = 0;
    CK_KEY_TYPE keyType = 0;
};

// Takes the lock, which makes other listings and signings wait until this object is gone. If a
// later step throws, the already built Impl is destroyed, which closes the session and releases
// the modules and the lock.
TokenSigningSession::TokenSigningSession(const QString &modules, const QString &uri, const QByteArray &pin)
    : d(std::make_unique<Impl>())
{
    const KeyAddress address = parse(uri);
    d->modules.emplace(modules);
    // tokensNamed throws rather than return an empty list, so front() has an element.
    const TokenPlace place = tokensNamed(*d->modules, address).front();
    d->session.emplace(place.module, place.slot);
    Session &session = *d->session;

    if (place.tokenInfo.flags & CKF_LOGIN_REQUIRED) {
        const bool pinPad = place.tokenInfo.flags & CKF_PROTECTED_AUTHENTICATION_PATH;
        // The caller's bytes, not a copy: the PIN stays where the caller wipes it.
        auto *pinBytes = const_cast<CK_UTF8CHAR *>(reinterpret_cast<const CK_UTF8CHAR *>(pin.constData()));
        // A null PIN of length 0 tells the token to collect the PIN through its own entry path.
        const CK_RV rv = session.module()->C_Login(session.handle(), CKU_USER, pinPad ? nullptr : pinBytes,
                                                   pinPad ? 0 : CK_ULONG(pin.size()));
        // Being logged in already is no failure, but setLoggedIn is then not called, so this
        // session will not end a login it did not make.
        if (rv == CKR_OK)
            session.setLoggedIn();
        else if (rv != CKR_USER_ALREADY_LOGGED_IN)
            failWith(rv);
    }

    // The search comes after the login because private objects are hidden until then.
    CK_OBJECT_CLASS privateKey = CKO_PRIVATE_KEY;
    std::vector<CK_ATTRIBUTE> pattern{classIs(privateKey)};
    // The id is preferred, and the label serves when there is none. The pattern points into this
    // array, so it must live until find returns.
    QByteArray name = !address.id.isEmpty() ? address.id : address.label;
    pattern.push_back(
        {CK_ATTRIBUTE_TYPE(!address.id.isEmpty() ? CKA_ID : CKA_LABEL), name.data(), CK_ULONG(name.size())});
    const std::vector<CK_OBJECT_HANDLE> found = session.find(pattern);
    if (found.empty())
        throw ECryptoError(crypterr::SCARD_E_NO_KEY_CONTAINER);
    d->key = found.front();
    // The key type picks the mechanism in sign(), so a key that does not tell its type is refused
    // now.
    const std::optional<CK_ULONG> type = session.number(d->key, CKA_KEY_TYPE);
    if (!type)
        throw ECryptoError(crypterr::NTE_BAD_ALGID);
    d->keyType = *type;
}

TokenSigningSession::~TokenSigningSession() = default;

// Hashes the data here, has the token sign the hash in the form its key type needs, and returns
// the signature as CMS carries it: the token's bytes for RSA, a DER sequence for EC.
QByteArray TokenSigningSession::sign(const QByteArray &data, const EVP_MD *digest)
{
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    if (EVP_Digest(data.constData(), std::size_t(data.size()), hash, &hashLength, digest, nullptr) != 1) {
        // Empties OpenSSL's error queue for this thread, so that a later call does not report this
        // failure as its own.
        ERR_clear_error();
        throw ECryptoError(crypterr::NTE_BAD_ALGID);
    }

    // What the token signs: the hash itself (ECDSA), or its DigestInfo (PKCS#1 v1.5).
    QByteArray input;
    CK_MECHANISM mechanism{CKM_ECDSA, nullptr, 0};
    if (d->keyType == CKK_RSA) {
        // CKM_RSA_PKCS adds the padding but neither hashes nor names the digest, so the DigestInfo
        // is built here. For SHA-256 it has 51 bytes: 19 of header and the 32 of the hash.
        mechanism.mechanism = CKM_RSA_PKCS;
        std::unique_ptr<X509_SIG, ossl::Deleter<X509_SIG, X509_SIG_free>> info(X509_SIG_new());
        // Both pointers lead into info, which keeps ownership; they must not be freed.
        X509_ALGOR *algorithm = nullptr;
        ASN1_OCTET_STRING *value = nullptr;
        if (info)
            X509_SIG_getm(info.get(), &algorithm, &value);
        unsigned char *der = nullptr;
        int size = 0;
        if (!algorithm || !value ||
            X509_ALGOR_set0(algorithm, OBJ_nid2obj(EVP_MD_get_type(digest)), V_ASN1_NULL, nullptr) != 1 ||
            ASN1_OCTET_STRING_set(value, hash, int(hashLength)) != 1 ||
            (size = i2d_X509_SIG(info.get(), &der)) <= 0) {
            ERR_clear_error();
            throw ECryptoError(crypterr::NTE_BAD_ALGID);
        }
        input = QByteArray(reinterpret_cast<const char *>(der), size);
        OPENSSL_free(der);
    } else if (d->keyType == CKK_EC) {
        input = QByteArray(reinterpret_cast<const char *>(hash), qsizetype(hashLength));
    } else {
        throw ECryptoError(crypterr::NTE_BAD_ALGID);
    }

    Session &session = *d->session;
    check(session.module()->C_SignInit(session.handle(), &mechanism, d->key));
    CK_ULONG size = 0;
    auto *bytes = reinterpret_cast<CK_BYTE *>(input.data());
    // With a null output buffer C_Sign reports the length and leaves the operation active; the
    // second call signs and ends it.
    check(session.module()->C_Sign(session.handle(), bytes, CK_ULONG(input.size()), nullptr, &size));
    QByteArray signature(qsizetype(size), Qt::Uninitialized);
    check(session.module()->C_Sign(session.handle(), bytes, CK_ULONG(input.size()),
                                   reinterpret_cast<CK_BYTE *>(signature.data()), &size));
    // The first length may be an upper bound, so the array is cut to what was written; the split
    // into r and s below depends on the exact size.
    signature.resize(qsizetype(size));
    if (d->keyType == CKK_RSA)
        return signature;

    // The token gives r and s side by side; CMS carries them as a DER sequence.
    if (signature.isEmpty() || signature.size() % 2 != 0)
        throw ECryptoError(crypterr::NTE_BAD_SIGNATURE);
    // For a P-256 key the 64 bytes split into r (bytes 0 to 31) and s (bytes 32 to 63).
    const int half = int(signature.size() / 2);
    const auto *raw = reinterpret_cast<const unsigned char *>(signature.constData());
    std::unique_ptr<ECDSA_SIG, ossl::Deleter<ECDSA_SIG, ECDSA_SIG_free>> ecdsa(ECDSA_SIG_new());
    BIGNUM *r = BN_bin2bn(raw, half, nullptr);
    BIGNUM *s = BN_bin2bn(raw + half, half, nullptr);
    if (!ecdsa || !r || !s || ECDSA_SIG_set0(ecdsa.get(), r, s) != 1) {
        // ECDSA_SIG_set0 takes r and s over just on success; on this path they are still ours.
        // BN_free accepts null.
        BN_free(r);
        BN_free(s);
        ERR_clear_error();
        throw ECryptoError(crypterr::NTE_BAD_SIGNATURE);
    }
    unsigned char *der = nullptr;
    const int derSize = i2d_ECDSA_SIG(ecdsa.get(), &der);
    if (derSize <= 0) {
        ERR_clear_error();
        throw ECryptoError(crypterr::NTE_BAD_SIGNATURE);
    }
    QByteArray encoded(reinterpret_cast<const char *>(der), derSize);
    OPENSSL_free(der);
    return encoded;
}

// Translates a PKCS#11 result into the CryptoAPI and smart card codes that ECryptoError carries.
// Several results share one code, so the original cannot be recovered from it.
quint32 TokenErrorCode(unsigned long rv)
{
    switch (rv) {
    // A PIN of a bad length or with bad characters is reported just like a wrong one.
    case CKR_PIN_INCORRECT:
    case CKR_PIN_INVALID:
    case CKR_PIN_LEN_RANGE:
        return crypterr::SCARD_W_WRONG_CHV;
    case CKR_PIN_LOCKED:
        return crypterr::SCARD_W_CHV_BLOCKED;
    case CKR_PIN_EXPIRED:
    case CKR_USER_PIN_NOT_INITIALIZED:
    case CKR_USER_NOT_LOGGED_IN:
        return crypterr::SCARD_W_CARD_NOT_AUTHENTICATED;
    case CKR_TOKEN_NOT_PRESENT:
    case CKR_TOKEN_NOT_RECOGNIZED:
    case CKR_SLOT_ID_INVALID:
        return crypterr::SCARD_E_NO_SMARTCARD;
    // A lost session is reported like a removed card, since pulling the token out closes its
    // sessions.
    case CKR_DEVICE_REMOVED:
    case CKR_SESSION_CLOSED:
    case CKR_SESSION_HANDLE_INVALID:
        return crypterr::SCARD_W_REMOVED_CARD;
    case CKR_FUNCTION_CANCELED:
        return crypterr::SCARD_W_CANCELLED_BY_USER;
    case CKR_HOST_MEMORY:
    case CKR_DEVICE_MEMORY:
        return crypterr::NTE_NO_MEMORY;
    case CKR_MECHANISM_INVALID:
    case CKR_MECHANISM_PARAM_INVALID:
    case CKR_KEY_TYPE_INCONSISTENT:
    case CKR_KEY_SIZE_RANGE:
    case CKR_DATA_LEN_RANGE:
        return crypterr::NTE_BAD_ALGID;
    case CKR_KEY_FUNCTION_NOT_PERMITTED:
        return crypterr::NTE_PERM;
    case CKR_KEY_HANDLE_INVALID:
    case CKR_OBJECT_HANDLE_INVALID:
        return crypterr::SCARD_E_NO_KEY_CONTAINER;
    case CKR_DEVICE_ERROR:
        return crypterr::SCARD_F_COMM_ERROR;
    case CKR_CRYPTOKI_NOT_INITIALIZED:
        return crypterr::NTE_PROVIDER_DLL_FAIL;
    // Results not listed, CKR_GENERAL_ERROR among them, become the general failure.
    default:
        return crypterr::NTE_FAIL;
    }
}

} // namespace signature
