// Threads: CreateThread over detached pthreads, suspension, exit codes and
// the per-thread context.
//
// A layer thread's ThreadObject is kept alive by its handle and by the
// running thread itself, so closing the handle early is harmless. When any
// thread that used the layer ends, a thread-specific destructor (it runs
// after the C++ thread_local destructors, also after ExitThread's forced
// unwinding) drops its windows and queue, releases senders that still wait
// on it and, for layer threads, signals the thread object with the exit code.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <unordered_map>

#include "scheduler.h"
#include "win32/kernel32.h"
#include "win32/testhooks.h"

namespace qx::win32 {

class ThreadObject final : public Waitable {
public:
    bool IsSignalled() const override { return ended; }

    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD suspendCount = 0;
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID param = nullptr;
    std::shared_ptr<ThreadCtx> ctx; // until the thread ends
};

namespace {

std::atomic<int> g_failThreadStarts {0};
std::atomic<DWORD> g_nextThreadId {0x400};

std::unordered_map<DWORD, std::shared_ptr<ThreadCtx>>& Contexts()
{
    static auto* map = new std::unordered_map<DWORD, std::shared_ptr<ThreadCtx>>;
    return *map;
}

thread_local ThreadCtx* t_ctx = nullptr;

void EndCtx(void* p);

pthread_key_t CtxKey()
{
    static pthread_key_t key = [] {
        pthread_key_t k;
        if (pthread_key_create(&k, &EndCtx) != 0)
            std::abort();
        return k;
    }();
    return key;
}

std::shared_ptr<ThreadCtx> NewCtx()
{
    auto ctx = std::make_shared<ThreadCtx>();
    ctx->id = g_nextThreadId.fetch_add(4);
    return ctx;
}

// Makes ctx the calling thread's context; the key owns one reference.
void Adopt(const std::shared_ptr<ThreadCtx>& ctx)
{
    auto* owner = new std::shared_ptr<ThreadCtx>(ctx);
    pthread_setspecific(CtxKey(), owner);
    t_ctx = ctx.get();
}

void EndCtx(void* p)
{
    std::unique_ptr<std::shared_ptr<ThreadCtx>> owner(static_cast<std::shared_ptr<ThreadCtx>*>(p));
    ThreadCtx& ctx = **owner;
    std::shared_ptr<ThreadObject> object;
    {
        Lock lock(SchedLock());
        ctx.alive = false;
        ReleaseThreadWindows(ctx);
        for (auto& sm : ctx.sent)
            CompleteSent(*sm, 0);
        ctx.sent.clear();
        // Sends this thread was handling when it ended (ExitThread in a handler).
        for (auto& sm : ctx.handling)
            CompleteSent(*sm, 0);
        ctx.handling.clear();
        ctx.posted.clear();
        Contexts().erase(ctx.id);
        object = std::move(ctx.object);
        if (object) {
            object->exitCode = ctx.exitCode;
            object->ended = true;
            object->ctx.reset();
            object->WakeWaiters();
        }
    }
    t_ctx = nullptr;
}

struct StartBlock {
    std::shared_ptr<ThreadCtx> ctx;
};

void* ThreadMain(void* arg)
{
    std::shared_ptr<ThreadCtx> ctx = std::move(static_cast<StartBlock*>(arg)->ctx);
    delete static_cast<StartBlock*>(arg);
    Adopt(ctx);
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID param = nullptr;
    {
        Lock lock(SchedLock());
        while (ctx->object->suspendCount != 0)
            ctx->Block(lock);
        start = ctx->object->start;
        param = ctx->object->param;
    }
    ThreadCtx* self = ctx.get();
    ctx.reset(); // the key holds the context; ExitThread may never return here
    self->exitCode = start(param);
    return nullptr;
}

} // namespace

ThreadCtx& CurrentCtx()
{
    if (!t_ctx) {
        auto ctx = NewCtx();
        {
            Lock lock(SchedLock());
            Contexts()[ctx->id] = ctx;
        }
        Adopt(ctx);
    }
    return *t_ctx;
}

std::shared_ptr<ThreadCtx> CurrentCtxShared()
{
    CurrentCtx();
    return *static_cast<std::shared_ptr<ThreadCtx>*>(pthread_getspecific(CtxKey()));
}

std::shared_ptr<ThreadCtx> FindCtx(DWORD id)
{
    auto it = Contexts().find(id);
    return it == Contexts().end() ? nullptr : it->second;
}

std::shared_ptr<Waitable> CurrentThreadObject()
{
    std::shared_ptr<ThreadCtx> ctx = CurrentCtxShared();
    Lock lock(SchedLock());
    if (!ctx->object) {
        ctx->object = std::make_shared<ThreadObject>();
        ctx->object->ctx = ctx;
    }
    return ctx->object;
}

} // namespace qx::win32

using namespace qx::win32;

extern "C" {

void WINAPI QxTestFailThreadStarts(int count) { g_failThreadStarts.store(count); }

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES /*lpThreadAttributes*/, SIZE_T dwStackSize,
    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    for (int n = g_failThreadStarts.load(); n != 0;) {
        if (n < 0 || g_failThreadStarts.compare_exchange_weak(n, n - 1)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }

    std::shared_ptr<ThreadCtx> ctx;
    std::shared_ptr<ThreadObject> object;
    try {
        ctx = NewCtx();
        object = std::make_shared<ThreadObject>();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    object->start = lpStartAddress;
    object->param = lpParameter;
    object->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
    object->ctx = ctx;
    ctx->object = object;

    HANDLE h = InsertHandle(object);
    if (!h)
        return nullptr;
    {
        Lock lock(SchedLock());
        Contexts()[ctx->id] = ctx;
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (dwStackSize > 0) {
        const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
        SIZE_T size = std::max<SIZE_T>(dwStackSize, PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attr, (size + page - 1) / page * page);
    }
    auto* block = new StartBlock {ctx};
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &ThreadMain, block);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete block;
        {
            Lock lock(SchedLock());
            Contexts().erase(ctx->id);
            ctx->object.reset();
            object->ctx.reset();
        }
        RemoveHandle(h);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId)
        *lpThreadId = ctx->id;
    return h;
}

DWORD WINAPI ResumeThread(HANDLE hThread)
{
    auto object = LookupHandleAs<ThreadObject>(hThread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    Lock lock(SchedLock());
    const DWORD previous = object->suspendCount;
    if (previous > 0 && --object->suspendCount == 0 && object->ctx)
        object->ctx->Wake();
    return previous;
}

void WINAPI ExitThread(DWORD dwExitCode)
{
    CurrentCtx().exitCode = dwExitCode;
    // Unwinds the stack (destructors run), then the context's key destructor
    // signals the thread with the code.
    pthread_exit(nullptr);
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    auto object = LookupHandleAs<ThreadObject>(hThread);
    if (!object || !lpExitCode) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Lock lock(SchedLock());
    *lpExitCode = object->ended ? object->exitCode : STILL_ACTIVE;
    return TRUE;
}

DWORD WINAPI GetCurrentThreadId() { return CurrentCtx().id; }

BOOL WINAPI SetThreadPriority(HANDLE hThread, int /*nPriority*/)
{
    // Priorities are advisory here; an unprivileged process cannot raise them.
    if (!LookupHandleAs<ThreadObject>(hThread)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

} // extern "C"
