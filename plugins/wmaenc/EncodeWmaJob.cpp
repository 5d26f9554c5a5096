#include "EncodeWmaJob.h"

#include "EncoderSettings.h"
#include "GraphHelpers.h"
#include "GraphMonitor.h"
#include "WmaFormats.h"
#include "mfc/file.h"
#include "win32/comptr.h"

namespace {

constexpr LONGLONG UNITS_PER_SECOND = 10000000; // REFERENCE_TIME ticks

// The objects of one job, released in reverse order (the graph last)
// whatever path the job takes.
struct EncodeGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> event;
    ComPtr<IBaseFilter> source;
    ComPtr<IFileSourceFilter> fileSource;
    ComPtr<IPin> sourceOutput;
    ComPtr<IBaseFilter> audioRenderer;
    ComPtr<IBaseFilter> audioUpstream;
    ComPtr<IBaseFilter> writer;
    ComPtr<IFileSinkFilter> fileSink;
    ComPtr<IConfigAsfWriter> writerConfig;
};

// Builds and starts the graph; false when a step that must succeed fails.
bool BuildGraph(EncodeGraph& g, const CEncoderSettings& settings, const char* pszSrcFile, const char* pszDstFile,
    LONGLONG* pllExpectedSize)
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

    LONGLONG llSeconds = 0;
    {
        ComPtr<IMediaSeeking> seeking;
        if (FAILED(g.graph.As(IID_IMediaSeeking, &seeking)))
            return false;
        LONGLONG llDuration = 0;
        seeking->GetDuration(&llDuration);
        llSeconds = llDuration / UNITS_PER_SECOND;
    }

    if (FAILED(FindFilterWithInterface(g.graph.Get(), IID_IBasicAudio, g.audioRenderer.GetAddressOf()))
        || FAILED(FindAdjacentFilter(g.audioRenderer.Get(), PINDIR_INPUT, g.audioUpstream.GetAddressOf()))
        || FAILED(g.graph->RemoveFilter(g.audioRenderer.Get())))
        return false;

    if (FAILED(AddGraphFilter(g.graph.Get(), CLSID_WMAsfWriter, nullptr, g.writer.GetAddressOf()))
        || FAILED(g.writer.As(IID_IFileSinkFilter, &g.fileSink)))
        return false;
    WCHAR wszDst[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, pszDstFile, -1, wszDst, MAX_PATH);
    if (FAILED(g.fileSink->SetFileName(wszDst, nullptr)))
        return false;

    if (FAILED(g.writer.As(IID_IConfigAsfWriter, &g.writerConfig)))
        return false;
    DWORD dwBytesPerSec = 0;
    if (FAILED(BuildAsfProfile(
            g.writerConfig.Get(), settings.Bitrate, settings.SampleRate, settings.Mode, &dwBytesPerSec)))
        return false;
    *pllExpectedSize = static_cast<LONGLONG>(dwBytesPerSec) * llSeconds;

    if (FAILED(ConnectFilters(g.graph.Get(), g.audioUpstream.Get(), g.writer.Get())))
        return false;
    if (FAILED(DisableGraphClock(g.graph.Get())))
        return false;
    return SUCCEEDED(g.control->Run());
}

} // namespace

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
    if (!pGraph || !pUpstream || !pDownstream)
        return E_POINTER;
    ComPtr<IPin> output;
    HRESULT hr = FindFreePin(pUpstream, PINDIR_OUTPUT, output.GetAddressOf());
    if (FAILED(hr))
        return hr;
    return ConnectPinToFilter(pGraph, output.Get(), pDownstream);
}

int EncodeWmaJob(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag)
{
    CEncoderSettings settings;
    settings.Load();

    EncodeGraph g;
    CFile measure;
    LONGLONG llExpectedSize = 0;
    if (!BuildGraph(g, settings, pszSrcFile, pszDstFile, &llExpectedSize))
        return -1;
    // The writer created the file when the graph started; without it there
    // is nothing to measure, and the graph ends when it is released.
    if (!measure.Open(pszDstFile, CFile::modeRead | CFile::shareDenyNone))
        return -1;
    return MonitorConversionGraph(g.control.Get(), g.event.Get(), measure, pszDstFile, llExpectedSize, hNotifyWnd,
        pnStopFlag, COMPLETION_LEAVES_GRAPH);
}
