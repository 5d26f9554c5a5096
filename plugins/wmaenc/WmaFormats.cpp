/*
 * Finds the WMA codec, walks its formats and builds a writer profile from the one that fits the
 * settings. EnumerateWmaFormats is the shared walk: the dialog lists through it, and FindAsfFormat
 * picks through it. BuildAsfProfile makes an empty profile, has FindAsfFormat copy the chosen
 * format block, adds a stream from that copy and only then hands the profile to the writer.
 * Formats are compared by the rounded values of RateValueOf and BitrateValueOf, while the stream
 * itself gets the codec's exact figures.
 */
#include "WmaFormats.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "mfc/cstring.h"
#include "win32/comptr.h"
#include "win32/kernel32.h"

namespace {

constexpr int WMA_NAME_LENGTH = 21;
constexpr const char WMA_NAME_PART[] = "Windows Media Audio";
// The profile versions asked for, newest first.
constexpr WMT_VERSION kVersions[] = {WMT_VER_9_0, WMT_VER_8_0, WMT_VER_7_0, WMT_VER_4_0};

// A media type with its format block behind it, as GetMediaType fills it.
struct MediaTypeBuffer {
    // Owns the whole block. The pbFormat pointer inside it points into the same memory, so it is
    // valid only as long as this buffer.
    std::unique_ptr<BYTE[]> bytes;
    const WM_MEDIA_TYPE* Get() const { return reinterpret_cast<const WM_MEDIA_TYPE*>(bytes.get()); }
};

// Asks GetMediaType twice: without a buffer it gives the size, then it fills a block of that size.
// On failure pOut may hold a block with no usable contents, so callers must check the result
// first.
HRESULT ReadFormat(IWMCodecInfo* pInfo, DWORD dwCodec, DWORD dwFormat, MediaTypeBuffer* pOut)
{
    ComPtr<IWMStreamConfig> config;
    HRESULT hr = pInfo->GetCodecFormat(WMMEDIATYPE_Audio, dwCodec, dwFormat, config.GetAddressOf());
    if (FAILED(hr))
        return hr;
    ComPtr<IWMMediaProps> props;
    if (FAILED(hr = config.As(IID_IWMMediaProps, &props)))
        return hr;
    config.Reset();
    DWORD cb = 0;
    if (FAILED(hr = props->GetMediaType(nullptr, &cb)))
        return hr;
    // Get() reads the start of the block as a WM_MEDIA_TYPE, so a smaller one is refused.
    if (cb < sizeof(WM_MEDIA_TYPE))
        return E_UNEXPECTED;
    pOut->bytes.reset(new (std::nothrow) BYTE[cb]);
    if (!pOut->bytes)
        return E_OUTOFMEMORY;
    return props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(pOut->bytes.get()), &cb);
}

} // namespace

HRESULT FindWmaCodecIndex(IWMCodecInfo* pCodecInfo, DWORD* pdwCodecIndex)
{
    *pdwCodecIndex = NO_WMA_CODEC;
    DWORD n = 0;
    HRESULT hr = pCodecInfo->GetCodecInfoCount(WMMEDIATYPE_Audio, &n);
    if (FAILED(hr))
        return hr;
    ComPtr<IWMCodecInfo2> info2;
    if (FAILED(hr = ComPtr<IWMCodecInfo>(pCodecInfo).As(IID_IWMCodecInfo2, &info2)))
        return hr;
    // The walk does not stop at a match, so a later codec with a fitting name replaces an earlier
    // one. A failing name query ends it with the index found so far left in place.
    for (DWORD i = 0; i < n; ++i) {
        DWORD cch = 0;
        if (FAILED(hr = info2->GetCodecName(WMMEDIATYPE_Audio, i, nullptr, &cch)))
            return hr;
        // At least one character is allocated, so the terminator writes below stay in bounds even
        // for a reported length of 0.
        std::unique_ptr<WCHAR[]> name(new (std::nothrow) WCHAR[cch ? cch : 1]);
        if (!name)
            return E_OUTOFMEMORY;
        name[0] = 0;
        if (FAILED(hr = info2->GetCodecName(WMMEDIATYPE_Audio, i, name.get(), &cch)))
            return hr;
        name[cch ? cch - 1 : 0] = 0;
        char szName[200] = {};
        // A name too long for the buffer cannot be the one of 21 characters.
        if (WideCharToMultiByte(CP_ACP, 0, name.get(), -1, szName, sizeof szName, nullptr, nullptr) == 0)
            continue;
        szName[sizeof szName - 1] = 0;
        if (std::strlen(szName) == WMA_NAME_LENGTH && std::strstr(szName, WMA_NAME_PART))
            *pdwCodecIndex = i;
    }
    return S_OK;
}

HRESULT EnumerateWmaFormats(IWMCodecInfo* pCodecInfo, DWORD dwCodecIndex, bool bSkipUnreadable,
    const std::function<void(const WM_MEDIA_TYPE& mt, const WAVEFORMATEX& wfx)>& fn)
{
    DWORD m = 0;
    HRESULT hr = pCodecInfo->GetCodecFormatCount(WMMEDIATYPE_Audio, dwCodecIndex, &m);
    if (FAILED(hr))
        return bSkipUnreadable ? S_OK : hr;
    for (DWORD j = 0; j < m; ++j) {
        // A new buffer for each format: mt and its pbFormat are gone once fn returns, so a
        // callback that wants to keep the block must copy it.
        MediaTypeBuffer buf;
        if (FAILED(hr = ReadFormat(pCodecInfo, dwCodecIndex, j, &buf))) {
            if (bSkipUnreadable)
                continue;
            return hr;
        }
        const WM_MEDIA_TYPE& mt = *buf.Get();
        // A block too short for the record's fields is read by nobody.
        if (!mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX))
            continue;
        // Copied out because the format block is plain bytes with no promise of alignment for the
        // struct.
        WAVEFORMATEX wfx;
        std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
        fn(mt, wfx);
    }
    return S_OK;
}

// Integer division drops the rest below a whole kHz: 22050 gives 22000.
LONG RateValueOf(const WAVEFORMATEX& wfx) { return static_cast<LONG>(wfx.nSamplesPerSec / 1000 * 1000); }

LONG BitrateValueOf(const WAVEFORMATEX& wfx)
{
    DWORD dwBits = wfx.nAvgBytesPerSec * 8; // 32 bits: the top three bits drop out
    return static_cast<LONG>(dwBits / 1000 * 1000);
}

CString DescribeWmaFormat(const WAVEFORMATEX& wfx)
{
    char sz[64];
    // The padded widths keep the columns in line, and ParseQualityLine skips the blanks. Its two
    // numbers are found by the hyphens, so both hyphens must stay.
    std::snprintf(sz, sizeof sz, "%s-%2dkHz-%3d kbps", wfx.nChannels >= 2 ? "Stereo " : "Mono  ",
        static_cast<int>(wfx.nSamplesPerSec / 1000), static_cast<int>(wfx.nAvgBytesPerSec * 8 / 1000));
    return CString(sz);
}

namespace {

// The block of the WMA codec's format that matches the settings (the rule is
// BuildAsfProfile's), or an empty block when there is no WMA codec or no match.
HRESULT FindAsfFormat(IWMCodecInfo* pInfo, LONG nBitrate, LONG nSampleRate, DWORD nChannels, std::vector<BYTE>* pChosen)
{
    DWORD n = 0;
    HRESULT hr = pInfo->GetCodecInfoCount(WMMEDIATYPE_Audio, &n);
    if (FAILED(hr))
        return hr;

    // Stays at NO_WMA_CODEC if the lookup cannot be set up, and the range check below then leaves
    // pChosen empty.
    DWORD dwCodec = NO_WMA_CODEC;
    {
        ComPtr<IWMProfileManager> lookup;
        ComPtr<IWMCodecInfo> lookupInfo;
        if (SUCCEEDED(WMCreateProfileManager(lookup.GetAddressOf()))
            && SUCCEEDED(lookup.As(IID_IWMCodecInfo, &lookupInfo)))
            FindWmaCodecIndex(lookupInfo.Get(), &dwCodec);
    }
    if (dwCodec >= n)
        return S_OK;

    WORD wChosenAlign = 0;
    // Unlike the dialog's walk, this one passes false: a format that cannot be read ends the
    // search with an error instead of being skipped.
    return EnumerateWmaFormats(pInfo, dwCodec, false, [&](const WM_MEDIA_TYPE& mt, const WAVEFORMATEX& wfx) {
        if (mt.formattype != WMFORMAT_WaveFormatEx)
            return;
        // Taken in 64 bits so that an extreme stored bitrate cannot overflow the subtraction. A
        // setting in whole thousands matches only its own value, since the next is 1000 away; a
        // stored 64500 would match both 64000 and 65000.
        LONGLONG llDiff = static_cast<LONGLONG>(BitrateValueOf(wfx)) - nBitrate;
        if (llDiff <= -900 || llDiff >= 900 || RateValueOf(wfx) != nSampleRate || wfx.nChannels != nChannels
            || wfx.wFormatTag != WAVE_FORMAT_WMAUDIO2)
            return;
        // Only a strictly smaller alignment is turned away, so an equal one that comes later takes
        // over.
        if (!pChosen->empty() && wfx.nBlockAlign < wChosenAlign)
            return;
        // The bytes are copied because mt does not outlive this call.
        pChosen->assign(mt.pbFormat, mt.pbFormat + mt.cbFormat);
        wChosenAlign = wfx.nBlockAlign;
    });
}

// Adds stream 1, "Audio", in the format `chosen` (a WAVEFORMATEX block) to the profile.
HRESULT AddAudioStream(IWMProfile* pProfile, std::vector<BYTE>& chosen)
{
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, chosen.data(), sizeof wfx);
    WM_MEDIA_TYPE mt {};
    mt.majortype = WMMEDIATYPE_Audio;
    mt.subtype = WMMEDIATYPE_Audio;
    // A wave subtype is the audio GUID with the format tag in its first field, here 0x0161 for the
    // formats FindAsfFormat lets through.
    mt.subtype.Data1 = wfx.wFormatTag;
    mt.bFixedSizeSamples = TRUE;
    mt.bTemporalCompression = FALSE;
    mt.lSampleSize = wfx.nBlockAlign;
    mt.formattype = WMFORMAT_WaveFormatEx;
    mt.pUnk = nullptr;
    // cbSize may claim more than the codec's block holds; only what is there is passed on.
    mt.cbFormat = static_cast<ULONG>(std::min<size_t>(sizeof(WAVEFORMATEX) + wfx.cbSize, chosen.size()));
    // Points into the caller's vector, which must stay unchanged until SetMediaType has returned.
    mt.pbFormat = chosen.data();
    // The exact rate, not the rounded one: 8005 bytes a second give 64040 here, where
    // BitrateValueOf gives 64000.
    DWORD dwBits = wfx.nAvgBytesPerSec * 8;

    ComPtr<IWMStreamConfig> stream;
    HRESULT hr = pProfile->CreateNewStream(WMMEDIATYPE_Audio, stream.GetAddressOf());
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = stream->SetStreamNumber(1)) || FAILED(hr = stream->SetStreamName(u"Audio Stream"))
        || FAILED(hr = stream->SetConnectionName(u"Audio")) || FAILED(hr = stream->SetBitrate(dwBits)))
        return hr;
    {
        ComPtr<IWMMediaProps> props;
        if (FAILED(hr = stream.As(IID_IWMMediaProps, &props)) || FAILED(hr = props->SetMediaType(&mt)))
            return hr;
    }
    // Added last, when number, names, bitrate and media type are all set.
    return pProfile->AddStream(stream.Get());
}

} // namespace

HRESULT BuildAsfProfile(
    IConfigAsfWriter* pConfig, LONG nBitrate, LONG nSampleRate, DWORD nChannels, DWORD* pdwBytesPerSec)
{
    ComPtr<IWMProfileManager> manager;
    HRESULT hr = WMCreateProfileManager(manager.GetAddressOf());
    if (FAILED(hr))
        return hr;
    ComPtr<IWMProfile> profile;
    // Stops at the first version the runtime accepts; if it accepts none, hr keeps the last
    // failure for the check below.
    for (WMT_VERSION v : kVersions) {
        hr = manager->CreateEmptyProfile(v, profile.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr))
            break;
    }
    if (FAILED(hr))
        return hr;
    ComPtr<IWMCodecInfo> info;
    if (FAILED(hr = manager.As(IID_IWMCodecInfo, &info)))
        return hr;

    std::vector<BYTE> chosen;
    if (FAILED(hr = FindAsfFormat(info.Get(), nBitrate, nSampleRate, nChannels, &chosen)))
        return hr;
    // EncodeWmaJob takes this as success, and its byte rate, and with it the expected size, stays
    // 0.
    if (chosen.empty())
        return S_OK;

    // The byte rate is handed out before the stream is added, so it may be set even when a later
    // step fails.
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, chosen.data(), sizeof wfx);
    *pdwBytesPerSec = wfx.nAvgBytesPerSec;
    if (FAILED(hr = AddAudioStream(profile.Get(), chosen)))
        return hr;
    return pConfig->ConfigureFilterUsingProfile(profile.Get());
}
