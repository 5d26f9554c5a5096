/*
 * Carries the state machine, clock, graph link and pin lookup that concrete filters extend through
 * virtual hooks. Stop, Pause and Run change the state under m_lock and call OnStop, OnStart and
 * OnRun, while streaming threads block on m_waitCv in WaitForStreamTime or WaitUntilRunning. What
 * those threads need (state, clock, start time, event sink) is written under m_waitMutex too, so
 * they can do without m_lock. Where both locks are held, m_lock is taken first.
 */
#include <chrono>

#include "internal.h"

namespace qx::dshow {

BaseFilter::BaseFilter(REFCLSID clsid, std::u16string defaultName)
    : m_defaultName(std::move(defaultName))
    , m_clsid(clsid)
{
}

BaseFilter::~BaseFilter() = default;

HRESULT BaseFilter::QueryMore(REFIID riid, void** ppv)
{
    // The interface is exposed only by filters that have flags to report; for the others the query
    // goes on to QueryExtra.
    if (riid == IID_IAMFilterMiscFlags && MiscFlags() != 0) {
        *ppv = static_cast<IAMFilterMiscFlags*>(this);
        AddRef();
        return S_OK;
    }
    return QueryExtra(riid, ppv);
}

HRESULT BaseFilter::QueryExtra(REFIID, void**) { return E_NOINTERFACE; }

HRESULT BaseFilter::GetClassID(CLSID* pClassID)
{
    if (!pClassID)
        return E_POINTER;
    *pClassID = m_clsid;
    return S_OK;
}

void BaseFilter::WakeWaiters()
{
    std::lock_guard w(m_waitMutex);
    m_waitCv.notify_all();
}

// The state changes and the waiters wake before OnStop runs, so a thread blocked in one of the
// waits returns VFW_E_WRONG_STATE. With the order reversed, an OnStop that joins such a thread
// would hang. A filter that is already stopped does not get OnStop again.
HRESULT BaseFilter::Stop()
{
    std::lock_guard lock(m_lock);
    if (State() == State_Stopped)
        return S_OK;
    {
        std::lock_guard w(m_waitMutex);
        m_state.store(State_Stopped, std::memory_order_release);
        m_waitCv.notify_all();
    }
    OnStop();
    return S_OK;
}

HRESULT BaseFilter::Pause()
{
    std::lock_guard lock(m_lock);
    FILTER_STATE old = State();
    if (old == State_Stopped) {
        // Done while the state is still Stopped: input pins refuse samples until it changes, so
        // none can meet an end-of-stream mark left from the previous run.
        for (int i = 0; i < PinCount(); ++i) {
            if (auto* in = dynamic_cast<BaseInputPin*>(PinAt(i)))
                in->ResetEndOfStream();
        }
        {
            // Paused is published before OnStart, so a thread started there does not find Stopped
            // in its first wait and quit. No notify is needed, because the waits return on Stopped
            // and do not block.
            std::lock_guard w(m_waitMutex);
            m_state.store(State_Paused, std::memory_order_release);
        }
        HRESULT hr = OnStart();
        if (FAILED(hr)) {
            {
                // Roll back as Stop does. OnStop therefore also runs after a failed OnStart and
                // must cope with a partial start.
                std::lock_guard w(m_waitMutex);
                m_state.store(State_Stopped, std::memory_order_release);
                m_waitCv.notify_all();
            }
            OnStop();
            return hr;
        }
        return S_OK;
    }
    std::lock_guard w(m_waitMutex);
    m_state.store(State_Paused, std::memory_order_release);
    m_waitCv.notify_all();
    return S_OK;
}

HRESULT BaseFilter::Run(REFERENCE_TIME tStart)
{
    std::lock_guard lock(m_lock);
    if (State() == State_Stopped) {
        // Pause takes m_lock again on this thread, so the lock has to be recursive. Going through
        // Pause means OnStart has always run before OnRun.
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    {
        std::lock_guard w(m_waitMutex);
        // Set before Running is published, so a waiter that sees Running computes its due time
        // from the new start.
        m_tStart = tStart;
    }
    // A failure here leaves the state as it was: a filter that came from Stopped stays Paused, and
    // its owner still has to call Stop.
    HRESULT hr = OnRun(tStart);
    if (FAILED(hr))
        return hr;
    std::lock_guard w(m_waitMutex);
    m_state.store(State_Running, std::memory_order_release);
    m_waitCv.notify_all();
    return S_OK;
}

HRESULT BaseFilter::OnStart() { return S_OK; }
HRESULT BaseFilter::OnRun(REFERENCE_TIME) { return S_OK; }
void BaseFilter::OnStop() { }

// The timeout is unused; the current state is returned at once and never reported as intermediate.
HRESULT BaseFilter::GetState(DWORD, FILTER_STATE* State)
{
    if (!State)
        return E_POINTER;
    *State = this->State();
    return S_OK;
}

HRESULT BaseFilter::SetSyncSource(IReferenceClock* pClock)
{
    std::lock_guard lock(m_lock);
    std::lock_guard w(m_waitMutex);
    m_clock = pClock;
    // A thread in a timed wait computed its delay from the old clock; waking it makes it measure
    // again.
    m_waitCv.notify_all();
    return S_OK;
}

HRESULT BaseFilter::GetSyncSource(IReferenceClock** pClock)
{
    if (!pClock)
        return E_POINTER;
    std::lock_guard w(m_waitMutex);
    *pClock = ComPtr<IReferenceClock>(m_clock).Detach();
    return S_OK;
}

HRESULT BaseFilter::EnumPins(IEnumPins** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    // The enumerator works on a snapshot taken under the lock. Each entry holds a reference, which
    // through the pin keeps the filter alive.
    std::vector<ComPtr<IPin>> pins;
    {
        std::lock_guard lock(m_lock);
        for (int i = 0; i < PinCount(); ++i)
            pins.push_back(ComPtr<IPin>(PinAt(i)));
    }
    *ppEnum = NewPinEnum(std::move(pins));
    return S_OK;
}

HRESULT BaseFilter::FindPin(LPCWSTR Id, IPin** ppPin)
{
    if (!Id || !ppPin)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *ppPin = nullptr;
    for (int i = 0; i < PinCount(); ++i) {
        BasePin* p = PinAt(i);
        // The pin's name doubles as its identifier, matching the string BasePin::QueryId hands
        // out.
        if (p->Name() == Id) {
            p->AddRef();
            *ppPin = p;
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT BaseFilter::QueryFilterInfo(FILTER_INFO* pInfo)
{
    if (!pInfo)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    CopyName(pInfo->achName, MAX_FILTER_NAME, m_name.empty() ? m_defaultName : m_name);
    pInfo->pGraph = m_graph;
    if (m_graph)
        m_graph->AddRef();
    return S_OK;
}

HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName)
{
    std::lock_guard lock(m_lock);
    m_graph = pGraph;
    // The graph outlives its filters' membership; keep no reference (no cycle).
    IMediaEventSink* sink = QueryAs<IMediaEventSink>(pGraph, IID_IMediaEventSink).Get();
    {
        std::lock_guard w(m_waitMutex);
        m_sink = sink;
    }
    // A null name clears the old one, and QueryFilterInfo then falls back to the default name.
    m_name = pName ? std::u16string(pName) : std::u16string();
    return S_OK;
}

HRESULT BaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

ULONG BaseFilter::GetMiscFlags() { return MiscFlags(); }

HRESULT BaseFilter::NotifyEvent(LONG code, LONG_PTR p1, LONG_PTR p2)
{
    IMediaEventSink* sink;
    {
        // Only the pointer is fetched under the mutex. Notify runs without it, so a sink that
        // calls back into this filter does not deadlock on m_waitMutex.
        std::lock_guard w(m_waitMutex);
        sink = m_sink;
    }
    return sink ? sink->Notify(code, p1, p2) : E_NOTIMPL;
}

HRESULT BaseFilter::NotifyComplete()
{
    // The filter travels as a plain number with no reference added, in line with the rule that
    // event parameters need no freeing.
    return NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

// Blocks until the clock reaches m_tStart + t. State, clock and start time are read afresh on each
// pass, so a pause, a new Run or a clock change during the wait takes effect. Stopped ends it with
// VFW_E_WRONG_STATE, and the caller must then drop its sample.
HRESULT BaseFilter::WaitForStreamTime(REFERENCE_TIME t)
{
    std::unique_lock w(m_waitMutex);
    for (;;) {
        FILTER_STATE s = State();
        if (s == State_Stopped)
            return VFW_E_WRONG_STATE;
        if (s == State_Paused) {
            m_waitCv.wait(w);
            continue;
        }
        // Without a clock nothing is paced: every sample is due immediately.
        if (!m_clock)
            return S_OK;
        REFERENCE_TIME now = 0;
        m_clock->GetTime(&now);
        REFERENCE_TIME due = m_tStart + t;
        if (now >= due)
            return S_OK;
        // Ticks of 100 ns become microseconds, and the 1 added covers the remainder. With 25 ticks
        // left the wait is 25 / 10 + 1 = 3 microseconds; with 5 left it is 1 and not 0, which
        // would spin. Waking early is harmless, as the loop checks the clock again.
        m_waitCv.wait_for(w, std::chrono::microseconds((due - now) / 10 + 1));
    }
}

HRESULT BaseFilter::WaitUntilRunning()
{
    std::unique_lock w(m_waitMutex);
    for (;;) {
        FILTER_STATE s = State();
        if (s == State_Stopped)
            return VFW_E_WRONG_STATE;
        if (s == State_Running)
            return S_OK;
        m_waitCv.wait(w);
    }
}

} // namespace qx::dshow
