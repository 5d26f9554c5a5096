// Windows and message queues of the layer, on real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "win32/user32.h"

namespace {

constexpr UINT WM_TEST = WM_USER + 1;
constexpr UINT WM_TEST2 = WM_USER + 2;

struct HandleCloser {
    HANDLE h;
    ~HandleCloser()
    {
        if (h)
            CloseHandle(h);
    }
};

// What the test window procedure saw, across threads.
struct Log {
    std::atomic<int> count {0};
    std::atomic<DWORD> thread {0};
    std::atomic<BOOL> inSend {FALSE};
    std::vector<UINT> messages; // touched by the owner thread only
};
Log g_log;

LRESULT CALLBACK TestProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_TEST:
        ++g_log.count;
        g_log.thread = GetCurrentThreadId();
        g_log.inSend = InSendMessage();
        return static_cast<LRESULT>(wp * 2 + 1);
    case WM_TEST2:
        g_log.messages.push_back(static_cast<UINT>(wp));
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

class Messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA wc {};
        wc.lpfnWndProc = TestProc;
        wc.lpszClassName = "QxTestWindow";
        ASSERT_NE(RegisterClassA(&wc), 0u);
        g_log.count = 0;
        g_log.messages.clear();
    }
    static HWND Make()
    {
        return CreateWindowExA(0, "QxTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
};

TEST_F(Messages, PostedMessagesArriveInOrderThenQuit)
{
    HWND w = Make();
    ASSERT_NE(w, nullptr);
    for (WPARAM i = 0; i < 5; ++i)
        ASSERT_TRUE(PostMessageA(w, WM_TEST2, i, 0));
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_TEST2, 100, 0));
    ASSERT_TRUE(PostMessageA(w, WM_TEST2, 5, 0));
    PostQuitMessage(3); // after everything posted before and after it

    std::vector<UINT> threadMessages;
    MSG m;
    BOOL r;
    while ((r = GetMessageA(&m, nullptr, 0, 0)) > 0) {
        if (!m.hwnd)
            threadMessages.push_back(static_cast<UINT>(m.wParam));
        DispatchMessageA(&m);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(g_log.messages, (std::vector<UINT> {0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(threadMessages, (std::vector<UINT> {100}));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(w);
}

TEST_F(Messages, PeekFiltersAndRemoval)
{
    HWND a = Make();
    HWND b = Make();
    PostMessageA(a, WM_TEST2, 1, 0);
    PostMessageA(b, WM_TEST, 2, 0);
    PostThreadMessageA(GetCurrentThreadId(), WM_TEST2, 3, 0);
    MSG m;
    // Looking without removing leaves the message first in line.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 1u);

    struct {
        HWND hwnd;
        UINT min, max;
        WPARAM expect;
    } cases[] = {
        {b, 0, 0, 2}, // one window only
        {reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)), 0, 0, 3}, // thread messages only
        {nullptr, WM_TEST2, WM_TEST2, 1}, // one message number
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(PeekMessageA(&m, c.hwnd, c.min, c.max, PM_REMOVE));
        EXPECT_EQ(m.wParam, c.expect);
    }
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));

    // A destroyed window is no filter at all.
    DestroyWindow(b);
    SetLastError(0);
    EXPECT_FALSE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(GetMessageA(&m, b, 0, 0), -1);
    DestroyWindow(a);
}

TEST_F(Messages, InvalidWindowsAndThreads)
{
    HWND w = Make();
    ASSERT_TRUE(IsWindow(w));
    ASSERT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(IsWindow(nullptr));

    SetLastError(0);
    EXPECT_FALSE(PostMessageA(w, WM_TEST, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0);
    EXPECT_EQ(SendMessageA(w, WM_TEST, 1, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_FALSE(PostThreadMessageA(0xFFFFFFF0u, WM_TEST, 0, 0));
    EXPECT_EQ(g_log.count.load(), 0);

    // From another thread, too, a stale window answers 0 at once.
    LRESULT r = -1;
    std::thread([&] { r = SendMessageA(w, WM_TEST, 1, 0); }).join();
    EXPECT_EQ(r, 0);

    // Window values are not handed out again, so old ones stay invalid.
    std::vector<HWND> seen {w};
    for (int i = 0; i < 100; ++i) {
        HWND n = Make();
        ASSERT_NE(n, nullptr);
        for (HWND old : seen)
            ASSERT_NE(n, old);
        seen.push_back(n);
        DestroyWindow(n);
    }
}

TEST_F(Messages, AQueueNobodyReadsIsBounded)
{
    HWND w = Make();
    int posted = 0;
    while (PostMessageA(w, WM_TEST2, 0, 0) && posted <= 20000)
        ++posted;
    EXPECT_EQ(posted, 10000);
    EXPECT_EQ(GetLastError(), 1816u); // ERROR_NOT_ENOUGH_QUOTA
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(PostMessageA(w, WM_TEST2, 0, 0)); // room again
    DestroyWindow(w);
}

TEST_F(Messages, CrossThreadSendWaitsForTheOwnerToDispatch)
{
    HWND w = Make();
    ASSERT_NE(w, nullptr);
    std::atomic<bool> returned {false};
    std::atomic<LRESULT> result {0};
    std::thread sender([&] {
        result = SendMessageA(w, WM_TEST, 20, 0);
        returned = true;
    });
    Sleep(100);
    EXPECT_FALSE(returned); // the owner has not looked at its queue yet
    EXPECT_EQ(g_log.count.load(), 0);

    MSG m;
    // The sent message is handled inside PeekMessageA, and is not returned as posted input.
    while (!returned) {
        EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
        Sleep(1);
    }
    sender.join();
    EXPECT_EQ(result.load(), 41);
    EXPECT_EQ(g_log.thread.load(), GetCurrentThreadId());
    EXPECT_TRUE(g_log.inSend.load());

    // On the owner's thread a send is a direct call.
    EXPECT_EQ(SendMessageA(w, WM_TEST, 1, 0), 3);
    EXPECT_FALSE(g_log.inSend.load());
    DestroyWindow(w);
}

// A window on a thread of its own that does nothing until told.
struct Owner {
    HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> hwnd {nullptr};
    bool destroy = false; // destroy the window on `go`, else just end the thread
    HANDLE thread = nullptr;

    explicit Owner(bool destroyWindow)
        : destroy(destroyWindow)
    {
        thread = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
        WaitForSingleObject(created, INFINITE);
    }
    ~Owner()
    {
        SetEvent(go);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(created);
        CloseHandle(go);
    }
    static DWORD WINAPI Run(LPVOID p)
    {
        auto* self = static_cast<Owner*>(p);
        self->hwnd = CreateWindowExA(0, "QxTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        SetEvent(self->created);
        WaitForSingleObject(self->go, INFINITE); // a plain wait handles no sent message
        if (self->destroy)
            DestroyWindow(self->hwnd);
        return 0;
    }
};

TEST_F(Messages, BlockedSenderIsReleasedWhenTheWindowOrItsThreadGoes)
{
    for (bool destroyWindow : {true, false}) {
        SCOPED_TRACE(destroyWindow ? "window destroyed" : "thread ended");
        Owner owner(destroyWindow);
        HWND w = owner.hwnd;
        ASSERT_TRUE(IsWindow(w));
        std::thread releaser([&] {
            Sleep(100);
            SetEvent(owner.go);
        });
        EXPECT_EQ(SendMessageA(w, WM_TEST, 5, 0), 0);
        releaser.join();
        WaitForSingleObject(owner.thread, INFINITE);
        EXPECT_FALSE(IsWindow(w)); // an ended thread takes its windows with it
        EXPECT_EQ(g_log.count.load(), 0);
    }
}

TEST_F(Messages, OwnerEndingInsideTheHandlerReleasesTheSender)
{
    // The owner's procedure ends its thread while a send from here is being handled.
    WNDCLASSA wc {};
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_TEST)
            ExitThread(9);
        return DefWindowProcA(h, msg, wp, lp);
    };
    wc.lpszClassName = "QxTestQuitter";
    ASSERT_NE(RegisterClassA(&wc), 0u);
    static std::atomic<HWND> s_hwnd;
    s_hwnd = nullptr;
    auto proc = [](LPVOID) -> DWORD {
        s_hwnd = CreateWindowExA(0, "QxTestQuitter", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0) > 0)
            DispatchMessageA(&m);
        return 1;
    };
    HANDLE h = CreateThread(nullptr, 0, proc, nullptr, 0, nullptr);
    ASSERT_NE(h, nullptr);
    HandleCloser c {h};
    while (!s_hwnd.load())
        Sleep(1);
    EXPECT_EQ(SendMessageA(s_hwnd.load(), WM_TEST, 0, 0), 0);
    ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 9u);
    EXPECT_FALSE(IsWindow(s_hwnd.load()));
}

TEST_F(Messages, DestroyWindowOnlyFromTheOwner)
{
    Owner owner(true);
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(owner.hwnd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(owner.hwnd));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(owner.hwnd, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, GetCurrentProcessId());
}

// Two threads that send to each other's windows: each handles the other's
// send while it waits for its own.
HWND g_peer[2];
LRESULT CALLBACK PingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_TEST)
        return DefWindowProcA(hwnd, msg, wp, lp);
    if (wp == 0)
        return 1000;
    const int other = hwnd == g_peer[0] ? 1 : 0;
    return SendMessageA(g_peer[other], WM_TEST, wp - 1, 0) + 1;
}

TEST_F(Messages, MutualSendsDoNotDeadlock)
{
    WNDCLASSA wc {};
    wc.lpfnWndProc = PingProc;
    wc.lpszClassName = "QxTestPing";
    ASSERT_NE(RegisterClassA(&wc), 0u);
    g_peer[0] = CreateWindowExA(0, "QxTestPing", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);

    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HandleCloser c {ready};
    DWORD peerThread = 0;
    std::thread peer([&] {
        g_peer[1] = CreateWindowExA(0, "QxTestPing", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        peerThread = GetCurrentThreadId();
        SetEvent(ready);
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0) > 0)
            DispatchMessageA(&m);
        DestroyWindow(g_peer[1]);
    });
    WaitForSingleObject(ready, INFINITE);
    // 0 -> 1 -> 0 -> 1 ... six hops across the two threads.
    EXPECT_EQ(SendMessageA(g_peer[1], WM_TEST, 6, 0), 1006);
    PostThreadMessageA(peerThread, WM_QUIT, 0, 0);
    peer.join();
    DestroyWindow(g_peer[0]);
}

// Each thread sends to the other's window while the other sends to it, many
// times over: every send a thread makes is answered while the other thread is
// itself waiting on a send, about to wait, or just back from one.
TEST_F(Messages, SendsBothWaysAtOnceDoNotDeadlock)
{
    constexpr int kSends = 2000;
    HWND windows[2] = {Make(), nullptr};
    HANDLE done[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HandleCloser c0 {done[0]}, c1 {done[1]};
    std::atomic<int> wrong {0};
    // Sends to the other side, then keeps answering it until it is done too.
    auto run = [&](int self) {
        for (int i = 0; i < kSends; ++i)
            if (SendMessageA(windows[1 - self], WM_TEST, static_cast<WPARAM>(i), 0) != i * 2 + 1)
                ++wrong;
        SetEvent(done[self]);
        while (MsgWaitForMultipleObjects(1, &done[1 - self], FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) { }
    };
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HandleCloser c2 {ready};
    std::thread other([&] {
        windows[1] = Make();
        SetEvent(ready);
        run(1);
        DestroyWindow(windows[1]);
    });
    WaitForSingleObject(ready, INFINITE);
    run(0);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(g_log.count.load(), 2 * kSends);
    DestroyWindow(windows[0]);
}

TEST_F(Messages, ReplyMessageReleasesTheSenderEarly)
{
    static HANDLE s_finish;
    s_finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HandleCloser c {s_finish};
    WNDCLASSA wc {};
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != WM_TEST)
            return DefWindowProcA(h, msg, wp, lp);
        EXPECT_TRUE(ReplyMessage(77));
        EXPECT_FALSE(ReplyMessage(78)); // one reply per message
        WaitForSingleObject(s_finish, INFINITE);
        return 5; // too late: the sender has its answer
    };
    wc.lpszClassName = "QxTestReply";
    ASSERT_NE(RegisterClassA(&wc), 0u);
    HWND w = CreateWindowExA(0, "QxTestReply", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    EXPECT_FALSE(ReplyMessage(1)); // not inside a send
    std::thread sender([&] {
        EXPECT_EQ(SendMessageA(w, WM_TEST, 0, 0), 77);
        SetEvent(s_finish); // only possible when the reply came before the return
    });
    while (WaitForSingleObject(s_finish, 0) == WAIT_TIMEOUT)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    sender.join();
    DestroyWindow(w);
}

TEST_F(Messages, MsgWaitWakesOnHandleInputAndHandlesSends)
{
    HWND w = Make();
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HandleCloser c {ev};

    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 20, QS_ALLINPUT), WAIT_TIMEOUT);

    std::thread setter([&] {
        Sleep(30);
        SetEvent(ev);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    setter.join();

    DWORD self = GetCurrentThreadId();
    std::thread poster([&] {
        Sleep(30);
        PostThreadMessageA(self, WM_TEST2, 9, 0);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 9u);

    // A send is handled inside the wait. Waiting only for posted input the wait
    // goes on until the handle; with QS_SENDMESSAGE it returns after the send.
    std::atomic<LRESULT> result {0};
    std::thread sender([&] {
        result = SendMessageA(w, WM_TEST, 4, 0);
        SetEvent(ev);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_POSTMESSAGE), WAIT_OBJECT_0);
    sender.join();
    EXPECT_EQ(result.load(), 9);
    EXPECT_EQ(g_log.count.load(), 1);

    std::thread sender2([&] { result = SendMessageA(w, WM_TEST, 1, 0); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_SENDMESSAGE), WAIT_OBJECT_0 + 1);
    sender2.join();
    EXPECT_EQ(result.load(), 3);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));

    // Waiting for all: a signalled handle alone is not enough, input is needed too.
    SetEvent(ev);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, TRUE, 20, QS_ALLINPUT), WAIT_TIMEOUT);
    PostMessageA(w, WM_TEST2, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, TRUE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT); // the wait took the auto-reset event
    DestroyWindow(w);
}

TEST_F(Messages, ThreadEndTakesItsWindowsAndQueue)
{
    static std::atomic<HWND> s_hwnd;
    static std::atomic<DWORD> s_id;
    auto proc = [](LPVOID) -> DWORD {
        s_hwnd = CreateWindowExA(0, "QxTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        s_id = GetCurrentThreadId();
        PostMessageA(s_hwnd, WM_TEST2, 1, 0); // left in the queue
        return 0;
    };
    HANDLE h = CreateThread(nullptr, 0, proc, nullptr, 0, nullptr);
    ASSERT_NE(h, nullptr);
    HandleCloser c {h};
    ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(IsWindow(s_hwnd.load()));
    EXPECT_FALSE(PostMessageA(s_hwnd.load(), WM_TEST2, 0, 0));
    EXPECT_FALSE(PostThreadMessageA(s_id.load(), WM_TEST2, 0, 0));
}

TEST_F(Messages, PostThreadMessageToASuspendedThread)
{
    // A layer thread has its queue from the start, so messages posted before
    // it runs are waiting for it.
    static std::atomic<int> s_sum;
    s_sum = 0;
    auto proc = [](LPVOID) -> DWORD {
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0) > 0)
            s_sum += static_cast<int>(m.wParam);
        return static_cast<DWORD>(m.wParam);
    };
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, proc, nullptr, CREATE_SUSPENDED, &id);
    ASSERT_NE(h, nullptr);
    HandleCloser c {h};
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(PostThreadMessageA(id, WM_TEST2, static_cast<WPARAM>(i), 0));
    ASSERT_TRUE(PostThreadMessageA(id, WM_QUIT, 12, 0));
    ResumeThread(h);
    ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 12u);
    EXPECT_EQ(s_sum.load(), 10);
}

} // namespace
