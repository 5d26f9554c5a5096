// A small base for filters and pins, shared by the layer's filters and by
// filters written elsewhere (tests, writers of other areas).
//
// Ownership: a pin's references count on its filter, so a pin lives exactly
// as long as its filter. Connected pins hold a reference on their peer; the
// graph breaks these cycles when it removes a filter or is destroyed.
//
// Threads: graph building and state changes come from the application thread
// and take the filter's object lock. Samples arrive on a streaming thread
// (IMemInputPin::Receive, EndOfStream) without that lock; a filter guards its
// streaming state itself. Stop comes downstream first, so when a filter's
// OnStop runs, nothing below it accepts samples any more.
//
// A writer, for example, derives from BaseFilter (PinCount, PinAt, MiscFlags
// returning AM_FILTER_MISC_FLAGS_IS_RENDERER), gives it a BaseInputPin
// (CheckMediaType, OnReceive, OnEndOfStream), opens its file in OnStart (a
// failure there makes Run fail), calls NotifyComplete when its input has
// ended and NotifyEvent(EC_ERRORABORT, hr, 0) when writing fails.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/interfaces.h"
#include "win32/comobject.h"
#include "win32/comptr.h"

namespace qx::dshow {

// Every object of the layer counts itself here while it is alive, so that a
// test can see leaks (QxDshowLiveObjects).
class QX_API LiveCount {
public:
    LiveCount();
    LiveCount(const LiveCount&);
    LiveCount& operator=(const LiveCount&) = default;
    ~LiveCount();
};

// QueryInterface into a holder (empty on failure).
template<class T, class U> ComPtr<T> QueryAs(U* p, REFIID iid)
{
    ComPtr<T> r;
    if (p)
        p->QueryInterface(iid, reinterpret_cast<void**>(r.GetAddressOf()));
    return r;
}

// Media types with value semantics.
class QX_API MediaType : public AM_MEDIA_TYPE {
public:
    MediaType();
    explicit MediaType(const AM_MEDIA_TYPE& mt);
    MediaType(const MediaType& o);
    MediaType& operator=(const MediaType& o);
    ~MediaType();
    void Clear();
    // Copies the format block.
    void SetFormat(const void* p, ULONG cb);
    const WAVEFORMATEX* Wave() const; // null unless FORMAT_WaveFormatEx with at least 16 bytes
};

// The WAVEFORMATEX of a FORMAT_WaveFormatEx type with at least 16 bytes, else null.
QX_API const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& mt);
// True when `mt` fits `partial`: GUID_NULL fields of `partial` match anything.
QX_API bool MatchesPartial(const AM_MEDIA_TYPE* partial, const AM_MEDIA_TYPE& mt);
// PCM: MEDIATYPE_Audio, MEDIASUBTYPE_PCM, a WAVEFORMATEX (EXTENSIBLE when
// more than two channels need a channel mask).
QX_API MediaType PcmMediaType(DWORD rate, WORD channels, WORD bits, DWORD channelMask);

class BaseFilter;

// Keeps the bytes of a sample alive; destroyed with the sample.
class QX_API SampleBacking {
public:
    virtual ~SampleBacking();
};

// IID under which a sample answers with its MediaSample object.
QX_DEFINE_GUID(IID_QxMediaSample, 0xEAC77C92, 0x5644, 0x4A0B, 0xA8, 0xD8, 0xC0, 0xD3, 0x70, 0xF8, 0x2F, 0x00);

class QX_API MediaSample final
    : public ComObject<ComRoot, ComInterface<IMediaSample, IID_IMediaSample, IID_QxMediaSample>> {
public:
    // A sample over `size` bytes at `data`, kept alive by `backing`.
    // Returns one reference.
    static MediaSample* Wrap(BYTE* data, LONG size, std::unique_ptr<SampleBacking> backing);
    // A sample with a buffer of its own of `size` bytes.
    static MediaSample* Allocate(LONG size);
    // The layer's own sample behind an interface, or null (no reference added).
    static MediaSample* From(IMediaSample* p);

    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** ppBuffer) override;
    LONG STDMETHODCALLTYPE GetSize() override;
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL b) override;
    HRESULT STDMETHODCALLTYPE IsPreroll() override;
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL b) override;
    LONG STDMETHODCALLTYPE GetActualDataLength() override;
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG len) override;
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL b) override;

    SampleBacking* Backing() const { return m_backing.get(); }
    void SetTimes(REFERENCE_TIME start, REFERENCE_TIME end);

private:
    MediaSample(BYTE* data, LONG size, std::unique_ptr<SampleBacking> backing);
    ~MediaSample() override;
    LiveCount m_live;
    BYTE* m_data;
    LONG m_size;
    LONG m_actual;
    std::unique_ptr<SampleBacking> m_backing;
    REFERENCE_TIME m_start = 0, m_end = 0;
    bool m_timeSet = false, m_sync = false, m_preroll = false, m_discontinuity = false;
};

class QX_API BasePin : public IPin {
public:
    BasePin(BaseFilter* filter, PIN_DIRECTION dir, std::u16string name);
    BasePin(const BasePin&) = delete;
    BasePin& operator=(const BasePin&) = delete;
    virtual ~BasePin();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* Id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // S_OK when the pin can carry `mt`.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) = 0;
    // The pin's preferred types in order: fills *pmt and returns S_OK, or
    // VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetMediaType(int position, MediaType* pmt);
    // Called once the type is agreed, under the filter's lock; a failure
    // undoes the connection.
    virtual HRESULT CompleteConnect(IPin* peer);
    // Called when the connection is broken, under the filter's lock.
    virtual void BreakConnect();
    // Interfaces beyond IPin (and IMemInputPin on input pins).
    virtual HRESULT QueryExtra(REFIID riid, void** ppv);

    bool IsConnected() const { return m_peer != nullptr; }
    IPin* Peer() const { return m_peer.Get(); }
    const MediaType& CurrentType() const { return m_mt; }
    BaseFilter* Filter() const { return m_filter; }
    PIN_DIRECTION Direction() const { return m_dir; }
    const std::u16string& Name() const { return m_name; }

protected:
    BaseFilter* m_filter;
    PIN_DIRECTION m_dir;
    std::u16string m_name;
    ComPtr<IPin> m_peer; // while connected
    MediaType m_mt;

private:
    HRESULT TryType(IPin* receiver, const AM_MEDIA_TYPE& mt);
};

class QX_API BaseInputPin : public ComObject<BasePin, ComInterface<IMemInputPin, IID_IMemInputPin>> {
public:
    BaseInputPin(BaseFilter* filter, std::u16string name);

    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pSample) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    // Streaming thread, only while the filter is paused or running.
    virtual HRESULT OnReceive(IMediaSample* pSample) = 0;
    virtual HRESULT OnEndOfStream();
    // Whether EndOfStream has been seen since the filter started.
    bool AtEndOfStream() const { return m_eos.load(std::memory_order_acquire); }
    void ResetEndOfStream() { m_eos.store(false, std::memory_order_release); }

protected:
    std::atomic<bool> m_flushing {false};
    std::atomic<bool> m_eos {false};
};

class QX_API BaseOutputPin : public BasePin {
public:
    BaseOutputPin(BaseFilter* filter, std::u16string name);
    ~BaseOutputPin() override;
    HRESULT CompleteConnect(IPin* peer) override;
    void BreakConnect() override;

    // Streaming thread: hands a sample to the connected input.
    // VFW_E_NOT_CONNECTED when free.
    HRESULT Deliver(IMediaSample* pSample);
    HRESULT DeliverEndOfStream();

private:
    ComPtr<IMemInputPin> m_input; // the peer's push interface
};

// IAMFilterMiscFlags is answered only by filters with MiscFlags() != 0.
class QX_API BaseFilter
    : public ComObject<ComRoot, ComInterface<IBaseFilter, IID_IPersist, IID_IMediaFilter, IID_IBaseFilter>,
          ComInterface<IAMFilterMiscFlags>> {
public:
    BaseFilter(REFCLSID clsid, std::u16string defaultName);
    BaseFilter(const BaseFilter&) = delete;
    BaseFilter& operator=(const BaseFilter&) = delete;
    ~BaseFilter() override;

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* pVendorInfo) override;
    ULONG STDMETHODCALLTYPE GetMiscFlags() override;

    // Pins in their fixed order; called under the object lock.
    virtual int PinCount() = 0;
    virtual BasePin* PinAt(int n) = 0;
    // AM_FILTER_MISC_FLAGS_IS_RENDERER for filters that end a stream (renderers,
    // writers): the graph waits for their EC_COMPLETE.
    virtual ULONG MiscFlags() { return 0; }
    // Stopped -> paused: open what streaming needs, start streaming threads.
    // A failure leaves the filter stopped.
    virtual HRESULT OnStart();
    virtual HRESULT OnRun(REFERENCE_TIME tStart);
    // -> stopped: end streaming threads (join them) and close resources.
    virtual void OnStop();
    // Interfaces beyond IBaseFilter and IAMFilterMiscFlags, for a filter that
    // does not list them in a ComObject of its own; *ppv is null on entry.
    virtual HRESULT QueryExtra(REFIID riid, void** ppv);

    FILTER_STATE State() const { return m_state.load(std::memory_order_acquire); }
    // Reports to the graph (no-op outside a graph). Any thread.
    HRESULT NotifyEvent(LONG code, LONG_PTR p1, LONG_PTR p2);
    // A renderer or writer whose input reached the end of the stream says so
    // here, once per run; the graph queues EC_COMPLETE when all have.
    HRESULT NotifyComplete();
    // Renderers: blocks until stream time `t` is due on the clock (at once
    // without a clock), and while paused. S_OK when due; VFW_E_WRONG_STATE
    // when the filter stopped meanwhile.
    HRESULT WaitForStreamTime(REFERENCE_TIME t);
    // Blocks while paused; S_OK once running, VFW_E_WRONG_STATE when stopped.
    HRESULT WaitUntilRunning();
    std::recursive_mutex& ObjectLock() { return m_lock; }

protected:
    std::recursive_mutex m_lock;
    std::u16string m_defaultName;
    HRESULT QueryMore(REFIID riid, void** ppv) override;

private:
    LiveCount m_live;
    CLSID m_clsid;
    std::atomic<FILTER_STATE> m_state {State_Stopped};
    IFilterGraph* m_graph = nullptr; // not a reference: the graph owns us
    IMediaEventSink* m_sink = nullptr; // the graph's, not a reference
    std::u16string m_name;
    std::mutex m_waitMutex; // guards m_clock, m_tStart for waiters
    std::condition_variable m_waitCv;
    ComPtr<IReferenceClock> m_clock;
    REFERENCE_TIME m_tStart = 0;
    void WakeWaiters();
};

// Helpers for the layer's filters.
// File names and texts between the ANSI code page and wide strings, as
// CP_ACP converts them: any bytes of a path come back unchanged.
QX_API std::u16string Utf8ToUtf16(const std::string& s);
QX_API std::string Utf16ToUtf8(const char16_t* s);
// Copies into a fixed WCHAR buffer, cut to fit, always terminated.
QX_API void CopyName(WCHAR* dst, size_t cap, const std::u16string& src);
QX_API LPWSTR TaskMemString(const std::u16string& s);

// The IFileSinkFilter side shared by the writers; the caller holds its lock
// and has checked that it is stopped.
// SetFileName: the name a writer takes (E_POINTER, E_INVALIDARG for an
// empty name, ERROR_FILENAME_EXCED_RANGE for 260 characters or more).
QX_API HRESULT TakeSinkFileName(LPCOLESTR pszFileName, std::u16string* pName);
// GetCurFile: *ppszFileName gets a task-memory copy of name, or null and
// E_FAIL when none is set. The media type is the caller's affair.
QX_API HRESULT GiveSinkFileName(const std::u16string& name, LPOLESTR* ppszFileName);

} // namespace qx::dshow
