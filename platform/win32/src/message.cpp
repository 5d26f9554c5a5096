// Message queues: posting, sending across threads, retrieval and dispatch.
//
// A thread's queue holds posted messages in order and, separately, the
// messages other threads are sending it. Sent messages are always handled
// first, inside GetMessageA, PeekMessageA, MsgWaitForMultipleObjects and
// while the thread itself waits in SendMessageA, so two threads that send
// to each other never deadlock. A sender is released with 0 when the window
// is destroyed or its thread ends before the message is handled.
#include "scheduler.h"
#include "win32/user32.h"

namespace qx::win32 {
namespace {

constexpr DWORD kInvalidThreadId = 1444;
constexpr DWORD kNotEnoughQuota = 1816;
// As on the platform: a queue that nobody reads cannot eat the memory.
constexpr std::size_t kMaxPosted = 10000;
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

bool Matches(const MSG& m, HWND hwnd, UINT min, UINT max)
{
    if (hwnd == kThreadMessagesOnly) {
        if (m.hwnd)
            return false;
    } else if (hwnd && m.hwnd != hwnd) {
        return false;
    }
    return (min == 0 && max == 0) || (m.message >= min && m.message <= max);
}

// Post to ctx's queue. Caller holds SchedLock.
BOOL PostTo(ThreadCtx& ctx, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (ctx.posted.size() >= kMaxPosted) {
        SetLastError(kNotEnoughQuota);
        return FALSE;
    }
    ctx.posted.push_back(MSG {hwnd, msg, wp, lp, GetTickCount(), POINT {0, 0}});
    ctx.Wake();
    return TRUE;
}

// Handles sent messages, then looks for a posted message (or the quit
// request) that matches the filter. Caller holds `lock`.
bool Peek(Lock& lock, ThreadCtx& ctx, MSG& out, HWND hwnd, UINT min, UINT max, bool remove)
{
    DispatchSentMessages(lock, ctx);
    for (auto it = ctx.posted.begin(); it != ctx.posted.end(); ++it) {
        if (Matches(*it, hwnd, min, max)) {
            out = *it;
            if (remove)
                ctx.posted.erase(it);
            return true;
        }
    }
    // The quit request comes after every posted message, and has no window.
    if (ctx.quitPending && (!hwnd || hwnd == kThreadMessagesOnly)
        && ((min == 0 && max == 0) || (WM_QUIT >= min && WM_QUIT <= max))) {
        out = MSG {nullptr, WM_QUIT, static_cast<WPARAM>(ctx.quitCode), 0, GetTickCount(), POINT {0, 0}};
        if (remove)
            ctx.quitPending = false;
        return true;
    }
    return false;
}

bool ValidFilter(HWND hwnd)
{
    if (!hwnd || hwnd == kThreadMessagesOnly)
        return true;
    return FindWindowLocked(hwnd).has_value();
}

} // namespace

void CompleteSent(SentMessage& sm, LRESULT result)
{
    if (sm.done)
        return;
    sm.result = result;
    sm.done = true;
    if (sm.sender)
        sm.sender->Wake();
}

bool DispatchSentMessages(Lock& lock, ThreadCtx& ctx)
{
    bool any = false;
    while (!ctx.sent.empty()) {
        std::shared_ptr<SentMessage> sm = std::move(ctx.sent.front());
        ctx.sent.pop_front();
        any = true;
        auto win = FindWindowLocked(sm->hwnd);
        if (!win || !win->proc) {
            CompleteSent(*sm, 0);
            continue;
        }
        ctx.handling.push_back(sm);
        LRESULT result = 0;
        {
            lock.unlock();
            // Relocks even when the procedure unwinds (ExitThread, an exception),
            // so the callers' cleanup runs under the lock as it expects.
            struct Relock {
                Lock& lock;
                ~Relock() { lock.lock(); }
            } relock {lock};
            result = win->proc(sm->hwnd, sm->message, sm->wParam, sm->lParam);
        }
        ctx.handling.pop_back();
        CompleteSent(*sm, result);
    }
    return any;
}

} // namespace qx::win32

using namespace qx::win32;

extern "C" {

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd) {
        ThreadCtx& self = CurrentCtx();
        Lock lock(SchedLock());
        return PostTo(self, nullptr, Msg, wParam, lParam);
    }
    Lock lock(SchedLock());
    auto win = FindWindowLocked(hWnd);
    if (!win || !win->owner->alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return PostTo(*win->owner, hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    Lock lock(SchedLock());
    auto ctx = FindCtx(idThread);
    if (!ctx || !ctx->alive) {
        SetLastError(kInvalidThreadId);
        return FALSE;
    }
    return PostTo(*ctx, nullptr, Msg, wParam, lParam);
}

void WINAPI PostQuitMessage(int nExitCode)
{
    ThreadCtx& self = CurrentCtx();
    Lock lock(SchedLock());
    self.quitPending = true;
    self.quitCode = nExitCode;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadCtx> self = CurrentCtxShared();
    Lock lock(SchedLock());
    auto win = FindWindowLocked(hWnd);
    if (!win) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (win->owner == self) {
        lock.unlock();
        return win->proc ? win->proc(hWnd, Msg, wParam, lParam) : 0;
    }
    if (!win->owner->alive)
        return 0;
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = hWnd;
    sm->message = Msg;
    sm->wParam = wParam;
    sm->lParam = lParam;
    sm->sender = self;
    win->owner->sent.push_back(sm);
    win->owner->Wake();
    while (!sm->done) {
        if (!self->sent.empty())
            DispatchSentMessages(lock, *self);
        else
            self->Block(lock);
    }
    return sm->result;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    ThreadCtx& self = CurrentCtx();
    Lock lock(SchedLock());
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!ValidFilter(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    while (!Peek(lock, self, *lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true))
        self.Block(lock);
    return lpMsg->message == WM_QUIT ? 0 : 1;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    ThreadCtx& self = CurrentCtx();
    Lock lock(SchedLock());
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!ValidFilter(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return Peek(lock, self, *lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg)
{
    if (!lpMsg || !lpMsg->hwnd)
        return 0; // thread messages have no window to go to
    WNDPROC proc = nullptr;
    {
        Lock lock(SchedLock());
        auto win = FindWindowLocked(lpMsg->hwnd);
        if (!win) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        proc = win->proc;
    }
    return proc ? proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam) : 0;
}

BOOL WINAPI TranslateMessage(const MSG* /*lpMsg*/) { return FALSE; }

BOOL WINAPI InSendMessage()
{
    ThreadCtx& self = CurrentCtx();
    Lock lock(SchedLock());
    return self.handling.empty() ? FALSE : TRUE;
}

BOOL WINAPI ReplyMessage(LRESULT lResult)
{
    ThreadCtx& self = CurrentCtx();
    Lock lock(SchedLock());
    if (self.handling.empty() || self.handling.back()->done)
        return FALSE;
    CompleteSent(*self.handling.back(), lResult);
    return TRUE;
}

} // extern "C"
