// AfxMessageBox: message boxes captioned with the current module's
// application name, texts from the current module's strings.
#include "desktop/dialog.h"
#include "mfc/module.h"
#include "mfc/thread.h"
#include "windowing.h"

namespace qx::mfc {

namespace {

const char* ModuleName()
{
    const AFX_MODULE_STATE* state = AfxGetModuleState();
    return state ? state->m_lpszModuleName : nullptr;
}

// Message boxes shown through user32 learn the current module from here.
[[maybe_unused]] const bool g_moduleNameSource = (qx::desktop::SetModuleNameSource(&ModuleName), true);

} // namespace

const char* AppName()
{
    const AFX_MODULE_STATE* state = AfxGetModuleState();
    if (state && state->m_pCurrentWinApp && state->m_pCurrentWinApp->m_pszAppName)
        return state->m_pCurrentWinApp->m_pszAppName;
    return state && state->m_lpszModuleName ? state->m_lpszModuleName : "";
}

} // namespace qx::mfc

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT /*nIDHelp*/)
{
    return ::MessageBoxA(nullptr, lpszText, qx::mfc::AppName(), nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp)
{
    const AFX_MODULE_STATE* state = AfxGetModuleState();
    LPCSTR text = state && state->m_pResources ? state->m_pResources->FindString(nIDPrompt) : nullptr;
    return text ? AfxMessageBox(text, nType, nIDHelp) : 0;
}
