/*
 * Walks a filter graph through its enumerators: from a filter to its pins, from a pin to its
 * connected peer, and from the peer to the filter that owns it. References picked up on the way
 * sit in ComPtr or PinInfo objects and are released when a pass or function ends, except the one
 * detached for the caller. RemoveDownstreamFilters follows the same path recursively and takes the
 * graph apart as it returns.
 */
#include "GraphHelpers.h"

#include <utility>

#include "win32/comptr.h"

namespace {

// Releases the filter reference that QueryPinInfo put into a PIN_INFO.
struct PinInfo {
    // Zeroed, so when QueryPinInfo fails without filling it, the destructor finds a null pFilter
    // and releases nothing.
    PIN_INFO info {};
    ~PinInfo()
    {
        if (info.pFilter)
            info.pFilter->Release();
    }
};

} // namespace

HRESULT AddGraphFilter(IGraphBuilder* pGraph, REFCLSID clsid, LPCWSTR pName, IBaseFilter** ppFilter)
{
    if (!pGraph || !ppFilter)
        return E_POINTER;
    *ppFilter = nullptr;

    ComPtr<IBaseFilter> filter;
    HRESULT hr = CoCreateInstance(
        clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    hr = pGraph->AddFilter(filter.Get(), pName);
    // Detach moves the creation reference to the caller; when AddFilter fails, the ComPtr releases
    // it and the filter goes.
    if (SUCCEEDED(hr))
        *ppFilter = filter.Detach();
    return hr;
}

HRESULT FindFreePin(IBaseFilter* pFilter, PIN_DIRECTION dir, IPin** ppPin)
{
    *ppPin = nullptr;
    ComPtr<IEnumPins> pins;
    HRESULT hr = pFilter->EnumPins(pins.GetAddressOf());
    if (FAILED(hr))
        return hr;

    ComPtr<IPin> pin;
    // ReleaseAndGetAddressOf drops the pin of the previous pass before the next one is stored, so
    // skipped pins do not leak.
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION thisDir = PINDIR_INPUT;
        pin->QueryDirection(&thisDir);
        if (thisDir != dir)
            continue;
        ComPtr<IPin> peer;
        // ConnectedTo fails on an unconnected pin, so failure here is the sign of a free one.
        if (FAILED(pin->ConnectedTo(peer.GetAddressOf()))) {
            *ppPin = pin.Detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT FindAdjacentFilter(IBaseFilter* pFilter, PIN_DIRECTION dir, IBaseFilter** ppFilter)
{
    if (!pFilter || !ppFilter)
        return E_POINTER;
    ComPtr<IEnumPins> pins;
    HRESULT hr = pFilter->EnumPins(pins.GetAddressOf());
    if (FAILED(hr))
        return hr;

    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION thisDir = PINDIR_INPUT;
        if (FAILED(pin->QueryDirection(&thisDir)))
            return E_FAIL;
        if (thisDir != dir)
            continue;
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer) {
            PinInfo peerInfo;
            if (FAILED(peer->QueryPinInfo(&peerInfo.info)) || !peerInfo.info.pFilter)
                return E_UNEXPECTED;
            // QueryPinInfo's reference goes to the caller.
            *ppFilter = std::exchange(peerInfo.info.pFilter, nullptr);
            return S_OK;
        }
    }
    return E_FAIL;
}

// Calls itself on each filter found below before removing it. With A connected to B and B to C,
// the call for A enters B, which removes C; then A's call removes B.
void RemoveDownstreamFilters(IGraphBuilder* pGraph, IBaseFilter* pFilter)
{
    if (!pGraph || !pFilter)
        return;
    ComPtr<IEnumPins> pins;
    if (FAILED(pFilter->EnumPins(pins.GetAddressOf())))
        return;
    pins->Reset();

    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        // At the end of the list Next returns S_FALSE, which counts as success, so the null pin
        // and the zero count are what end the loop.
        if (FAILED(pins->Next(1, pin.GetAddressOf(), &fetched)) || !pin || fetched == 0)
            break;
        ComPtr<IPin> peer;
        pin->ConnectedTo(peer.GetAddressOf());
        if (!peer)
            continue;
        PinInfo peerInfo;
        // A peer that is an input lies downstream. The peers of pFilter's own input pins are
        // outputs and are skipped, which keeps the walk from going back upstream.
        if (SUCCEEDED(peer->QueryPinInfo(&peerInfo.info)) && peerInfo.info.dir == PINDIR_INPUT) {
            // Deepest first, so each filter is removed with nothing below it.
            RemoveDownstreamFilters(pGraph, peerInfo.info.pFilter);
            // Disconnect acts on one pin, so a connection needs a call for each end.
            pGraph->Disconnect(peer.Get());
            pGraph->Disconnect(pin.Get());
            // The reference in peerInfo keeps the filter alive until the pass ends, even after the
            // graph lets go of it.
            pGraph->RemoveFilter(peerInfo.info.pFilter);
        }
    }
}

HRESULT FindFilterWithInterface(IGraphBuilder* pGraph, REFIID riid, IBaseFilter** ppFilter)
{
    ComPtr<IEnumFilters> filters;
    HRESULT hr = pGraph->EnumFilters(filters.GetAddressOf());
    if (FAILED(hr))
        return hr;

    ComPtr<IBaseFilter> filter;
    ULONG fetched = 0;
    while (filters->Next(1, filter.ReleaseAndGetAddressOf(), &fetched) == S_OK) {
        ComPtr<IUnknown> wanted;
        // The interface is requested just as a test; wanted releases it at the end of the pass,
        // and the caller receives the IBaseFilter reference.
        if (SUCCEEDED(filter->QueryInterface(riid, reinterpret_cast<void**>(wanted.GetAddressOf())))) {
            *ppFilter = filter.Detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT DisableGraphClock(IGraphBuilder* pGraph)
{
    if (!pGraph)
        return E_POINTER;
    ComPtr<IMediaFilter> mediaFilter;
    HRESULT hr = pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    return mediaFilter->SetSyncSource(nullptr);
}
