// CWinThread and AfxBeginThread over the layer's CreateThread.
//
// The thread object is always created suspended, so that m_hThread and
// m_nThreadID are set before the thread can run, and resumed here unless the
// caller asked for CREATE_SUSPENDED. An auto-deleting object is deleted on the
// thread itself when it ends: after the procedure returns, or while the stack
// unwinds for ExitThread; AfxEndThread deletes it before ending the thread.
//
// The thread takes a loader reference on the library of its procedure and
// drops it here, in the layer, once no frame of that library is left on its
// stack, so that the library cannot be unmapped under a running worker.
#include "mfc/thread.h"

#include <dlfcn.h>
#include <link.h>

#include <new>

#include "mfc/module.h"

namespace {

thread_local CWinThread* t_thread = nullptr;

// A reference on the library that holds `code`; null for the program itself,
// which is never unloaded.
void* PinLibraryOf(const void* code)
{
    Dl_info info {};
    link_map* map = nullptr;
    if (!::dladdr1(code, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map || !map->l_name
        || !*map->l_name)
        return nullptr;
    return ::dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
}

// Runs when the thread leaves ThreadEntry, by return or by unwinding: deletes
// the thread object unless AfxEndThread has dealt with it, then lets go of
// the procedure's library.
class EndOfThread {
public:
    explicit EndOfThread(void* pin)
        : m_pin(pin)
    {
    }
    EndOfThread(const EndOfThread&) = delete;
    EndOfThread& operator=(const EndOfThread&) = delete;
    ~EndOfThread()
    {
        CWinThread* self = t_thread;
        t_thread = nullptr;
        if (self && self->m_bAutoDelete)
            delete self;
        if (m_pin)
            ::dlclose(m_pin);
    }

private:
    void* m_pin;
};

} // namespace

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc)
    , m_pThreadParams(pParam)
{
}

CWinThread::~CWinThread()
{
    if (m_hThread)
        CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    if (m_hThread || !m_pfnThreadProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    m_pModuleState = AfxGetModuleState();
    m_pModulePin = PinLibraryOf(reinterpret_cast<const void*>(m_pfnThreadProc));
    DWORD id = 0;
    HANDLE h = ::CreateThread(
        lpSecurityAttrs, nStackSize, &CWinThread::ThreadEntry, this, dwCreateFlags | CREATE_SUSPENDED, &id);
    if (!h) {
        if (m_pModulePin)
            ::dlclose(m_pModulePin);
        m_pModulePin = nullptr;
        return FALSE;
    }
    m_hThread = h;
    m_nThreadID = id;
    if (!(dwCreateFlags & CREATE_SUSPENDED))
        ::ResumeThread(h);
    return TRUE;
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }

BOOL CWinThread::SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }

DWORD WINAPI CWinThread::ThreadEntry(LPVOID self)
{
    auto* thread = static_cast<CWinThread*>(self);
    AfxSetModuleState(thread->m_pModuleState);
    t_thread = thread;
    AFX_THREADPROC proc = thread->m_pfnThreadProc;
    LPVOID param = thread->m_pThreadParams;
    EndOfThread end(thread->m_pModulePin);
    thread->m_pModulePin = nullptr;
    return proc(param);
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
    DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    auto* thread = new (std::nothrow) CWinThread(pfnThreadProc, pParam);
    if (!thread) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(nPriority);
    if (!(dwCreateFlags & CREATE_SUSPENDED))
        thread->ResumeThread(); // the object may be gone once this returns
    return thread;
}

void AfxEndThread(UINT nExitCode, BOOL bDelete)
{
    CWinThread* self = t_thread;
    t_thread = nullptr;
    if (self && bDelete)
        delete self;
    ExitThread(nExitCode);
}

CWinThread* AfxGetThread() { return t_thread; }
