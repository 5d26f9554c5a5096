// Asfenc, the WMA encoder plug-in: "wav:wma" through a filter graph and the
// WM ASF Writer, in the quality chosen in its dialog.
//
// The job (EncodeWmaJob.cpp), the format catalogue (WmaFormats.cpp), the
// settings (EncoderSettings.cpp) and the dialog (QualityDialog.cpp) live
// beside this file; here are the plug-in's resources, its Config and About
// entries and what it puts into the skeleton.
#include "EncodeWmaJob.h"
#include "PlugInSkeleton.h"
#include "QualityDialog.h"
#include "mfc/module.h"
#include "mfc/resources.h"
#include "mfc/window.h"

namespace {

constexpr QxDlgControl kQualityControls[] = {
    QxDefPushButton("OK", IDOK, 14, 146, 50, 14),
    QxPushButton("Cancel", IDCANCEL, 122, 146, 50, 14),
    QxGroupBox("WMA Config", IDC_STATIC, 4, 4, 204, 137),
    QxLText("Select audio quality:", IDC_STATIC, 8, 15, 68, 8),
    QxListBox(
        IDC_QUALITY_LIST, 9, 27, 192, 110, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP),
};

constexpr QxDlgTemplate kDialogs[] = {
    {IDD_QUALITY, "Wave to WMA Config", 0, 0, 211, 165, kQxModalDialogStyle, "Microsoft Sans Serif", 8,
        kQualityControls},
};

constexpr QxResourceTable kResources = {kDialogs, {}, {}};

void AsfencConfig(CWnd* pParent)
{
    // The dialog reads the codec catalogue, which needs COM on this thread.
    // A caller already in the other threading model keeps its COM: only an
    // initialisation that succeeded here is undone here.
    HRESULT hr = CoInitialize(nullptr);
    {
        CQualityDialog dlg(pParent);
        dlg.DoModal();
    }
    if (SUCCEEDED(hr))
        CoUninitialize();
}

void AsfencAbout(CWnd* pParent)
{
    MessageBoxA(QxSafeHwnd(pParent), "Wave to WMA Converter\nMail: asfenc@quenlix.example\n06/01/2004", "Quenlix",
        MB_OK | MB_ICONINFORMATION);
}

} // namespace

QX_MODULE("Asfenc", &kResources)

const PlugInSkeleton g_PlugIn = {
    .pszFormatPairs = "wav:wma",
    .pszDescription = "Convert WAVE to WMA",
    .pszName = "WAVE to WMA Converter",
    .pfnConfig = AsfencConfig,
    .pfnAbout = AsfencAbout,
    .pfnJob = EncodeWmaJob,
    .nWorkerCom = WORKER_COM,
    .nWorkerEnd = WORKER_RETURNS,
    .nStartFailure = START_FAILURE_SILENT,
    .nResultTable = RESULTS_GRAPH,
};
