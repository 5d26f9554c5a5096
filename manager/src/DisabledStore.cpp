// The user's disabled plug-ins, kept in the registry by library path.
//
// The key "Disabled" holds one REG_SZ value per disabled plug-in, named
// "1" to "n" in catalogue order. It is rebuilt completely at every save, so
// a plug-in whose library is gone is forgotten then. Reading looks at the
// data only, whatever the values' names and types.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Internal.h"
#include "Routiva.h"

namespace {

constexpr const char* kPluginsKey = "Software\\Quenlix Inc.\\Quenlix\\Plugins\\";
constexpr const char* kDisabledKey = "Software\\Quenlix Inc.\\Quenlix\\Plugins\\Disabled\\";
// Deeper trees under "Disabled" than this were not made by the manager;
// what lies below is left, and the key's values are cleared instead.
constexpr int kMaxTreeDepth = 32;

routiva::KeyPtr OpenKey(HKEY hParent, const char* pszSubKey)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hParent, pszSubKey, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS)
        return nullptr;
    return routiva::KeyPtr(hKey);
}

// Deletes a key with everything below it, each subkey before its parent.
LONG DeleteKeyTree(HKEY hParent, const char* pszName, int nDepth)
{
    if (nDepth > kMaxTreeDepth)
        return ERROR_ACCESS_DENIED;
    {
        routiva::KeyPtr key = OpenKey(hParent, pszName);
        if (!key)
            return ERROR_FILE_NOT_FOUND;
        DWORD nIndex = 0;
        for (;;) {
            char szSubKey[256];
            DWORD cchSubKey = sizeof szSubKey;
            LONG rc = RegEnumKeyExA(key.get(), nIndex, szSubKey, &cchSubKey, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_MORE_DATA) {
                ++nIndex; // a name that does not fit cannot be deleted by name
                continue;
            }
            if (rc != ERROR_SUCCESS)
                break;
            if (DeleteKeyTree(key.get(), szSubKey, nDepth + 1) != ERROR_SUCCESS)
                ++nIndex;
        }
    }
    return RegDeleteKeyA(hParent, pszName);
}

// Used only when the old key could not be deleted: its values must not
// disable anything at the next start.
void DeleteAllValues(HKEY hKey)
{
    std::vector<char> name(16384);
    DWORD nIndex = 0;
    for (;;) {
        DWORD cchName = static_cast<DWORD>(name.size());
        LONG rc = RegEnumValueA(hKey, nIndex, name.data(), &cchName, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS)
            break;
        if (RegDeleteValueA(hKey, name.data()) != ERROR_SUCCESS)
            ++nIndex;
    }
}

} // namespace

int CRoutiva::SaveDisableInfo()
{
    routiva::KeyPtr plugins = OpenKey(HKEY_CURRENT_USER, kPluginsKey);
    if (!plugins)
        return 1;
    DeleteKeyTree(plugins.get(), "DISABLED", 0);

    HKEY hDisabled = nullptr;
    DWORD dwDisposition = 0;
    if (RegCreateKeyExA(plugins.get(), "Disabled", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
            &hDisabled, &dwDisposition)
        != ERROR_SUCCESS)
        return 1;
    routiva::KeyPtr disabled(hDisabled);
    if (dwDisposition == REG_OPENED_EXISTING_KEY)
        DeleteAllValues(disabled.get());

    int nWritten = 0;
    for (const PlugIn_t& entry : m_PlugIns) {
        if (entry.szPath[0] == '\0')
            break;
        if (entry.bDisabled != 1)
            continue;
        char szValueName[16];
        std::snprintf(szValueName, sizeof szValueName, "%d", ++nWritten);
        std::string path(routiva::FieldText(entry.szPath));
        RegSetValueExA(disabled.get(), szValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
            static_cast<DWORD>(path.size() + 1));
    }
    return 1;
}

int CRoutiva::ReadDisableInfo()
{
    routiva::KeyPtr disabled = OpenKey(HKEY_CURRENT_USER, kDisabledKey);
    if (!disabled)
        return 0;
    for (DWORD nIndex = 0;; ++nIndex) {
        char szValueName[MAX_PATH];
        BYTE data[MAX_PATH];
        DWORD cchValueName = sizeof szValueName;
        DWORD cbData = sizeof data;
        LONG rc = RegEnumValueA(disabled.get(), nIndex, szValueName, &cchValueName, nullptr, nullptr, data, &cbData);
        if (rc == ERROR_MORE_DATA)
            continue; // longer than any szPath can be
        if (rc != ERROR_SUCCESS)
            break;
        if (cbData > sizeof data)
            continue;
        const char* pszData = reinterpret_cast<const char*>(data);
        std::string_view stored(pszData, strnlen(pszData, cbData));
        for (PlugIn_t& entry : m_PlugIns) {
            if (entry.szPath[0] == '\0')
                break;
            if (routiva::FieldText(entry.szPath) == stored)
                entry.bDisabled = 1;
        }
    }
    return 0;
}
