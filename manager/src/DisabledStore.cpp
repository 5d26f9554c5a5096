// The user's disabled plug-ins, kept in the registry by library path.
//
// The key "Disabled" holds one REG_SZ value per disabled plug-in, its data
// the library's path. Reading looks at the data only, whatever the values'
// names and types.
//
// Several processes share the list, and a conversion may hold a manager
// for minutes while someone disables a plug-in elsewhere. So a manager
// remembers each entry's flag as it read it, and when it ends it changes
// only the entries whose flag the host changed since: it adds or removes
// those values and leaves every other value as it is. A manager that
// changed nothing writes nothing. A disabled entry is stored under a name
// made from its path, so that processes adding different plug-ins at once
// never write the same value; an enabled one is removed under whatever
// name holds it. A stored library of this plugins folder that is gone is
// forgotten when the list is next written.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Internal.h"
#include "PlugInsKey.h"
#include "Routiva.h"
#include "win32/regkey.h"

namespace {

constexpr const char* kDisabledKey = PLUGINS_KEY "\\Disabled\\";

using ReadFlags = std::array<bool, ROUTIVA_MAX_PLUGINS>;

// The flags as read, per manager object: the class's layout is fixed, so
// they live beside it. Managers may live on different threads.
std::mutex g_ReadMutex;
std::map<const CRoutiva*, ReadFlags> g_Read;

ReadFlags FlagsAsRead(const CRoutiva* pManager)
{
    std::lock_guard lock(g_ReadMutex);
    auto it = g_Read.find(pManager);
    return it == g_Read.end() ? ReadFlags {} : it->second;
}

// The value name of a path: 16 hex digits of its 64-bit FNV-1a hash. Value
// names ignore letter case, paths do not, so the path itself cannot serve.
std::string ValueNameOf(std::string_view path)
{
    std::uint64_t h = 14695981039346656037ull;
    for (char c : path) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char szName[17];
    std::snprintf(szName, sizeof szName, "%016llx", static_cast<unsigned long long>(h));
    return szName;
}

// The value at nIndex: false when there is none. A value too long for any
// path gives an empty *pPath.
bool ValueAt(HKEY hKey, DWORD nIndex, std::string* pName, std::string* pPath)
{
    char szValueName[MAX_PATH];
    BYTE data[MAX_PATH];
    DWORD cchValueName = sizeof szValueName;
    DWORD cbData = sizeof data;
    LONG rc = RegEnumValueA(hKey, nIndex, szValueName, &cchValueName, nullptr, nullptr, data, &cbData);
    pName->clear();
    pPath->clear();
    if (rc == ERROR_MORE_DATA)
        return true; // longer than any szPath can be
    if (rc != ERROR_SUCCESS)
        return false;
    pName->assign(szValueName, cchValueName);
    const char* pszData = reinterpret_cast<const char*>(data);
    pPath->assign(pszData, strnlen(pszData, cbData));
    return true;
}

// Deletes every value whose data is a path for which pred holds. Another
// process deleting values meanwhile moves them to other indexes, so a pass
// may miss one; passes go on until one finds nothing to delete.
template<class Pred> void RemovePaths(HKEY hKey, Pred pred)
{
    std::string name, path;
    for (int nPass = 0, nDeleted = 1; nDeleted && nPass < 8; ++nPass) {
        nDeleted = 0;
        for (DWORD nIndex = 0; ValueAt(hKey, nIndex, &name, &path);) {
            if (!path.empty() && pred(path) && RegDeleteValueA(hKey, name.c_str()) == ERROR_SUCCESS) {
                ++nDeleted;
                continue; // the next value moved to this index
            }
            ++nIndex;
        }
    }
}

std::string_view FolderOf(std::string_view path)
{
    size_t nSlash = path.rfind('/');
    return nSlash == std::string_view::npos ? std::string_view() : path.substr(0, nSlash);
}

} // namespace

void routiva::ForgetReadFlags(const CRoutiva* pManager)
{
    std::lock_guard lock(g_ReadMutex);
    g_Read.erase(pManager);
}

int CRoutiva::SaveDisableInfo()
{
    const ReadFlags read = FlagsAsRead(this);
    std::vector<std::string_view> disabled, enabled;
    for (int i = 0; i < ROUTIVA_MAX_PLUGINS && m_PlugIns[i].szPath[0]; ++i) {
        bool bNow = m_PlugIns[i].bDisabled == 1;
        if (bNow != read[static_cast<size_t>(i)])
            (bNow ? disabled : enabled).push_back(routiva::FieldText(m_PlugIns[i].szPath));
    }
    if (disabled.empty() && enabled.empty())
        return 1;

    RegKey plugins;
    if (plugins.Open(HKEY_CURRENT_USER, PLUGINS_KEY, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return 1;
    RegKey key;
    if (key.Create(plugins.Get(), "Disabled", KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return 1;
    for (std::string_view path : disabled) {
        std::string data(path);
        RegSetValueExA(key.Get(), ValueNameOf(path).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
            static_cast<DWORD>(data.size() + 1));
    }
    // Under the name this store gives it first: that takes no enumeration.
    for (std::string_view path : enabled)
        RegDeleteValueA(key.Get(), ValueNameOf(path).c_str());
    const std::string_view folder = FolderOf(routiva::FieldText(m_PlugIns[0].szPath));
    RemovePaths(key.Get(), [&](const std::string& path) {
        for (std::string_view e : enabled)
            if (path == e)
                return true;
        return FolderOf(path) == folder && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
    });
    return 1;
}

int CRoutiva::ReadDisableInfo()
{
    RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kDisabledKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return 0;
    std::string name, stored;
    for (DWORD nIndex = 0; ValueAt(key.Get(), nIndex, &name, &stored); ++nIndex) {
        if (stored.empty())
            continue;
        for (PlugIn_t& entry : m_PlugIns) {
            if (entry.szPath[0] == '\0')
                break;
            if (routiva::FieldText(entry.szPath) == stored)
                entry.bDisabled = 1;
        }
    }
    // The scan by index misses a value that another process's deletion
    // moved meanwhile; the values this store names are looked up by name.
    for (PlugIn_t& entry : m_PlugIns) {
        if (entry.szPath[0] == '\0')
            break;
        char data[MAX_PATH];
        DWORD cbData = sizeof data;
        std::string_view path = routiva::FieldText(entry.szPath);
        if (RegQueryValueExA(
                key.Get(), ValueNameOf(path).c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &cbData)
                == ERROR_SUCCESS
            && std::string_view(data, strnlen(data, cbData)) == path)
            entry.bDisabled = 1;
    }
    ReadFlags read {};
    for (int i = 0; i < ROUTIVA_MAX_PLUGINS; ++i)
        read[static_cast<size_t>(i)] = m_PlugIns[i].bDisabled == 1;
    std::lock_guard lock(g_ReadMutex);
    g_Read[this] = read;
    return 0;
}
