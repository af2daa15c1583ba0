#pragma once

#include <QString>

#include <stdexcept>

namespace signature {

// A failure of the cryptographic layer, identified by its CryptoAPI or smart-card error code
// (the codes the users and the operator's support know). what() is the Russian description
// (UTF-8).
class ECryptoError : public std::runtime_error {
public:
    explicit ECryptoError(quint32 code);

    quint32 ErrorCode() const { return m_code; }
    // The code's symbolic name, such as "NTE_BAD_KEYSET".
    const QString &ErrorMessage() const { return m_name; }
    QString Message() const { return QString::fromUtf8(what()); }

private:
    quint32 m_code;
    QString m_name;
};

// Codes of the table that the OpenSSL layer reports its failures with.
namespace crypterr {
inline constexpr quint32 NTE_BAD_DATA = 0x80090005;
inline constexpr quint32 NTE_BAD_SIGNATURE = 0x80090006;
inline constexpr quint32 NTE_BAD_ALGID = 0x80090008;
inline constexpr quint32 NTE_NO_KEY = 0x8009000D;
inline constexpr quint32 NTE_PERM = 0x80090010;
inline constexpr quint32 NTE_BAD_PUBLIC_KEY = 0x80090015;
inline constexpr quint32 NTE_BAD_KEYSET = 0x80090016;
inline constexpr quint32 NTE_NO_MEMORY = 0x8009000E;
inline constexpr quint32 NTE_PROVIDER_DLL_FAIL = 0x8009001D;
inline constexpr quint32 NTE_PROV_DLL_NOT_FOUND = 0x8009001E;
inline constexpr quint32 NTE_FAIL = 0x80090020;
inline constexpr quint32 CRYPT_E_MSG_ERROR = 0x80091001;
inline constexpr quint32 CRYPT_E_UNKNOWN_ALGO = 0x80091002;
inline constexpr quint32 CRYPT_E_BAD_ENCODE = 0x80092002;
inline constexpr quint32 CRYPT_E_NOT_FOUND = 0x80092004;
inline constexpr quint32 CRYPT_E_REVOKED = 0x80092010;
inline constexpr quint32 CRYPT_E_OSS_ERROR = 0x80093000;
inline constexpr quint32 SCARD_E_NO_SMARTCARD = 0x8010000C;
inline constexpr quint32 SCARD_E_INVALID_CHV = 0x8010002A;
inline constexpr quint32 SCARD_F_COMM_ERROR = 0x80100013;
inline constexpr quint32 SCARD_E_NO_KEY_CONTAINER = 0x80100030;
inline constexpr quint32 SCARD_W_REMOVED_CARD = 0x80100069;
inline constexpr quint32 SCARD_W_WRONG_CHV = 0x8010006B;
inline constexpr quint32 SCARD_W_CHV_BLOCKED = 0x8010006C;
inline constexpr quint32 SCARD_W_CANCELLED_BY_USER = 0x8010006E;
inline constexpr quint32 SCARD_W_CARD_NOT_AUTHENTICATED = 0x8010006F;
} // namespace crypterr

// The symbolic name and the Russian description of a code. A code outside the table gives, for
// both, "System Error.  Code: <code>.\r\n" followed by the system's message for it.
QString CryptErrorName(quint32 code);
QString CryptErrorText(quint32 code);

// Every code the table knows, in ascending order.
QList<quint32> CryptErrorCodes();

// Throws ECryptoError(lastError) when `result` is false. The OpenSSL layer passes the code its
// failure maps onto (cryptoerror.cpp lists which failure gives which code).
void CryptCheck(bool result, quint32 lastError);

} // namespace signature
