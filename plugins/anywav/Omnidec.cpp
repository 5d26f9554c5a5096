// Omnidec: decodes any playable media file to WAV through a filter graph.
#include "DecodeToWav.h"
#include "PlugInSkeleton.h"
#include "mfc/module.h"
#include "mfc/resources.h"
#include "mfc/window.h"

namespace {

// Ties the template in kDialogs to the CDialog in OmnidecAbout; both must use the same number.
constexpr UINT IDD_ABOUT = 8001;

constexpr QxDlgControl kAboutControls[] = {
    QxDefPushButton("OK", IDOK, 29, 31, 50, 14),
    QxLText("omnidec@quenlix.example\nEnjoy your self!", IDC_STATIC, 1, 2, 103, 26),
};
constexpr QxDlgTemplate kDialogs[] = {
    {IDD_ABOUT, "About", 0, 0, 107, 52, kQxModalDialogStyle, "Microsoft Sans Serif", 8, kAboutControls},
};
constexpr QxResourceTable kResources = {kDialogs, {}, {}};

void OmnidecConfig(CWnd* pParent)
{
    // A null pParent is allowed here and gives a message box without an owner window.
    MessageBoxA(pParent ? pParent->GetSafeHwnd() : nullptr, "No Config avaliable!\nEnjoy yourself!", "Quenlix",
        MB_OK | MB_ICONINFORMATION);
}

// Unlike the Config entry, this one needs a resource: CDialog looks up template 8001, so it
// depends on kResources being handed to QX_MODULE below. DoModal returns once the box is closed.
void OmnidecAbout(CWnd* pParent)
{
    CDialog dlg(IDD_ABOUT, pParent);
    dlg.DoModal();
}

} // namespace

QX_MODULE("Omnidec", &kResources)

const PlugInSkeleton g_PlugIn = {
    .pszFormatPairs = "mp3:wav wma:wav rm:wav ra:wav dat:wav All:wav",
    .pszDescription = "Convert all type to wave use directshow",
    .pszName = "ALL to WAVE Converter",
    .pfnConfig = OmnidecConfig,
    .pfnAbout = OmnidecAbout,
    .pfnJob = DecodeToWav,
    .nWorkerCom = WORKER_COM,
    .nWorkerEnd = WORKER_RETURNS,
    .nStartFailure = START_FAILURE_SILENT,
    .nResultTable = RESULTS_GRAPH,
};
