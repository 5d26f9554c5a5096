// The WMA codec of the media-format runtime and its formats: finding the
// codec, walking and describing its formats, and building the one-stream
// profile that configures the WM ASF Writer.
//
// Settings and formats meet in whole units: a format's rate value is
// nSamplesPerSec / 1000 * 1000 (44100 Hz gives 44000) and its bitrate value
// is (nAvgBytesPerSec * 8, in 32 bits) / 1000 * 1000 (8000 bytes a second
// give 64000). Every call makes its own runtime objects; COM must be
// initialised on the calling thread.
#pragma once

#include <functional>

#include "mfc/cstring.h"
#include "wmsdk/asfwriter.h"

constexpr DWORD NO_WMA_CODEC = 0xFFFF;

// The index of the last audio codec whose name is exactly 21 characters and
// contains "Windows Media Audio"; NO_WMA_CODEC when none is. The result is
// that of the walk (callers go by the index alone).
HRESULT FindWmaCodecIndex(IWMCodecInfo* pCodecInfo, DWORD* pdwCodecIndex);

// Calls fn with each format of the codec in the codec's order: its media
// type and the WAVEFORMATEX at its start. A format whose block is shorter
// than a WAVEFORMATEX is never passed on. bSkipUnreadable: formats that
// cannot be read are passed over and a failing count means none; otherwise
// the first failure ends the walk with its HRESULT.
HRESULT EnumerateWmaFormats(IWMCodecInfo* pCodecInfo, DWORD dwCodecIndex, bool bSkipUnreadable,
    const std::function<void(const WM_MEDIA_TYPE& mt, const WAVEFORMATEX& wfx)>& fn);

// The format's line in the quality list, e.g. "Stereo -44kHz-128 kbps" or
// "Mono  - 8kHz-  5 kbps" (stereo for 2 or more channels).
CString DescribeWmaFormat(const WAVEFORMATEX& wfx);

// Whole kHz × 1000 and whole kbps × 1000 of a format.
LONG RateValueOf(const WAVEFORMATEX& wfx);
LONG BitrateValueOf(const WAVEFORMATEX& wfx);

// Configures the writer with a profile of one audio stream in the format
// that matches the settings (bitrate within 899, rate value and channel
// count equal, tag 0x0161; of several, the largest nBlockAlign, the last
// among equals) and stores the format's nAvgBytesPerSec in *pdwBytesPerSec.
// No WMA codec or no matching format is not an error: S_OK, the writer and
// *pdwBytesPerSec untouched.
HRESULT BuildAsfProfile(
    IConfigAsfWriter* pConfig, LONG nBitrate, LONG nSampleRate, DWORD nChannels, DWORD* pdwBytesPerSec);
