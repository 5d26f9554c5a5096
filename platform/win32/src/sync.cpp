// Events, the wait loop, sleeping, tick counts, critical sections and
// interlocked arithmetic.
#include <sched.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <thread>

#include "scheduler.h"
#include "win32/kernel32.h"

namespace qx::win32 {
namespace {

constexpr DWORD kMaxWaitObjects = 64;

// How long a thread about to block first watches for a wake: a hand-off with
// a thread that is running (a reply, the next message, an event set back)
// comes within it, and a futex sleep and wake-up costs tens of microseconds.
constexpr auto kSpinLong = std::chrono::microseconds(100);
// After a wait that outlasted the long spin, the next one only glances, so a
// thread that mostly idles does not burn a core on every wait; a wait that
// ends within kSpinLong brings the long spin back.
constexpr auto kSpinShort = std::chrono::microseconds(5);
// The waker still holds the lock when it wakes us; it lets go within a
// moment, and blocking on the mutex would cost what the spin saved.
constexpr auto kLockSpin = std::chrono::microseconds(20);

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Calls done() until it holds or `end` passes; returns whether it held.
template<class Done> bool SpinUntil(Clock::time_point end, Done done)
{
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (done())
                return true;
            CpuRelax();
        }
        if (Clock::now() >= end)
            return false;
    }
}

// Spinning only helps when the waker can run meanwhile. The set is too
// small only on a machine with more CPUs than it holds.
bool MayRunOnSeveralCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
}

// The flags have no lock of their own. SetEvent and ResetEvent reach them through WithEvent, and
// WaitFor reads them, all under SchedLock.
class Event final : public Waitable {
public:
    Event(bool manual, bool initial)
        : manual_(manual)
        , signalled_(initial)
    {
    }
    bool IsSignalled() const override { return signalled_; }
    // An auto-reset event is used up by the one wait that takes it; a manual one stays on for
    // every waiter until Reset.
    void Acquire() override
    {
        if (!manual_)
            signalled_ = false;
    }
    void Set()
    {
        // The flag must be on before the wake-up. All waiters are notified, but each needs the
        // lock to look again, so the first one takes an auto-reset event and the rest sleep on.
        signalled_ = true;
        WakeWaiters();
    }
    void Reset() { signalled_ = false; }

private:
    bool manual_;
    bool signalled_;
};

// Named events, so that two CreateEventA calls with one name share the event.
std::map<std::string, std::weak_ptr<Event>>& NamedEvents()
{
    // Never deleted, so threads still running while the process exits can go on using it. The weak
    // pointers do not keep an event alive.
    static auto* names = new std::map<std::string, std::weak_ptr<Event>>;
    return *names;
}

// Posted input of the kinds in mask is waiting. Sent messages are not input
// here: the wait loop handles them itself.
bool HasInput(const ThreadCtx& ctx, DWORD mask)
{
    // A mask with no bit besides QS_SENDMESSAGE never finds input here. With any other bit, a
    // posted message or a pending quit is enough.
    if (!(mask & ~static_cast<DWORD>(QS_SENDMESSAGE)))
        return false;
    return !ctx.posted.empty() || ctx.quitPending;
}

// Runs fn on the event behind h under the scheduler lock.
template<class Fn> BOOL WithEvent(HANDLE h, Fn fn)
{
    auto ev = LookupHandleAs<Event>(h);
    if (!ev) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Lock lock(SchedLock());
    fn(*ev);
    return TRUE;
}

// All or nothing: one bad handle drops the whole list. ok is separate because an empty list is a
// valid result for n = 0, which MsgWaitForMultipleObjects uses to wait for input alone.
std::vector<std::shared_ptr<Waitable>> ResolveHandles(DWORD n, const HANDLE* handles, bool& ok)
{
    std::vector<std::shared_ptr<Waitable>> objs;
    ok = true;
    if (n > kMaxWaitObjects || (n > 0 && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        ok = false;
        return objs;
    }
    objs.reserve(n);
    for (DWORD i = 0; i < n; ++i) {
        auto w = LookupHandleAs<Waitable>(handles[i]);
        if (!w) {
            SetLastError(ERROR_INVALID_HANDLE);
            ok = false;
            return {};
        }
        objs.push_back(std::move(w));
    }
    return objs;
}

} // namespace

std::mutex& SchedLock()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

void Waitable::WakeWaiters()
{
    for (ThreadCtx* ctx : waiters)
        ctx->Wake();
}

void ThreadCtx::Block(Lock& lock, const std::optional<Clock::time_point>& deadline)
{
    // Every Wake happens under the lock, so none is missed between the
    // caller's look and this read.
    const std::uint32_t seen = wakes_.load(std::memory_order_relaxed);
    const auto woken = [&] { return wakes_.load(std::memory_order_acquire) != seen; };
    if (canSpin_ < 0)
        canSpin_ = MayRunOnSeveralCpus() ? 1 : 0;
    const auto start = Clock::now();
    if (canSpin_) {
        auto end = start + (lastWaitShort_ ? kSpinLong : kSpinShort);
        if (deadline && *deadline < end)
            end = *deadline;
        lock.unlock();
        if (SpinUntil(end, woken) && SpinUntil(Clock::now() + kLockSpin, [&] { return lock.try_lock(); })) {
            lastWaitShort_ = true;
            return;
        }
        if (!lock.owns_lock())
            lock.lock();
        if (woken()) {
            lastWaitShort_ = true;
            return;
        }
    }
    if (deadline)
        wake_.wait_until(lock, *deadline, woken);
    else
        wake_.wait(lock, woken);
    lastWaitShort_ = Clock::now() - start <= kSpinLong;
}

// A fixed point in time, so repeated wake-ups do not lengthen the wait. No value means no limit.
std::optional<Clock::time_point> DeadlineAfter(DWORD ms)
{
    if (ms == INFINITE)
        return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(ms);
}

DWORD WaitFor(
    const std::vector<std::shared_ptr<Waitable>>& objs, bool waitAll, DWORD ms, bool dispatchSent, DWORD wakeMask)
{
    ThreadCtx& ctx = CurrentCtx();
    const auto deadline = DeadlineAfter(ms);
    const DWORD n = static_cast<DWORD>(objs.size());

    Lock lock(SchedLock());
    for (const auto& o : objs)
        o->waiters.push_back(&ctx);
    struct Unregister {
        const std::vector<std::shared_ptr<Waitable>>& objs;
        ThreadCtx* ctx;
        ~Unregister()
        {
            for (const auto& o : objs) {
                auto it = std::find(o->waiters.begin(), o->waiters.end(), ctx);
                if (it != o->waiters.end())
                    o->waiters.erase(it);
            }
        }
    } unregister {objs, &ctx};

    bool handledSend = false;
    for (;;) {
        if (waitAll && n > 0) {
            // With input wanted too, all of the objects and the input are needed.
            const bool inputOk = !wakeMask || HasInput(ctx, wakeMask);
            if (inputOk && std::all_of(objs.begin(), objs.end(), [](const auto& o) { return o->IsSignalled(); })) {
                for (const auto& o : objs)
                    o->Acquire();
                return WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < n; ++i) {
                if (objs[i]->IsSignalled()) {
                    objs[i]->Acquire();
                    return WAIT_OBJECT_0 + i;
                }
            }
        }
        if (wakeMask && !(waitAll && n > 0)
            && (HasInput(ctx, wakeMask) || (handledSend && (wakeMask & QS_SENDMESSAGE))))
            return WAIT_OBJECT_0 + n;
        if (dispatchSent && !ctx.sent.empty()) {
            // A handler may have signalled one of our objects: look again first.
            handledSend = DispatchSentMessages(lock, ctx) || handledSend;
            continue;
        }
        if (deadline && Clock::now() >= *deadline)
            return WAIT_TIMEOUT;
        ctx.Block(lock, deadline);
    }
}

} // namespace qx::win32

using namespace qx::win32;

extern "C" {

HANDLE WINAPI CreateEventA(
    LPSECURITY_ATTRIBUTES /*lpEventAttributes*/, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName)
{
    try {
        std::shared_ptr<Event> ev;
        bool existed = false;
        if (lpName && *lpName) {
            // The lock covers both lookup and insertion, so two threads asking for one new name
            // cannot each create an event.
            Lock lock(SchedLock());
            std::erase_if(NamedEvents(), [](const auto& entry) { return entry.second.expired(); });
            auto& slot = NamedEvents()[lpName];
            ev = slot.lock();
            // An existing event keeps its own kind and state; bManualReset and bInitialState are
            // then ignored.
            existed = ev != nullptr;
            if (!ev) {
                ev = std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE);
                slot = ev;
            }
        } else {
            ev = std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE);
        }
        HANDLE h = InsertHandle(ev);
        // ERROR_ALREADY_EXISTS comes with a valid handle, so callers must read the last error to
        // learn that they share the event.
        if (h)
            SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return h;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL WINAPI SetEvent(HANDLE hEvent)
{
    return WithEvent(hEvent, [](Event& ev) { ev.Set(); });
}

BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    return WithEvent(hEvent, [](Event& ev) { ev.Reset(); });
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds)
{
    // Zero objects are refused here because, with no input to wait for, nothing could end the wait
    // but the timeout.
    if (nCount == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    bool ok = false;
    auto objs = ResolveHandles(nCount, lpHandles, ok);
    if (!ok)
        return WAIT_FAILED;
    return WaitFor(objs, bWaitAll != FALSE, dwMilliseconds, false, 0);
}

DWORD WINAPI MsgWaitForMultipleObjects(
    DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds, DWORD dwWakeMask)
{
    bool ok = false;
    auto objs = ResolveHandles(nCount, pHandles, ok);
    if (!ok)
        return WAIT_FAILED;
    return WaitFor(objs, fWaitAll != FALSE, dwMilliseconds, true, dwWakeMask);
}

void WINAPI Sleep(DWORD dwMilliseconds)
{
    if (dwMilliseconds == 0)
        std::this_thread::yield();
    else if (dwMilliseconds == INFINITE)
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

ULONGLONG WINAPI GetTickCount64()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 12 s and 345678901 ns give 12000 + 345 = 12345.
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

// Keeps the low 32 bits, so it wraps to 0 after about 49.7 days. Unsigned differences stay right
// across one wrap.
DWORD WINAPI GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

// Recursive, because the owning thread may enter again. Each enter needs its own leave from the
// same thread, and the mutex lives until DeleteCriticalSection.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    lpCriticalSection->impl = new std::recursive_mutex;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    delete static_cast<std::recursive_mutex*>(lpCriticalSection->impl);
    lpCriticalSection->impl = nullptr;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    static_cast<std::recursive_mutex*>(lpCriticalSection->impl)->lock();
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    static_cast<std::recursive_mutex*>(lpCriticalSection->impl)->unlock();
}

// Returns the new value, as InterlockedDecrement does; InterlockedExchange returns the old one.
LONG WINAPI InterlockedIncrement(LONG volatile* Addend) { return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST); }

LONG WINAPI InterlockedDecrement(LONG volatile* Addend) { return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST); }

LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value)
{
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

} // extern "C"
