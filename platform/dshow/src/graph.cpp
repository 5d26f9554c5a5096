/*
 * Keeps a list of filters with unique names, connects their pins and drives them together through
 * stopped, paused and running. Run goes through Pause when the graph is stopped, and Pause works
 * out which renderers must finish before the run counts as complete. Filters report back through
 * Notify, which fills an event queue and an end code that GetEvent and WaitForCompletion read.
 * Graph and state changes hold m_lock, which the same thread takes again in nested calls; events
 * use m_evLock. Where both are held, m_lock comes first.
 */
#include "graph.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "win32/kernel32.h"

namespace qx::dshow {

namespace {

// Reference clock in 100-ns units, built on steady_clock so that adjusting the system time can't
// make it jump or run backwards.
class SystemClock final : public SingleInterface<IReferenceClock, IID_IReferenceClock> {
public:
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTime) override
    {
        if (!pTime)
            return E_POINTER;
        // One second is 1,000,000,000 ns, which divided by 100 gives 10,000,000 units. The epoch
        // is arbitrary, so only differences between two readings mean anything.
        auto ns = std::chrono::steady_clock::now().time_since_epoch();
        *pTime = std::chrono::duration_cast<std::chrono::nanoseconds>(ns).count() / 100;
        return S_OK;
    }

private:
    ~SystemClock() override = default;
};

// The filter that owns a pin, or null for a null pin or a failed query. QueryPinInfo hands out a
// counted reference, so it is attached, not copied; copying would leak the filter.
ComPtr<IBaseFilter> FilterOf(IPin* pin)
{
    PIN_INFO info {};
    ComPtr<IBaseFilter> f;
    if (pin && SUCCEEDED(pin->QueryPinInfo(&info)))
        f.Attach(info.pFilter);
    return f;
}

} // namespace

IReferenceClock* NewSystemClock() { return new SystemClock; }

// The cast picks the interface through which the object is converted to IUnknown.
IUnknown* NewFilterGraph() { return static_cast<IGraphBuilder*>(new FilterGraph); }

FilterGraph::FilterGraph()
{
    m_clock.Attach(NewSystemClock());
    // Manual-reset and initially unsignalled: the handle stays signalled for as long as m_events
    // holds something, and is reset under m_evLock when the queue is empty.
    m_eventHandle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

FilterGraph::~FilterGraph()
{
    // Filters must be stopped before their pins are disconnected below.
    StopLocked();
    for (auto& f : m_filters) {
        ComPtr<IEnumPins> pins;
        if (SUCCEEDED(f->EnumPins(pins.ReleaseAndGetAddressOf()))) {
            IPin* p = nullptr;
            while (pins->Next(1, &p, nullptr) == S_OK) {
                ComPtr<IPin> pin;
                pin.Attach(p);
                pin->Disconnect();
            }
        }
        // A filter may outlive the graph if someone else holds a reference, so it is told to
        // forget the graph before this object goes away.
        f->JoinFilterGraph(nullptr, nullptr);
    }
    m_filters.clear();
    if (m_eventHandle)
        CloseHandle(m_eventHandle);
}

// --- filters -----------------------------------------------------------------

bool FilterGraph::InGraph(IBaseFilter* f)
{
    return std::any_of(m_filters.begin(), m_filters.end(), [f](const auto& g) { return g.Get() == f; });
}

// Returns the wanted name, or the name with the first free number: with "Filter" taken, the next
// one is "Filter 0001", then "Filter 0002". The caller holds m_lock, since m_names is read here.
std::u16string FilterGraph::UniqueName(const std::u16string& wanted)
{
    auto taken
        = [this](const std::u16string& n) { return std::find(m_names.begin(), m_names.end(), n) != m_names.end(); };
    // Leaves room for a space, four digits and the terminator within MAX_FILTER_NAME, the size of
    // the name buffer in FILTER_INFO.
    std::u16string base = wanted.substr(0, MAX_FILTER_NAME - 6);
    if (!taken(base))
        return base;
    for (int i = 1;; ++i) {
        char num[16];
        std::snprintf(num, sizeof num, " %04d", i);
        std::u16string n = base + Utf8ToUtf16(num);
        if (!taken(n))
            return n;
    }
}

// Adds a filter once, under a unique name. Without pName the filter's own name is used, then
// "Filter". A changed name is reported as VFW_S_DUPLICATE_NAME only if the caller asked for one;
// that is a success code, so test the result with SUCCEEDED, not against S_OK.
HRESULT FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName)
{
    if (!pFilter)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (InGraph(pFilter))
        return VFW_E_DUPLICATE_NAME;
    std::u16string wanted;
    if (pName) {
        wanted = pName;
    } else {
        FILTER_INFO info {};
        if (SUCCEEDED(pFilter->QueryFilterInfo(&info))) {
            ComPtr<IFilterGraph> graph; // the reference the info carries
            graph.Attach(info.pGraph);
            wanted = info.achName;
        }
        if (wanted.empty())
            wanted = u"Filter";
    }
    std::u16string name = UniqueName(wanted);
    HRESULT hr = pFilter->JoinFilterGraph(this, name.c_str());
    if (FAILED(hr))
        return hr;
    // m_filters and m_names are parallel: index i in one belongs to index i in the other. Both
    // grow only after the filter has accepted the graph, so a refusal leaves the lists unchanged.
    m_filters.emplace_back(pFilter);
    m_names.push_back(name);
    // In other states the clock is not handed over here; Pause gives it to every filter at the
    // start of the next run.
    if (m_clock && m_state.load() == State_Stopped)
        pFilter->SetSyncSource(m_clock.Get());
    return (pName && name != wanted) ? VFW_S_DUPLICATE_NAME : S_OK;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* pFilter)
{
    if (!pFilter)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(), [pFilter](const auto& g) { return g.Get() == pFilter; });
    if (it == m_filters.end())
        return VFW_E_NOT_FOUND;
    // Erasing the list entry drops the graph's reference, so this one keeps the filter alive for
    // the calls that follow.
    ComPtr<IBaseFilter> keep = *it;
    if (m_state.load() != State_Stopped)
        keep->Stop();
    ComPtr<IEnumPins> pins;
    if (SUCCEEDED(keep->EnumPins(pins.ReleaseAndGetAddressOf()))) {
        IPin* p = nullptr;
        while (pins->Next(1, &p, nullptr) == S_OK) {
            ComPtr<IPin> pin;
            pin.Attach(p);
            // A connection has two ends, and each pin only clears its own. The peer belongs to a
            // filter that stays in the graph, so it is disconnected too.
            ComPtr<IPin> peer;
            if (SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer)
                peer->Disconnect();
            pin->Disconnect();
        }
    }
    // The index is taken before the erase, which invalidates the iterator, and removes the
    // matching name so the two lists stay aligned.
    size_t index = static_cast<size_t>(it - m_filters.begin());
    m_filters.erase(it);
    m_names.erase(m_names.begin() + static_cast<std::ptrdiff_t>(index));
    keep->SetSyncSource(nullptr);
    keep->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *ppEnum = NewFilterEnum(m_filters);
    return S_OK;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter)
{
    if (!pName || !ppFilter)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *ppFilter = nullptr;
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == pName) {
            *ppFilter = ComPtr<IBaseFilter>(m_filters[i]).Detach();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// Connects an output pin to an input pin, in that order, with the graph stopped and both owners
// already added. The output pin does the negotiating with pmt.
HRESULT FilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt)
{
    if (!ppinOut || !ppinIn)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (m_state.load() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    PIN_DIRECTION a, b;
    if (FAILED(ppinOut->QueryDirection(&a)) || FAILED(ppinIn->QueryDirection(&b)) || a != PINDIR_OUTPUT
        || b != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    // A pin whose filter can't be found gives null, which is in no list entry, so it is rejected
    // here as well.
    if (!InGraph(FilterOf(ppinOut).Get()) || !InGraph(FilterOf(ppinIn).Get()))
        return VFW_E_NOT_IN_GRAPH;
    return ppinOut->Connect(ppinIn, pmt);
}

HRESULT FilterGraph::Reconnect(IPin*) { return E_NOTIMPL; }

HRESULT FilterGraph::Disconnect(IPin* ppin)
{
    if (!ppin)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    return ppin->Disconnect();
}

HRESULT FilterGraph::SetDefaultSyncSource()
{
    ComPtr<IReferenceClock> clock;
    clock.Attach(NewSystemClock());
    return SetSyncSource(clock.Get());
}

HRESULT FilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter)
{
    if (!lpcwstrFileName || !ppFilter)
        return E_POINTER;
    *ppFilter = nullptr;
    std::lock_guard lock(m_lock);
    ComPtr<IBaseFilter> src;
    src.Attach(NewAsyncReader());
    // The file is loaded before the filter joins, so one that can't be opened leaves the graph as
    // it was.
    auto load = QueryAs<IFileSourceFilter>(src.Get(), IID_IFileSourceFilter);
    HRESULT hr = load->Load(lpcwstrFileName, nullptr);
    if (FAILED(hr))
        return hr;
    // AddFilter takes m_lock again on this thread, so the mutex has to stay recursive.
    hr = AddFilter(src.Get(), lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
    if (FAILED(hr))
        return hr;
    *ppFilter = src.Detach();
    return S_OK;
}

HRESULT FilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }
HRESULT FilterGraph::Abort() { return S_OK; }
HRESULT FilterGraph::ShouldOperationContinue() { return S_OK; }

// --- states ------------------------------------------------------------------

std::vector<ComPtr<IBaseFilter>> FilterGraph::DownstreamFirst()
{
    // Depth-first walk that appends a filter after everything fed by its output pins. For A
    // feeding B feeding C the result is C, B, A, whichever was added first. The caller holds
    // m_lock.
    std::vector<ComPtr<IBaseFilter>> order;
    std::set<IBaseFilter*> seen;
    std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* f) {
        // A filter reachable by several paths is listed once, and a loop in the connections can't
        // recurse forever.
        if (!seen.insert(f).second)
            return;
        ComPtr<IEnumPins> pins;
        if (SUCCEEDED(f->EnumPins(pins.ReleaseAndGetAddressOf()))) {
            IPin* p = nullptr;
            while (pins->Next(1, &p, nullptr) == S_OK) {
                ComPtr<IPin> pin;
                pin.Attach(p);
                PIN_DIRECTION d;
                ComPtr<IPin> peer;
                if (SUCCEEDED(pin->QueryDirection(&d)) && d == PINDIR_OUTPUT
                    && SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) {
                    auto next = FilterOf(peer.Get());
                    // Peers outside this graph are not followed, so their state is never changed
                    // from here.
                    if (next && InGraph(next.Get()))
                        visit(next.Get());
                }
            }
        }
        order.emplace_back(f);
    };
    for (auto& f : m_filters)
        visit(f.Get());
    return order;
}

// Takes m_lock itself, so it may be called with or without the lock held. Downstream filters stop
// first, so that an upstream thread blocked delivering a sample is let go before its own filter is
// asked to stop.
void FilterGraph::StopLocked()
{
    std::lock_guard lock(m_lock);
    for (auto& f : DownstreamFirst())
        f->Stop();
    m_state.store(State_Stopped);
    // The state is stored first, then m_evLock is taken to notify. A thread in WaitForCompletion
    // either sees State_Stopped in its check or is already waiting when the wake-up comes; without
    // the lock it could miss both.
    std::lock_guard ev(m_evLock);
    m_evCv.notify_all();
}

// From stopped, this starts a new run: it picks the renderers, clears the last outcome, hands out
// the clock and pauses the filters. From running or paused it only pauses them, so renderers that
// have already finished still count.
HRESULT FilterGraph::Pause()
{
    std::lock_guard lock(m_lock);
    if (m_state.load() == State_Stopped) {
        // A new run: find the filters whose end of stream makes the graph complete.
        std::set<IBaseFilter*> renderers;
        for (auto& f : m_filters) {
            auto flags = QueryAs<IAMFilterMiscFlags>(f.Get(), IID_IAMFilterMiscFlags);
            if (!flags || !(flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER))
                continue;
            // Only a renderer with a connected input can ever see an end of stream. Counting an
            // unconnected one would keep the graph from completing.
            bool fed = false;
            ComPtr<IEnumPins> pins;
            if (SUCCEEDED(f->EnumPins(pins.ReleaseAndGetAddressOf()))) {
                IPin* p = nullptr;
                while (pins->Next(1, &p, nullptr) == S_OK) {
                    ComPtr<IPin> pin;
                    pin.Attach(p);
                    PIN_DIRECTION d;
                    ComPtr<IPin> peer;
                    if (SUCCEEDED(pin->QueryDirection(&d)) && d == PINDIR_INPUT
                        && SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())))
                        fed = true;
                }
            }
            if (fed)
                renderers.insert(f.Get());
        }
        {
            std::lock_guard ev(m_evLock);
            m_renderers = std::move(renderers);
            m_finished.clear();
            m_completeQueued = false;
            m_endCode = 0;
            // An earlier run's completion nobody collected would end this
            // run for whoever waits on the events.
            std::erase_if(m_events, [](const Event& e) { return e.code == EC_COMPLETE; });
            // Other uncollected events survive into the new run, so the handle is reset only if
            // nothing is left.
            if (m_events.empty())
                ResetEvent(m_eventHandle);
        }
        for (auto& f : m_filters)
            f->SetSyncSource(m_clock.Get());
        // Downstream filters are paused first, so they are ready to take samples by the time a
        // source starts delivering.
        for (auto& f : DownstreamFirst()) {
            HRESULT hr = f->Pause();
            if (FAILED(hr)) {
                // Some filters may already be paused, so all are stopped to bring the graph back
                // to one common state.
                StopLocked();
                return hr;
            }
        }
        m_state.store(State_Paused);
        return S_OK;
    }
    for (auto& f : DownstreamFirst())
        f->Pause();
    m_state.store(State_Paused);
    return S_OK;
}

HRESULT FilterGraph::Run()
{
    std::lock_guard lock(m_lock);
    if (m_state.load() == State_Running)
        return S_OK;
    HRESULT hr = S_OK;
    if (m_state.load() == State_Stopped) {
        hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    // Read after pausing, so the time that took isn't counted as stream time. Without a clock the
    // start time is 0.
    REFERENCE_TIME start = 0;
    if (m_clock)
        m_clock->GetTime(&start);
    return Run(start);
}

// Starts every filter against the same tStart, the clock time at which stream time is zero. If one
// fails, the whole graph is stopped.
HRESULT FilterGraph::Run(REFERENCE_TIME tStart)
{
    std::lock_guard lock(m_lock);
    if (m_state.load() == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    for (auto& f : DownstreamFirst()) {
        HRESULT hr = f->Run(tStart);
        if (FAILED(hr)) {
            StopLocked();
            return hr;
        }
    }
    m_state.store(State_Running);
    std::lock_guard ev(m_evLock);
    // With no connected renderer, no filter's EC_COMPLETE would ever count, so completion is
    // announced at once and waiters don't hang. m_completeQueued keeps a pause and second Run from
    // announcing it again.
    if (m_renderers.empty() && !m_completeQueued) {
        m_completeQueued = true;
        m_endCode = EC_COMPLETE;
        m_events.push_back({EC_COMPLETE, S_OK, 0});
        SetEvent(m_eventHandle);
        m_evCv.notify_all();
    }
    return S_OK;
}

HRESULT FilterGraph::Stop()
{
    StopLocked();
    return S_OK;
}

HRESULT FilterGraph::GetState(LONG, OAFilterState* pfs)
{
    if (!pfs)
        return E_POINTER;
    *pfs = m_state.load();
    return S_OK;
}

// The state is atomic and read without m_lock, so this answers even while another thread is in the
// middle of a state change. The timeout is not used.
HRESULT FilterGraph::GetState(DWORD, FILTER_STATE* State)
{
    if (!State)
        return E_POINTER;
    *State = m_state.load();
    return S_OK;
}

HRESULT FilterGraph::StopWhenReady() { return Stop(); }

HRESULT FilterGraph::GetClassID(CLSID* pClassID)
{
    if (!pClassID)
        return E_POINTER;
    *pClassID = CLSID_FilterGraph;
    return S_OK;
}

// Allowed only while stopped, so that a run keeps one time base. A null clock is accepted and
// passed on to the filters.
HRESULT FilterGraph::SetSyncSource(IReferenceClock* pClock)
{
    std::lock_guard lock(m_lock);
    if (m_state.load() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    m_clock = pClock;
    for (auto& f : m_filters)
        f->SetSyncSource(pClock);
    return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** pClock)
{
    if (!pClock)
        return E_POINTER;
    // The copy adds a reference that Detach passes to the caller, who must release it. With no
    // clock set the result is null and still S_OK.
    std::lock_guard lock(m_lock);
    *pClock = ComPtr<IReferenceClock>(m_clock).Detach();
    return S_OK;
}

// --- events ------------------------------------------------------------------

void FilterGraph::Queue(LONG code, LONG_PTR p1, LONG_PTR p2)
{
    m_events.push_back({code, p1, p2});
    SetEvent(m_eventHandle);
    m_evCv.notify_all();
}

// Called by filters, possibly from their streaming threads. It takes only m_evLock, so a filter
// can report while another thread holds m_lock and waits for it to stop.
HRESULT FilterGraph::Notify(LONG code, LONG_PTR p1, LONG_PTR p2)
{
    std::lock_guard ev(m_evLock);
    if (code == EC_COMPLETE) {
        // One EC_COMPLETE for the graph, once every renderer has finished.
        auto* who = reinterpret_cast<IBaseFilter*>(p2);
        // The pointer is only compared, never dereferenced, and must equal the one given to
        // AddFilter. Reports from other filters are swallowed, and repeats don't count twice. With
        // two renderers, the first report makes 1 of 2 and queues nothing; the second makes 2 of 2
        // and queues the event.
        if (m_renderers.count(who))
            m_finished.insert(who);
        if (!m_completeQueued && !m_renderers.empty() && m_finished.size() == m_renderers.size() && m_endCode == 0) {
            m_completeQueued = true;
            m_endCode = EC_COMPLETE;
            Queue(EC_COMPLETE, S_OK, 0);
        }
        return S_OK;
    }
    // The first outcome stands: after an abort, later completions no longer change the end code or
    // queue EC_COMPLETE.
    if ((code == EC_ERRORABORT || code == EC_USERABORT) && m_endCode == 0)
        m_endCode = code;
    Queue(code, p1, p2);
    return S_OK;
}

// The handle remains the graph's, which closes it on destruction; callers may wait on it but must
// not close it.
HRESULT FilterGraph::GetEventHandle(OAEVENT* hEvent)
{
    if (!hEvent)
        return E_POINTER;
    *hEvent = reinterpret_cast<OAEVENT>(m_eventHandle);
    return m_eventHandle ? S_OK : E_UNEXPECTED;
}

// Removes the oldest event. A negative timeout waits without limit and 0 only polls; when time
// runs out the outputs are zeroed and E_ABORT is returned.
HRESULT FilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout)
{
    if (!lEventCode || !lParam1 || !lParam2)
        return E_POINTER;
    std::unique_lock ev(m_evLock);
    auto ready = [this] { return !m_events.empty(); };
    if (msTimeout < 0)
        m_evCv.wait(ev, ready);
    else if (!m_evCv.wait_for(ev, std::chrono::milliseconds(msTimeout), ready)) {
        *lEventCode = 0;
        *lParam1 = *lParam2 = 0;
        return E_ABORT;
    }
    Event e = m_events.front();
    m_events.pop_front();
    // Done under m_evLock, so an event queued at the same moment can't have its signal wiped out.
    if (m_events.empty())
        ResetEvent(m_eventHandle);
    *lEventCode = e.code;
    *lParam1 = e.p1;
    *lParam2 = e.p2;
    return S_OK;
}

// Waits for the end code, not for the queue, so it neither consumes events nor depends on whether
// GetEvent already took EC_COMPLETE.
HRESULT FilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode)
{
    if (!pEvCode)
        return E_POINTER;
    *pEvCode = 0;
    std::unique_lock ev(m_evLock);
    auto done = [this] { return m_endCode != 0 || m_state.load() == State_Stopped; };
    bool ok = msTimeout < 0 ? (m_evCv.wait(ev, done), true)
                            : m_evCv.wait_for(ev, std::chrono::milliseconds(msTimeout), done);
    if (!ok)
        return E_ABORT;
    // The graph was stopped before anything ended the run. If it finished first and was stopped
    // later, the end code is still returned, because Stop doesn't clear it.
    if (m_endCode == 0)
        return VFW_E_WRONG_STATE;
    *pEvCode = m_endCode;
    return S_OK;
}

HRESULT FilterGraph::CancelDefaultHandling(LONG) { return E_NOTIMPL; }
HRESULT FilterGraph::RestoreDefaultHandling(LONG) { return S_OK; }
HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) { return S_OK; }

// --- seeking -----------------------------------------------------------------

HRESULT FilterGraph::GetCapabilities(DWORD* pCapabilities)
{
    if (!pCapabilities)
        return E_POINTER;
    *pCapabilities = AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos;
    return S_OK;
}

// The longest duration reported by any filter: 50,000,000 and 80,000,000 units (5 s and 8 s) give
// 80,000,000. If none reports one, E_NOTIMPL is returned and the output is left untouched.
HRESULT FilterGraph::GetDuration(LONGLONG* pDuration)
{
    if (!pDuration)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    bool any = false;
    LONGLONG best = 0;
    for (auto& f : m_filters) {
        auto seek = QueryAs<IMediaSeeking>(f.Get(), IID_IMediaSeeking);
        LONGLONG d = 0;
        if (seek && SUCCEEDED(seek->GetDuration(&d))) {
            best = any ? std::max(best, d) : d;
            any = true;
        }
    }
    if (!any)
        return E_NOTIMPL;
    *pDuration = best;
    return S_OK;
}

// No separate stop position is kept, so the end of the longest stream stands in for it.
HRESULT FilterGraph::GetStopPosition(LONGLONG* pStop) { return GetDuration(pStop); }

// Positions are not tracked; callers measure progress by what was written.
HRESULT FilterGraph::GetCurrentPosition(LONGLONG* pCurrent)
{
    if (!pCurrent)
        return E_POINTER;
    *pCurrent = 0;
    return E_NOTIMPL;
}

} // namespace qx::dshow
