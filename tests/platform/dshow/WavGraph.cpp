/*
 * Builds a DirectShow graph that turns a media file into a WAV file, and runs it to its end.
 * BuildWavGraph lets RenderFile choose the decoders, then uses the pin and filter walkers to find
 * the filter that feeds the audio renderer, takes the renderer out and renders the freed pin
 * again. The finished graph travels in a Conversion, whose hr must be checked before RunToEnd,
 * since that uses its interfaces without a test. The calling thread must have COM initialised
 * first.
 */
#include "WavGraph.h"

namespace dstest {

// Gives the first filter in enumeration order that answers `iid`, or null. The walk goes on to the
// end after a match, but `found` is set once.
ComPtr<IBaseFilter> FindFilterWith(IGraphBuilder* g, REFIID iid)
{
    ComPtr<IEnumFilters> e;
    ComPtr<IBaseFilter> found;
    if (FAILED(g->EnumFilters(e.GetAddressOf())))
        return found;
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        ComPtr<IBaseFilter> hold;
        // Next hands over a reference, so Attach takes it without adding another.
        hold.Attach(f);
        ComPtr<IUnknown> itf;
        if (!found && SUCCEEDED(f->QueryInterface(iid, reinterpret_cast<void**>(itf.GetAddressOf()))))
            found = hold;
    }
    return found;
}

ComPtr<IPin> FirstPin(IBaseFilter* f, PIN_DIRECTION dir, bool freeOnly)
{
    ComPtr<IEnumPins> e;
    ComPtr<IPin> found;
    if (FAILED(f->EnumPins(e.GetAddressOf())))
        return found;
    IPin* p = nullptr;
    while (!found && e->Next(1, &p, nullptr) == S_OK) {
        ComPtr<IPin> pin;
        pin.Attach(p);
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        ComPtr<IPin> peer;
        // ConnectedTo fails on a free pin, so its result alone tells whether the pin is in use.
        bool connected = SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf()));
        if (d == dir && (!freeOnly || !connected))
            found = pin;
    }
    return found;
}

// Follows only the first input pin of `f`; null when there is no input or nothing is connected to
// it.
ComPtr<IBaseFilter> Upstream(IBaseFilter* f)
{
    ComPtr<IBaseFilter> up;
    ComPtr<IPin> in = FirstPin(f, PINDIR_INPUT, false);
    ComPtr<IPin> peer;
    if (in && SUCCEEDED(in->ConnectedTo(peer.GetAddressOf()))) {
        PIN_INFO info {};
        // QueryPinInfo adds a reference to pFilter, which Attach takes over.
        if (SUCCEEDED(peer->QueryPinInfo(&info)))
            up.Attach(info.pFilter);
    }
    return up;
}

namespace {
// Cuts every connection below `f`, deepest filters first.
void RemoveBelow(IGraphBuilder* g, IBaseFilter* f)
{
    ComPtr<IEnumPins> e;
    if (FAILED(f->EnumPins(e.GetAddressOf())))
        return;
    IPin* p = nullptr;
    while (e->Next(1, &p, nullptr) == S_OK) {
        ComPtr<IPin> pin;
        pin.Attach(p);
        ComPtr<IPin> peer;
        PIN_INFO info {};
        if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && SUCCEEDED(peer->QueryPinInfo(&info))) {
            ComPtr<IBaseFilter> down;
            down.Attach(info.pFilter);
            // A peer that is an input means `pin` is an output, so the walk never turns back
            // upstream.
            if (info.dir == PINDIR_INPUT) {
                // The recursion comes first: removing `down` breaks its connections, and the
                // filters beyond it could no longer be reached.
                RemoveBelow(g, down.Get());
                // Disconnect acts on one pin only, so both ends are cut.
                g->Disconnect(peer.Get());
                g->Disconnect(pin.Get());
                g->RemoveFilter(down.Get());
            }
        }
    }
}
} // namespace

Conversion BuildWavGraph(const std::string& src, const std::string& dst)
{
    Conversion c;
    // Records the first failure only and tells whether this step succeeded, so that calls can be
    // chained with ||.
    auto step = [&c](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(c.hr))
            c.hr = hr;
        return SUCCEEDED(hr);
    };
    // A Conversion starts with E_FAIL, and `step` records a failure only over a success code, so
    // this must come before the first step.
    c.hr = S_OK;
    if (!step(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
            reinterpret_cast<void**>(c.graph.GetAddressOf()))))
        return c;
    if (!step(c.graph.As(IID_IMediaControl, &c.control)) || !step(c.graph.As(IID_IMediaEvent, &c.events)))
        return c;
    if (!step(c.graph->RenderFile(qx::dshow::Utf8ToUtf16(src).c_str(), nullptr)))
        return c;
    // Both filters join the graph unconnected. The later Render call tries filters already in the
    // graph before it looks for others.
    ComPtr<IBaseFilter> wav, writer;
    if (!step(CoCreateInstance(CLSID_WavDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
            reinterpret_cast<void**>(wav.GetAddressOf())))
        || !step(c.graph->AddFilter(wav.Get(), nullptr)))
        return c;
    if (!step(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
            reinterpret_cast<void**>(writer.GetAddressOf())))
        || !step(c.graph->AddFilter(writer.Get(), nullptr)))
        return c;
    ComPtr<IFileSinkFilter> sink;
    if (!step(writer.As(IID_IFileSinkFilter, &sink))
        || !step(sink->SetFileName(qx::dshow::Utf8ToUtf16(dst).c_str(), nullptr)))
        return c;
    ComPtr<IBaseFilter> renderer = FindFilterWith(c.graph.Get(), IID_IBasicAudio);
    if (!renderer) {
        step(E_FAIL);
        return c;
    }
    // Must run before the renderer is removed, because it follows the connection that the removal
    // breaks.
    ComPtr<IBaseFilter> decoder = Upstream(renderer.Get());
    if (!decoder) {
        step(E_FAIL);
        return c;
    }
    c.graph->RemoveFilter(renderer.Get());
    ComPtr<IPin> out = FirstPin(decoder.Get(), PINDIR_OUTPUT, true);
    if (!out || !step(c.graph->Render(out.Get())))
        return c;
    if (ComPtr<IBaseFilter> video = FindFilterWith(c.graph.Get(), IID_IVideoWindow)) {
        ComPtr<IBaseFilter> up = Upstream(video.Get());
        if (!up) {
            step(E_FAIL);
            return c;
        }
        // `up` itself stays in the graph; only what hangs below it goes, the video renderer
        // included.
        RemoveBelow(c.graph.Get(), up.Get());
    }
    ComPtr<IMediaFilter> mf;
    // With no clock, samples are handled as fast as they arrive and not at playing speed.
    if (step(c.graph.As(IID_IMediaFilter, &mf)))
        step(mf->SetSyncSource(nullptr));
    return c;
}

LONG RunToEnd(Conversion& c, int seconds)
{
    if (FAILED(c.control->Run()))
        return -1;
    OAEVENT h = 0;
    c.events->GetEventHandle(&h);
    // Each pass waits at most one second, so `seconds` passes bound the whole wait.
    for (int pass = 0; pass < seconds; ++pass) {
        WaitForSingleObject(reinterpret_cast<HANDLE>(h), 1000);
        LONG code;
        LONG_PTR p1, p2;
        // One signal can stand for several queued events, so the queue is emptied without waiting
        // before the next pass.
        while (SUCCEEDED(c.events->GetEvent(&code, &p1, &p2, 0))) {
            c.events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
                c.control->Stop();
                return code;
            }
        }
    }
    c.control->Stop();
    return 0;
}

int FilterCount(IGraphBuilder* g)
{
    ComPtr<IEnumFilters> e;
    g->EnumFilters(e.GetAddressOf());
    int n = 0;
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        f->Release();
        ++n;
    }
    return n;
}

std::string FilterName(IBaseFilter* f)
{
    FILTER_INFO info {};
    f->QueryFilterInfo(&info);
    // QueryFilterInfo adds a reference to the graph, and pGraph is null for a filter that is in
    // none.
    if (info.pGraph)
        info.pGraph->Release();
    return qx::dshow::Utf16ToUtf8(info.achName);
}

std::u16string Wide(const std::string& s) { return qx::dshow::Utf8ToUtf16(s); }

} // namespace dstest
