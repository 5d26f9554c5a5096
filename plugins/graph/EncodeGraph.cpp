/*
 * Lets the filter graph render the source as for playback, then takes out the audio renderer and
 * connects the filter that fed it to a writer. The objects are kept in the caller's EncodeGraph as
 * they are obtained, so an early return leaves them to its release. The steps depend on each
 * other: the renderer exists once the source is rendered, and its upstream neighbour gets a free
 * output once it is removed. ConnectFilters picks that output and passes it to ConnectPinToFilter,
 * which picks the writer's input.
 */
#include "EncodeGraph.h"

#include "GraphHelpers.h"
#include "win32/kernel32.h"

namespace {

constexpr LONGLONG UNITS_PER_SECOND = 10000000; // REFERENCE_TIME ticks

} // namespace

bool BuildEncodeGraph(EncodeGraph& g, REFCLSID writerClass, const char* pszSrcFile, const char* pszDstFile,
    const std::function<bool(IBaseFilter* pWriter)>& configure)
{
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
            reinterpret_cast<void**>(g.graph.GetAddressOf()))))
        return false;
    if (FAILED(g.graph.As(IID_IMediaControl, &g.control)) || FAILED(g.graph.As(IID_IMediaEvent, &g.event)))
        return false;

    if (FAILED(AddGraphFilter(g.graph.Get(), CLSID_AsyncReader, nullptr, g.source.GetAddressOf()))
        || FAILED(g.source.As(IID_IFileSourceFilter, &g.fileSource)))
        return false;
    WCHAR wszSrc[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, pszSrcFile, -1, wszSrc, MAX_PATH);
    if (FAILED(g.fileSource->Load(wszSrc, nullptr)))
        return false;
    if (FAILED(FindFreePin(g.source.Get(), PINDIR_OUTPUT, g.sourceOutput.GetAddressOf()))
        || FAILED(g.graph->Render(g.sourceOutput.Get())))
        return false;

    {
        ComPtr<IMediaSeeking> seeking;
        if (FAILED(g.graph.As(IID_IMediaSeeking, &seeking)))
            return false;
        LONGLONG llDuration = 0;
        seeking->GetDuration(&llDuration);
        // Whole seconds, the fraction dropped: 125,900,000 ticks give 12.
        g.llSeconds = llDuration / UNITS_PER_SECOND;
    }

    // The upstream filter is looked up through the renderer's input connection, so this must come
    // before RemoveFilter, which breaks that connection.
    if (FAILED(FindFilterWithInterface(g.graph.Get(), IID_IBasicAudio, g.audioRenderer.GetAddressOf()))
        || FAILED(FindAdjacentFilter(g.audioRenderer.Get(), PINDIR_INPUT, g.audioUpstream.GetAddressOf()))
        || FAILED(g.graph->RemoveFilter(g.audioRenderer.Get())))
        return false;

    if (FAILED(AddGraphFilter(g.graph.Get(), writerClass, nullptr, g.writer.GetAddressOf()))
        || FAILED(g.writer.As(IID_IFileSinkFilter, &g.fileSink)))
        return false;
    WCHAR wszDst[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, pszDstFile, -1, wszDst, MAX_PATH);
    if (FAILED(g.fileSink->SetFileName(wszDst, nullptr)))
        return false;
    if (!configure(g.writer.Get()))
        return false;

    if (FAILED(ConnectFilters(g.graph.Get(), g.audioUpstream.Get(), g.writer.Get())))
        return false;
    // Done before Run, so that streaming starts with no clock to pace it.
    if (FAILED(DisableGraphClock(g.graph.Get())))
        return false;
    // Run may return S_FALSE while filters are still changing state; SUCCEEDED accepts that as
    // started.
    return SUCCEEDED(g.control->Run());
}

HRESULT ConnectPinToFilter(IGraphBuilder* pGraph, IPin* pOutPin, IBaseFilter* pFilter)
{
    if (!pGraph || !pOutPin || !pFilter)
        return E_POINTER;
    ComPtr<IPin> input;
    HRESULT hr = FindFreePin(pFilter, PINDIR_INPUT, input.GetAddressOf());
    if (FAILED(hr))
        return hr;
    return pGraph->Connect(pOutPin, input.Get());
}

HRESULT ConnectFilters(IGraphBuilder* pGraph, IBaseFilter* pUpstream, IBaseFilter* pDownstream)
{
    // Checked here because FindFreePin uses its filter without a test.
    if (!pGraph || !pUpstream || !pDownstream)
        return E_POINTER;
    ComPtr<IPin> output;
    HRESULT hr = FindFreePin(pUpstream, PINDIR_OUTPUT, output.GetAddressOf());
    if (FAILED(hr))
        return hr;
    return ConnectPinToFilter(pGraph, output.Get(), pDownstream);
}
