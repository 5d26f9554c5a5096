#include "EncodeAudioJob.h"

#include "AudioSettings.h"
#include "EncodeGraph.h"
#include "GraphMonitor.h"
#include "mfc/file.h"
#include "win32/kernel32.h"

int EncodeAudioJob(
    const AudioFormat& format, const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag)
{
    CAudioSettings settings(format);
    settings.Load();
    const QX_AUDIO_PROFILE profile = settings.Profile();

    int nResult = -1;
    bool bStarted = false;
    {
        EncodeGraph g;
        auto configure = [&](IBaseFilter* pWriter) {
            ComPtr<IConfigAudioWriter> config;
            return SUCCEEDED(
                       pWriter->QueryInterface(IID_IConfigAudioWriter, reinterpret_cast<void**>(config.GetAddressOf())))
                && SUCCEEDED(config->ConfigureFilterUsingProfile(&profile));
        };
        bStarted = BuildEncodeGraph(g, CLSID_QxAudioFileWriter, pszSrcFile, pszDstFile, configure);
        if (bStarted) {
            DWORD dwBytesPerSec = 0;
            ComPtr<IConfigAudioWriter> config;
            if (SUCCEEDED(g.writer.As(IID_IConfigAudioWriter, &config)))
                config->GetExpectedBytesPerSecond(&dwBytesPerSec);
            CFile measure;
            // The writer created the file when the graph started.
            if (measure.Open(pszDstFile, CFile::modeRead | CFile::shareDenyNone))
                nResult = MonitorConversionGraph(g.control.Get(), g.event.Get(), measure, pszDstFile,
                    static_cast<LONGLONG>(dwBytesPerSec) * g.llSeconds, hNotifyWnd, pnStopFlag,
                    COMPLETION_LEAVES_GRAPH);
        }
        // The graph is released here: the writer has finished or closed the file.
    }
    // A graph that never ran made no file of ours; one that ran and failed
    // leaves a partial file, which goes.
    if (bStarted && nResult < 0)
        DeleteFileA(pszDstFile);
    return nResult;
}
