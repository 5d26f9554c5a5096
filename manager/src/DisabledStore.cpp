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
#include "PlugInsKey.h"
#include "Routiva.h"
#include "win32/regkey.h"

namespace {

constexpr const char* kDisabledKey = PLUGINS_KEY "\\Disabled\\";

} // namespace

int CRoutiva::SaveDisableInfo()
{
    RegKey plugins;
    if (plugins.Open(HKEY_CURRENT_USER, PLUGINS_KEY, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return 1;
    RegDeleteTreeA(plugins.Get(), "DISABLED");

    RegKey disabled;
    DWORD dwDisposition = 0;
    if (disabled.Create(plugins.Get(), "Disabled", KEY_ALL_ACCESS, &dwDisposition) != ERROR_SUCCESS)
        return 1;
    // Still there when it could not be deleted: its old values must not
    // disable anything at the next start.
    if (dwDisposition == REG_OPENED_EXISTING_KEY)
        RegDeleteTreeA(disabled.Get(), nullptr);

    int nWritten = 0;
    for (const PlugIn_t& entry : m_PlugIns) {
        if (entry.szPath[0] == '\0')
            break;
        if (entry.bDisabled != 1)
            continue;
        char szValueName[16];
        std::snprintf(szValueName, sizeof szValueName, "%d", ++nWritten);
        std::string path(routiva::FieldText(entry.szPath));
        RegSetValueExA(disabled.Get(), szValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
            static_cast<DWORD>(path.size() + 1));
    }
    return 1;
}

int CRoutiva::ReadDisableInfo()
{
    RegKey disabled;
    if (disabled.Open(HKEY_CURRENT_USER, kDisabledKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return 0;
    for (DWORD nIndex = 0;; ++nIndex) {
        char szValueName[MAX_PATH];
        BYTE data[MAX_PATH];
        DWORD cchValueName = sizeof szValueName;
        DWORD cbData = sizeof data;
        LONG rc = RegEnumValueA(disabled.Get(), nIndex, szValueName, &cchValueName, nullptr, nullptr, data, &cbData);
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
