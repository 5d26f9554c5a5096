// The playback ends of a graph. The audio renderer consumes PCM at the pace
// of the reference clock (as fast as it comes without one); there is no
// sound device behind it. The video renderer consumes pictures the same way
// and keeps its window properties without ever opening a window.
#include "internal.h"

namespace qx::dshow {

namespace {

// Declared ahead because the pin points back to its filter, while the filter holds the pin by
// value.
class Renderer;

// Turns pin calls into calls on the filter: type checks go to Accepts, samples to Render and end
// of stream to Finish.
class RendererInput final : public BaseInputPin {
public:
    RendererInput(Renderer* f);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT OnReceive(IMediaSample* s) override;
    HRESULT OnEndOfStream() override;

private:
    Renderer* m_r;
};

// Shared pacing for both renderers. A derived class decides which types it takes through Accepts
// and may override Consume, which by default does nothing with the sample.
class Renderer : public BaseFilter {
public:
    Renderer(REFCLSID clsid, std::u16string name)
        : BaseFilter(clsid, std::move(name))
        , m_in(this)
    {
    }
    int PinCount() override { return 1; }
    BasePin* PinAt(int n) override { return n == 0 ? &m_in : nullptr; }
    ULONG MiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    virtual bool Accepts(const AM_MEDIA_TYPE& mt) = 0;

    HRESULT OnStart() override
    {
        // Finish waits for this time, so a value left from an earlier run that ended at 5 s would
        // hold up a new run with no timed samples.
        m_last.store(0);
        return S_OK;
    }

    // Blocks the delivering caller until the sample's start time, which is what slows the upstream
    // thread to playback speed. A failed wait is returned and the sample is not consumed.
    HRESULT Render(IMediaSample* s)
    {
        REFERENCE_TIME start = 0, end = 0;
        // A sample without a time skips the wait and leaves m_last alone.
        if (s->GetTime(&start, &end) == S_OK) {
            HRESULT hr = WaitForStreamTime(start);
            if (FAILED(hr))
                return hr;
            // Keeps the end rather than the start, so that Finish also waits out the last sample's
            // duration: one running from 2 s to 3 s completes at 3 s.
            m_last.store(end);
        }
        Consume(s);
        return S_OK;
    }

    // Completion is notified only if both waits succeed. A failed wait ends quietly with S_OK, so
    // the upstream pin sees no error and no completion is reported.
    HRESULT Finish()
    {
        // Playback ends when the last sample has been played out.
        if (FAILED(WaitForStreamTime(m_last.load())) || FAILED(WaitUntilRunning()))
            return S_OK;
        NotifyComplete();
        return S_OK;
    }

protected:
    virtual void Consume(IMediaSample*) { }
    RendererInput m_in;
    std::atomic<REFERENCE_TIME> m_last {0};
};

// Defined after Renderer because converting f to the base filter pointer needs the complete class.
RendererInput::RendererInput(Renderer* f)
    : BaseInputPin(f, u"Input")
    , m_r(f)
{
}
HRESULT RendererInput::CheckMediaType(const AM_MEDIA_TYPE& mt)
{
    return m_r->Accepts(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}
HRESULT RendererInput::OnReceive(IMediaSample* s) { return m_r->Render(s); }
HRESULT RendererInput::OnEndOfStream() { return m_r->Finish(); }

// Adds volume and balance to the shared renderer. The values are range-checked, stored and read
// back, but do not touch the samples.
class AudioRenderer final : public ComObject<Renderer, ComInterface<IBasicAudio, IID_IBasicAudio>> {
public:
    AudioRenderer()
        : ComObject(CLSID_QxAudioRenderer, u"Audio Renderer")
    {
    }

    bool Accepts(const AM_MEDIA_TYPE& mt) override
    {
        if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM)
            return false;
        const WAVEFORMATEX* w = WaveFormatOf(mt);
        // The format tag is not examined, so the extensible layout passes too. Samples must fill
        // whole bytes: 24 bits pass, 20 do not. PcmMediaType's rounding meets this.
        return w && w->nChannels > 0 && w->nSamplesPerSec > 0 && w->wBitsPerSample % 8 == 0;
    }

    HRESULT STDMETHODCALLTYPE put_Volume(LONG v) override
    {
        // The range is in hundredths of a decibel, with 0 as full volume, so positive values are
        // refused.
        if (v < -10000 || v > 0)
            return E_INVALIDARG;
        m_volume.store(v);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Volume(LONG* v) override
    {
        if (!v)
            return E_POINTER;
        *v = m_volume.load();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Balance(LONG b) override
    {
        if (b < -10000 || b > 10000)
            return E_INVALIDARG;
        m_balance.store(b);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Balance(LONG* b) override
    {
        if (!b)
            return E_POINTER;
        *b = m_balance.load();
        return S_OK;
    }

private:
    std::atomic<LONG> m_volume {0};
    std::atomic<LONG> m_balance {0};
};

class VideoRenderer final : public ComObject<Renderer, ComInterface<IVideoWindow, IID_IVideoWindow>> {
public:
    VideoRenderer()
        : ComObject(CLSID_QxVideoRenderer, u"Video Renderer")
    {
    }

    bool Accepts(const AM_MEDIA_TYPE& mt) override
    {
        // The format block is not checked here, which is why GetVideoSize has to test it before
        // reading.
        return mt.majortype == MEDIATYPE_Video && mt.subtype == MEDIASUBTYPE_QxDecodedVideo;
    }

    HRESULT STDMETHODCALLTYPE put_Visible(LONG v) override { return Set(m_visible, v); }
    HRESULT STDMETHODCALLTYPE get_Visible(LONG* v) override { return Get(m_visible, v); }
    HRESULT STDMETHODCALLTYPE put_AutoShow(LONG v) override { return Set(m_autoShow, v); }
    HRESULT STDMETHODCALLTYPE get_AutoShow(LONG* v) override { return Get(m_autoShow, v); }
    HRESULT STDMETHODCALLTYPE put_Owner(OAHWND o) override
    {
        std::lock_guard lock(m_props);
        m_owner = o;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Owner(OAHWND* o) override
    {
        if (!o)
            return E_POINTER;
        std::lock_guard lock(m_props);
        *o = m_owner;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetWindowPosition(LONG l, LONG t, LONG w, LONG h) override
    {
        std::lock_guard lock(m_props);
        // Stored as edges and turned back into a size on reading: left 10 and width 320 give right
        // 330, and 330 - 10 returns 320.
        m_pos = RECT {l, t, l + w, t + h};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetWindowPosition(LONG* l, LONG* t, LONG* w, LONG* h) override
    {
        if (!l || !t || !w || !h)
            return E_POINTER;
        std::lock_guard lock(m_props);
        *l = m_pos.left;
        *t = m_pos.top;
        *w = m_pos.right - m_pos.left;
        *h = m_pos.bottom - m_pos.top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVideoSize(LONG* w, LONG* h) override
    {
        if (!w || !h)
            return E_POINTER;
        // The type belongs to the pin's connection, so this takes the filter's lock and not
        // m_props.
        std::lock_guard lock(m_lock);
        const VIDEOINFOHEADER* v = nullptr;
        const MediaType& mt = m_in.CurrentType();
        // Without a complete VIDEOINFOHEADER, for example before a connection, the size is
        // reported as 0 by 0 with S_OK.
        if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
            v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        *w = v ? v->bmiHeader.biWidth : 0;
        *h = v ? v->bmiHeader.biHeight : 0;
        return S_OK;
    }

private:
    static HRESULT Set(std::atomic<LONG>& a, LONG v)
    {
        a.store(v);
        return S_OK;
    }
    static HRESULT Get(std::atomic<LONG>& a, LONG* v)
    {
        if (!v)
            return E_POINTER;
        *v = a.load();
        return S_OK;
    }
    std::atomic<LONG> m_visible {OAFALSE};
    std::atomic<LONG> m_autoShow {OATRUE};
    // Guards m_owner and m_pos, so a reader cannot see a rectangle half updated. The two flags are
    // atomic and need no lock.
    std::mutex m_props;
    OAHWND m_owner = 0;
    RECT m_pos {0, 0, 0, 0};
};

} // namespace

BaseFilter* NewAudioRenderer() { return new AudioRenderer; }
BaseFilter* NewVideoRenderer() { return new VideoRenderer; }

} // namespace qx::dshow
