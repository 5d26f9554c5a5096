/*
 * Turns the playback graph that DirectShow builds for a source into a conversion graph and watches
 * it run to its end. BuildGraph does the wiring on a DecodeGraph and starts it; DecodeToWav then
 * opens the growing destination and passes it, with the expected byte count, to
 * MonitorConversionGraph. The order matters: the source is rendered first, since its audio
 * renderer marks the place where the WAV branch is attached, and the clock goes just before Run.
 */
#include "DecodeToWav.h"

#include "GraphHelpers.h"
#include "GraphMonitor.h"
#include "mfc/file.h"
#include "win32/comptr.h"

namespace {

constexpr LONGLONG UNITS_PER_SECOND = 10000000; // REFERENCE_TIME ticks

// The objects of one job, released in the order below (the graph last)
// whatever path the job takes.
struct DecodeGraph {
    // Declared first so that it is destroyed last: members go in reverse order, from decoderOutput
    // up to this one.
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> event;
    ComPtr<IBaseFilter> wavDest;
    ComPtr<IBaseFilter> fileWriter;
    ComPtr<IBaseFilter> audioRenderer;
    ComPtr<IBaseFilter> audioDecoder;
    ComPtr<IBaseFilter> videoRenderer;
    ComPtr<IBaseFilter> videoUpstream;
    ComPtr<IFileSinkFilter> fileSink;
    ComPtr<IPin> decoderOutput;
};

// Builds the conversion graph; false when a step that must succeed fails.
bool BuildGraph(DecodeGraph& g, const char* pszSrcFile, const char* pszDstFile, LONGLONG* pllExpectedBytes)
{
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
            reinterpret_cast<void**>(g.graph.GetAddressOf()))))
        return false;
    if (FAILED(g.graph.As(IID_IMediaControl, &g.control)) || FAILED(g.graph.As(IID_IMediaEvent, &g.event)))
        return false;

    WCHAR wszSrc[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, pszSrcFile, -1, wszSrc, MAX_PATH);
    if (FAILED(g.graph->RenderFile(wszSrc, nullptr)))
        return false;

    LONGLONG llSeconds = 0;
    {
        ComPtr<IMediaSeeking> seeking;
        if (FAILED(g.graph.As(IID_IMediaSeeking, &seeking)))
            return false;
        LONGLONG llDuration = 0;
        seeking->GetDuration(&llDuration);
        // Whole seconds, rounded down: 2059000000 ticks (205.9 s) give 205. A source shorter than
        // one second gives 0 and so an expected size of 0.
        llSeconds = llDuration / UNITS_PER_SECOND;
    }

    if (FAILED(AddGraphFilter(g.graph.Get(), CLSID_WavDest, nullptr, g.wavDest.GetAddressOf())))
        return false;
    if (FAILED(AddGraphFilter(g.graph.Get(), CLSID_FileWriter, nullptr, g.fileWriter.GetAddressOf())))
        return false;
    if (FAILED(g.fileWriter.As(IID_IFileSinkFilter, &g.fileSink)))
        return false;
    WCHAR wszDst[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, pszDstFile, -1, wszDst, MAX_PATH);
    if (FAILED(g.fileSink->SetFileName(wszDst, nullptr)))
        return false;

    if (FAILED(FindFilterWithInterface(g.graph.Get(), IID_IBasicAudio, g.audioRenderer.GetAddressOf())))
        return false;
    // Must come before the renderer is removed: the filter feeding it is found through their
    // connection, which RemoveFilter breaks, leaving the output pin free for FindFreePin.
    if (FAILED(FindAdjacentFilter(g.audioRenderer.Get(), PINDIR_INPUT, g.audioDecoder.GetAddressOf())))
        return false;
    g.graph->RemoveFilter(g.audioRenderer.Get());
    if (FAILED(FindFreePin(g.audioDecoder.Get(), PINDIR_OUTPUT, g.decoderOutput.GetAddressOf())))
        return false;
    // Filters already in the graph come first, so this lands in WavDest and
    // the File Writer.
    if (FAILED(g.graph->Render(g.decoderOutput.Get())))
        return false;

    AM_MEDIA_TYPE mt {};
    // The pin has a connection type only once it is connected, so this follows Render.
    if (FAILED(g.decoderOutput->ConnectionMediaType(&mt)))
        return false;
    LONG lAvgBytesPerSec = 0;
    // nAvgBytesPerSec ends at byte 12 of WAVEFORMATEX, so a shorter block is not read and the rate
    // stays 0. At 176400 bytes per second, 205 seconds make 36162000 expected bytes.
    if (IsEqualGUID(mt.majortype, MEDIATYPE_Audio) && mt.pbFormat && mt.cbFormat >= 12)
        lAvgBytesPerSec = static_cast<LONG>(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nAvgBytesPerSec);
    *pllExpectedBytes = static_cast<LONGLONG>(lAvgBytesPerSec) * llSeconds;
    FreeMediaType(mt);

    // E_FAIL is taken as a source without video, which is no error; another failure ends the job.
    HRESULT hr = FindFilterWithInterface(g.graph.Get(), IID_IVideoWindow, g.videoRenderer.GetAddressOf());
    if (SUCCEEDED(hr)) {
        if (FAILED(FindAdjacentFilter(g.videoRenderer.Get(), PINDIR_INPUT, g.videoUpstream.GetAddressOf())))
            return false;
        RemoveDownstreamFilters(g.graph.Get(), g.videoUpstream.Get());
    } else if (hr != E_FAIL) {
        return false;
    }

    DisableGraphClock(g.graph.Get());
    return SUCCEEDED(g.control->Run());
}

} // namespace

int DecodeToWav(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag)
{
    DecodeGraph g;
    CFile measure;
    LONGLONG llExpectedBytes = 0;
    if (!BuildGraph(g, pszSrcFile, pszDstFile, &llExpectedBytes))
        return -1;
    // Whether the open worked is not tested here: the first measurement says so.
    measure.Open(pszDstFile, CFile::modeRead | CFile::shareDenyNone);
    return MonitorConversionGraph(g.control.Get(), g.event.Get(), measure, pszDstFile, llExpectedBytes, hNotifyWnd,
        pnStopFlag, COMPLETION_STOPS_GRAPH);
}
