// Test hooks of the media-format runtime. Off unless a test turns them on.
#pragma once

#include "wmsdk/wmsdk.h"

// One format of a test codec: its media type's format type and the format
// block (cbFormat bytes at pbFormat, usually a WAVEFORMATEX and its extra
// bytes; any bytes are taken, so short or lying blocks can be tried).
struct QxWmTestFormat {
    GUID formattype;
    const BYTE* pbFormat;
    ULONG cbFormat;
};

// An audio codec: its name (UTF-8) and formats in the codec's order.
struct QxWmTestCodec {
    LPCSTR pszName;
    const QxWmTestFormat* pFormats;
    DWORD cFormats;
};

extern "C" {

// Replaces the audio codec catalogue with a copy of cCodecs codecs (a
// pointer with 0 codecs: a runtime without any). Null puts the default back.
// Profile managers made earlier keep the catalogue they started with.
QX_API void WINAPI QxWmTestInstallCatalogue(const QxWmTestCodec* pCodecs, DWORD cCodecs);

// Profile versions CreateEmptyProfile refuses from now on (a bit mask of
// 1 << (major version); 0 grants all again), to try the fallback order.
QX_API void WINAPI QxWmTestRefuseProfileVersions(DWORD dwMajorVersionMask);

// The WM ASF Writer spends at least this many milliseconds on each second of
// audio it receives (0: as fast as it can), so that an encode spans several
// seconds on any machine. A stop ends the wait at once.
QX_API void WINAPI QxWmTestPaceWriter(DWORD dwMillisecondsPerSecond);

// The audio file writer takes the encodings in this bit mask (1 << the
// QX_AUDIO_ENCODING value) for missing from the installed FFmpeg; 0 shows
// them as they are.
QX_API void WINAPI QxWmTestHideAudioEncodings(DWORD dwEncodingMask);

} // extern "C"
