#pragma once

// The AVEST companion library (AvCryptMail): its functions, bound once per process into one
// table that every engine shares, and the routines the engine builds on them.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

class QLibrary;

namespace signature {

class TCertInfo;

// A handle of the library: a session, a message, a signature, a certificate or an enumeration.
using AvCmHandle = void *;
using AvCmResult = std::uint32_t;

// The library's functions. Every one returns 0 on success, else an error code from 0xE82A0100 on.
// Text and data are read in two calls: without a buffer for the size, then into a buffer of that
// size.
extern "C" {
// (session, code, 1, text buffer or null, in/out size, 8)
using TAvCmGetErrorInfo = AvCmResult (*)(AvCmHandle, AvCmResult, std::uint32_t, char *, std::uint32_t *,
                                         std::uint32_t);
using TAvCmCloseHandle = AvCmResult (*)(AvCmHandle);
// 1 initialises, 2 de-initialises
using TAvCmInit = AvCmResult (*)(std::uint32_t);
// (0, 0, out session, flags)
using TAvCmLogin = AvCmResult (*)(const void *, const void *, AvCmHandle *, std::uint32_t);
using TAvCmLogout = AvCmResult (*)(AvCmHandle);
// (session, bytes, size, out message, flags)
using TAvCmOpenMsg = AvCmResult (*)(AvCmHandle, const void *, std::uint32_t, AvCmHandle *, std::uint32_t);
// (message, attribute type, value, 0, 0, 0)
using TAvCmMsgSetAttribute = AvCmResult (*)(AvCmHandle, std::uint32_t, AvCmHandle, std::uint32_t,
                                            std::uint32_t, std::uint32_t);
// (message, flags, session)
using TAvCmMsgSign = AvCmResult (*)(AvCmHandle, std::uint32_t, AvCmHandle);
// (message, buffer or null, in/out size, flags, session)
using TAvCmGetMsg = AvCmResult (*)(AvCmHandle, void *, std::uint32_t *, std::uint32_t, AvCmHandle);
// (session or message, 1, filter: the attribute type, out enumeration, flags)
using TAvCmOpenCertEnum = AvCmResult (*)(AvCmHandle, std::uint32_t, const std::uint32_t *, AvCmHandle *,
                                         std::uint32_t);
// (certificate, attribute code, index, buffer or null, in/out size)
using TAvCmGetCertAttr = AvCmResult (*)(AvCmHandle, std::uint32_t, std::uint32_t, void *, std::uint32_t *);
// (certificate, status code, status code, out status: non-zero when the certificate has one)
using TAvCmVerifyCertStatus = AvCmResult (*)(AvCmHandle, std::uint32_t, std::uint32_t, std::uint32_t *);
// (enumeration, out certificate, flags)
using TAvCmEnumGet = AvCmResult (*)(AvCmHandle, AvCmHandle *, std::uint32_t);
// (message, parameter code, buffer or null, in/out size)
using TAvCmGetMsgParam = AvCmResult (*)(AvCmHandle, std::uint32_t, void *, std::uint32_t *);
// (message, index, out signature, flags, session)
using TAvCmGetMsgSign = AvCmResult (*)(AvCmHandle, std::uint32_t, AvCmHandle *, std::uint32_t, AvCmHandle);
// (signature, out certificate)
using TAvCmFindCertBySign = AvCmResult (*)(AvCmHandle, AvCmHandle *);
// (message, certificate, flags)
using TAvCmMsgVerifySign = AvCmResult (*)(AvCmHandle, AvCmHandle, std::uint32_t);
// (signature, attribute code, buffer or null, in/out size)
using TAvCmGetSignAttr = AvCmResult (*)(AvCmHandle, std::uint32_t, void *, std::uint32_t *);
// (message, bytes, size)
using TAvCmSetMsgContent = AvCmResult (*)(AvCmHandle, const void *, std::uint32_t);
// (session, object type, bytes, size, 0, 0, 0)
using TAvCmImport = AvCmResult (*)(AvCmHandle, std::uint32_t, const void *, std::uint32_t, std::uint32_t,
                                   std::uint32_t, std::uint32_t);
}

struct TAvestFunctions {
    TAvCmGetErrorInfo AvCmGetErrorInfo = nullptr;
    TAvCmCloseHandle AvCmCloseHandle = nullptr;
    TAvCmInit AvCmInit = nullptr;
    TAvCmLogin AvCmLogin = nullptr;
    TAvCmLogout AvCmLogout = nullptr;
    TAvCmOpenMsg AvCmOpenMsg = nullptr;
    TAvCmMsgSetAttribute AvCmMsgSetAttribute = nullptr;
    TAvCmMsgSign AvCmMsgSign = nullptr;
    TAvCmGetMsg AvCmGetMsg = nullptr;
    TAvCmOpenCertEnum AvCmOpenCertEnum = nullptr;
    TAvCmGetCertAttr AvCmGetCertAttr = nullptr;
    TAvCmVerifyCertStatus AvCmVerifyCertStatus = nullptr;
    TAvCmEnumGet AvCmEnumGet = nullptr;
    TAvCmGetMsgParam AvCmGetMsgParam = nullptr;
    TAvCmGetMsgSign AvCmGetMsgSign = nullptr;
    TAvCmFindCertBySign AvCmFindCertBySign = nullptr;
    TAvCmMsgVerifySign AvCmMsgVerifySign = nullptr;
    TAvCmGetSignAttr AvCmGetSignAttr = nullptr;
    TAvCmSetMsgContent AvCmSetMsgContent = nullptr;
    TAvCmImport AvCmImport = nullptr;
};

// The process-wide table. It is bound while at least one engine holds the library and empty
// otherwise; an engine uses it only between its AvestAcquire and AvestRelease.
extern TAvestFunctions AvestFunctions;

// The library's name as QLibrary looks it up (libAvCryptMail.so in the usual places), unless the
// environment variable VASKREL_AVEST_LIBRARY names another file.
QString AvestLibraryName();

// Loads the library for one engine: binds the table when no engine holds it yet and initialises
// the library (AvCmInit with 1). Returns the engine's handle, or null when the library is not
// there, lacks a function or does not initialise (none of these is reported). Any other load
// failure raises "сбой при обращении к AvestCSP : код ошибки " and a code.
QLibrary *AvestAcquire();
// De-initialises the library for the engine (AvCmInit with 2), frees its handle and, when no
// engine holds the library any more, empties the table and unloads the library.
void AvestRelease(QLibrary *handle);
// How many engines hold the library now.
int AvestHolders();

// Code 0 passes; any other raises the library's text for it, " (", the operation's name, ") " and
// the code's offset from 0xE82A0100.
void CheckAvestResult(const QString &operation, AvCmResult code, AvCmHandle session);

// The offset of AVEST codes: code + kAvestCodeOffset (32-bit) is 0 for 0xE82A0100.
inline constexpr std::uint32_t kAvestCodeOffset = 399900416;
inline constexpr AvCmResult kAvestNoMoreItems = 0xE82A0125;
inline constexpr AvCmResult kAvestNotFound = 0xE82A0126;
inline constexpr std::uint32_t kAvestAttributeCertificate = 803;

// Merges the attributes of an attribute certificate into a description (only certificates that
// carry the attribute 1.3.6.1.4.1.40346.1 change it).
void MergeAttributeCertificate(AvCmHandle session, AvCmHandle certificate, TCertInfo &info);

// Closes a library handle when it goes out of scope.
class AvestHandle {
public:
    AvestHandle() = default;
    ~AvestHandle() { reset(); }
    AvestHandle(const AvestHandle &) = delete;
    AvestHandle &operator=(const AvestHandle &) = delete;
    AvCmHandle *out()
    {
        reset();
        return &m_handle;
    }
    AvCmHandle get() const { return m_handle; }
    void reset();

private:
    AvCmHandle m_handle = nullptr;
};

// Logs a session out when it goes out of scope.
class AvestSession {
public:
    AvestSession() = default;
    ~AvestSession();
    AvestSession(const AvestSession &) = delete;
    AvestSession &operator=(const AvestSession &) = delete;
    AvCmHandle *out() { return &m_handle; }
    AvCmHandle get() const { return m_handle; }

private:
    AvCmHandle m_handle = nullptr;
};

} // namespace signature
