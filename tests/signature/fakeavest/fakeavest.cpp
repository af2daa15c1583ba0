// A stand-in for the AVEST companion library, for the engine's tests. It exports the twenty
// functions the engine binds and a few FakeAvest* functions by which a test scripts it: the result
// of any call, the error texts, the signed message, the signer's certificate (DER made by the
// test), the signature value and the attribute certificates. Every call is written to a log, one
// line a call: the function's name and its arguments, handles by their labels (S session,
// M message, G signature, C signer's certificate, E enumeration, A attribute certificate), and
// "=<code in hex>" when the call fails.
//
// Built with FAKE_AVEST_WITHOUT_IMPORT, it lacks AvCmImport.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// C linkage keeps the exported names unmangled, so they can be looked up by plain string at run
// time, and default visibility keeps them exported even when the build hides symbols by default.
#define EXPORT extern "C" __attribute__((visibility("default")))

using Handle = void *;
using Result = std::uint32_t;

namespace {

// Codes the fake returns by itself, without a script. Zero is success everywhere, so none of these
// may be zero.
constexpr Result kNoMoreItems = 0xE82A0125;
constexpr Result kNotFound = 0xE82A0126;
constexpr Result kBadHandle = 0xE82A0102;
constexpr Result kShortBuffer = 0xE82A0110;
constexpr Result kNoErrorText = 0xE82A0111;

// The pairs keep the order in which the test listed them, because AvCmGetCertAttr addresses them
// by index. A repeated oid stays a separate pair.
struct AttributeCertificate {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::uint32_t status = 0;
};

// What a handle stands for. Closing only clears `open` and the entry stays in the map, so a later
// call with the closed handle is still logged under its label.
struct Object {
    std::string label;
    char kind = 0;
    std::size_t item = 0; // an attribute certificate's index; an enumeration's position
    bool open = true;
};

// All that the exported functions share. Each of them takes `lock` on entry and then uses the
// helpers below, which take a State & and do no locking. The mutex is not recursive, so an
// exported function must not call another one while holding it. The usual path of a library call
// is: ask scripted() for the result, create an object or copy data if that is 0, then write() the
// log line.
struct State {
    std::mutex lock;
    std::string log;
    std::map<std::string, int> calls;
    std::map<std::pair<std::string, int>, Result> results; // (name, n-th call or 0 for all)
    std::map<Result, std::string> errorTexts;
    std::map<std::string, std::string> data; // "message", "signer", "signvalue"
    std::vector<AttributeCertificate> attributeCertificates;
    std::map<std::uintptr_t, Object> objects;
    std::map<char, int> counters;
    // Handle values start above zero, so no handle is mistaken for null. FakeAvestReset leaves
    // this counter alone, so a handle kept from before a reset matches no new object and is logged
    // as "?".
    std::uintptr_t next = 0x1000;
};

State &state()
{
    // Built on first use, so it does not depend on the initialisation order of other globals.
    static State s;
    return s;
}

// The scripted result of this call of `name` (counted from 1).
Result scripted(State &s, const std::string &name)
{
    // The count goes up even when nothing is scripted, so n refers to the real position of the
    // call since the last reset.
    const int n = ++s.calls[name];
    auto found = s.results.find({name, n});
    // An entry for the exact call wins over the one for n = 0, even if its code is 0. With (f, 0)
    // set to an error and (f, 2) set to 0, calls 1 and 3 fail and call 2 succeeds.
    if (found == s.results.end())
        found = s.results.find({name, 0});
    return found == s.results.end() ? 0 : found->second;
}

// Labels are numbered separately for each kind: two sessions and a message become S1, S2 and M1.
// `item` is the certificate's index for kind 'A' and the starting position for kind 'E'.
Handle create(State &s, char kind, std::size_t item = 0)
{
    const std::uintptr_t id = s.next++;
    s.objects[id] = Object{std::string(1, kind) + std::to_string(++s.counters[kind]), kind, item, true};
    return reinterpret_cast<Handle>(id);
}

// Closed objects are found too, so a caller that cares must test `open` itself. The pointer stays
// valid while create() adds objects, since std::map does not move its elements; AvCmEnumGet relies
// on this.
Object *find(State &s, Handle handle)
{
    const auto found = s.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == s.objects.end() ? nullptr : &found->second;
}

// Never fails, so any argument can be logged: null gives "0" and a handle with no object gives
// "?".
std::string label(State &s, Handle handle)
{
    if (!handle)
        return "0";
    const Object *object = find(s, handle);
    return object ? object->label : "?";
}

// Always eight upper-case digits without a prefix, so kBadHandle is written as E82A0102 and a flag
// of 0x10 as 00000010.
std::string hex(Result code)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", code);
    return text;
}

// Called after the result is final, so the log shows what the caller really got: "AvCmLogout(S1)"
// on success, "AvCmLogout(S1)=E82A0102" on failure.
void write(State &s, const std::string &line, Result result)
{
    s.log += line;
    if (result != 0)
        s.log += "=" + hex(result);
    s.log += '\n';
}

// Copies `value` into a caller's buffer read in two calls.
Result give(const std::string &value, void *buffer, std::uint32_t *size)
{
    if (!size)
        return kBadHandle;
    // The first of the two calls passes no buffer and learns the size. For "abc" it sets *size to
    // 3; the second call then copies 3 bytes and sets *size to 3 again, even if the buffer was
    // larger.
    if (!buffer) {
        *size = std::uint32_t(value.size());
        return 0;
    }
    // A buffer that is too small gets nothing, and *size keeps the caller's value rather than the
    // needed one.
    if (*size < value.size())
        return kShortBuffer;
    std::memcpy(buffer, value.data(), value.size());
    *size = std::uint32_t(value.size());
    return 0;
}

std::string u(std::uint32_t value)
{
    return std::to_string(value);
}

} // namespace

// ---- scripting ----

EXPORT void FakeAvestReset()
{
    // Objects and counters are cleared together with the certificates, so labels start again from
    // 1 and no object is left with an index into the emptied list.
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    s.log.clear();
    s.calls.clear();
    s.results.clear();
    s.errorTexts.clear();
    s.data.clear();
    s.attributeCertificates.clear();
    s.objects.clear();
    s.counters.clear();
}

// The n-th call (from 1) of the function returns `code`; n = 0: every call not scripted otherwise.
EXPORT void FakeAvestSetResult(const char *function, int n, Result code)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    s.results[{function, n}] = code;
}

// The text AvCmGetErrorInfo gives for a code (UTF-8).
EXPORT void FakeAvestSetErrorText(Result code, const char *text)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    s.errorTexts[code] = text;
}

// "message": what AvCmGetMsg gives; "signer": the signer's certificate (attribute 0x2D);
// "signvalue": the signature value (attribute 0x12).
EXPORT void FakeAvestSetData(const char *key, const void *bytes, std::uint32_t size)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    // The length is explicit, so zero bytes inside a certificate or signature are kept. The bytes
    // are copied, and setting the same key again replaces them.
    s.data[key] = std::string(static_cast<const char *>(bytes), size);
}

// An attribute certificate of the user (and of any message): lines "oid=value", and the status
// AvCmVerifyCertStatus reports for it.
EXPORT void FakeAvestAddAttributeCertificate(const char *lines, std::uint32_t status)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    AttributeCertificate certificate;
    certificate.status = status;
    std::string text = lines;
    std::size_t start = 0;
    // Splits the text at line ends; a final line end is optional and adds no empty entry.
    // "1.2=a\n1.3=b=c" gives the pairs (1.2, a) and (1.3, b=c).
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // Only the first '=' separates, so a value may contain more of them. A line without any is
        // skipped.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            certificate.attributes.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        start = end + 1;
    }
    s.attributeCertificates.push_back(certificate);
}

EXPORT const char *FakeAvestLog()
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    // The caller gets a copy of its own thread's, so the text does not change under it when other
    // calls add to the log. It lasts until the same thread calls this function again.
    static thread_local std::string copy;
    copy = s.log;
    return copy.c_str();
}

// The labels of the handles still open (sessions not logged out included), separated by blanks.
EXPORT const char *FakeAvestOpenHandles()
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    static thread_local std::string open;
    open.clear();
    // The map is ordered by handle value, and those values only grow, so the labels come out in
    // order of creation.
    for (const auto &[id, object] : s.objects) {
        if (object.open)
            open += (open.empty() ? "" : " ") + object.label;
    }
    return open.c_str();
}

// ---- the library ----

EXPORT Result AvCmGetErrorInfo(Handle, Result code, std::uint32_t, char *buffer, std::uint32_t *size,
                               std::uint32_t)
{
    // Neither scripted nor logged: the table of texts alone decides the answer, so asking for an
    // error text does not disturb the log a test compares.
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    const auto found = s.errorTexts.find(code);
    if (found == s.errorTexts.end())
        return kNoErrorText;
    // The terminating zero is part of the data, so the reported size includes it: a text of 3
    // bytes needs a buffer of 4.
    return give(found->second + '\0', buffer, size);
}

EXPORT Result AvCmCloseHandle(Handle handle)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    Object *object = find(s, handle);
    // The script is consulted only for an open handle that is not a session. A second close gives
    // kBadHandle and does not count as a call for the n of FakeAvestSetResult.
    const Result result =
        object && object->open && object->kind != 'S' ? scripted(s, "AvCmCloseHandle") : kBadHandle;
    write(s, "AvCmCloseHandle(" + label(s, handle) + ")", result);
    // Marked closed even if the script made the call fail, so FakeAvestOpenHandles shows the
    // handles nobody tried to release.
    if (object)
        object->open = false;
    return result;
}

EXPORT Result AvCmInit(std::uint32_t flags)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    const Result result = scripted(s, "AvCmInit");
    write(s, "AvCmInit(" + u(flags) + ")", result);
    return result;
}

EXPORT Result AvCmLogin(const void *a, const void *b, Handle *session, std::uint32_t flags)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    // The caller's handle is written only on success. On failure it stays untouched, and the log
    // shows "-" in its place.
    Result result = scripted(s, "AvCmLogin");
    if (result == 0)
        *session = create(s, 'S');
    // The two pointers are logged only as given ("?") or null ("0"); what they point to is not
    // read.
    write(s,
          std::string("AvCmLogin(") + (a ? "?" : "0") + "," + (b ? "?" : "0") + "," +
              (result == 0 ? label(s, *session) : "-") + "," + u(flags) + ")",
          result);
    return result;
}

EXPORT Result AvCmLogout(Handle session)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    Object *object = find(s, session);
    // The mirror of AvCmCloseHandle: only an open session is accepted, and a second logout gives
    // kBadHandle.
    const Result result =
        object && object->open && object->kind == 'S' ? scripted(s, "AvCmLogout") : kBadHandle;
    write(s, "AvCmLogout(" + label(s, session) + ")", result);
    if (object)
        object->open = false;
    return result;
}

EXPORT Result AvCmOpenMsg(Handle session, const void *bytes, std::uint32_t size, Handle *message,
                          std::uint32_t flags)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    const Result result = scripted(s, "AvCmOpenMsg");
    if (result == 0)
        *message = create(s, 'M');
    // The content is taken by its length, so it need not end with a zero. The session is only
    // logged, not checked.
    write(s,
          "AvCmOpenMsg(" + label(s, session) + ",\"" + std::string(static_cast<const char *>(bytes), size) +
              "\"," + u(size) + "," + (result == 0 ? label(s, *message) : "-") + "," + u(flags) + ")",
          result);
    return result;
}

EXPORT Result AvCmMsgSetAttribute(Handle message, std::uint32_t type, Handle value, std::uint32_t a,
                                  std::uint32_t b, std::uint32_t c)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    const Result result = scripted(s, "AvCmMsgSetAttribute");
    // Handles are not checked here; a wrong one shows up in the log as "?" or under an unexpected
    // label.
    write(s,
          "AvCmMsgSetAttribute(" + label(s, message) + "," + u(type) + "," + label(s, value) + "," + u(a) +
              "," + u(b) + "," + u(c) + ")",
          result);
    return result;
}

EXPORT Result AvCmMsgSign(Handle message, std::uint32_t flags, Handle session)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    const Result result = scripted(s, "AvCmMsgSign");
    // The flags are logged in hex here, while several other functions log theirs in decimal;
    // expected lines in a test must follow the function's own format.
    write(s, "AvCmMsgSign(" + label(s, message) + "," + hex(flags) + "," + label(s, session) + ")", result);
    return result;
}

EXPORT Result AvCmGetMsg(Handle message, void *buffer, std::uint32_t *size, std::uint32_t flags,
                         Handle session)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    // The size query and the fetch are two calls and both count. To make only the fetch of the
    // first message fail, script n = 2.
    Result result = scripted(s, "AvCmGetMsg");
    // If the test set no "message", the lookup yields an empty string, and the call succeeds with
    // size 0.
    if (result == 0)
        result = give(s.data["message"], buffer, size);
    write(s,
          "AvCmGetMsg(" + label(s, message) + "," + (buffer ? "buffer" : "0") + "," + hex(flags) + "," +
              label(s, session) + ")",
          result);
    return result;
}

EXPORT Result AvCmOpenCertEnum(Handle owner, std::uint32_t what, const std::uint32_t *filter,
                               Handle *enumeration, std::uint32_t flags)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    Result result = scripted(s, "AvCmOpenCertEnum");
    // With no attribute certificates the opening itself fails and no handle is created, so the
    // caller never gets an enumeration that is empty from the start.
    if (result == 0 && s.attributeCertificates.empty())
        result = kNotFound;
    if (result == 0)
        *enumeration = create(s, 'E');
    // Owner, kind and filter are only logged, the filter by its first number. They do not narrow
    // the enumeration, which runs over all the certificates added.
    write(s,
          "AvCmOpenCertEnum(" + label(s, owner) + "," + u(what) + "," + (filter ? u(*filter) : "0") + "," +
              (result == 0 ? label(s, *enumeration) : "-") + "," + hex(flags) + ")",
          result);
    return result;
}

EXPORT Result AvCmEnumGet(Handle enumeration, Handle *certificate, std::uint32_t flags)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    Object *object = find(s, enumeration);
    Result result = object && object->kind == 'E' ? scripted(s, "AvCmEnumGet") : kBadHandle;
    // Checked before the position is used, so each 'A' object gets a valid index. With two
    // certificates the first two calls give items 0 and 1, and the third gives kNoMoreItems and
    // leaves the position at 2.
    if (result == 0 && object->item >= s.attributeCertificates.size())
        result = kNoMoreItems;
    if (result == 0)
        *certificate = create(s, 'A', object->item++);
    // Each success makes a new handle, even for a certificate already returned by another
    // enumeration, and each one must be closed on its own.
    write(s,
          "AvCmEnumGet(" + label(s, enumeration) + "," + (result == 0 ? label(s, *certificate) : "-") + "," +
              u(flags) + ")",
          result);
    return result;
}

EXPORT Result AvCmGetCertAttr(Handle certificate, std::uint32_t code, std::uint32_t index, void *buffer,
                              std::uint32_t *size)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    Object *object = find(s, certificate);
    Result result = object ? scripted(s, "AvCmGetCertAttr") : kBadHandle;
    if (result == 0) {
        // Every 'C' handle gives the same "signer" bytes, whichever signature it was found by. The
        // log has the code in decimal, so 0x2D appears as 45.
        if (object->kind == 'C' && code == 0x2D) {
            result = give(s.data["signer"], buffer, size);
        } else if (object->kind == 'A' && object->item < s.attributeCertificates.size()) {
            const AttributeCertificate &attributes = s.attributeCertificates[object->item];
            if (code == 804) {
                // The count is handed over as the four raw bytes of the integer in the machine's
                // own byte order, not as text.
                const std::uint32_t count = std::uint32_t(attributes.attributes.size());
                result =
                    give(std::string(reinterpret_cast<const char *>(&count), sizeof count), buffer, size);
            } else if ((code == 4162 || code == 4163) && index < attributes.attributes.size()) {
                // The index starts at 0, and codes 4162 and 4163 with the same index give the oid
                // and the value of one pair. Both are sent with a terminating zero, which the size
                // includes.
                const auto &[oid, value] = attributes.attributes[index];
                result = give((code == 4162 ? oid : value) + '\0', buffer, size);
            } else {
                result = kNotFound;
            }
        } else {
            result = kNotFound;
        }
    }
    write(s,
          "AvCmGetCertAttr(" + label(s, certificate) + "," + u(code) + "," + u(index) + "," +
              (buffer ? "buffer" : "0") + ")",
          result);
    return result;
}

EXPORT Result AvCmVerifyCertStatus(Handle certificate, std::uint32_t a, std::uint32_t b,
                                   std::uint32_t *status)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    Object *object = find(s, certificate);
    const Result result = object && object->kind == 'A' ? scripted(s, "AvCmVerifyCertStatus") : kBadHandle;
    // The index needs no check here: AvCmEnumGet creates 'A' objects only for existing
    // certificates, and the list shrinks only in a reset, which drops the objects too.
    if (result == 0)
        *status = s.attributeCertificates[object->item].status;
    write(s, "AvCmVerifyCertStatus(" + label(s, certificate) + "," + u(a) + "," + u(b) + ")", result);
    return result;
}

EXPORT Result AvCmGetMsgParam(Handle message, std::uint32_t code, void *, std::uint32_t *)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    // The answer is fixed: the script is not consulted and the output arguments are left alone,
    // but the call is still logged.
    const Result result = kNotFound;
    write(s, "AvCmGetMsgParam(" + label(s, message) + "," + u(code) + ")", result);
    return result;
}

EXPORT Result AvCmGetMsgSign(Handle message, std::uint32_t index, Handle *signature, std::uint32_t flags,
                             Handle session)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    // The index is logged but not compared with anything, so the script sets how many signatures a
    // message seems to have: a failure at n = 2 looks like a message with one.
    const Result result = scripted(s, "AvCmGetMsgSign");
    if (result == 0)
        *signature = create(s, 'G');
    write(s,
          "AvCmGetMsgSign(" + label(s, message) + "," + u(index) + "," +
              (result == 0 ? label(s, *signature) : "-") + "," + u(flags) + "," + label(s, session) + ")",
          result);
    return result;
}

EXPORT Result AvCmFindCertBySign(Handle signature, Handle *certificate)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    // Finding the certificate for the same signature twice gives two handles, C1 and C2, and both
    // stay open until each is closed.
    const Result result = scripted(s, "AvCmFindCertBySign");
    if (result == 0)
        *certificate = create(s, 'C');
    write(s,
          "AvCmFindCertBySign(" + label(s, signature) + "," + (result == 0 ? label(s, *certificate) : "-") +
              ")",
          result);
    return result;
}

EXPORT Result AvCmMsgVerifySign(Handle message, Handle certificate, std::uint32_t flags)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    // No cryptography takes place: the signature counts as valid unless the test scripts an error
    // code.
    const Result result = scripted(s, "AvCmMsgVerifySign");
    write(s, "AvCmMsgVerifySign(" + label(s, message) + "," + label(s, certificate) + "," + hex(flags) + ")",
          result);
    return result;
}

EXPORT Result AvCmGetSignAttr(Handle signature, std::uint32_t code, void *buffer, std::uint32_t *size)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    Result result = scripted(s, "AvCmGetSignAttr");
    // Any other code gives kNotFound, but only after the script has let the call through, so a
    // scripted error comes first. In the log 0x12 appears as 18.
    if (result == 0)
        result = code == 0x12 ? give(s.data["signvalue"], buffer, size) : kNotFound;
    write(s, "AvCmGetSignAttr(" + label(s, signature) + "," + u(code) + "," + (buffer ? "buffer" : "0") + ")",
          result);
    return result;
}

EXPORT Result AvCmSetMsgContent(Handle message, const void *bytes, std::uint32_t size)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    // The content goes only to the log. AvCmGetMsg still returns what the test stored under
    // "message".
    const Result result = scripted(s, "AvCmSetMsgContent");
    write(s,
          "AvCmSetMsgContent(" + label(s, message) + ",\"" +
              std::string(static_cast<const char *>(bytes), size) + "\"," + u(size) + ")",
          result);
    return result;
}

#ifndef FAKE_AVEST_WITHOUT_IMPORT
// Compiled out by the macro, the symbol is absent from the library and a lookup by name fails,
// which lets a test load a library without this function.
EXPORT Result AvCmImport(Handle session, std::uint32_t type, const void *bytes, std::uint32_t size,
                         std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    State &s = state();
    const std::lock_guard<std::mutex> lock(s.lock);
    const Result result = scripted(s, "AvCmImport");
    // The imported bytes are logged and not kept: importing adds nothing to the certificates that
    // AvCmOpenCertEnum goes through.
    write(s,
          "AvCmImport(" + label(s, session) + "," + u(type) + ",\"" +
              std::string(static_cast<const char *>(bytes), size) + "\"," + u(size) + "," + u(a) + "," +
              u(b) + "," + u(c) + ")",
          result);
    return result;
}
#endif
