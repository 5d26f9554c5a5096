// The WM ASF Writer filter (CLSID_WMAsfWriter): PCM in, a Windows Media
// Audio file out.
//
// Its input pins come from its profile, one per stream, named by the
// stream's connection name ("Audio"). Without a profile it has its own
// configuration: one pin "Audio", stereo 44.1 kHz at 64 kbps. A pin accepts
// integer or float PCM of any rate and channel count and resamples to the
// stream's format. The file named by IFileSinkFilter::SetFileName is
// created (truncated) when the graph starts, before Run returns, and grows
// while the stream is encoded; at the end of the stream the file is
// finished and the filter reports EC_COMPLETE, on a failing write
// EC_ERRORABORT. Stop finishes the file as far as it got. A file that is
// open in the process (the graph's own source, say) is not written over: the
// graph's Run fails with HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION).
//
// The class is registered by the media-format runtime library (qx::wmsdk),
// so it exists in every process that links it.
#pragma once

#include "dshow/interfaces.h"
#include "wmsdk/wmsdk.h"

QX_DEFINE_GUID(IID_IConfigAsfWriter, 0x45086030, 0xF7E4, 0x486A, 0xB5, 0x04, 0x82, 0x6B, 0xB5, 0x79, 0x2A, 0x3B);

struct IConfigAsfWriter : IUnknown {
    // Profiles by id or guid are a catalogue this runtime does not have: E_NOTIMPL.
    virtual HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfileId(DWORD dwProfileId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentProfileId(DWORD* pdwProfileId) = 0;
    virtual HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfileGuid(REFGUID guidProfile) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentProfileGuid(GUID* pProfileGuid) = 0;
    // Takes the profile's streams (a copy; the profile may be released).
    // Only while stopped (VFW_E_NOT_STOPPED) and with the input unconnected
    // (VFW_E_ALREADY_CONNECTED). E_INVALIDARG for a profile that is not
    // exactly one audio stream in a format the encoder makes; the writer
    // then keeps its earlier configuration.
    virtual HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfile(IWMProfile* pProfile) = 0;
    // A new profile holding the current configuration.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentProfile(IWMProfile** ppProfile) = 0;
    // Kept for callers; an audio-only file needs no index.
    virtual HRESULT STDMETHODCALLTYPE SetIndexMode(BOOL bIndexFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIndexMode(BOOL* pbIndexFile) = 0;

protected:
    ~IConfigAsfWriter() = default;
};
