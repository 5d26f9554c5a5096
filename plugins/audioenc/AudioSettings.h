// The user's quality for one audio format, kept under HKEY_CURRENT_USER
// "Software\Quenlix Inc.\Quenlix\PlugIns\<key>" (the format's key, beside
// "Asfenc") as two REG_DWORDs: "Mode" (0 a FLAC level, 1 a constant rate,
// 2 a variable rate) and "Quality" (the level, the kbps, or the VBR quality;
// -1 is stored as 0xFFFFFFFF). The plug-ins key must exist already; the
// encoder never creates it.
#pragma once

#include "AudioFormats.h"

class CAudioSettings {
public:
    explicit CAudioSettings(const AudioFormat& format); // the format's default; the registry is not touched

    // Reads both values: 1 when both were there, 0 otherwise, in which case
    // the key is rewritten with the fields as they then stand. The values
    // are taken as they are; one that names no quality of the format counts
    // as the default where it is used (Choice).
    int Load();
    // Writes both fields when the key can be opened; always 1.
    int Save();
    // Re-creates the key with both fields in it; always 1.
    int Reset();

    // The line of the stored quality, the default's when it names none.
    int Choice() const;
    void SetChoice(int nChoice);
    QX_AUDIO_PROFILE Profile() const { return ProfileOf(m_Format, Choice()); }

    const AudioFormat& m_Format;
    DWORD Mode;
    LONG Quality;
};
