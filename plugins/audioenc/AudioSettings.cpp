/*
 * Moves one format's mode and quality between the registry and two fields, which start as the
 * format's default. A load that finds a value missing goes on to Reset, so reading can also write.
 * Choice and SetChoice translate between the fields and an index into the format's choices.
 */
#include "AudioSettings.h"

#include <string>

#include "PlugInsKey.h"
#include "win32/regkey.h"

namespace {

void WriteFields(const RegKey& key, const CAudioSettings& s)
{
    key.SetDword("Mode", s.Mode);
    key.SetDword("Quality", static_cast<DWORD>(s.Quality));
}

std::string KeyOf(const AudioFormat& format) { return std::string(PLUGINS_KEY "\\") + format.pszKey + "\\"; }

} // namespace

CAudioSettings::CAudioSettings(const AudioFormat& format)
    : m_Format(format)
    , Mode(format.pChoices[format.nDefault].nMode)
    , Quality(format.pChoices[format.nDefault].nQuality)
{
}

int CAudioSettings::Load()
{
    RegKey key;
    if (key.Open(HKEY_CURRENT_USER, KeyOf(m_Format).c_str(), KEY_ALL_ACCESS) != ERROR_SUCCESS) {
        Reset();
        return 0;
    }
    bool bAll = true;
    DWORD v = 0;
    if (key.QueryDword("Mode", &v))
        Mode = v;
    else
        bAll = false;
    if (key.QueryDword("Quality", &v))
        Quality = static_cast<LONG>(v);
    else
        bAll = false;
    // Closed before Reset, which re-creates this same key. A value that was found is kept and
    // written back beside the other field's present value.
    key.Reset();
    if (!bAll) {
        Reset();
        return 0;
    }
    return 1;
}

int CAudioSettings::Save()
{
    RegKey key;
    if (key.Open(HKEY_CURRENT_USER, KeyOf(m_Format).c_str(), KEY_ALL_ACCESS) == ERROR_SUCCESS)
        WriteFields(key, *this);
    return 1;
}

int CAudioSettings::Reset()
{
    RegKey plugins;
    // Only the format's own key is made; without the plug-ins key nothing is written.
    if (plugins.Open(HKEY_CURRENT_USER, PLUGINS_KEY, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return 1;
    RegKey key;
    if (key.Recreate(plugins.Get(), m_Format.pszKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return 1;
    WriteFields(key, *this);
    return 1;
}

int CAudioSettings::Choice() const
{
    int n = FindQualityChoice(m_Format, Mode, Quality);
    return n >= 0 ? n : m_Format.nDefault;
}

void CAudioSettings::SetChoice(int nChoice)
{
    if (nChoice < 0 || nChoice >= m_Format.nChoices)
        nChoice = m_Format.nDefault;
    Mode = m_Format.pChoices[nChoice].nMode;
    Quality = m_Format.pChoices[nChoice].nQuality;
}
