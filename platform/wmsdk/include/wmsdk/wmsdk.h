// The media-format runtime: profiles, stream configurations and the codec
// catalogue that the WM ASF Writer encodes with.
//
// WMCreateProfileManager hands out a profile manager. Its IWMCodecInfo2
// lists the audio codecs and their formats, each format as a stream
// configuration whose media properties carry a WM_MEDIA_TYPE with a
// WAVEFORMATEX. CreateEmptyProfile gives a profile that streams are added to;
// IConfigAsfWriter::ConfigureFilterUsingProfile (wmsdk/asfwriter.h) takes it.
//
// The catalogue is data. By default it holds one codec, "Windows Media
// Audio 2", whose formats are exactly those the writer's encoder produces
// (format tag 0x0161, nBlockAlign and the extra bytes as that encoder writes
// them); a test may install its own (wmsdk/testhooks.h). Video has no codecs.
//
// Ownership follows COM: out-parameters carry one reference, released by the
// caller. Objects are not shared between threads by the system, but every
// call is safe from any thread. Names come and go as UTF-16 (WCHAR).
#pragma once

#include "dshow/types.h"

// The version a profile is made for; CreateEmptyProfile grants each of these.
enum WMT_VERSION {
    WMT_VER_4_0 = 0x00040000,
    WMT_VER_7_0 = 0x00070000,
    WMT_VER_8_0 = 0x00080000,
    WMT_VER_9_0 = 0x00090000,
};

// Same fields as AM_MEDIA_TYPE. From GetMediaType the format block follows
// the record in the caller's buffer and pbFormat points at it; SetMediaType
// copies the block.
struct WM_MEDIA_TYPE {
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
static_assert(sizeof(WM_MEDIA_TYPE) == sizeof(AM_MEDIA_TYPE));

QX_DEFINE_GUID(IID_IWMMediaProps, 0x96406BCE, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
QX_DEFINE_GUID(IID_IWMStreamConfig, 0x96406BDC, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
QX_DEFINE_GUID(IID_IWMProfile, 0x96406BDB, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
QX_DEFINE_GUID(IID_IWMProfileManager, 0xD16679F2, 0x6CA0, 0x472D, 0x8D, 0x31, 0x2F, 0x5D, 0x55, 0xAE, 0xE1, 0x55);
QX_DEFINE_GUID(IID_IWMCodecInfo, 0xA970F41E, 0x34DE, 0x4A98, 0xB3, 0xBA, 0xE4, 0xB3, 0xCA, 0x75, 0x28, 0xF0);
QX_DEFINE_GUID(IID_IWMCodecInfo2, 0xAA65E273, 0xB686, 0x4056, 0x91, 0xEC, 0xDD, 0x76, 0x8D, 0x4D, 0xF7, 0x10);

QX_DEFINE_GUID(WMMEDIATYPE_Audio, 0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
QX_DEFINE_GUID(WMMEDIATYPE_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
// The subtype of format tag 0x0161: {00000161-0000-0010-8000-00AA00389B71}.
QX_DEFINE_GUID(WMMEDIASUBTYPE_WMAudioV8, 0x00000161, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
QX_DEFINE_GUID(WMFORMAT_WaveFormatEx, 0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);

#define WAVE_FORMAT_WMAUDIO2 0x0161

// A buffer given to a size-querying call was too small.
#define ASF_E_BUFFERTOOSMALL QX_HR(0xC00D07D2)

struct IWMMediaProps : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetType(GUID* pguidType) = 0;
    // pType null: *pcbType = bytes needed (record and format block).
    // Otherwise ASF_E_BUFFERTOOSMALL (with the size in *pcbType) when
    // *pcbType is short, else the record, its block behind it.
    virtual HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE* pType) = 0;

protected:
    ~IWMMediaProps() = default;
};

// Names: pwszName null asks for the length in WCHARs with the terminator.
struct IWMStreamConfig : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetStreamType(GUID* pguidStreamType) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamNumber(WORD* pwStreamNum) = 0;
    // 1..63
    virtual HRESULT STDMETHODCALLTYPE SetStreamNumber(WORD wStreamNum) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamName(LPCWSTR pwszStreamName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetConnectionName(LPCWSTR pwszInputName) = 0;
    // Bits per second.
    virtual HRESULT STDMETHODCALLTYPE GetBitrate(DWORD* pdwBitrate) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBitrate(DWORD pdwBitrate) = 0;
    // Milliseconds.
    virtual HRESULT STDMETHODCALLTYPE GetBufferWindow(DWORD* pmsBufferWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBufferWindow(DWORD msBufferWindow) = 0;

protected:
    ~IWMStreamConfig() = default;
};

struct IWMProfile : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetVersion(WMT_VERSION* pdwVersion) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* pcStreams) = 0;
    // A copy of stream dwStreamIndex (in the order added).
    virtual HRESULT STDMETHODCALLTYPE GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveStreamByNumber(WORD wStreamNum) = 0;
    // Adds a copy; E_INVALIDARG when the number is 0 or taken, or the
    // stream has no media type.
    virtual HRESULT STDMETHODCALLTYPE AddStream(IWMStreamConfig* pConfig) = 0;
    // A new configuration of the type (WMMEDIATYPE_Audio), not yet in the profile.
    virtual HRESULT STDMETHODCALLTYPE CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) = 0;

protected:
    ~IWMProfile() = default;
};

struct IWMProfileManager : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateEmptyProfile(WMT_VERSION dwVersion, IWMProfile** ppProfile) = 0;

protected:
    ~IWMProfileManager() = default;
};

// Codecs of a type (WMMEDIATYPE_Audio) by index; their formats by index,
// each as a new stream configuration.
struct IWMCodecInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCodecInfoCount(REFGUID guidType, DWORD* pcCodecs) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCodecFormatCount(REFGUID guidType, DWORD dwCodecIndex, DWORD* pcFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCodecFormat(
        REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex, IWMStreamConfig** ppIStreamConfig)
        = 0;

protected:
    ~IWMCodecInfo() = default;
};

struct IWMCodecInfo2 : IWMCodecInfo {
    // wszName null: *pcchName = length in WCHARs with the terminator.
    virtual HRESULT STDMETHODCALLTYPE GetCodecName(
        REFGUID guidType, DWORD dwCodecIndex, WCHAR* wszName, DWORD* pcchName)
        = 0;
    // A format and its description ("64 kbps, 44 kHz, stereo").
    virtual HRESULT STDMETHODCALLTYPE GetCodecFormatDesc(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
        IWMStreamConfig** ppIStreamConfig, WCHAR* wszDesc, DWORD* pcchDesc)
        = 0;

protected:
    ~IWMCodecInfo2() = default;
};

extern "C" {

// A new profile manager (one reference); it also answers IWMCodecInfo and
// IWMCodecInfo2.
QX_API HRESULT WINAPI WMCreateProfileManager(IWMProfileManager** ppProfileManager);

} // extern "C"
