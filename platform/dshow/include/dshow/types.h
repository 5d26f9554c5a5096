// Records, result codes and event codes of the filter-graph framework.
//
// Units: REFERENCE_TIME counts 100-nanosecond ticks (10,000,000 a second).
// Media-type format blocks are task memory (CoTaskMemAlloc); whoever owns an
// AM_MEDIA_TYPE frees its block and releases its pUnk (FreeMediaType).
#pragma once

#include "win32/ole32.h"

using REFERENCE_TIME = LONGLONG;
using OAEVENT = LONG_PTR; // a HANDLE for WaitForSingleObject, cast back with reinterpret_cast
using OAHWND = LONG_PTR;
using OABOOL = LONG;
using OAFilterState = LONG;
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

#define OATRUE (-1)
#define OAFALSE (0)

#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

struct IBaseFilter;
struct IFilterGraph;

// pFilter carries one reference, released by the caller.
struct PIN_INFO {
    IBaseFilter* pFilter;
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};

// pGraph carries one reference when not null, released by the caller.
struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;
};

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize; // bytes of extra format data after this record
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18 && offsetof(WAVEFORMATEX, nAvgBytesPerSec) == 8);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

#define WAVE_FORMAT_PCM 0x0001
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame; // 100-ns units
    BITMAPINFOHEADER bmiHeader;
};

// IAMFilterMiscFlags
#define AM_FILTER_MISC_FLAGS_IS_RENDERER 0x00000001
#define AM_FILTER_MISC_FLAGS_IS_SOURCE 0x00000002

// IMediaSeeking capabilities
#define AM_SEEKING_CanGetCurrentPos 0x00000008
#define AM_SEEKING_CanGetStopPos 0x00000010
#define AM_SEEKING_CanGetDuration 0x00000020

// Results.
#define VFW_S_NO_MORE_ITEMS QX_HR(0x00040103)
#define VFW_S_DUPLICATE_NAME QX_HR(0x0004022D)
#define VFW_S_STATE_INTERMEDIATE QX_HR(0x00040237)
#define VFW_S_PARTIAL_RENDER QX_HR(0x00040242)
#define VFW_E_INVALIDMEDIATYPE QX_HR(0x80040200)
#define VFW_E_ALREADY_CONNECTED QX_HR(0x80040204)
#define VFW_E_NO_TYPES QX_HR(0x80040206)
#define VFW_E_NO_ACCEPTABLE_TYPES QX_HR(0x80040207)
#define VFW_E_INVALID_DIRECTION QX_HR(0x80040208)
#define VFW_E_NOT_CONNECTED QX_HR(0x80040209)
#define VFW_E_RUNTIME_ERROR QX_HR(0x8004020B)
#define VFW_E_BUFFER_OVERFLOW QX_HR(0x8004020D)
#define VFW_E_NO_CLOCK QX_HR(0x80040213)
#define VFW_E_NO_INTERFACE QX_HR(0x80040215)
#define VFW_E_NOT_FOUND QX_HR(0x80040216)
#define VFW_E_CANNOT_CONNECT QX_HR(0x80040217)
#define VFW_E_CANNOT_RENDER QX_HR(0x80040218)
#define VFW_E_NOT_STOPPED QX_HR(0x80040224)
#define VFW_E_WRONG_STATE QX_HR(0x80040227)
#define VFW_E_TYPE_NOT_ACCEPTED QX_HR(0x8004022A)
#define VFW_E_DUPLICATE_NAME QX_HR(0x8004022D)
#define VFW_E_SAMPLE_REJECTED_EOS QX_HR(0x8004022C)
#define VFW_E_INVALID_FILE_FORMAT QX_HR(0x8004022F)
#define VFW_E_UNKNOWN_FILE_TYPE QX_HR(0x80040240)
#define VFW_E_FILE_TOO_SHORT QX_HR(0x80040243)
#define VFW_E_NO_DECOMPRESSOR QX_HR(0x80040255)
#define VFW_E_NOT_IN_GRAPH QX_HR(0x8004025F)
#define VFW_E_UNSUPPORTED_STREAM QX_HR(0x80040265)
#define VFW_E_NO_TRANSPORT QX_HR(0x80040266)

// Event codes (IMediaEvent::GetEvent). Parameters of these three are plain
// values; FreeEventParams frees nothing for them.
#define EC_COMPLETE 0x01 // every renderer and writer reached the end; param1 = HRESULT
#define EC_USERABORT 0x02 // the user ended playback
#define EC_ERRORABORT 0x03 // streaming stopped on an error; param1 = HRESULT
#define EC_STREAM_ERROR_STOPPED 0x06
#define EC_ERROR_STILLPLAYING 0x08
#define EC_CLOCK_CHANGED 0x0D
#define EC_PAUSED 0x0E

// Media-type helpers. Exactly one owner frees a type's contents.
// CopyMediaType: deep copy (format block duplicated, pUnk AddRef'd).
QX_API HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// Frees the format block and releases pUnk; the record itself stays.
QX_API void FreeMediaType(AM_MEDIA_TYPE& mt);
// A task-memory copy of *pSrc (a zeroed type when null); free with DeleteMediaType.
QX_API AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);
QX_API void DeleteMediaType(AM_MEDIA_TYPE* pmt);
