// The class library's worker threads and application object.
//
// AfxBeginThread creates a CWinThread over a layer thread (CreateThread),
// created suspended when CREATE_SUSPENDED is given and started by
// ResumeThread. With m_bAutoDelete (the default) the object deletes itself
// when the thread ends, whether the procedure returns or calls AfxEndThread;
// a caller therefore touches the object no more once the thread may run.
// The library that holds the thread procedure stays loaded until the thread
// has left it, even when its last FreeLibrary comes first (a host unloading
// a plug-in right after the worker's final message).
#pragma once

#include "win32/kernel32.h"
#include "win32/types.h"

class CWnd;
struct AFX_MODULE_STATE;

using AFX_THREADPROC = UINT (*)(LPVOID);

class QX_API CWinThread {
public:
    CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;
    virtual ~CWinThread(); // closes m_hThread

    // Starts the thread (suspended with CREATE_SUSPENDED). The new thread
    // runs with the module state that is current here.
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
    DWORD ResumeThread();
    BOOL SetThreadPriority(int nPriority);
    operator HANDLE() const { return m_hThread; }

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;
    CWnd* m_pMainWnd = nullptr;

    // Runs on the new thread.
    static DWORD WINAPI ThreadEntry(LPVOID self);

private:
    AFX_THREADPROC m_pfnThreadProc;
    LPVOID m_pThreadParams;
    AFX_MODULE_STATE* m_pModuleState = nullptr;
    void* m_pModulePin = nullptr; // a loader reference on the procedure's library
};

// Null when the thread cannot be created (the layer's hook can force that).
QX_API CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
    UINT nStackSize = 0, DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// Ends the calling thread of AfxBeginThread with nExitCode; with bDelete the
// thread object is deleted first. Ends it as ExitThread does, unwinding the
// stack: destructors of the caller's locals run, and a catch (...) that does
// not rethrow would swallow the end of the thread.
[[noreturn]] QX_API void AfxEndThread(UINT nExitCode, BOOL bDelete = TRUE);
// The CWinThread of the calling thread, or null.
QX_API CWinThread* AfxGetThread();

// The application object of a module: the one CWinApp a module defines
// statically. It belongs to the module it lives in, so AfxGetApp finds the
// plug-in's own object while the plug-in's module state is current.
class QX_API CWinApp {
public:
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }

    LPCSTR m_pszAppName;
    HINSTANCE m_hInstance = nullptr;
};

// The application object of the current module state's module; when that
// module has none, the first one made in the process (the program's); null
// when there is none at all.
QX_API CWinApp* AfxGetApp();
