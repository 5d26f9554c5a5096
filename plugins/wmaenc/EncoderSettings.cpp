#include "EncoderSettings.h"

#include <memory>

namespace {

constexpr const char kPlugInsKey[] = "Software\\Quenlix Inc.\\Quenlix\\PlugIns";
constexpr const char kEncoderKey[] = "Software\\Quenlix Inc.\\Quenlix\\PlugIns\\Asfenc\\";
constexpr const char kSubKey[] = "Asfenc";

struct KeyClose {
    void operator()(HKEY h) const { RegCloseKey(h); }
};
using KeyPtr = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyClose>;

KeyPtr OpenKey(HKEY hParent, const char* pszSubKey)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hParent, pszSubKey, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS)
        return nullptr;
    return KeyPtr(hKey);
}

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
    KeyPtr key = OpenKey(HKEY_CURRENT_USER, kEncoderKey);
    if (!key) {
        Reset();
        return 0;
    }
    bool bAll = true;
    DWORD v = 0;
    if (ReadDword(key.get(), "Mode", &v))
        Mode = v == 0 ? 1 : v > 2 ? 2 : v;
    else
        bAll = false;
    if (ReadDword(key.get(), "Bitrate", &v))
        Bitrate = static_cast<LONG>(v);
    else
        bAll = false;
    if (ReadDword(key.get(), "Sample Rate", &v))
        SampleRate = static_cast<LONG>(v);
    else
        bAll = false;
    key.reset();
    if (!bAll) {
        Reset();
        return 0;
    }
    return 1;
}

int CEncoderSettings::Save()
{
    if (KeyPtr key = OpenKey(HKEY_CURRENT_USER, kEncoderKey))
        WriteFields(key.get(), *this);
    return 1;
}

int CEncoderSettings::Reset()
{
    KeyPtr plugins = OpenKey(HKEY_CURRENT_USER, kPlugInsKey);
    if (!plugins)
        return 1;
    RegDeleteKeyA(plugins.get(), kSubKey);
    HKEY hCreated = nullptr;
    if (RegCreateKeyExA(
            plugins.get(), kSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &hCreated, nullptr)
        != ERROR_SUCCESS)
        return 1;
    KeyPtr created(hCreated);
    if (KeyPtr key = OpenKey(HKEY_CURRENT_USER, kEncoderKey))
        WriteFields(key.get(), *this);
    return 1;
}
