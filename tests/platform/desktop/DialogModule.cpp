// A module of its own with a dialog 1000 and a string 7, built twice under
// two names: each module's resources must be found only inside its guard.
#include <stdexcept>

#include "mfc/mfc.h"

namespace {

constexpr QxDlgControl kControls[] = {
    QxDefPushButton("OK", IDOK, 10, 20, 50, 14),
    QxLText(DLGMOD_NAME " text", IDC_STATIC, 4, 4, 100, 8),
};
constexpr QxDlgTemplate kDialogs[] = {
    {1000, DLGMOD_NAME " dialog", 0, 0, 120, 40, kQxModalDialogStyle, "Microsoft Sans Serif", 8, kControls},
};
constexpr QxStringResource kStrings[] = {{7, DLGMOD_NAME " string"}};
constexpr QxResourceTable kResources = {kDialogs, {}, kStrings};

} // namespace

QX_MODULE(DLGMOD_NAME, &kResources)

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT INT_PTR ShowDialog(UINT id)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CDialog dialog(id);
    return dialog.DoModal();
}

EXPORT int ShowString(UINT id)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxMessageBox(id, MB_OK | MB_ICONINFORMATION);
}

// how: 0 normal return, 1 early return, 2 exception.
EXPORT AFX_MODULE_STATE* StateInside(int how)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    AFX_MODULE_STATE* inside = AfxGetModuleState();
    if (how == 1)
        return inside;
    if (how == 2)
        throw std::runtime_error(inside->m_lpszModuleName);
    inside = AfxGetModuleState();
    return inside;
}
