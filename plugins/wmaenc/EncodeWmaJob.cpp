#include "EncodeWmaJob.h"

#include <cerrno>

#include "EncoderSettings.h"
#include "GraphHelpers.h"
#include "PlugInSkeleton.h"
#include "WmaFormats.h"
#include "mfc/file.h"
#include "win32/comptr.h"

namespace {

constexpr DWORD PASS_WAIT_MS = 1000;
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

void CloseQuietly(CFile& file)
{
    if (file.m_hFile == CFile::hFileNull)
        return;
    try {
        file.Close();
    } catch (CFileException* e) {
        e->Delete();
    }
}

// After Stop: the measuring handle must be closed before the file goes.
void DeleteDestination(CFile& measure, const char* pszDstFile)
{
    CloseQuietly(measure);
    DeleteFileA(pszDstFile);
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

    int nResult = -1;
    bool bCompleted = false;
    double dProgress = 0.0;
    LONGLONG llExpectedSize = 0;
    EncodeGraph g;
    CFile measure;

    if (BuildGraph(g, settings, pszSrcFile, pszDstFile, &llExpectedSize)) {
        OAEVENT hEventValue = 0;
        g.event->GetEventHandle(&hEventValue);
        HANDLE hEvent = reinterpret_cast<HANDLE>(hEventValue);
        // The writer created the file when the graph started.
        if (measure.Open(pszDstFile, CFile::modeRead | CFile::shareDenyNone)) {
            for (;;) {
                if (bCompleted)
                    break;
                bool bEvents = WaitForSingleObject(hEvent, PASS_WAIT_MS) == WAIT_OBJECT_0;
                if (StopRequested(pnStopFlag)) {
                    g.control->Stop();
                    DeleteDestination(measure, pszDstFile);
                    nResult = 1;
                    break;
                }

                if (llExpectedSize == 0) {
                    // Unknown size: count up in steps of 9 and hold at 90.
                    if (dProgress < 90.0)
                        dProgress += 9.0;
                    PostMessageA(hNotifyWnd, WM_CONVERT_NOTIFY, NOTIFY_PROGRESS, static_cast<LPARAM>(dProgress));
                } else {
                    DWORD dwLength = 0;
                    try {
                        dwLength = static_cast<DWORD>(measure.GetLength());
                    } catch (CFileException* e) {
                        // The graph ends when it is released; the file stays as written.
                        e->Delete();
                        break;
                    }
                    dProgress = static_cast<double>(dwLength) * 100.0 / static_cast<double>(llExpectedSize);
                    if (dProgress > 0.0 && dProgress < 100.0)
                        PostMessageA(hNotifyWnd, WM_CONVERT_NOTIFY, NOTIFY_PROGRESS, static_cast<LPARAM>(dProgress));
                }

                if (!bEvents)
                    continue;
                bool bAborted = false;
                LONG lCode = 0;
                LONG_PTR lParam1 = 0, lParam2 = 0;
                while (SUCCEEDED(g.event->GetEvent(&lCode, &lParam1, &lParam2, 0))) {
                    g.event->FreeEventParams(lCode, lParam1, lParam2);
                    if (lCode == EC_USERABORT || lCode == EC_ERRORABORT) {
                        bAborted = true;
                        break;
                    }
                    // A completion once seen stays seen: a later event of the
                    // same drain must not leave the job waiting for another.
                    if (lCode == EC_COMPLETE)
                        bCompleted = true;
                }
                if (bAborted) {
                    g.control->Stop();
                    DeleteDestination(measure, pszDstFile);
                    nResult = -1;
                    break;
                }
            }
        }
    }

    CloseQuietly(measure);
    return bCompleted ? 0 : nResult;
}
