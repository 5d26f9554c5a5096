// Mp3enc, the MP3 encoder plug-in: "wav:mp3" through a filter graph
// and the audio file writer, in the quality chosen in its dialog. The job,
// settings and dialog are the audio encoders' (plugins/audioenc); here are
// the plug-in's resources, its entries and what it puts into the skeleton.
#include "AudioQualityDialog.h"
#include "EncodeAudioJob.h"
#include "PlugInSkeleton.h"
#include "mfc/module.h"
#include "mfc/resources.h"
#include "mfc/window.h"

namespace {

constexpr QxDlgControl kQualityControls[] = {
    QxDefPushButton("OK", IDOK, 14, 146, 50, 14),
    QxPushButton("Cancel", IDCANCEL, 122, 146, 50, 14),
    QxGroupBox("MP3 Config", IDC_STATIC, 4, 4, 204, 137),
    QxLText("Select audio quality:", IDC_STATIC, 8, 15, 68, 8),
    QxListBox(IDC_AUDIO_QUALITY_LIST, 9, 27, 192, 110,
        LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP),
};

constexpr QxDlgTemplate kDialogs[] = {
    {IDD_AUDIO_QUALITY, "Wave to MP3 Config", 0, 0, 211, 165, kQxModalDialogStyle, "Microsoft Sans Serif", 8,
        kQualityControls},
};

constexpr QxResourceTable kResources = {kDialogs, {}, {}};

void Mp3encConfig(CWnd* pParent) { RunAudioConfig(g_Mp3Format, pParent); }

void Mp3encAbout(CWnd* pParent)
{
    MessageBoxA(QxSafeHwnd(pParent), "Wave to MP3 Converter\nMail: mp3enc@quenlix.example\n12/18/2026", "Quenlix",
        MB_OK | MB_ICONINFORMATION);
}

int Mp3encJob(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag)
{
    return EncodeAudioJob(g_Mp3Format, pszSrcFile, pszDstFile, hNotifyWnd, pnStopFlag);
}

const char* Mp3encPairs() { return OfferedPairs(g_Mp3Format); }
const char* Mp3encDescription() { return OfferedDescription(g_Mp3Format); }

} // namespace

QX_MODULE("Mp3enc", &kResources)

const PlugInSkeleton g_PlugIn = {
    .pszFormatPairs = nullptr,
    .pszDescription = nullptr,
    .pszName = "WAVE to MP3 Converter",
    .pfnConfig = Mp3encConfig,
    .pfnAbout = Mp3encAbout,
    .pfnJob = Mp3encJob,
    .nWorkerCom = WORKER_COM,
    .nWorkerEnd = WORKER_RETURNS,
    .nStartFailure = START_FAILURE_SILENT,
    .nResultTable = RESULTS_GRAPH,
    .pfnFormatPairs = Mp3encPairs,
    .pfnDescription = Mp3encDescription,
};
