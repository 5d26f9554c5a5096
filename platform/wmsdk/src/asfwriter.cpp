// The WM ASF Writer filter: one input pin per profile stream, an encoder
// run per graph run (asfencoder.h), registered with the class table when
// this library loads.
#include "wmsdk/asfwriter.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "asfencoder.h"
#include "ffmpeg.h"
#include "internal.h"

namespace qx::wmsdk {

namespace {

class AsfWriter;

class AsfInput final : public qx::dshow::BaseInputPin {
public:
    AsfInput(AsfWriter* w);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override
    {
        return IsAcceptedPcm(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, qx::dshow::MediaType* pmt) override;
    HRESULT OnReceive(IMediaSample* s) override;
    HRESULT OnEndOfStream() override;
    void Rename(std::u16string name) { m_name = std::move(name); }

private:
    AsfWriter* m_w;
};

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
    if (CodecPtr enc = OpenWmaEncoder(w.nSamplesPerSec, w.nChannels, w.nAvgBytesPerSec)) {
        w.nBlockAlign = static_cast<WORD>(enc->block_align);
        w.cbSize = static_cast<WORD>(enc->extradata_size);
        block.resize(sizeof w + w.cbSize);
        if (w.cbSize)
            std::memcpy(block.data() + sizeof w, enc->extradata, w.cbSize);
    }
    std::memcpy(block.data(), &w, sizeof w);
    f.hasType = true;
    f.type.majortype = WMMEDIATYPE_Audio;
    f.type.subtype = WMMEDIASUBTYPE_WMAudioV8;
    f.type.bFixedSizeSamples = TRUE;
    f.type.lSampleSize = w.nBlockAlign;
    f.type.formattype = WMFORMAT_WaveFormatEx;
    f.type.cbFormat = static_cast<ULONG>(block.size());
    f.format = std::move(block);
    f.bitrate = w.nAvgBytesPerSec * 8;
    return f;
}

WAVEFORMATEX WaveOf(const StreamConfig::Fields& f)
{
    WAVEFORMATEX w {};
    std::memcpy(&w, f.format.data(), std::min(f.format.size(), sizeof w));
    return w;
}

class AsfWriter final : public ComObject<qx::dshow::BaseFilter, ComInterface<IFileSinkFilter, IID_IFileSinkFilter>,
                            ComInterface<IConfigAsfWriter, IID_IConfigAsfWriter>> {
public:
    AsfWriter()
        : ComObject(CLSID_WMAsfWriter, u"WM ASF Writer")
        , m_in(this)
        , m_stream(DefaultStream())
    {
        m_in.Rename(m_stream.connection);
    }
    ~AsfWriter() override = default;

    int PinCount() override { return 1; }
    qx::dshow::BasePin* PinAt(int n) override { return n == 0 ? &m_in : nullptr; }
    ULONG MiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // IFileSinkFilter
    HRESULT STDMETHODCALLTYPE SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override
    {
        if (!pszFileName)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        if (State() != State_Stopped)
            return VFW_E_NOT_STOPPED;
        return qx::dshow::TakeSinkFileName(pszFileName, &m_file);
    }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override
    {
        std::lock_guard lock(m_lock);
        HRESULT hr = qx::dshow::GiveSinkFileName(m_file, ppszFileName);
        if (hr == S_OK && pmt)
            *pmt = AM_MEDIA_TYPE {};
        return hr;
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
        std::lock_guard lock(m_lock);
        if (State() != State_Stopped)
            return VFW_E_NOT_STOPPED;
        if (m_in.IsConnected())
            return VFW_E_ALREADY_CONNECTED;
        m_stream = f;
        m_in.Rename(f.connection.empty() ? u"Audio" : f.connection);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCurrentProfile(IWMProfile** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        ComPtr<Profile> profile;
        profile.Attach(new Profile(WMT_VER_9_0));
        ComPtr<StreamConfig> stream;
        stream.Attach(new StreamConfig(WMMEDIATYPE_Audio));
        {
            std::lock_guard lock(m_lock);
            WM_MEDIA_TYPE mt = m_stream.type;
            mt.cbFormat = static_cast<ULONG>(m_stream.format.size());
            mt.pbFormat = m_stream.format.data();
            stream->SetMediaType(&mt);
            stream->SetStreamNumber(m_stream.number ? m_stream.number : 1);
            stream->SetStreamName(m_stream.name.c_str());
            stream->SetConnectionName(m_stream.connection.c_str());
            stream->SetBitrate(m_stream.bitrate);
        }
        HRESULT hr = profile->AddStream(stream.Get());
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

    // Streaming.
    HRESULT OnStart() override
    {
        if (m_file.empty())
            return E_UNEXPECTED;
        if (!m_in.IsConnected())
            return VFW_E_NOT_CONNECTED;
        std::string path = qx::dshow::Utf16ToUtf8(m_file.c_str());
        if (OpenInThisProcess(path))
            return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
        std::lock_guard s(m_streamLock);
        m_encoder.reset();
        m_failed = false;
        return AsfEncoder::Open(path, WaveOf(m_stream), m_in.CurrentType(), &m_encoder);
    }

    void OnStop() override
    {
        std::lock_guard s(m_streamLock);
        // The file is finished as far as it got; a failure here has nobody to tell.
        if (m_encoder && !m_failed)
            m_encoder->Finish();
        m_encoder.reset();
    }

    HRESULT Receive(IMediaSample* sample)
    {
        PaceForTest(sample->GetActualDataLength());
        std::lock_guard s(m_streamLock);
        if (State() == State_Stopped || !m_encoder)
            return VFW_E_WRONG_STATE;
        if (m_failed)
            return S_FALSE;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        LONG len = sample->GetActualDataLength();
        if (!data || len <= 0)
            return S_OK;
        HRESULT hr = m_encoder->Write(data, static_cast<size_t>(len));
        if (FAILED(hr))
            return Abort(hr);
        return S_OK;
    }

    HRESULT EndOfStream()
    {
        {
            std::lock_guard s(m_streamLock);
            if (!m_encoder || m_failed)
                return S_OK;
            HRESULT hr = m_encoder->Finish();
            m_encoder.reset();
            if (FAILED(hr)) {
                Abort(hr);
                return S_OK;
            }
        }
        if (SUCCEEDED(WaitUntilRunning()))
            NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
        return S_OK;
    }

    // Out of the stream lock, so that Stop neither waits for the pace nor
    // is kept from ending it.
    void PaceForTest(LONG len)
    {
        DWORD pace = WriterPace();
        const AM_MEDIA_TYPE& mt = m_in.CurrentType();
        if (pace == 0 || len <= 0 || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX))
            return;
        DWORD bytesPerSec = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nAvgBytesPerSec;
        if (bytesPerSec == 0)
            return;
        using namespace std::chrono;
        auto until = steady_clock::now() + microseconds(static_cast<LONGLONG>(len) * pace * 1000 / bytesPerSec);
        for (auto now = steady_clock::now(); State() != State_Stopped && now < until; now = steady_clock::now())
            std::this_thread::sleep_for(std::min<steady_clock::duration>(until - now, milliseconds(5)));
    }

    WAVEFORMATEX StreamFormat()
    {
        std::lock_guard lock(m_lock);
        return WaveOf(m_stream);
    }

private:
    // Truncating a file that is open in this process (the graph's own
    // source, say) would destroy it under its reader; the platform refuses
    // that as a sharing violation, since readers do not share writing. The
    // open files are found through /proc, so no other filter's lock is taken
    // while ours is held.
    static bool OpenInThisProcess(const std::string& path)
    {
        struct stat target { };
        if (::stat(path.c_str(), &target) != 0)
            return false; // a file that does not exist yet is nobody's
        std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir("/proc/self/fd"), ::closedir);
        if (!fds)
            return false;
        while (const dirent* e = ::readdir(fds.get())) {
            char* end = nullptr;
            long fd = std::strtol(e->d_name, &end, 10);
            struct stat st { };
            if (end != e->d_name && *end == 0 && fd != ::dirfd(fds.get()) && ::fstat(static_cast<int>(fd), &st) == 0
                && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
                return true;
        }
        return false;
    }

    HRESULT Abort(HRESULT hr)
    {
        m_failed = true;
        NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }

    AsfInput m_in;
    StreamConfig::Fields m_stream; // under m_lock
    std::u16string m_file;
    std::atomic<bool> m_index {true};
    std::mutex m_streamLock; // guards the encoder
    std::unique_ptr<AsfEncoder> m_encoder;
    bool m_failed = false;
};

AsfInput::AsfInput(AsfWriter* w)
    : BaseInputPin(w, u"Audio")
    , m_w(w)
{
}

HRESULT AsfInput::GetMediaType(int position, qx::dshow::MediaType* pmt)
{
    if (position != 0)
        return VFW_S_NO_MORE_ITEMS;
    WAVEFORMATEX w = m_w->StreamFormat();
    *pmt = qx::dshow::PcmMediaType(w.nSamplesPerSec, w.nChannels, 16, 0);
    return S_OK;
}

HRESULT AsfInput::OnReceive(IMediaSample* s) { return m_w->Receive(s); }
HRESULT AsfInput::OnEndOfStream() { return m_w->EndOfStream(); }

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
    ComPtr<IBaseFilter> f;
    f.Attach(new AsfWriter);
    return f->QueryInterface(riid, ppv);
}

} // namespace qx::wmsdk
