// The WM ASF Writer filter: the layer's writer (writerfilter.h) with one
// input pin for the profile's stream, WMA in ASF, registered with the class
// table when this library loads.
#include "wmsdk/asfwriter.h"

#include <cstring>

#include "internal.h"
#include "writerfilter.h"

namespace qx::wmsdk {

namespace {

// The stream the writer makes when nobody configured it: stereo 44.1 kHz, 64 kbps.
StreamConfig::Fields DefaultStream()
{
    StreamConfig::Fields f;
    f.streamType = WMMEDIATYPE_Audio;
    f.number = 1;
    f.name = u"Audio Stream";
    f.connection = u"Audio";
    WAVEFORMATEX w {};
    w.wFormatTag = WAVE_FORMAT_WMAUDIO2;
    w.nChannels = 2;
    w.nSamplesPerSec = 44100;
    w.nAvgBytesPerSec = 8000;
    w.wBitsPerSample = 16;
    std::vector<BYTE> block(sizeof w);
    // The encoder is opened only to learn its block alignment and extra bytes, then released at
    // the end of this scope. If it cannot be opened, the format stays a bare WAVEFORMATEX with
    // nBlockAlign and cbSize 0.
    if (CodecPtr enc = OpenWmaEncoder(w.nSamplesPerSec, w.nChannels, w.nAvgBytesPerSec)) {
        w.nBlockAlign = static_cast<WORD>(enc->block_align);
        w.cbSize = static_cast<WORD>(enc->extradata_size);
        block.resize(sizeof w + w.cbSize);
        if (w.cbSize)
            std::memcpy(block.data() + sizeof w, enc->extradata, w.cbSize);
    }
    // Copied last, because nBlockAlign and cbSize are filled in above; the extra bytes already sit
    // behind this header.
    std::memcpy(block.data(), &w, sizeof w);
    f.hasType = true;
    f.type.majortype = WMMEDIATYPE_Audio;
    f.type.subtype = WMMEDIASUBTYPE_WMAudioV8;
    f.type.bFixedSizeSamples = TRUE;
    f.type.lSampleSize = w.nBlockAlign;
    f.type.formattype = WMFORMAT_WaveFormatEx;
    // Read the size before the move below empties block. type.pbFormat is not set here;
    // GetCurrentProfile points it at the vector when it needs it.
    f.type.cbFormat = static_cast<ULONG>(block.size());
    f.format = std::move(block);
    // 8000 bytes per second * 8 = 64000 bits per second.
    f.bitrate = w.nAvgBytesPerSec * 8;
    return f;
}

// Copies at most the fixed header, so a short block leaves the remaining fields zero and extra
// bytes are dropped, though cbSize still counts them.
WAVEFORMATEX WaveOf(const StreamConfig::Fields& f)
{
    WAVEFORMATEX w {};
    std::memcpy(&w, f.format.data(), std::min(f.format.size(), sizeof w));
    return w;
}

class AsfWriter final : public ComObject<WriterFilter, ComInterface<IConfigAsfWriter, IID_IConfigAsfWriter>> {
public:
    AsfWriter()
        : ComObject(CLSID_WMAsfWriter, u"WM ASF Writer", u"Audio")
        , m_stream(DefaultStream())
    {
        m_in.Rename(m_stream.connection);
    }

    // IConfigAsfWriter
    HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfileId(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentProfileId(DWORD* p) override { return p ? E_NOTIMPL : E_POINTER; }
    HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfileGuid(REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentProfileGuid(GUID* p) override { return p ? E_NOTIMPL : E_POINTER; }

    HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfile(IWMProfile* pProfile) override
    {
        if (!pProfile)
            return E_POINTER;
        Profile* profile = Profile::From(pProfile);
        if (!profile)
            return E_INVALIDARG; // not a profile of this runtime
        // All checks up to CheckEncodable work on this copy and run before the lock is taken, so
        // an unusable profile gets its own error even while the filter is running.
        std::vector<StreamConfig::Fields> streams = profile->Streams();
        if (streams.size() != 1)
            return E_INVALIDARG;
        const StreamConfig::Fields& f = streams[0];
        if (f.streamType != WMMEDIATYPE_Audio || !f.hasType || f.type.formattype != WMFORMAT_WaveFormatEx
            || f.format.size() < sizeof(WAVEFORMATEX))
            return E_INVALIDARG;
        HRESULT hr = CheckEncodable(WaveOf(f));
        if (FAILED(hr))
            return hr;
        // One lock spans the state check, the connection check and the assignment, so no other
        // holder of it sees a half-changed stream. m_stream is written only after every check has
        // passed, which keeps the earlier configuration on failure.
        std::lock_guard lock(m_lock);
        if (State() != State_Stopped)
            return VFW_E_NOT_STOPPED;
        if (m_in.IsConnected())
            return VFW_E_ALREADY_CONNECTED;
        m_stream = f;
        // Only the pin falls back to "Audio"; m_stream.connection stays empty, and
        // GetCurrentProfile returns it that way.
        m_in.Rename(f.connection.empty() ? u"Audio" : f.connection);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCurrentProfile(IWMProfile** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        ComPtr<Profile> profile;
        // The version is fixed, whatever version the configured profile had.
        profile.Attach(new Profile(WMT_VER_9_0));
        ComPtr<StreamConfig> stream;
        stream.Attach(new StreamConfig(WMMEDIATYPE_Audio));
        {
            std::lock_guard lock(m_lock);
            // A shallow copy whose pbFormat borrows m_stream's buffer. SetMediaType copies the
            // block, so the pointer must stay valid only until the lock is released.
            WM_MEDIA_TYPE mt = m_stream.type;
            mt.cbFormat = static_cast<ULONG>(m_stream.format.size());
            mt.pbFormat = m_stream.format.data();
            stream->SetMediaType(&mt);
            // AddStream rejects stream number 0, so an unnumbered stream goes out as 1.
            stream->SetStreamNumber(m_stream.number ? m_stream.number : 1);
            stream->SetStreamName(m_stream.name.c_str());
            stream->SetConnectionName(m_stream.connection.c_str());
            stream->SetBitrate(m_stream.bitrate);
        }
        HRESULT hr = profile->AddStream(stream.Get());
        // Detach passes the single reference to the caller; on failure *pp stays null and the
        // profile is released here.
        if (SUCCEEDED(hr))
            *pp = profile.Detach();
        return hr;
    }

    HRESULT STDMETHODCALLTYPE SetIndexMode(BOOL bIndexFile) override
    {
        m_index.store(bIndexFile != FALSE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIndexMode(BOOL* p) override
    {
        if (!p)
            return E_POINTER;
        *p = m_index.load() ? TRUE : FALSE;
        return S_OK;
    }

    // The input type does not matter: the output is always the configured stream, by default 44100
    // Hz, 2 channels, 8000 bytes per second.
    HRESULT Target(const AM_MEDIA_TYPE&, EncodeTarget* pTarget) override
    {
        WAVEFORMATEX wfx = StreamFormat();
        pTarget->muxer = "asf";
        // wfx is captured by value, so the callback needs neither the lock nor this filter, and a
        // later reconfiguration does not change a target already handed out.
        pTarget->openCodec = [wfx](const AM_MEDIA_TYPE&, bool, CodecPtr* codec) {
            *codec = OpenWmaEncoder(wfx.nSamplesPerSec, wfx.nChannels, wfx.nAvgBytesPerSec);
            return *codec ? S_OK : E_INVALIDARG;
        };
        return S_OK;
    }

    // Offers the stream's own rate and channel count. The record is the WMA one, so its tag is
    // that of the stream, not PCM.
    WAVEFORMATEX ProposedInput() override { return StreamFormat(); }

private:
    // Takes m_lock itself and returns a snapshot, so callers can use the format after the lock is
    // gone.
    WAVEFORMATEX StreamFormat()
    {
        std::lock_guard lock(m_lock);
        return WaveOf(m_stream);
    }

    StreamConfig::Fields m_stream; // under the object lock
    // Atomic, so the index calls work without the object lock.
    std::atomic<bool> m_index {true};
};

// The constructor of the static object below does the registering, so the class is known once this
// library's initialisers have run.
struct Registration {
    Registration() { QxRegisterClass(CLSID_WMAsfWriter, CreateAsfWriter, "WM ASF Writer"); }
};
// The library is never unloaded (linked with -z nodelete), so the factory stays valid.
Registration g_registration;

} // namespace

HRESULT CreateAsfWriter(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // Must precede the construction below: the AsfWriter constructor already opens an encoder
    // through DefaultStream.
    if (HRESULT hr = LoadBackEnd(); FAILED(hr))
        return hr;
    ComPtr<IBaseFilter> f;
    // f holds the creation reference and QueryInterface adds the caller's. If riid is not
    // supported, f's release destroys the filter and *ppv does not receive it.
    f.Attach(new AsfWriter);
    return f->QueryInterface(riid, ppv);
}

} // namespace qx::wmsdk
