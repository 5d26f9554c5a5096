// Worker threads of the class library: suspended start, self-deletion,
// AfxEndThread, the failure hook and the module state a worker runs with.
#include "mfc/thread.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "mfc/module.h"
#include "win32/kernel32.h"
#include "win32/testhooks.h"

namespace {

struct Shared {
    std::atomic<int> ran {0};
    std::atomic<bool> deleted {false};
    std::atomic<bool> unwound {false};
    std::atomic<bool> pastEnd {false};
    CWinThread* seenThread = nullptr;
    AFX_MODULE_STATE* seenState = nullptr;
    UINT exitCode = 0;
    BOOL deleteOnEnd = TRUE;
};

// A thread object that reports its own deletion.
class Probe : public CWinThread {
public:
    // Hands the same Shared to the base as the procedure's argument and keeps a copy for the
    // destructor, which has to write to it after the procedure is gone.
    Probe(AFX_THREADPROC proc, Shared* shared)
        : CWinThread(proc, shared)
        , m_shared(shared)
    {
    }
    // Runs on whichever thread deletes the object, so the Shared has to outlive it. With
    // m_bAutoDelete set that is until the worker has ended.
    ~Probe() override { m_shared->deleted = true; }

private:
    Shared* m_shared;
};

UINT Returns(LPVOID p)
{
    auto* s = static_cast<Shared*>(p);
    s->seenThread = AfxGetThread();
    s->seenState = AfxGetModuleState();
    // Stored last on purpose: NullWhenTheThreadCannotStart polls only this flag and then lets its
    // Shared go, so the worker must not touch s after this line.
    s->ran = 1;
    return 42;
}

// Its destructor runs only if AfxEndThread unwinds the stack of the procedure; a thread that was
// simply stopped would leave the flag false.
struct Unwound {
    Shared* s;
    ~Unwound() { s->unwound = true; }
};

UINT Ends(LPVOID p)
{
    auto* s = static_cast<Shared*>(p);
    s->ran = 1;
    Unwound guard {s};
    // Does not come back, which is why this UINT function has no return statement. The two
    // arguments must be in Shared before the thread starts.
    AfxEndThread(s->exitCode, s->deleteOnEnd);
}

// A handle of our own, still valid after the thread object closed its one.
HANDLE Keep(HANDLE h)
{
    HANDLE copy = nullptr;
    EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    return copy;
}

// Uses up the handle it is given. The wait has to come first, since a running thread reports
// STILL_ACTIVE as its code, and the close last, since the code is read through the handle.
DWORD WaitAndGetCode(HANDLE h)
{
    EXPECT_EQ(WaitForSingleObject(h, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    CloseHandle(h);
    return code;
}

TEST(AfxBeginThread, SuspendedUntilResumedThenDeletesItself)
{
    Shared s;
    CWinThread* t = AfxBeginThread(Returns, &s, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->m_hThread, nullptr);
    EXPECT_NE(t->m_nThreadID, 0u);
    EXPECT_TRUE(t->m_bAutoDelete);
    // Taken while the worker is still suspended. Once resumed it may finish and delete t at any
    // moment, and m_hThread with it.
    HANDLE h = Keep(t->m_hThread);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(s.ran.load(), 0) << "ran before ResumeThread";
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));

    // ResumeThread returns the suspend count from before the call: 1 means suspended exactly once,
    // so the worker now runs.
    EXPECT_EQ(ResumeThread(t->m_hThread), 1u);
    EXPECT_EQ(WaitAndGetCode(h), 42u);
    EXPECT_EQ(s.ran.load(), 1);
    // Only the pointer's value is compared; the object may already be gone and t must not be
    // dereferenced here.
    EXPECT_EQ(s.seenThread, t);
    EXPECT_EQ(AfxGetThread(), nullptr) << "this thread was not started by AfxBeginThread";
}

TEST(CWinThread, ObjectIsDeletedWhenTheProcedureReturns)
{
    Shared s;
    auto* t = new Probe(Returns, &s);
    ASSERT_TRUE(t->CreateThread(CREATE_SUSPENDED));
    HANDLE h = Keep(t->m_hThread);
    t->ResumeThread();
    EXPECT_EQ(WaitAndGetCode(h), 42u);
    // Checked directly after the wait, so the deletion has to happen before the thread's handle
    // becomes signaled.
    EXPECT_TRUE(s.deleted);
}

TEST(CWinThread, WithoutAutoDeleteTheOwnerDeletes)
{
    Shared s;
    auto* t = new Probe(Returns, &s);
    // Must precede CreateThread, which starts this worker at once; later the worker could already
    // have deleted the object.
    t->m_bAutoDelete = FALSE;
    ASSERT_TRUE(t->CreateThread());
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 30000), WAIT_OBJECT_0);
    EXPECT_FALSE(s.deleted);
    delete t;
    EXPECT_TRUE(s.deleted);
}

TEST(AfxEndThread, EndsTheThreadWithItsCodeAndDeletesTheObject)
{
    // Covers a zero code, a nonzero code and an object that survives; for the last one the loop
    // deletes the Probe itself.
    struct Case {
        UINT code;
        BOOL del;
    } cases[] = {{0, TRUE}, {7, TRUE}, {3, FALSE}};
    for (const auto& c : cases) {
        Shared s;
        s.exitCode = c.code;
        s.deleteOnEnd = c.del;
        auto* t = new Probe(Ends, &s);
        ASSERT_TRUE(t->CreateThread(CREATE_SUSPENDED));
        HANDLE h = Keep(t->m_hThread);
        t->ResumeThread();
        EXPECT_EQ(WaitAndGetCode(h), c.code);
        EXPECT_TRUE(s.unwound) << "the stack was unwound";
        EXPECT_EQ(s.deleted.load(), static_cast<bool>(c.del));
        if (!c.del)
            delete t;
    }
}

TEST(AfxBeginThread, NullWhenTheThreadCannotStart)
{
    Shared s;
    // Makes just the next start fail; the second AfxBeginThread below succeeds again.
    QxTestFailThreadStarts(1);
    EXPECT_EQ(AfxBeginThread(Returns, &s, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED), nullptr);
    EXPECT_EQ(s.ran.load(), 0);
    // The next one starts, and without CREATE_SUSPENDED it runs at once.
    CWinThread* t = AfxBeginThread(Returns, &s);
    ASSERT_NE(t, nullptr);
    // Waits at most 3000 times 10 ms, 30 seconds, the same limit as the handle waits.
    for (int i = 0; i < 3000 && !s.ran; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s.ran.load(), 1);
}

TEST(AfxBeginThread, TheWorkerRunsWithTheStarterModuleState)
{
    // Static, so the state a worker points to stays valid even if an assertion leaves the test
    // early.
    static AFX_MODULE_STATE plugin = {"Plugin", nullptr, nullptr, nullptr};
    Shared s;
    HANDLE h;
    {
        // Switches the state until the end of this block. The worker may look only after that, so
        // it has to carry the starter's state with it and not read the starter's current one.
        AFX_MANAGE_STATE(&plugin);
        CWinThread* t = AfxBeginThread(Returns, &s, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        ASSERT_NE(t, nullptr);
        h = Keep(t->m_hThread);
        t->ResumeThread();
    }
    EXPECT_NE(AfxGetModuleState(), &plugin);
    WaitAndGetCode(h);
    EXPECT_EQ(s.seenState, &plugin);
}

bool IsLoaded(const char* path)
{
    void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD loads nothing, but a hit still adds a reference. Without the dlclose this probe
    // would itself keep the library loaded.
    if (h)
        dlclose(h);
    return h != nullptr;
}

TEST(CWinThread, TheProcedureLibraryStaysLoadedWhileTheThreadRunsInIt)
{
    // Both ways out of the procedure, a plain return and AfxEndThread, must release the library.
    for (BOOL endThread : {FALSE, TRUE}) {
        HMODULE lib = LoadLibraryA(MFC_WORKERMODULE);
        ASSERT_NE(lib, nullptr) << GetLastError();
        auto start = reinterpret_cast<HANDLE (*)(HANDLE, BOOL)>(
            reinterpret_cast<void (*)()>(GetProcAddress(lib, "StartWorker")));
        ASSERT_NE(start, nullptr);
        // Manual reset and not signaled, so the worker blocks inside the library until SetEvent.
        HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE worker = start(go, endThread);
        ASSERT_NE(worker, nullptr);

        // The host lets go of the library while the worker is still in it.
        EXPECT_TRUE(FreeLibrary(lib));
        EXPECT_TRUE(IsLoaded(MFC_WORKERMODULE));
        SetEvent(go);
        // The worker adds 1 to 1000, which is 500500, or 7 times 71500, so the expected code is 0.
        EXPECT_EQ(WaitAndGetCode(worker), 500500u % 7);
        EXPECT_FALSE(IsLoaded(MFC_WORKERMODULE)) << "unloaded once the worker left it";
        CloseHandle(go);
    }
}

} // namespace
