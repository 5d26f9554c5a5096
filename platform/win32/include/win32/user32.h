// user32: window classes, windows owned by their creating thread, message
// queues, and message boxes.
//
// Each thread has its own message queue, created on first use. A window
// belongs to the thread that created it. PostMessageA queues and returns.
// SendMessageA on the owner's thread calls the window procedure directly;
// from another thread it blocks until the owner dispatches it inside
// GetMessageA, PeekMessageA, MsgWaitForMultipleObjects or a modal loop, and
// returns 0 at once for a window that does not exist (or is destroyed while
// the sender waits).
#pragma once

#include "win32/kernel32.h"
#include "win32/types.h"

extern "C" {

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

// WM_NCCREATE and WM_CREATE carry a pointer to this as lParam.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
using LPCREATESTRUCTA = CREATESTRUCTA*;

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    void* hCursor;
    void* hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// Messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SETFONT 0x0030
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_USER 0x0400
#define WM_APP 0x8000

// Window styles
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define DS_MODALFRAME 0x80L
#define DS_SETFONT 0x40L
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<std::intptr_t>(-3)))

// PeekMessage
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

// MsgWaitForMultipleObjects
#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_ALLINPUT 0x04FFu

// Window long
#define GWLP_WNDPROC (-4)
#define GWLP_USERDATA (-21)
#define GWLP_ID (-12)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define DWLP_MSGRESULT 0

QX_API UINT WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
QX_API BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
QX_API HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
    int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
QX_API BOOL WINAPI DestroyWindow(HWND hWnd);
QX_API BOOL WINAPI IsWindow(HWND hWnd);
QX_API LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
QX_API LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
QX_API LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
QX_API HWND WINAPI GetParent(HWND hWnd);
QX_API HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
QX_API int WINAPI GetDlgCtrlID(HWND hWnd);
QX_API BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString);
QX_API int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
QX_API int WINAPI GetWindowTextLengthA(HWND hWnd);
QX_API DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
QX_API BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
QX_API BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
QX_API BOOL WINAPI IsWindowEnabled(HWND hWnd);
QX_API BOOL WINAPI IsWindowVisible(HWND hWnd);
// GetWindow: children in creation order; siblings are the parent's children.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
QX_API HWND WINAPI GetWindow(HWND hWnd, UINT uCmd);
// The class name as registered; the copy is cut to nMaxCount - 1 bytes.
QX_API int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);
// For subclassing: calls the procedure that GWLP_WNDPROC returned before.
QX_API LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
#define SW_HIDE 0
#define SW_SHOW 5

QX_API BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
QX_API BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
QX_API LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// 0 after WM_QUIT, -1 on error, else non-zero. hWnd null: any message of the thread.
QX_API BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
QX_API BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
QX_API LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
QX_API BOOL WINAPI TranslateMessage(const MSG* lpMsg);
QX_API void WINAPI PostQuitMessage(int nExitCode);
// Waits for the handles or for input of the kinds in dwWakeMask; messages sent
// from other threads are dispatched while it waits. WAIT_OBJECT_0 + nCount
// means posted input is queued, or (with QS_SENDMESSAGE in the mask) that a
// sent message was handled. With fWaitAll it waits for all the handles and
// the input together.
QX_API DWORD WINAPI MsgWaitForMultipleObjects(
    DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds, DWORD dwWakeMask);
QX_API BOOL WINAPI InSendMessage();
QX_API BOOL WINAPI ReplyMessage(LRESULT lResult);

// Message boxes
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
QX_API int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// List boxes
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SETITEMDATA 0x019A
#define LB_GETITEMDATA 0x0199
#define LB_FINDSTRINGEXACT 0x01A2
#define LB_OKAY 0
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2

// Buttons and statics
#define BM_CLICK 0x00F5
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_GROUPBOX 0x00000007L
#define BN_CLICKED 0
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L

} // extern "C"
