// Vorbisenc, the Ogg Vorbis encoder plug-in: "wav:ogg" through a filter graph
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
    QxGroupBox("Ogg Vorbis Config", IDC_STATIC, 4, 4, 204, 137),
    QxLText("Select audio quality:", IDC_STATIC, 8, 15, 68, 8),
    QxListBox(IDC_AUDIO_QUALITY_LIST, 9, 27, 192, 110,
        LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP),
};

constexpr QxDlgTemplate kDialogs[] = {
    {IDD_AUDIO_QUALITY, "Wave to Ogg Vorbis Config", 0, 0, 211, 165, kQxModalDialogStyle, "Microsoft Sans Serif", 8,
        kQualityControls},
};

constexpr QxResourceTable kResources = {kDialogs, {}, {}};

void VorbisencConfig(CWnd* pParent) { RunAudioConfig(g_VorbisFormat, pParent); }

void VorbisencAbout(CWnd* pParent)
{
    MessageBoxA(QxSafeHwnd(pParent), "Wave to Ogg Vorbis Converter\nMail: vorbisenc@quenlix.example\n12/18/2026",
        "Quenlix", MB_OK | MB_ICONINFORMATION);
}

int VorbisencJob(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag)
{
    return EncodeAudioJob(g_VorbisFormat, pszSrcFile, pszDstFile, hNotifyWnd, pnStopFlag);
}

const char* VorbisencPairs() { return OfferedPairs(g_VorbisFormat); }
const char* VorbisencDescription() { return OfferedDescription(g_VorbisFormat); }

} // namespace

QX_MODULE("Vorbisenc", &kResources)

const PlugInSkeleton g_PlugIn = {
    .pszFormatPairs = nullptr,
    .pszDescription = nullptr,
    .pszName = "WAVE to Ogg Vorbis Converter",
    .pfnConfig = VorbisencConfig,
    .pfnAbout = VorbisencAbout,
    .pfnJob = VorbisencJob,
    .nWorkerCom = WORKER_COM,
    .nWorkerEnd = WORKER_RETURNS,
    .nStartFailure = START_FAILURE_SILENT,
    .nResultTable = RESULTS_GRAPH,
    .pfnFormatPairs = VorbisencPairs,
    .pfnDescription = VorbisencDescription,
};
