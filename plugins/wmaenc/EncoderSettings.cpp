#include "EncoderSettings.h"

#include "PlugInsKey.h"
#include "win32/regkey.h"

namespace {

constexpr const char kEncoderKey[] = PLUGINS_KEY "\\Asfenc\\";
constexpr const char kSubKey[] = "Asfenc";

// A value counts only when it fits in four bytes; its type is not asked.
bool ReadDword(HKEY hKey, const char* pszName, DWORD* pdwValue)
{
    BYTE data[4] = {};
    DWORD cb = sizeof data;
    if (RegQueryValueExA(hKey, pszName, nullptr, nullptr, data, &cb) != ERROR_SUCCESS)
        return false;
    DWORD v = 0;
    for (DWORD i = 0; i < cb && i < sizeof data; ++i)
        v |= static_cast<DWORD>(data[i]) << (8 * i);
    *pdwValue = v;
    return true;
}

void WriteDword(HKEY hKey, const char* pszName, DWORD dwValue)
{
    RegSetValueExA(hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof dwValue);
}

void WriteFields(HKEY hKey, const CEncoderSettings& s)
{
    WriteDword(hKey, "Mode", s.Mode);
    WriteDword(hKey, "Bitrate", static_cast<DWORD>(s.Bitrate));
    WriteDword(hKey, "Sample Rate", static_cast<DWORD>(s.SampleRate));
}

} // namespace

int CEncoderSettings::Load()
{
    RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kEncoderKey, KEY_ALL_ACCESS) != ERROR_SUCCESS) {
        Reset();
        return 0;
    }
    bool bAll = true;
    DWORD v = 0;
    if (ReadDword(key.Get(), "Mode", &v))
        Mode = v == 0 ? 1 : v > 2 ? 2 : v;
    else
        bAll = false;
    if (ReadDword(key.Get(), "Bitrate", &v))
        Bitrate = static_cast<LONG>(v);
    else
        bAll = false;
    if (ReadDword(key.Get(), "Sample Rate", &v))
        SampleRate = static_cast<LONG>(v);
    else
        bAll = false;
    key.Reset();
    if (!bAll) {
        Reset();
        return 0;
    }
    return 1;
}

int CEncoderSettings::Save()
{
    RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kEncoderKey, KEY_ALL_ACCESS) == ERROR_SUCCESS)
        WriteFields(key.Get(), *this);
    return 1;
}

int CEncoderSettings::Reset()
{
    RegKey plugins;
    if (plugins.Open(HKEY_CURRENT_USER, PLUGINS_KEY, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return 1;
    // With whatever someone put below it, so no stray value survives.
    RegDeleteTreeA(plugins.Get(), kSubKey);
    RegKey created;
    if (created.Create(plugins.Get(), kSubKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return 1;
    RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kEncoderKey, KEY_ALL_ACCESS) == ERROR_SUCCESS)
        WriteFields(key.Get(), *this);
    return 1;
}
