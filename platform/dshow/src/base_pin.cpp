/*
 * Negotiates connections between pins and provides the gates that samples, end of stream and
 * flushes pass through. An output pin's Connect picks candidate types and hands each to TryType,
 * which calls the receiver's ReceiveConnection; both sides then hold the peer in m_peer and the
 * type in m_mt. Connecting and disconnecting need a stopped filter and its object lock, whereas
 * streaming calls on input pins check atomics and the state without that lock. Output pins push
 * samples through m_input, obtained when the connection completes.
 */
#include "internal.h"

namespace qx::dshow {

BasePin::BasePin(BaseFilter* filter, PIN_DIRECTION dir, std::u16string name)
    : m_filter(filter)
    , m_dir(dir)
    , m_name(std::move(name))
{
}

BasePin::~BasePin() = default;

HRESULT BasePin::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    return QueryExtra(riid, ppv);
}

// A pin has no count of its own: holding a pin holds its filter. As m_peer is a counted pointer,
// two connected filters keep each other alive until both ends are disconnected.
ULONG BasePin::AddRef() { return m_filter->AddRef(); }
ULONG BasePin::Release() { return m_filter->Release(); }

HRESULT BasePin::QueryExtra(REFIID, void** ppv)
{
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT BasePin::GetMediaType(int, MediaType*) { return VFW_S_NO_MORE_ITEMS; }
HRESULT BasePin::CompleteConnect(IPin*) { return S_OK; }
void BasePin::BreakConnect() { }

// Offers one fully specified type and either connects both ends or leaves both free. The caller
// holds the object lock and has checked that this pin is unconnected.
HRESULT BasePin::TryType(IPin* receiver, const AM_MEDIA_TYPE& mt)
{
    if (CheckMediaType(mt) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Set before the call, so a receiver that queries this pin from inside ReceiveConnection
    // already sees the peer and the type.
    m_peer = receiver;
    m_mt = MediaType(mt);
    HRESULT hr = receiver->ReceiveConnection(this, &mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(receiver);
        // The receiver has accepted and regards itself as connected, so it must be undone
        // separately; the lines below clear only this side.
        if (FAILED(hr))
            receiver->Disconnect();
    }
    if (FAILED(hr)) {
        m_peer = nullptr;
        m_mt.Clear();
    }
    return hr;
}

HRESULT BasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
{
    if (!pReceivePin)
        return E_POINTER;
    std::lock_guard lock(m_filter->ObjectLock());
    if (m_dir != PINDIR_OUTPUT)
        return E_UNEXPECTED;
    if (m_peer)
        return VFW_E_ALREADY_CONNECTED;
    if (m_filter->State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    PIN_DIRECTION other;
    if (FAILED(pReceivePin->QueryDirection(&other)) || other != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    // Checked once up front: a receiver that is taken would refuse every candidate, and the caller
    // would get the vaguer VFW_E_CANNOT_CONNECT.
    ComPtr<IPin> theirs;
    if (SUCCEEDED(pReceivePin->ConnectedTo(theirs.GetAddressOf())) && theirs)
        return VFW_E_ALREADY_CONNECTED;

    // A type with all three GUIDs set is tried alone, with no fallback. If one is GUID_NULL, say a
    // major type without a subtype, pmt only filters the candidates below.
    bool complete = pmt && pmt->majortype != GUID_NULL && pmt->subtype != GUID_NULL && pmt->formattype != GUID_NULL;
    if (complete)
        return SUCCEEDED(TryType(pReceivePin, *pmt)) ? S_OK : VFW_E_CANNOT_CONNECT;

    // Our own preferences first, then the receiver's.
    for (int i = 0;; ++i) {
        MediaType mt;
        // Compared with S_OK because the end of the list, VFW_S_NO_MORE_ITEMS, is itself a success
        // code; SUCCEEDED would never end this loop.
        if (GetMediaType(i, &mt) != S_OK)
            break;
        if (MatchesPartial(pmt, mt) && SUCCEEDED(TryType(pReceivePin, mt)))
            return S_OK;
    }
    ComPtr<IEnumMediaTypes> types;
    if (SUCCEEDED(pReceivePin->EnumMediaTypes(types.ReleaseAndGetAddressOf())) && types) {
        AM_MEDIA_TYPE* p = nullptr;
        while (types->Next(1, &p, nullptr) == S_OK && p) {
            bool ok = MatchesPartial(pmt, *p) && SUCCEEDED(TryType(pReceivePin, *p));
            // Next hands over ownership, so the type is freed whether or not it connected, and
            // before the early return.
            DeleteMediaType(p);
            p = nullptr;
            if (ok)
                return S_OK;
        }
    }
    return VFW_E_CANNOT_CONNECT;
}

// The receiving half of TryType, run under this filter's own lock. It repeats the state and
// direction checks, since the connector has only checked its own filter's state. A failure leaves
// the pin unconnected, so the connector can go on to its next type.
HRESULT BasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    if (!pConnector || !pmt)
        return E_POINTER;
    std::lock_guard lock(m_filter->ObjectLock());
    if (m_dir != PINDIR_INPUT)
        return E_UNEXPECTED;
    if (m_peer)
        return VFW_E_ALREADY_CONNECTED;
    if (m_filter->State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    PIN_DIRECTION other;
    if (FAILED(pConnector->QueryDirection(&other)) || other != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    if (CheckMediaType(*pmt) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_peer = pConnector;
    m_mt = MediaType(*pmt);
    HRESULT hr = CompleteConnect(pConnector);
    if (FAILED(hr)) {
        m_peer = nullptr;
        m_mt.Clear();
    }
    return hr;
}

// Frees this end only. The peer is not told, so whoever breaks a connection must call Disconnect
// on both pins. A second call returns S_FALSE.
HRESULT BasePin::Disconnect()
{
    std::lock_guard lock(m_filter->ObjectLock());
    if (m_filter->State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (!m_peer)
        return S_FALSE;
    // The hook runs while m_peer and m_mt are still set, so an override can use them.
    BreakConnect();
    ComPtr<IPin> peer = std::move(m_peer); // released last, once this pin is free
    m_mt.Clear();
    return S_OK;
}

HRESULT BasePin::ConnectedTo(IPin** pPin)
{
    if (!pPin)
        return E_POINTER;
    // The copy adds a reference and Detach passes it to the caller, who releases it. When
    // unconnected the result is null together with VFW_E_NOT_CONNECTED.
    std::lock_guard lock(m_filter->ObjectLock());
    *pPin = ComPtr<IPin>(m_peer).Detach();
    return m_peer ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT BasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return E_POINTER;
    std::lock_guard lock(m_filter->ObjectLock());
    // The record is zeroed even on failure, so a caller that frees it regardless finds no stale
    // pointers. On success it gets a deep copy that it must free.
    if (!m_peer) {
        *pmt = AM_MEDIA_TYPE {};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

HRESULT BasePin::QueryPinInfo(PIN_INFO* pInfo)
{
    if (!pInfo)
        return E_POINTER;
    pInfo->pFilter = m_filter;
    m_filter->AddRef();
    pInfo->dir = m_dir;
    CopyName(pInfo->achName, MAX_PIN_NAME, m_name);
    return S_OK;
}

HRESULT BasePin::QueryDirection(PIN_DIRECTION* pPinDir)
{
    if (!pPinDir)
        return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

HRESULT BasePin::QueryId(LPWSTR* Id)
{
    if (!Id)
        return E_POINTER;
    *Id = TaskMemString(m_name);
    return *Id ? S_OK : E_OUTOFMEMORY;
}

HRESULT BasePin::QueryAccept(const AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return E_POINTER;
    // Any answer other than S_OK, error codes included, becomes S_FALSE: a refused type is a
    // normal result here.
    return CheckMediaType(*pmt) == S_OK ? S_OK : S_FALSE;
}

HRESULT BasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = NewMediaTypeEnum(this);
    return S_OK;
}

HRESULT BasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
// Streaming calls are meant for input pins, which override these three; on other pins they report
// misuse. NewSegment is accepted and ignored.
HRESULT BasePin::EndOfStream() { return E_UNEXPECTED; }
HRESULT BasePin::BeginFlush() { return E_UNEXPECTED; }
HRESULT BasePin::EndFlush() { return E_UNEXPECTED; }
HRESULT BasePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

// --- input pins --------------------------------------------------------------

BaseInputPin::BaseInputPin(BaseFilter* filter, std::u16string name)
    : ComObject(filter, PINDIR_INPUT, std::move(name))
{
}

// Runs on the streaming thread without the filter's object lock, so Stop can get in while
// OnReceive is blocked. Flushing is tested before end of stream, which pairs with the order of the
// stores in EndFlush.
HRESULT BaseInputPin::Receive(IMediaSample* pSample)
{
    if (!pSample)
        return E_POINTER;
    if (m_filter->State() == State_Stopped)
        return VFW_E_WRONG_STATE;
    if (m_flushing.load(std::memory_order_acquire))
        return S_FALSE;
    if (m_eos.load(std::memory_order_acquire))
        return VFW_E_SAMPLE_REJECTED_EOS;
    return OnReceive(pSample);
}

HRESULT BaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT BaseInputPin::EndOfStream()
{
    if (m_filter->State() == State_Stopped)
        return VFW_E_WRONG_STATE;
    if (m_flushing.load(std::memory_order_acquire))
        return S_FALSE;
    // The exchange lets just one caller through to OnEndOfStream, even if two threads signal the
    // end together; later ones get S_OK.
    if (m_eos.exchange(true, std::memory_order_acq_rel))
        return S_OK; // once per run
    return OnEndOfStream();
}

HRESULT BaseInputPin::OnEndOfStream() { return S_OK; }

HRESULT BaseInputPin::BeginFlush()
{
    m_flushing.store(true, std::memory_order_release);
    return S_OK;
}

HRESULT BaseInputPin::EndFlush()
{
    // End of stream is cleared first. A thread that then reads m_flushing as false also sees m_eos
    // as false; with the stores swapped, the first sample after a flush could be rejected with
    // VFW_E_SAMPLE_REJECTED_EOS.
    m_eos.store(false, std::memory_order_release);
    m_flushing.store(false, std::memory_order_release);
    return S_OK;
}

// --- output pins -------------------------------------------------------------

BaseOutputPin::BaseOutputPin(BaseFilter* filter, std::u16string name)
    : BasePin(filter, PINDIR_OUTPUT, std::move(name))
{
}

// In a destructor the call resolves to this class's BreakConnect, even when a derived pin
// overrides it.
BaseOutputPin::~BaseOutputPin() { BreakConnect(); }

HRESULT BaseOutputPin::CompleteConnect(IPin* peer)
{
    // Samples travel over IMemInputPin, so a peer without it cannot be served. The error makes
    // TryType disconnect the receiver again.
    ComPtr<IMemInputPin> input = QueryAs<IMemInputPin>(peer, IID_IMemInputPin);
    if (!input)
        return VFW_E_NO_TRANSPORT;
    m_input = std::move(input);
    return S_OK;
}

void BaseOutputPin::BreakConnect() { m_input = nullptr; }

HRESULT BaseOutputPin::Deliver(IMediaSample* pSample)
{
    // Connections change only while stopped, so the streaming thread may read m_input.
    return m_input ? m_input->Receive(pSample) : VFW_E_NOT_CONNECTED;
}

// End of stream is a method of IPin and not of IMemInputPin, so it goes through m_peer. Call it on
// the thread that delivers, after the last sample, or the input pin will reject what follows.
HRESULT BaseOutputPin::DeliverEndOfStream() { return m_peer ? m_peer->EndOfStream() : VFW_E_NOT_CONNECTED; }

} // namespace qx::dshow
