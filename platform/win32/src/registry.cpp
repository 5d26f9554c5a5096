// advapi32's registry functions over the hive: handles, paths, access
// rights and the platform's buffer rules.
//
// HKEY values are process-wide: a handle opened on one thread may be used
// and closed on any other. Handle values are never reused, so a stale handle
// gives ERROR_INVALID_HANDLE rather than someone else's key. Of the
// predefined roots only HKEY_CURRENT_USER exists; the others answer
// ERROR_ACCESS_DENIED.
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "registry_hive.h"
#include "win32/advapi32.h"
#include "win32/platform.h"
#include "win32/testhooks.h"

namespace {

using qx::reg::KeyId;

constexpr REGSAM kAllRights
    = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK;
constexpr size_t kMaxKeyName = 255; // characters of one key name
constexpr size_t kMaxValueName = 16383; // characters of a value name

struct OpenKey {
    KeyId id;
    REGSAM rights;
};

// Guarded by qx::reg::Mutex(), like the hive.
std::unordered_map<ULONG_PTR, OpenKey>& Handles()
{
    static auto* handles = new std::unordered_map<ULONG_PTR, OpenKey>;
    return *handles;
}
ULONG_PTR g_nextHandle = 0x1000;

bool IsPredefined(HKEY h)
{
    auto v = reinterpret_cast<ULONG_PTR>(h);
    return v >= 0x80000000u && v <= 0x80000006u;
}

REGSAM RightsFor(REGSAM sam)
{
    constexpr REGSAM kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericAll = 0x10000000u,
                     kMaximumAllowed = 0x02000000u;
    REGSAM r = sam & kAllRights;
    if (sam & kGenericRead)
        r |= KEY_READ & kAllRights;
    if (sam & kGenericWrite)
        r |= KEY_WRITE & kAllRights;
    if (sam & (kGenericAll | kMaximumAllowed))
        r |= kAllRights;
    return r;
}

// The key behind a handle, checked for `need` rights. Caller holds the mutex.
LONG Resolve(HKEY h, REGSAM need, OpenKey* out)
{
    if (h == HKEY_CURRENT_USER) {
        *out = {qx::reg::kRootKey, kAllRights};
        return ERROR_SUCCESS;
    }
    if (IsPredefined(h))
        return ERROR_ACCESS_DENIED;
    auto it = Handles().find(reinterpret_cast<ULONG_PTR>(h));
    if (it == Handles().end())
        return ERROR_INVALID_HANDLE;
    if ((it->second.rights & need) != need)
        return ERROR_ACCESS_DENIED;
    *out = it->second;
    return ERROR_SUCCESS;
}

// The key still exists (another handle or process may have deleted it).
LONG CheckAlive(sqlite3* db, KeyId id)
{
    if (id == qx::reg::kRootKey)
        return ERROR_SUCCESS;
    bool exists = false;
    if (LONG e = qx::reg::KeyExists(db, id, &exists))
        return e;
    return exists ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// "a\b\c" into its names. Leading and trailing '\' are ignored; an empty
// name inside the path or one too long is refused.
LONG SplitPath(LPCSTR path, std::vector<std::string_view>* parts)
{
    std::string_view p = path ? path : "";
    while (!p.empty() && p.front() == '\\')
        p.remove_prefix(1);
    while (!p.empty() && p.back() == '\\')
        p.remove_suffix(1);
    while (!p.empty()) {
        size_t cut = p.find('\\');
        std::string_view name = p.substr(0, cut);
        if (name.empty() || name.size() > kMaxKeyName)
            return ERROR_INVALID_PARAMETER;
        parts->push_back(name);
        if (cut == std::string_view::npos)
            break;
        p.remove_prefix(cut + 1);
    }
    return ERROR_SUCCESS;
}

HKEY NewHandle(KeyId id, REGSAM rights)
{
    ULONG_PTR v = g_nextHandle;
    g_nextHandle += 4;
    Handles()[v] = {id, rights};
    return reinterpret_cast<HKEY>(v);
}

// Copies a name into a caller's buffer of *cch characters (with the NUL).
// *cch becomes the length without the NUL; nothing is written when it does
// not fit.
LONG PutName(const std::string& name, LPSTR buffer, LPDWORD cch)
{
    DWORD room = *cch;
    *cch = static_cast<DWORD>(name.size());
    if (name.size() + 1 > room)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return ERROR_SUCCESS;
}

// The data rule of RegQueryValueExA and RegEnumValueA: a null buffer asks
// for the size; a short one gets ERROR_MORE_DATA, the size, and no bytes.
LONG PutData(const std::string& data, LPBYTE buffer, LPDWORD cb)
{
    if (!cb)
        return ERROR_SUCCESS;
    DWORD room = *cb;
    *cb = static_cast<DWORD>(data.size());
    if (!buffer)
        return ERROR_SUCCESS;
    if (data.size() > room)
        return ERROR_MORE_DATA;
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    return ERROR_SUCCESS;
}

void PutTime(std::int64_t ticks, FILETIME* ft)
{
    if (!ft)
        return;
    ft->dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xffffffffu);
    ft->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
}

// Keys have no class; an asked-for class is the empty text.
LONG PutEmptyClass(LPSTR lpClass, LPDWORD lpcchClass)
{
    if (!lpClass)
        return ERROR_SUCCESS;
    if (!lpcchClass)
        return ERROR_INVALID_PARAMETER;
    return PutName(std::string(), lpClass, lpcchClass);
}

LONG Walk(sqlite3* db, KeyId from, const std::vector<std::string_view>& parts, KeyId* out)
{
    KeyId id = from;
    for (std::string_view name : parts)
        if (LONG e = qx::reg::FindChild(db, id, name, &id))
            return e;
    *out = id;
    return ERROR_SUCCESS;
}

// The frame of every call on a key: under the process's registry lock, the
// handle checked for `need`, one transaction, the key still there. `body`
// runs inside and its result decides whether the transaction commits; it
// runs again when the transaction has to be retried.
template<class Body> LONG OnKey(HKEY hKey, REGSAM need, bool write, Body&& body)
{
    OpenKey key {};
    if (LONG e = Resolve(hKey, need, &key))
        return e;
    return qx::reg::InTransaction(write, [&](sqlite3* db) -> LONG {
        if (LONG e = CheckAlive(db, key.id))
            return e;
        return body(db, key.id);
    });
}

} // namespace

extern "C" {

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::vector<std::string_view> parts;
    if (LONG e = SplitPath(lpSubKey, &parts))
        return e;
    std::lock_guard lock(qx::reg::Mutex());
    KeyId id = 0;
    LONG e = OnKey(hKey, 0, false, [&](sqlite3* db, KeyId parent) -> LONG { return Walk(db, parent, parts, &id); });
    if (e == ERROR_SUCCESS)
        *phkResult = NewHandle(id, RightsFor(samDesired));
    return e;
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD dwOptions, REGSAM samDesired,
    LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition)
{
    if (!phkResult || !lpSubKey)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // Volatile keys are accepted and kept like the others.
    if (dwOptions & ~(REG_OPTION_NON_VOLATILE | REG_OPTION_VOLATILE))
        return ERROR_INVALID_PARAMETER;
    std::vector<std::string_view> parts;
    if (LONG e = SplitPath(lpSubKey, &parts))
        return e;
    std::lock_guard lock(qx::reg::Mutex());
    KeyId id = 0;
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    LONG e = OnKey(hKey, parts.empty() ? 0 : KEY_CREATE_SUB_KEY, true, [&](sqlite3* db, KeyId parent) -> LONG {
        id = parent;
        disposition = REG_OPENED_EXISTING_KEY;
        for (std::string_view name : parts) {
            LONG e = qx::reg::FindChild(db, id, name, &id);
            if (e == ERROR_FILE_NOT_FOUND) {
                e = qx::reg::CreateChild(db, id, name, &id);
                disposition = REG_CREATED_NEW_KEY;
            }
            if (e)
                return e;
        }
        return ERROR_SUCCESS;
    });
    if (e == ERROR_SUCCESS) {
        *phkResult = NewHandle(id, RightsFor(samDesired));
        if (lpdwDisposition)
            *lpdwDisposition = disposition;
    }
    return e;
}

LONG WINAPI RegCloseKey(HKEY hKey)
{
    if (IsPredefined(hKey))
        return ERROR_SUCCESS;
    std::lock_guard lock(qx::reg::Mutex());
    return Handles().erase(reinterpret_cast<ULONG_PTR>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey)
{
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    std::vector<std::string_view> parts;
    if (LONG e = SplitPath(lpSubKey, &parts))
        return e;
    std::lock_guard lock(qx::reg::Mutex());
    return OnKey(hKey, 0, true, [&](sqlite3* db, KeyId parent) -> LONG {
        KeyId id = 0;
        if (LONG e = Walk(db, parent, parts, &id))
            return e;
        if (id == qx::reg::kRootKey)
            return ERROR_ACCESS_DENIED;
        DWORD children = 0;
        if (LONG e = qx::reg::CountChildren(db, id, &children))
            return e;
        return children ? ERROR_ACCESS_DENIED : qx::reg::DeleteKey(db, id);
    });
}

LONG WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey)
{
    std::vector<std::string_view> parts;
    if (LONG e = SplitPath(lpSubKey, &parts))
        return e;
    // Without a subkey the key's contents go and the key stays.
    const bool contentsOnly = parts.empty();
    std::lock_guard lock(qx::reg::Mutex());
    return OnKey(hKey, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | (contentsOnly ? KEY_SET_VALUE : 0), true,
        [&](sqlite3* db, KeyId parent) -> LONG {
            KeyId id = 0;
            if (LONG e = Walk(db, parent, parts, &id))
                return e;
            if (LONG e = qx::reg::DeleteDescendants(db, id))
                return e;
            return contentsOnly ? qx::reg::DeleteValues(db, id) : qx::reg::DeleteKey(db, id);
        });
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName)
{
    std::lock_guard lock(qx::reg::Mutex());
    return OnKey(hKey, KEY_SET_VALUE, true,
        [&](sqlite3* db, KeyId key) -> LONG { return qx::reg::DeleteValue(db, key, lpValueName ? lpValueName : ""); });
}

LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
    LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    if (!lpName || !lpcchName)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(qx::reg::Mutex());
    qx::reg::KeyRow row;
    if (LONG e = OnKey(hKey, KEY_ENUMERATE_SUB_KEYS, false,
            [&](sqlite3* db, KeyId key) -> LONG { return qx::reg::ChildAt(db, key, dwIndex, &row); }))
        return e;
    // The class (always empty) is checked first so that a short class
    // buffer leaves the name's buffer untouched too.
    if (lpClass && !lpcchClass)
        return ERROR_INVALID_PARAMETER;
    if (lpClass && *lpcchClass == 0) {
        *lpcchName = static_cast<DWORD>(row.name.size());
        return ERROR_MORE_DATA;
    }
    if (LONG e = PutName(row.name, lpName, lpcchName))
        return e;
    if (LONG e = PutEmptyClass(lpClass, lpcchClass))
        return e;
    PutTime(row.written, lpftLastWriteTime);
    return ERROR_SUCCESS;
}

LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
    LPBYTE lpData, LPDWORD lpcbData)
{
    if (!lpValueName || !lpcchValueName || (lpData && !lpcbData))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(qx::reg::Mutex());
    qx::reg::ValueRow row;
    if (LONG e = OnKey(hKey, KEY_QUERY_VALUE, false,
            [&](sqlite3* db, KeyId key) -> LONG { return qx::reg::ValueAt(db, key, dwIndex, &row); }))
        return e;
    if (lpType)
        *lpType = row.type;
    // Both sizes are reported before anything is copied, so a short buffer
    // for either leaves both buffers untouched.
    DWORD nameRoom = *lpcchValueName;
    *lpcchValueName = static_cast<DWORD>(row.name.size());
    DWORD dataRoom = lpcbData ? *lpcbData : 0;
    if (lpcbData)
        *lpcbData = static_cast<DWORD>(row.data.size());
    if (row.name.size() + 1 > nameRoom || (lpData && row.data.size() > dataRoom))
        return ERROR_MORE_DATA;
    std::memcpy(lpValueName, row.name.c_str(), row.name.size() + 1);
    if (lpData && !row.data.empty())
        std::memcpy(lpData, row.data.data(), row.data.size());
    return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(qx::reg::Mutex());
    qx::reg::ValueRow row;
    if (LONG e = OnKey(hKey, KEY_QUERY_VALUE, false, [&](sqlite3* db, KeyId key) -> LONG {
            return qx::reg::GetValue(db, key, lpValueName ? lpValueName : "", &row);
        }))
        return e;
    if (lpType)
        *lpType = row.type;
    return PutData(row.data, lpData, lpcbData);
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    std::string_view name = lpValueName ? lpValueName : "";
    if (name.size() > kMaxValueName)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(qx::reg::Mutex());
    return OnKey(hKey, KEY_SET_VALUE, true,
        [&](sqlite3* db, KeyId key) -> LONG { return qx::reg::SetValue(db, key, name, dwType, lpData, cbData); });
}

LONG WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
    LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
    LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime)
{
    std::lock_guard lock(qx::reg::Mutex());
    qx::reg::KeyInfo info;
    if (LONG e = OnKey(hKey, KEY_QUERY_VALUE, false,
            [&](sqlite3* db, KeyId key) -> LONG { return qx::reg::Info(db, key, &info); }))
        return e;
    if (LONG e = PutEmptyClass(lpClass, lpcchClass))
        return e;
    const std::pair<LPDWORD, DWORD> outs[] = {
        {lpcSubKeys, info.subkeys},
        {lpcbMaxSubKeyLen, info.maxSubkeyName},
        {lpcbMaxClassLen, 0},
        {lpcValues, info.values},
        {lpcbMaxValueNameLen, info.maxValueName},
        {lpcbMaxValueLen, info.maxValueData},
        {lpcbSecurityDescriptor, 0},
    };
    for (const auto& [out, v] : outs)
        if (out)
            *out = v;
    PutTime(info.written, lpftLastWriteTime);
    return ERROR_SUCCESS;
}

LONG WINAPI QxCheckRegistryWritable()
{
    std::lock_guard lock(qx::reg::Mutex());
    return qx::reg::CheckWritable();
}

LONG WINAPI QxBeginRegistryOverlay()
{
    std::lock_guard lock(qx::reg::Mutex());
    return qx::reg::BeginOverlay();
}

void WINAPI QxTestSetRegistryBusyTimeout(DWORD milliseconds)
{
    qx::reg::SetBusyTimeout(static_cast<int>(milliseconds));
}

void WINAPI QxTestFailRegistryCommits(int count) { qx::reg::FailCommits(count); }

} // extern "C"
