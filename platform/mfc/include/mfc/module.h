// Module state of the class library.
//
// Every module (the host, the manager, each plug-in) has one
// AFX_MODULE_STATE of its own, compiled into it from the small static
// library qx_module, with its resource table (dialog templates, icons and
// strings). The pointer to the current state is per thread and lives in the
// shared layer, so that DoModal and AfxMessageBox load from the module whose
// state is current. AFX_MANAGE_STATE(AfxGetStaticModuleState()) makes the
// calling module's state current for the rest of the scope and restores the
// caller's on every exit.
#pragma once

#include "win32/types.h"

struct QxResourceTable; // defined with the resources (mfc/resources.h)
class CWinApp;

struct AFX_MODULE_STATE {
    LPCSTR m_lpszModuleName; // for messages, e.g. "Omnidec"
    const QxResourceTable* m_pResources; // null when the module has none
    CWinApp* m_pCurrentWinApp;
    HINSTANCE m_hCurrentInstanceHandle;
};

// The calling module's own state. Compiled into each module (hidden symbol).
AFX_MODULE_STATE* AfxGetStaticModuleState();

// The current state of the calling thread; the process's default state
// (the host's) when nothing was made current.
QX_API AFX_MODULE_STATE* AfxGetModuleState();
// Makes pNewState current on the calling thread and returns the old one.
QX_API AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* pNewState);

class AFX_MAINTAIN_STATE2 {
public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* pNewState)
        : m_pOld(AfxSetModuleState(pNewState))
    {
    }
    ~AFX_MAINTAIN_STATE2() { AfxSetModuleState(m_pOld); }
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

private:
    AFX_MODULE_STATE* m_pOld;
};

#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 _ctlState(p)

// In exactly one source file of a module: names it and hands it its resource
// table (may be nullptr), e.g. QX_MODULE("Omnidec", &g_resources).
#define QX_MODULE(name, resources)                                                                                     \
    AFX_MODULE_STATE* AfxGetStaticModuleState()                                                                        \
    {                                                                                                                  \
        static AFX_MODULE_STATE state = {name, resources, nullptr, nullptr};                                           \
        return &state;                                                                                                 \
    }
