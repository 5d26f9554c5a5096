#include "EncodeWmaJob.h"

#include "EncodeGraph.h"
#include "EncoderSettings.h"
#include "GraphMonitor.h"
#include "WmaFormats.h"
#include "mfc/file.h"

int EncodeWmaJob(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag)
{
    CEncoderSettings settings;
    settings.Load();

    EncodeGraph g;
    CFile measure;
    DWORD dwBytesPerSec = 0;
    auto configure = [&](IBaseFilter* pWriter) {
        ComPtr<IConfigAsfWriter> config;
        if (FAILED(pWriter->QueryInterface(IID_IConfigAsfWriter, reinterpret_cast<void**>(config.GetAddressOf()))))
            return false;
        return SUCCEEDED(
            BuildAsfProfile(config.Get(), settings.Bitrate, settings.SampleRate, settings.Mode, &dwBytesPerSec));
    };
    if (!BuildEncodeGraph(g, CLSID_WMAsfWriter, pszSrcFile, pszDstFile, configure))
        return -1;
    LONGLONG llExpectedSize = static_cast<LONGLONG>(dwBytesPerSec) * g.llSeconds;
    // The writer created the file when the graph started; without it there
    // is nothing to measure, and the graph ends when it is released.
    if (!measure.Open(pszDstFile, CFile::modeRead | CFile::shareDenyNone))
        return -1;
    return MonitorConversionGraph(g.control.Get(), g.event.Get(), measure, pszDstFile, llExpectedSize, hNotifyWnd,
        pnStopFlag, COMPLETION_LEAVES_GRAPH);
}
