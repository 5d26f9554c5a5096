// Aacenc, the AAC encoder plug-in: "wav:m4a" through a filter graph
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
    QxGroupBox("AAC Config", IDC_STATIC, 4, 4, 204, 137),
    QxLText("Select audio quality:", IDC_STATIC, 8, 15, 68, 8),
    QxListBox(IDC_AUDIO_QUALITY_LIST, 9, 27, 192, 110,
        LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP),
};

constexpr QxDlgTemplate kDialogs[] = {
    {IDD_AUDIO_QUALITY, "Wave to AAC Config", 0, 0, 211, 165, kQxModalDialogStyle, "Microsoft Sans Serif", 8,
        kQualityControls},
};

constexpr QxResourceTable kResources = {kDialogs, {}, {}};

void AacencConfig(CWnd* pParent) { RunAudioConfig(g_AacFormat, pParent); }

void AacencAbout(CWnd* pParent)
{
    MessageBoxA(QxSafeHwnd(pParent), "Wave to AAC Converter\nMail: aacenc@quenlix.example\n12/18/2026", "Quenlix",
        MB_OK | MB_ICONINFORMATION);
}

int AacencJob(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag)
{
    return EncodeAudioJob(g_AacFormat, pszSrcFile, pszDstFile, hNotifyWnd, pnStopFlag);
}

const char* AacencPairs() { return OfferedPairs(g_AacFormat); }
const char* AacencDescription() { return OfferedDescription(g_AacFormat); }

} // namespace

QX_MODULE("Aacenc", &kResources)

const PlugInSkeleton g_PlugIn = {
    .pszFormatPairs = nullptr,
    .pszDescription = nullptr,
    .pszName = "WAVE to AAC Converter",
    .pfnConfig = AacencConfig,
    .pfnAbout = AacencAbout,
    .pfnJob = AacencJob,
    .nWorkerCom = WORKER_COM,
    .nWorkerEnd = WORKER_RETURNS,
    .nStartFailure = START_FAILURE_SILENT,
    .nResultTable = RESULTS_GRAPH,
    .pfnFormatPairs = AacencPairs,
    .pfnDescription = AacencDescription,
};
