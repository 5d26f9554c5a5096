// The scheduler behind waits, threads and message queues.
//
// One process-wide mutex (SchedLock) guards the signalled state of every
// waitable object, every thread's message queue and the window table. Each
// thread blocks only on its own context (ThreadCtx::Block), so a signal, a
// posted message or a reply wakes exactly the threads concerned; a thread
// about to block first watches for such a wake for a moment, as a hand-off
// between running threads is far quicker than a sleep and wake-up. Window
// procedures are always called with the lock released.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "handles.h"
#include "win32/user32.h"

namespace qx::win32 {

struct ThreadCtx;

std::mutex& SchedLock();
using Lock = std::unique_lock<std::mutex>;

using Clock = std::chrono::steady_clock;

// Something a thread can wait for. State is read and changed under SchedLock.
class Waitable : public KernelObject {
public:
    virtual bool IsSignalled() const = 0;
    // Called when a wait is satisfied by this object (auto-reset events reset).
    virtual void Acquire() { }

    // Wakes every thread waiting on this object. Caller holds SchedLock.
    void WakeWaiters();

    std::vector<ThreadCtx*> waiters;
};

class ThreadObject;

// A message sent from one thread to a window of another; the sender waits
// until `done`.
struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadCtx> sender;
};

// Per-thread state of the layer: the wake-up condition, the message queue
// and, for threads made by CreateThread, the thread object.
struct ThreadCtx {
    DWORD id = 0;
    bool alive = true;

    // Tells the thread that something it may wait for changed. Caller holds
    // SchedLock.
    void Wake()
    {
        wakes_.fetch_add(1, std::memory_order_release);
        wake_.notify_one();
    }
    // Called by the thread itself with `lock` held, after finding nothing to
    // do: returns after a Wake, at the deadline, or spuriously; the caller
    // looks again either way. The lock is released meanwhile.
    void Block(Lock& lock, const std::optional<Clock::time_point>& deadline = std::nullopt);

    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quitPending = false;
    int quitCode = 0;
    // The cross-thread sends being handled on this thread, innermost last.
    std::vector<std::shared_ptr<SentMessage>> handling;

    std::shared_ptr<ThreadObject> object;
    DWORD exitCode = 0;

private:
    // Bumped by every Wake, so that a thread about to block can spin on it
    // for a moment without the lock; its own line, as it is read in a loop.
    alignas(64) std::atomic<std::uint32_t> wakes_ {0};
    std::condition_variable wake_;
    // Whether the last wait ended within a spin, and whether this thread may
    // spin at all (not when it can run on one CPU only). Owner thread only.
    bool lastWaitShort_ = true;
    int canSpin_ = -1;
};

// The calling thread's context, made on first use.
ThreadCtx& CurrentCtx();
std::shared_ptr<ThreadCtx> CurrentCtxShared();
// A live thread's context by id, or null. Caller holds SchedLock.
std::shared_ptr<ThreadCtx> FindCtx(DWORD id);
// The calling thread's thread object (made for threads not started by CreateThread).
std::shared_ptr<Waitable> CurrentThreadObject();

std::optional<Clock::time_point> DeadlineAfter(DWORD ms);

// The one wait loop. Waits for one (or all) of objs, or, when wakeMask is
// set, for queued input of that kind. With dispatchSent, messages sent from
// other threads are handled while waiting. Returns a WAIT_* code.
DWORD WaitFor(
    const std::vector<std::shared_ptr<Waitable>>& objs, bool waitAll, DWORD ms, bool dispatchSent, DWORD wakeMask);

// Handles every sent message queued for the calling thread; returns whether
// any was handled. Called with `lock` held; releases it around each window
// procedure.
bool DispatchSentMessages(Lock& lock, ThreadCtx& ctx);
// Completes a sent message with `result` and wakes its sender. Caller holds SchedLock.
void CompleteSent(SentMessage& sm, LRESULT result);

// Window side, used by the message side. Caller holds SchedLock.
struct WindowInfo {
    WNDPROC proc = nullptr;
    std::shared_ptr<ThreadCtx> owner;
};
std::optional<WindowInfo> FindWindowLocked(HWND hwnd);
// Destroys what remains of an ending thread: its windows (without messages),
// its queue and the sends waiting on it. Caller holds SchedLock.
void ReleaseThreadWindows(ThreadCtx& ctx);

} // namespace qx::win32
