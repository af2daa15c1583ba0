// A PKCS#11 module of tokens that fail, and one with a PIN pad:
// - slot 1: its token does not answer (C_GetTokenInfo: CKR_DEVICE_ERROR);
// - slot 2 "Отказ сессии": no session opens (CKR_DEVICE_REMOVED);
// - slot 3 "Отказ поиска": no object can be searched for (CKR_GENERAL_ERROR);
// - slot 4 "Заблокированный": one public key "Ключ" (id 07) and no certificate; its PIN is
//   locked (C_Login: CKR_PIN_LOCKED);
// - slot 5 "ПИН-панель": the same public key, and a PIN pad: a login passes only without a PIN
//   (CKR_ARGUMENTS_BAD with one), and no private key is found after it.
// Every other function answers CKR_FUNCTION_NOT_SUPPORTED.

#include <p11-kit/pkcs11.h>

#include <cstddef>
#include <cstring>

namespace {

constexpr CK_OBJECT_HANDLE kPublicKey = 41;
bool searching = false;
bool found = false;

void spacePad(unsigned char *field, std::size_t size, const char *text)
{
    std::memset(field, ' ', size);
    std::memcpy(field, text, std::strlen(text));
}

CK_RV notSupported()
{
    return CKR_FUNCTION_NOT_SUPPORTED;
}

CK_RV setAttribute(CK_ATTRIBUTE &attribute, const void *value, CK_ULONG size)
{
    if (!attribute.pValue) {
        attribute.ulValueLen = size;
        return CKR_OK;
    }
    if (attribute.ulValueLen < size)
        return CKR_BUFFER_TOO_SMALL;
    std::memcpy(attribute.pValue, value, size);
    attribute.ulValueLen = size;
    return CKR_OK;
}

} // namespace

extern "C" {

CK_RV C_Initialize(void *)
{
    return CKR_OK;
}

CK_RV C_Finalize(void *)
{
    return CKR_OK;
}

CK_RV C_GetInfo(CK_INFO *info)
{
    std::memset(info, 0, sizeof *info);
    info->cryptokiVersion = {2, 40};
    spacePad(info->manufacturerID, sizeof info->manufacturerID, "Vaskrel tests");
    spacePad(info->libraryDescription, sizeof info->libraryDescription, "Failing tokens");
    return CKR_OK;
}

CK_RV C_GetSlotList(CK_BBOOL, CK_SLOT_ID *slotIds, CK_ULONG *count)
{
    if (slotIds) {
        if (*count < 5)
            return CKR_BUFFER_TOO_SMALL;
        for (CK_SLOT_ID i = 0; i < 5; ++i)
            slotIds[i] = i + 1;
    }
    *count = 5;
    return CKR_OK;
}

CK_RV C_GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO *info)
{
    if (slot < 1 || slot > 5)
        return CKR_SLOT_ID_INVALID;
    std::memset(info, 0, sizeof *info);
    spacePad(info->slotDescription, sizeof info->slotDescription, "Failing slot");
    spacePad(info->manufacturerID, sizeof info->manufacturerID, "Vaskrel tests");
    info->flags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE;
    return CKR_OK;
}

CK_RV C_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO *info)
{
    if (slot < 1 || slot > 5)
        return CKR_SLOT_ID_INVALID;
    if (slot == 1)
        return CKR_DEVICE_ERROR;
    static const char *const labels[] = {"",          "", "Отказ сессии", "Отказ поиска", "Заблокированный",
                                         "ПИН-панель"};
    std::memset(info, 0, sizeof *info);
    spacePad(info->label, sizeof info->label, labels[slot]);
    spacePad(info->manufacturerID, sizeof info->manufacturerID, "Vaskrel tests");
    spacePad(info->model, sizeof info->model, "Failing token");
    static const char *const serials[] = {"", "0001", "0002", "0003", "0004", "0005"};
    spacePad(info->serialNumber, sizeof info->serialNumber, serials[slot]);
    info->flags = CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED;
    if (slot == 4)
        info->flags |= CKF_USER_PIN_LOCKED;
    if (slot == 5)
        info->flags |= CKF_PROTECTED_AUTHENTICATION_PATH;
    return CKR_OK;
}

CK_RV C_OpenSession(CK_SLOT_ID slot, CK_FLAGS, void *, CK_NOTIFY, CK_SESSION_HANDLE *session)
{
    if (slot < 2 || slot > 5)
        return slot == 1 ? CKR_DEVICE_ERROR : CKR_SLOT_ID_INVALID;
    if (slot == 2)
        return CKR_DEVICE_REMOVED;
    *session = slot;
    return CKR_OK;
}

CK_RV C_CloseSession(CK_SESSION_HANDLE)
{
    return CKR_OK;
}

CK_RV C_CloseAllSessions(CK_SLOT_ID)
{
    return CKR_OK;
}

CK_RV C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE, CK_UTF8CHAR *pin, CK_ULONG length)
{
    if (session == 5)
        return !pin && length == 0 ? CKR_OK : CKR_ARGUMENTS_BAD;
    return CKR_PIN_LOCKED;
}

CK_RV C_Logout(CK_SESSION_HANDLE session)
{
    return session == 5 ? CKR_OK : CKR_USER_NOT_LOGGED_IN;
}

CK_RV C_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE *pattern, CK_ULONG count)
{
    if (session == 3)
        return CKR_GENERAL_ERROR;
    searching = true;
    found = false;
    for (CK_ULONG i = 0; i < count; ++i) {
        if (pattern[i].type == CKA_CLASS && pattern[i].ulValueLen == sizeof(CK_OBJECT_CLASS) &&
            *static_cast<CK_OBJECT_CLASS *>(pattern[i].pValue) != CKO_PUBLIC_KEY)
            found = true; // nothing of another class
    }
    return CKR_OK;
}

CK_RV C_FindObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE *objects, CK_ULONG max, CK_ULONG *count)
{
    if (!searching)
        return CKR_OPERATION_NOT_INITIALIZED;
    *count = 0;
    if (!found && max > 0) {
        objects[0] = kPublicKey;
        *count = 1;
        found = true;
    }
    return CKR_OK;
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE)
{
    searching = false;
    return CKR_OK;
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE object, CK_ATTRIBUTE *attributes,
                          CK_ULONG count)
{
    if (object != kPublicKey)
        return CKR_OBJECT_HANDLE_INVALID;
    CK_RV result = CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE &attribute = attributes[i];
        CK_RV rv = CKR_OK;
        static const CK_BBOOL yes = CK_TRUE;
        static const CK_KEY_TYPE ec = CKK_EC;
        switch (attribute.type) {
        case CKA_ID:
            rv = setAttribute(attribute, "\x07", 1);
            break;
        case CKA_LABEL:
            rv = setAttribute(attribute, "Ключ", CK_ULONG(std::strlen("Ключ")));
            break;
        case CKA_VERIFY:
            rv = setAttribute(attribute, &yes, sizeof yes);
            break;
        case CKA_KEY_TYPE:
            rv = setAttribute(attribute, &ec, sizeof ec);
            break;
        default:
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        }
        if (rv != CKR_OK)
            result = rv;
    }
    return result;
}

CK_RV C_GetFunctionList(CK_FUNCTION_LIST **list)
{
    static CK_FUNCTION_LIST functions = [] {
        CK_FUNCTION_LIST table{};
        // Every function not supported first, then the ones above.
        using Any = CK_RV (*)();
        auto *slot = reinterpret_cast<Any *>(reinterpret_cast<char *>(&table) +
                                             offsetof(CK_FUNCTION_LIST, C_Initialize));
        const std::size_t count = (sizeof table - offsetof(CK_FUNCTION_LIST, C_Initialize)) / sizeof(Any);
        for (std::size_t i = 0; i < count; ++i)
            slot[i] = notSupported;
        table.version = {2, 40};
        table.C_Initialize = C_Initialize;
        table.C_Finalize = C_Finalize;
        table.C_GetInfo = C_GetInfo;
        table.C_GetFunctionList = C_GetFunctionList;
        table.C_GetSlotList = C_GetSlotList;
        table.C_GetSlotInfo = C_GetSlotInfo;
        table.C_GetTokenInfo = C_GetTokenInfo;
        table.C_OpenSession = C_OpenSession;
        table.C_CloseSession = C_CloseSession;
        table.C_CloseAllSessions = C_CloseAllSessions;
        table.C_Login = C_Login;
        table.C_Logout = C_Logout;
        table.C_FindObjectsInit = C_FindObjectsInit;
        table.C_FindObjects = C_FindObjects;
        table.C_FindObjectsFinal = C_FindObjectsFinal;
        table.C_GetAttributeValue = C_GetAttributeValue;
        return table;
    }();
    *list = &functions;
    return CKR_OK;
}

} // extern "C"
