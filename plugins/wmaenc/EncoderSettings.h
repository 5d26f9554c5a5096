// The user's WMA quality: channel count, bitrate and sample rate, kept under
// HKEY_CURRENT_USER "Software\Quenlix Inc.\Quenlix\PlugIns\Asfenc" as three
// REG_DWORDs "Mode", "Bitrate" and "Sample Rate". The plug-ins key must
// exist already; the encoder never creates it.
//
// Units are those the format list compares in: whole kbps × 1000 and whole
// kHz × 1000 (44000, not 44100, stands for 44.1 kHz).
#pragma once

#include "win32/windows.h"

class CEncoderSettings {
public:
    CEncoderSettings() = default; // defaults; the registry is not touched
    virtual ~CEncoderSettings() = default;

    // Reads the three values: 1 when all were there, 0 otherwise, in which
    // case the key is rewritten with the fields as they then stand. Mode is
    // limited to 1..2 as read; the other two are taken as they are.
    int Load();
    // Writes the three fields when the encoder's key can be opened; always 1.
    int Save();
    // Re-creates the encoder's key with the three fields in it; always 1.
    int Reset();

    DWORD Mode = 2; // 1 mono, 2 stereo
    LONG Bitrate = 64000; // bits per second
    LONG SampleRate = 44000; // Hz, whole kHz
};
