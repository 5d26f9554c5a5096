// Trackgrab, the CD ripper plug-in: "cda:wav" through the CD library.
//
// The job (CdRipper.cpp) and the WAV file (WavWriter.cpp) live beside this
// file; here are the plug-in's resources, its Config and About entries and
// what it puts into the skeleton.
#include "CdRipper.h"
#include "PlugInSkeleton.h"
#include "mfc/module.h"
#include "mfc/resources.h"
#include "mfc/window.h"

namespace {

constexpr UINT IDD_ABOUT = 2000;
constexpr UINT IDI_TRACKGRAB = 2002;

constexpr QxDlgControl kAboutControls[] = {
    QxDefPushButton("OK", IDOK, 65, 60, 50, 14),
    QxIcon(IDI_TRACKGRAB, IDI_TRACKGRAB, 6, 25, 20, 20),
    QxLText("This is a cd audio ripper plugin, it uses AKrip32 to ripper. Its source is in the Quenlix sources.",
        IDC_STATIC, 30, 5, 148, 27),
    QxCText("(C) Quenlix developers\nquenlix.example.org", IDC_STATIC, 41, 36, 99, 17),
};

constexpr QxDlgTemplate kDialogs[] = {
    {IDD_ABOUT, "About", 0, 0, 182, 79, kQxModalDialogStyle, "Microsoft Sans Serif", 8, kAboutControls},
};

constexpr QxIconResource kIcons[] = {
    {IDI_TRACKGRAB, "(o)"},
};

constexpr QxResourceTable kResources = {kDialogs, kIcons, {}};

void TrackgrabConfig(CWnd* pParent)
{
    MessageBoxA(QxSafeHwnd(pParent), "No Config avaliable!\nEnjoy yourself!", "AKRip32", MB_OK | MB_ICONINFORMATION);
}

void TrackgrabAbout(CWnd* pParent)
{
    CDialog dlg(IDD_ABOUT, pParent);
    dlg.DoModal();
}

// The name and the description are the same text, kept as two strings.
const char kFormatPairs[] = "cda:wav";
const char kDescription[] = "Akrip32 CD Ripper";
const char kName[] = "Akrip32 CD Ripper";

} // namespace

QX_MODULE("Trackgrab", &kResources)

const PlugInSkeleton g_PlugIn = {
    .pszFormatPairs = kFormatPairs,
    .pszDescription = kDescription,
    .pszName = kName,
    .pfnConfig = TrackgrabConfig,
    .pfnAbout = TrackgrabAbout,
    .pfnJob = RipCdTrack,
    .nWorkerCom = WORKER_NO_COM,
    .nWorkerEnd = WORKER_AFX_END_THREAD,
    .nStartFailure = START_FAILURE_POSTS,
    .nResultTable = RESULTS_RIPPER,
};
