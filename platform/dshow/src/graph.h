// The filter graph manager: owns the filters, builds connections, moves
// every filter through its states, and queues the events filters report.
//
// Threads: building and state changes come from the application's thread
// (the graph lock serialises them). Filters call Notify from streaming
// threads; the event queue has its own lock and a manual-reset event that is
// signalled while the queue is not empty.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "internal.h"

namespace qx::dshow {

class FilterGraph final
    : public ComObject<ComRoot, ComInterface<IGraphBuilder, IID_IGraphBuilder, IID_IFilterGraph>,
          ComInterface<IMediaControl, IID_IMediaControl>, ComInterface<IMediaEvent, IID_IMediaEvent>,
          ComInterface<IMediaEventSink, IID_IMediaEventSink>, ComInterface<IMediaSeeking, IID_IMediaSeeking>,
          ComInterface<IMediaFilter, IID_IMediaFilter, IID_IPersist>> {
public:
    FilterGraph();

    // IFilterGraph / IGraphBuilder
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* pFilter) override;
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** ppEnum) override;
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE Reconnect(IPin* ppin) override;
    HRESULT STDMETHODCALLTYPE Disconnect(IPin* ppin) override;
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override;
    HRESULT STDMETHODCALLTYPE Connect(IPin* ppinOut, IPin* ppinIn) override;
    HRESULT STDMETHODCALLTYPE Render(IPin* ppinOut) override;
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    HRESULT STDMETHODCALLTYPE AddSourceFilter(
        LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR hFile) override;
    HRESULT STDMETHODCALLTYPE Abort() override;
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override;

    // IMediaControl (Stop and Pause serve IMediaFilter too)
    HRESULT STDMETHODCALLTYPE Run() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetState(LONG msTimeout, OAFilterState* pfs) override;
    HRESULT STDMETHODCALLTYPE StopWhenReady() override;

    // IMediaEvent
    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* hEvent) override;
    HRESULT STDMETHODCALLTYPE GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG lEvCode) override;
    HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG lEvCode) override;
    HRESULT STDMETHODCALLTYPE FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;

    // IMediaEventSink
    HRESULT STDMETHODCALLTYPE Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // IMediaSeeking
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* pCapabilities) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* pDuration) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* pStop) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* pCurrent) override;

    // IMediaFilter
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) override;

private:
    ~FilterGraph() override;
    struct Event {
        LONG code;
        LONG_PTR p1, p2;
    };

    bool InGraph(IBaseFilter* f);
    std::u16string UniqueName(const std::u16string& wanted);
    // Filters ordered so that every filter comes before those feeding it.
    std::vector<ComPtr<IBaseFilter>> DownstreamFirst();
    void StopLocked();
    void Queue(LONG code, LONG_PTR p1, LONG_PTR p2);
    HRESULT ConnectVia(IPin* out, IPin* in, int depth);
    HRESULT RenderPin(IPin* out, int depth);
    HRESULT RenderOutputs(IBaseFilter* f, int depth);
    HRESULT TryRenderThrough(IPin* out, IBaseFilter* f, int depth);
    HRESULT TryConnectThrough(IPin* out, IBaseFilter* f, IPin* in, int depth);

    LiveCount m_live;
    std::recursive_mutex m_lock;
    std::vector<ComPtr<IBaseFilter>> m_filters;
    std::vector<std::u16string> m_names;
    std::atomic<FILTER_STATE> m_state {State_Stopped};
    ComPtr<IReferenceClock> m_clock;

    std::mutex m_evLock;
    std::condition_variable m_evCv;
    std::deque<Event> m_events;
    HANDLE m_eventHandle = nullptr;
    // Completion of the current run.
    std::set<IBaseFilter*> m_renderers, m_finished;
    bool m_completeQueued = false;
    LONG m_endCode = 0; // EC_COMPLETE, EC_ERRORABORT or EC_USERABORT once the run ended
};

} // namespace qx::dshow
