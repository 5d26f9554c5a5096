// What the class library's window sources share among themselves.
#pragma once

#include "mfc/resources.h"
#include "mfc/window.h"

// Gives the window sources access to CWnd's private binding state.
struct QxWndAccess {
    static WNDPROC& Super(CWnd& w) { return w.m_pfnSuper; }
    static CWnd::CurrentMessage& Current(CWnd& w) { return w.m_current; }
    static LRESULT Dispatch(CWnd& w, UINT message, WPARAM wParam, LPARAM lParam)
    {
        return w.WindowProc(message, wParam, lParam);
    }
    static void NcDestroyed(CWnd& w) { w.PostNcDestroy(); }
};

namespace qx::mfc {

// Window classes of dialogs and their controls ("BUTTON", "STATIC",
// "LISTBOX" and the dialog frame's own). Registered once per process.
void RegisterDialogClasses();
inline constexpr const char kDialogClass[] = "QxDialog";

// The procedure that routes a bound window's messages to its CWnd.
LRESULT CALLBACK CWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The permanent map of bound windows (process-wide: a window's messages run
// on its owner thread, but a CWnd may be bound from anywhere).
void MapPermanent(HWND hWnd, CWnd* pWnd);
void UnmapPermanent(HWND hWnd);
// Drops this thread's temporary CWnds whose windows are gone.
void PurgeTemporaries();

// The caption a message box gets when the caller gives none: the current
// module's application name, else the module's name.
const char* AppName();

} // namespace qx::mfc
