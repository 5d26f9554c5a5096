// Intelligent connection: Connect, Render and RenderFile.
//
// Candidates for a connection are tried in a fixed order: the filters already
// in the graph (in the order they were added), then the layer's registered
// filters, each created and added for the attempt and removed again when it
// leads nowhere. A chain is kept only when it reaches its goal (the wanted
// input pin, or renderers and writers for Render).
#include "graph.h"

namespace qx::dshow {

namespace {

// Limits how many filters a search may put in a row: at depth 8 ConnectVia still tries the direct
// connection, but inserts nothing more, and RenderPin gives up.
constexpr int kMaxDepth = 8;

// Collects the filter's pins of one direction into a list that holds references, so callers can
// connect and disconnect pins while walking it. With freeOnly, pins that have a peer are left out.
// An enumeration that fails gives an empty list.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* f, PIN_DIRECTION dir, bool freeOnly)
{
    std::vector<ComPtr<IPin>> out;
    ComPtr<IEnumPins> pins;
    if (FAILED(f->EnumPins(pins.ReleaseAndGetAddressOf())) || !pins)
        return out;
    IPin* p = nullptr;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        ComPtr<IPin> pin;
        // Next hands over a reference, so Attach takes it without adding another.
        pin.Attach(p);
        PIN_DIRECTION d;
        if (FAILED(pin->QueryDirection(&d)) || d != dir)
            continue;
        if (freeOnly) {
            ComPtr<IPin> peer;
            if (SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer)
                continue;
        }
        out.push_back(pin);
    }
    return out;
}

ComPtr<IBaseFilter> OwnerOf(IPin* pin)
{
    PIN_INFO info {};
    ComPtr<IBaseFilter> f;
    // QueryPinInfo returns the filter with a reference added; Attach takes it over so that it is
    // released with the result.
    if (SUCCEEDED(pin->QueryPinInfo(&info)))
        f.Attach(info.pFilter);
    return f;
}

bool IsDirection(IPin* pin, PIN_DIRECTION want)
{
    PIN_DIRECTION d;
    return SUCCEEDED(pin->QueryDirection(&d)) && d == want;
}

bool IsConnected(IPin* pin)
{
    ComPtr<IPin> peer;
    return SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer;
}

} // namespace

// Tries f as the next link: out goes to one of its free inputs, then ConnectVia searches on from
// its free outputs towards in. On failure the trial connection is undone before the next input is
// tried.
HRESULT FilterGraph::TryConnectThrough(IPin* out, IBaseFilter* f, IPin* in, int depth)
{
    for (auto& fin : PinsOf(f, PINDIR_INPUT, true)) {
        if (FAILED(out->Connect(fin.Get(), nullptr)))
            continue;
        // The outputs are listed only after the input is connected, because a filter such as the
        // decoder knows its output type only then.
        for (auto& fout : PinsOf(f, PINDIR_OUTPUT, true)) {
            if (SUCCEEDED(ConnectVia(fout.Get(), in, depth + 1)))
                return S_OK;
        }
        // A pin's Disconnect clears only its own side, so both ends need the call.
        out->Disconnect();
        fin->Disconnect();
    }
    return VFW_E_CANNOT_CONNECT;
}

// Depth-first search for a path from out to in. The direct connection comes first, so no filter is
// inserted where none is needed, and the first path that works is kept.
HRESULT FilterGraph::ConnectVia(IPin* out, IPin* in, int depth)
{
    if (SUCCEEDED(out->Connect(in, nullptr)))
        return S_OK;
    if (depth >= kMaxDepth)
        return VFW_E_CANNOT_CONNECT;
    auto from = OwnerOf(out);
    auto to = OwnerOf(in);
    // Iterates over a copy, since the recursion below adds and removes filters and would disturb a
    // walk over m_filters itself. InGraph then skips an entry that has left the graph in the
    // meantime.
    auto present = m_filters;
    for (auto& f : present) {
        if (f == from || f == to || !InGraph(f.Get()))
            continue;
        if (SUCCEEDED(TryConnectThrough(out, f.Get(), in, depth)))
            return S_OK;
    }
    for (const auto& reg : RegisteredFilters()) {
        ComPtr<IBaseFilter> f;
        f.Attach(reg.create());
        if (FAILED(AddFilter(f.Get(), reg.name)))
            continue;
        if (SUCCEEDED(TryConnectThrough(out, f.Get(), in, depth)))
            return S_OK;
        RemoveFilter(f.Get());
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::Connect(IPin* ppinOut, IPin* ppinIn)
{
    if (!ppinOut || !ppinIn)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (m_state.load() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (!IsDirection(ppinOut, PINDIR_OUTPUT) || !IsDirection(ppinIn, PINDIR_INPUT))
        return VFW_E_INVALID_DIRECTION;
    if (IsConnected(ppinOut) || IsConnected(ppinIn))
        return VFW_E_ALREADY_CONNECTED;
    return ConnectVia(ppinOut, ppinIn, 0);
}

// Renders the outputs of f and sums up the result. With two outputs of which one fails, rendered
// is 1 and partial is true, giving VFW_S_PARTIAL_RENDER; if both fail, the error makes
// TryRenderThrough take f out of the chain again.
HRESULT FilterGraph::RenderOutputs(IBaseFilter* f, int depth)
{
    auto all = PinsOf(f, PINDIR_OUTPUT, false);
    if (all.empty())
        return S_OK; // a renderer or writer: the stream ends here
    bool partial = false;
    int rendered = 0;
    for (auto& pin : all) {
        if (IsConnected(pin.Get())) {
            ++rendered;
            continue;
        }
        HRESULT hr = RenderPin(pin.Get(), depth);
        if (SUCCEEDED(hr)) {
            ++rendered;
            partial |= hr == VFW_S_PARTIAL_RENDER;
        } else {
            partial = true;
        }
    }
    if (rendered == 0)
        return VFW_E_CANNOT_RENDER;
    return partial ? VFW_S_PARTIAL_RENDER : S_OK;
}

// Connects out to f and renders whatever f puts out. A partial result is a success code, so it
// ends the search; no later candidate is tried for a fuller one.
HRESULT FilterGraph::TryRenderThrough(IPin* out, IBaseFilter* f, int depth)
{
    for (auto& fin : PinsOf(f, PINDIR_INPUT, true)) {
        if (FAILED(out->Connect(fin.Get(), nullptr)))
            continue;
        HRESULT hr = RenderOutputs(f, depth + 1);
        if (SUCCEEDED(hr))
            return hr;
        out->Disconnect();
        fin->Disconnect();
    }
    return VFW_E_CANNOT_RENDER;
}

// Works like ConnectVia without a target pin: RenderPin, TryRenderThrough and RenderOutputs call
// each other until a filter without outputs ends the branch.
HRESULT FilterGraph::RenderPin(IPin* out, int depth)
{
    if (depth >= kMaxDepth)
        return VFW_E_CANNOT_RENDER;
    auto from = OwnerOf(out);
    auto present = m_filters;
    for (auto& f : present) {
        if (f == from || !InGraph(f.Get()))
            continue;
        HRESULT hr = TryRenderThrough(out, f.Get(), depth);
        if (SUCCEEDED(hr))
            return hr;
    }
    for (const auto& reg : RegisteredFilters()) {
        ComPtr<IBaseFilter> f;
        f.Attach(reg.create());
        if (FAILED(AddFilter(f.Get(), reg.name)))
            continue;
        HRESULT hr = TryRenderThrough(out, f.Get(), depth);
        if (SUCCEEDED(hr))
            return hr;
        RemoveFilter(f.Get());
    }
    return VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraph::Render(IPin* ppinOut)
{
    if (!ppinOut)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (m_state.load() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (!IsDirection(ppinOut, PINDIR_OUTPUT))
        return VFW_E_INVALID_DIRECTION;
    if (IsConnected(ppinOut))
        return VFW_E_ALREADY_CONNECTED;
    return RenderPin(ppinOut, 0);
}

HRESULT FilterGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR)
{
    if (!lpcwstrFile)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (m_state.load() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    ComPtr<IBaseFilter> src;
    HRESULT hr = AddSourceFilter(lpcwstrFile, lpcwstrFile, src.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    auto outs = PinsOf(src.Get(), PINDIR_OUTPUT, true);
    // Only the source's first free output is rendered.
    hr = outs.empty() ? VFW_E_CANNOT_RENDER : RenderPin(outs.front().Get(), 0);
    if (FAILED(hr)) {
        // Tell "no splitter understands this file" from "nothing in it can be played".
        if (!outs.empty()) {
            ComPtr<IBaseFilter> probe;
            // The probe is never added to the graph; it serves only to see whether a splitter
            // accepts the source's output, and is disconnected and released afterwards.
            probe.Attach(NewSplitter());
            auto in = PinsOf(probe.Get(), PINDIR_INPUT, true);
            if (in.empty() || FAILED(outs.front()->Connect(in.front().Get(), nullptr)))
                hr = VFW_E_UNSUPPORTED_STREAM;
            else {
                outs.front()->Disconnect();
                in.front()->Disconnect();
            }
        }
        // The source was added by this call, so a failed render takes it out again.
        RemoveFilter(src.Get());
    }
    return hr;
}

} // namespace qx::dshow
