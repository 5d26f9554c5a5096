/*
 * Keeps the encoder's three quality values in the registry and carries them to and from the
 * object's fields. Load falls back on Reset when the key cannot be opened or a value is missing,
 * and Reset writes whatever the fields hold at that moment. Registry errors never reach the
 * caller, so the fields are what counts after a call.
 */
#include "EncoderSettings.h"

#include "PlugInsKey.h"
#include "win32/regkey.h"

namespace {

constexpr const char kEncoderKey[] = PLUGINS_KEY "\\Asfenc\\";
constexpr const char kSubKey[] = "Asfenc";

void WriteFields(const RegKey& key, const CEncoderSettings& s)
{
    key.SetDword("Mode", s.Mode);
    key.SetDword("Bitrate", static_cast<DWORD>(s.Bitrate));
    key.SetDword("Sample Rate", static_cast<DWORD>(s.SampleRate));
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
    // A stored count outside 1..2 is pulled to the nearer end: 0 gives 1, 7 gives 2.
    if (key.QueryDword("Mode", &v))
        Mode = v == 0 ? 1 : v > 2 ? 2 : v;
    else
        bAll = false;
    if (key.QueryDword("Bitrate", &v))
        Bitrate = static_cast<LONG>(v);
    else
        bAll = false;
    if (key.QueryDword("Sample Rate", &v))
        SampleRate = static_cast<LONG>(v);
    else
        bAll = false;
    // Let go of the key first, because Reset re-creates this same key through its parent.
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
        WriteFields(key, *this);
    return 1;
}

int CEncoderSettings::Reset()
{
    RegKey plugins;
    if (plugins.Open(HKEY_CURRENT_USER, PLUGINS_KEY, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return 1;
    RegKey key;
    if (key.Recreate(plugins.Get(), kSubKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return 1;
    WriteFields(key, *this);
    return 1;
}
