#include "DecodeToWav.h"

#include <cerrno>

#include "GraphHelpers.h"
#include "PlugInSkeleton.h"
#include "mfc/file.h"
#include "win32/comptr.h"

namespace {

constexpr DWORD PASS_WAIT_MS = 1000;
constexpr LONGLONG UNITS_PER_SECOND = 10000000; // REFERENCE_TIME ticks

// The objects of one job, released in the order below (the graph last)
// whatever path the job takes.
struct DecodeGraph {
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
    if (FAILED(g.decoderOutput->ConnectionMediaType(&mt)))
        return false;
    LONG lAvgBytesPerSec = 0;
    if (IsEqualGUID(mt.majortype, MEDIATYPE_Audio) && mt.pbFormat && mt.cbFormat >= 12)
        lAvgBytesPerSec = static_cast<LONG>(reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nAvgBytesPerSec);
    *pllExpectedBytes = static_cast<LONGLONG>(lAvgBytesPerSec) * llSeconds;
    FreeMediaType(mt);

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

int DecodeToWav(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag)
{
    DecodeGraph g;
    CFile measure;
    LONGLONG llExpectedBytes = 0;
    double dProgress = 0.0;
    bool bCompleted = false;
    int nResult = -1;

    if (BuildGraph(g, pszSrcFile, pszDstFile, &llExpectedBytes)) {
        OAEVENT hEventValue = 0;
        g.event->GetEventHandle(&hEventValue);
        HANDLE hEvent = reinterpret_cast<HANDLE>(hEventValue);
        // Open failure is not tested here: the first measurement reports it.
        BOOL bMeasureOpen = measure.Open(pszDstFile, CFile::modeRead | CFile::shareDenyNone);

        for (;;) {
            if (bCompleted) {
                g.control->Stop();
                break;
            }
            bool bEvents = WaitForSingleObject(hEvent, PASS_WAIT_MS) == WAIT_OBJECT_0;
            if (StopRequested(pnStopFlag)) {
                g.control->Stop();
                nResult = 1;
                DeleteDestination(measure, pszDstFile);
                break;
            }

            if (llExpectedBytes > 0) {
                DWORD dwLength = 0;
                try {
                    if (!bMeasureOpen)
                        CFileException::ThrowOsError(ENOENT, pszDstFile);
                    dwLength = static_cast<DWORD>(measure.GetLength());
                } catch (CFileException* e) {
                    // The graph ends when it is released; the file stays as written.
                    e->Delete();
                    break;
                }
                dProgress = static_cast<double>(dwLength) * 100.0 / static_cast<double>(llExpectedBytes);
                if (dProgress > 0.0 && dProgress < 100.0)
                    PostMessageA(hNotifyWnd, WM_CONVERT_NOTIFY, NOTIFY_PROGRESS, static_cast<LPARAM>(dProgress));
            } else {
                // Unknown size: count up in steps of 9 and hold at 90.
                if (dProgress < 90.0)
                    dProgress += 9.0;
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
                // A completion once seen stays seen: a later event in the
                // same drain must not make the job wait for it again.
                if (lCode == EC_COMPLETE)
                    bCompleted = true;
            }
            if (bAborted) {
                g.control->Stop();
                nResult = -1;
                DeleteDestination(measure, pszDstFile);
                break;
            }
        }
    }

    CloseQuietly(measure);
    return bCompleted ? 0 : nResult;
}
