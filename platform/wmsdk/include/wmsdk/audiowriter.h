// The audio file writer filter (CLSID_QxAudioFileWriter): PCM in, one of
// the common audio formats out, the way the WM ASF Writer writes WMA.
//
// It is configured through IConfigAudioWriter with an audio profile: which
// encoding (FLAC in FLAC, MP3 with an ID3v2 header and a Xing/LAME frame,
// Vorbis in Ogg, Opus in Ogg, AAC in MP4/M4A with its index in front) and
// one quality of it. Without a profile it writes FLAC at level 5. Its one
// input pin "Audio" accepts integer or float PCM of any rate and channel
// count and mixes and resamples to what the encoding takes: MP3 and Vorbis
// at most stereo, Opus at 48 kHz, MP3 and AAC at the nearest rate they
// have; FLAC keeps rate, channels (up to 8) and depth (16 or 24 bits, and
// from a connector that offers both, it takes the deeper PCM).
//
// File, start, growth, completion, failure and sharing as the WM ASF Writer
// (wmsdk/asfwriter.h). The class is registered by the media-format runtime
// library (qx::wmsdk).
#pragma once

#include "dshow/interfaces.h"

QX_DEFINE_GUID(CLSID_QxAudioFileWriter, 0x672C7EEA, 0xA444, 0x4970, 0x86, 0x73, 0x90, 0x1E, 0xE6, 0xD7, 0x98, 0x7E);
QX_DEFINE_GUID(IID_IConfigAudioWriter, 0xCD466AC5, 0x509F, 0x4254, 0xAE, 0x44, 0x5B, 0x10, 0x2F, 0x36, 0xC1, 0xDE);

enum QX_AUDIO_ENCODING : DWORD {
    QX_AUDIO_FLAC = 1, // FLAC in a .flac file
    QX_AUDIO_MP3 = 2, // MP3 through LAME
    QX_AUDIO_VORBIS = 3, // Vorbis in Ogg
    QX_AUDIO_OPUS = 4, // Opus in Ogg
    QX_AUDIO_AAC = 5, // AAC-LC in MP4 (.m4a)
};

// How nQuality is meant.
enum QX_AUDIO_RATE_CONTROL : DWORD {
    QX_RATE_LEVEL = 0, // FLAC compression level 0..8
    QX_RATE_CBR = 1, // a constant rate in kbps: MP3 96..320 (its rates), Opus 32..256, AAC 96..320
    QX_RATE_VBR = 2, // a variable rate by quality: MP3 V0 (best)..V9, Vorbis q -1..10
};

// One quality of one encoding. Crosses library boundaries: layout pinned.
struct QX_AUDIO_PROFILE {
    DWORD cbSize; // sizeof(QX_AUDIO_PROFILE)
    QX_AUDIO_ENCODING nEncoding;
    QX_AUDIO_RATE_CONTROL nRateControl;
    LONG nQuality;
};
static_assert(sizeof(QX_AUDIO_PROFILE) == 16);

// The installed FFmpeg lacks the encoder (or the container) of the encoding.
#define QX_E_NO_AUDIO_ENCODER QX_HR(0x80040290)

struct IConfigAudioWriter : IUnknown {
    // Takes a copy of the profile. Only while stopped (VFW_E_NOT_STOPPED)
    // and unconnected (VFW_E_ALREADY_CONNECTED). E_INVALIDARG for a profile
    // whose quality the encoding does not have, QX_E_NO_AUDIO_ENCODER when
    // the encoding cannot be made here; the writer then keeps its earlier
    // profile.
    virtual HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfile(const QX_AUDIO_PROFILE* pProfile) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentProfile(QX_AUDIO_PROFILE* pProfile) = 0;
    // Bytes a second of audio will take in the file, an estimate from the
    // profile and the connected input; VFW_E_NOT_CONNECTED before that.
    virtual HRESULT STDMETHODCALLTYPE GetExpectedBytesPerSecond(DWORD* pdwBytes) = 0;

protected:
    ~IConfigAudioWriter() = default;
};

extern "C" {

// Null when the encoding can be made with the installed FFmpeg; otherwise
// why not, as a phrase ("the installed FFmpeg has no libmp3lame encoder"),
// in static storage. Safe from any thread.
QX_API const char* WINAPI QxAudioEncodingMissing(QX_AUDIO_ENCODING nEncoding);

// S_OK when the writer takes the profile (as ConfigureFilterUsingProfile
// would, without a writer); E_INVALIDARG or QX_E_NO_AUDIO_ENCODER.
QX_API HRESULT WINAPI QxCheckAudioProfile(const QX_AUDIO_PROFILE* pProfile);

} // extern "C"
