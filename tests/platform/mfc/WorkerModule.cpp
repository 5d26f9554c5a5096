// A module that starts a worker which goes on running its own code after the
// module's last FreeLibrary, the way a plug-in's worker finishes after its
// final message.
#include "mfc/module.h"
#include "mfc/thread.h"
#include "win32/kernel32.h"

namespace {

struct Job {
    HANDLE go;
    BOOL endThread;
};

Job g_job;

UINT Worker(LPVOID p)
{
    auto* job = static_cast<Job*>(p);
    WaitForSingleObject(job->go, INFINITE);
    volatile UINT sum = 0;
    for (UINT i = 1; i <= 1000; ++i)
        sum = sum + i; // still in this module's code
    if (job->endThread)
        AfxEndThread(sum % 7, TRUE);
    return sum % 7;
}

} // namespace

QX_MODULE("WorkerModule", nullptr)

// Starts the worker waiting for `go`; returns a handle of the caller's own on it.
extern "C" __attribute__((visibility("default"))) HANDLE StartWorker(HANDLE go, BOOL endThread)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    g_job = {go, endThread};
    CWinThread* t = AfxBeginThread(Worker, &g_job, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (!t)
        return nullptr;
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), t->m_hThread, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    t->ResumeThread();
    return copy;
}
