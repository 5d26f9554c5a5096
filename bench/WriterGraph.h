// The graph an encoder plug-in builds, for the benchmarks: the playback
// graph of a source with a writer filter in place of the audio renderer,
// run without a clock until it ends.
#pragma once

#include <functional>
#include <string>

#include "dshow/dshow.h"

namespace qxbench {

// Builds a file-to-file encoding graph and runs it to its end. Convert brackets the work with COM
// initialization, has Build assemble an Encode, then passes it to RunToEnd. Build lets RenderFile
// make a normal playback graph, finds the audio renderer, and reconnects the pin that fed it to
// the writer. Failures travel as a false ok flag, which RunToEnd checks before touching the graph.
inline std::u16string Wide(const std::string& s)
{
    std::u16string w(s.size() + 1, u'\0');
    // Length -1 makes the count include the terminator, hence the extra unit in the buffer and the
    // n - 1 below: "ab" gives n = 3 and a final size of 2. A failed conversion yields an empty
    // string.
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return w;
}

struct Encode {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> event;
    // Set only as Build's last step, so each early return reports failure even though the
    // interfaces may be partly filled.
    bool ok = false;
};

// The playback graph of src with a writer of the class in place of the
// audio renderer, without a clock; configure sees the writer before it is
// connected.
inline Encode Build(const std::string& src, const std::string& dst, REFCLSID writerClass = CLSID_WMAsfWriter,
    const std::function<bool(IBaseFilter*)>& configure = nullptr)
{
    Encode e;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
            reinterpret_cast<void**>(e.graph.GetAddressOf())))
        || FAILED(e.graph.As(IID_IMediaControl, &e.control)) || FAILED(e.graph.As(IID_IMediaEvent, &e.event))
        || FAILED(e.graph->RenderFile(Wide(src).c_str(), nullptr)))
        return e;
    ComPtr<IBaseFilter> renderer;
    ComPtr<IEnumFilters> filters;
    e.graph->EnumFilters(filters.GetAddressOf());
    for (IBaseFilter* f = nullptr; filters->Next(1, &f, nullptr) == S_OK;) {
        ComPtr<IBaseFilter> filter;
        // Next hands over a reference; Attach adopts it without adding another, so each filter is
        // released once per pass.
        filter.Attach(f);
        ComPtr<IBasicAudio> audio;
        // The renderer is recognized by its IBasicAudio interface, and the first match wins.
        if (!renderer && SUCCEEDED(filter.As(IID_IBasicAudio, &audio)))
            renderer = filter;
    }
    if (!renderer)
        return e;
    ComPtr<IEnumPins> pins;
    renderer->EnumPins(pins.GetAddressOf());
    ComPtr<IPin> in, out;
    // The upstream pin must be fetched while the renderer is still connected, because removing the
    // filter from the graph breaks that connection.
    if (pins->Next(1, in.GetAddressOf(), nullptr) != S_OK || FAILED(in->ConnectedTo(out.GetAddressOf())))
        return e;
    e.graph->RemoveFilter(renderer.Get());
    ComPtr<IBaseFilter> writer;
    if (FAILED(CoCreateInstance(writerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
            reinterpret_cast<void**>(writer.GetAddressOf())))
        || FAILED(e.graph->AddFilter(writer.Get(), nullptr)))
        return e;
    ComPtr<IFileSinkFilter> sink;
    if (FAILED(writer.As(IID_IFileSinkFilter, &sink)) || FAILED(sink->SetFileName(Wide(dst).c_str(), nullptr)))
        return e;
    if (configure && !configure(writer.Get()))
        return e;
    ComPtr<IEnumPins> wpins;
    writer->EnumPins(wpins.GetAddressOf());
    ComPtr<IPin> win;
    if (wpins->Next(1, win.GetAddressOf(), nullptr) != S_OK || FAILED(e.graph->Connect(out.Get(), win.Get())))
        return e;
    ComPtr<IMediaFilter> mf;
    e.graph.As(IID_IMediaFilter, &mf);
    mf->SetSyncSource(nullptr);
    e.ok = true;
    return e;
}

inline bool RunToEnd(Encode& e)
{
    if (!e.ok || FAILED(e.control->Run()))
        return false;
    for (;;) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // The timeout is one hour for each wait, not for the whole run.
        if (FAILED(e.event->GetEvent(&code, &p1, &p2, 3600 * 1000)))
            return false;
        e.event->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
            e.control->Stop();
            return code == EC_COMPLETE;
        }
    }
}

inline bool Convert(const std::string& src, const std::string& dst, REFCLSID writerClass = CLSID_WMAsfWriter,
    const std::function<bool(IBaseFilter*)>& configure = nullptr)
{
    CoInitialize(nullptr);
    bool ok;
    {
        // This inner scope releases the graph's interfaces before CoUninitialize.
        Encode e = Build(src, dst, writerClass, configure);
        ok = RunToEnd(e);
    }
    CoUninitialize();
    return ok;
}

} // namespace qxbench
