// Threads, events and waits of the layer, on real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "win32/kernel32.h"
#include "win32/testhooks.h"

namespace {

// Checks threads, events, waits and locks by their return codes, last errors and exit codes.
// Thread procedures are lambdas without captures, so they pass results out through static atomics
// or through the LPVOID argument. Events hold a thread at a known point or tell that it got there,
// and short timed waits show that something has not happened yet. HandleCloser closes its handle
// at the end of the scope, also when an ASSERT leaves the test early, so it must not be copied or
// given a handle that the test closes itself.
struct HandleCloser {
    HANDLE h;
    ~HandleCloser()
    {
        if (h)
            CloseHandle(h);
    }
};

// The low 32 bits of the parameter become the exit code, so a caller can pass a small number in
// place of a pointer.
DWORD WINAPI ReturnParam(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p)); }

TEST(Thread, SuspendedThreadRunsOnlyAfterResume)
{
    // Static, because a lambda that captured a local could not convert to the plain function
    // pointer CreateThread takes.
    static std::atomic<bool> ran;
    // Set here and not just at the definition, since a static keeps its value when the test is
    // repeated in one process.
    ran = false;
    auto proc = [](LPVOID) -> DWORD {
        ran = true;
        return 42;
    };
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, proc, nullptr, CREATE_SUSPENDED, &id);
    ASSERT_NE(h, nullptr);
    HandleCloser closer {h};
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());

    // The thread gets 100 ms in which it would run if the suspend flag were ignored.
    EXPECT_EQ(WaitForSingleObject(h, 100), WAIT_TIMEOUT);
    EXPECT_FALSE(ran);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));

    // The result is the suspend count before the call: 1 means that this call let the thread go.
    EXPECT_EQ(ResumeThread(h), 1u);
    ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran);
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(ResumeThread(h), 0u); // not suspended any more
    // A thread handle stays signalled for every later wait.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
}

TEST(Thread, ExitThreadUnwindsAndSetsExitCode)
{
    static std::atomic<bool> unwound;
    static std::atomic<bool> pastExit;
    unwound = false;
    pastExit = false;
    auto proc = [](LPVOID) -> DWORD {
        struct Guard {
            // The destructor's store shows that ExitThread leaves the procedure by unwinding its
            // stack; ending the thread on the spot would leave unwound false.
            ~Guard() { unwound = true; }
        } guard;
        ExitThread(7);
        pastExit = true; // never reached
        return 1;
    };
    HANDLE h = CreateThread(nullptr, 0, proc, nullptr, 0, nullptr);
    ASSERT_NE(h, nullptr);
    HandleCloser closer {h};
    ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(pastExit);
}

TEST(Thread, StartFailureHook)
{
    // A positive number fails that many starts: the two calls in the loop fail and the third works
    // again.
    QxTestFailThreadStarts(2);
    for (int i = 0; i < 2; ++i) {
        // Cleared in each round, so the error checked below cannot be left over from the round
        // before.
        SetLastError(0);
        EXPECT_EQ(CreateThread(nullptr, 0, ReturnParam, nullptr, 0, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }
    HANDLE h = CreateThread(nullptr, 0, ReturnParam, reinterpret_cast<LPVOID>(5), 0, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    CloseHandle(h);

    // A negative number is no count: starts keep failing until the hook is set to 0, which must
    // happen before the next thread is wanted.
    QxTestFailThreadStarts(-1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CreateThread(nullptr, 0, ReturnParam, nullptr, 0, nullptr), nullptr);
    QxTestFailThreadStarts(0);
    h = CreateThread(nullptr, 0, ReturnParam, nullptr, 0, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    CloseHandle(h);
}

TEST(Thread, HandleClosedBeforeTheThreadEnds)
{
    // The thread outlives its handle; it must still run to its end cleanly.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(go, nullptr);
    ASSERT_NE(done, nullptr);
    HandleCloser c1 {go}, c2 {done};
    // Lives on the test's stack, so the wait for done at the end of each round also keeps it alive
    // for as long as the thread reads it.
    struct Args {
        HANDLE go, done;
    } args {go, done};
    auto proc = [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        WaitForSingleObject(a->go, INFINITE);
        SetEvent(a->done);
        return 0;
    };
    for (DWORD flags : {0u, static_cast<DWORD>(CREATE_SUSPENDED)}) {
        // Both are manual-reset events and stay set after the first round. Without the reset the
        // second thread would pass go at once, and the wait for done would be met by the old
        // signal.
        ResetEvent(done);
        ResetEvent(go);
        HANDLE h = CreateThread(nullptr, 0, proc, &args, flags, nullptr);
        ASSERT_NE(h, nullptr);
        if (flags & CREATE_SUSPENDED) {
            // This has to come before CloseHandle, as the handle is the test's means of resuming
            // the thread.
            EXPECT_EQ(ResumeThread(h), 1u);
        }
        ASSERT_TRUE(CloseHandle(h));
        // The thread is still blocked on go here, so the error shows that closing alone ends the
        // handle, whatever state the thread is in.
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(GetExitCodeThread(h, nullptr), FALSE);
        SetEvent(go);
        EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
    }
}

TEST(Thread, ThreadIdsAndCurrentThreadHandle)
{
    static std::atomic<DWORD> seen;
    auto proc = [](LPVOID) -> DWORD {
        seen = GetCurrentThreadId();
        return 0;
    };
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, proc, nullptr, 0, &id);
    ASSERT_NE(h, nullptr);
    HandleCloser closer {h};
    ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(seen.load(), id);

    // A thread not made by the layer gets a real handle through DuplicateHandle,
    // signalled when that thread ends.
    std::atomic<HANDLE> other {nullptr};
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HandleCloser c2 {release};
    // GetCurrentThread returns a pseudo handle that means whichever thread uses it, so the
    // duplication has to run on the thread itself to give a handle that others can wait on.
    std::thread t([&] {
        HANDLE dup = nullptr;
        DuplicateHandle(
            GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS);
        other = dup;
        WaitForSingleObject(release, INFINITE);
    });
    // Once the handle is published the thread stays blocked on release, so the 50 ms wait below
    // must time out.
    while (!other.load())
        Sleep(1);
    HandleCloser c3 {other.load()};
    EXPECT_TRUE(CloseHandle(GetCurrentThread())); // a pseudo handle: nothing to close
    EXPECT_EQ(WaitForSingleObject(other.load(), 50), WAIT_TIMEOUT);
    SetEvent(release);
    t.join();
    EXPECT_EQ(WaitForSingleObject(other.load(), INFINITE), WAIT_OBJECT_0);
}

TEST(Events, ManualAndAutoReset)
{
    // Both events start out set. A wait leaves the manual one set, so its second wait succeeds
    // too, while the first wait on the other takes the signal away.
    HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE autoReset = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    HandleCloser c1 {manual}, c2 {autoReset};
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 20), WAIT_TIMEOUT);

    // One SetEvent of an auto-reset event releases exactly one of two waiters.
    std::atomic<int> woken {0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            // The limit of 5 seconds lets a waiter that is not woken end, so the join cannot hang
            // on it.
            if (WaitForSingleObject(autoReset, 5000) == WAIT_OBJECT_0)
                ++woken;
        });
    // Gives both threads time to be blocked in their waits before the signal comes.
    Sleep(50);
    SetEvent(autoReset);
    while (woken.load() == 0)
        Sleep(1);
    Sleep(100); // a second, wrong wake-up would show by now
    EXPECT_EQ(woken.load(), 1);
    SetEvent(autoReset);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 2);
}

TEST(Events, NamedEventsAreShared)
{
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "QxTestNamed");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateEventA(nullptr, TRUE, FALSE, "QxTestNamed");
    ASSERT_NE(b, nullptr);
    // The second call still gives a valid handle; the last error is how a caller learns that the
    // event was there before.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    CloseHandle(a);
    CloseHandle(b);
    // Once its last handle is closed the name is free again, for a new event.
    HANDLE c = CreateEventA(nullptr, TRUE, FALSE, "QxTestNamed");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Timing out shows that this is a new event, as the old one had been set.
    EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);
    CloseHandle(c);
}

TEST(Waits, MultipleObjectsAnyAllAndErrors)
{
    HANDLE e[3];
    for (auto& h : e)
        h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HandleCloser c0 {e[0]}, c1 {e[1]}, c2 {e[2]};

    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 10), WAIT_TIMEOUT);
    // Set in falling order, so the result of 1 can come from the index and not from which event
    // was signalled first.
    SetEvent(e[2]);
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1); // lowest index wins
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 10), WAIT_TIMEOUT);

    // With e[1] and e[2] still set, e[0] is the one missing from the wait for all three. It comes
    // 30 ms later, normally while the main thread is already waiting.
    std::thread setter([&] {
        Sleep(30);
        SetEvent(e[0]);
    });
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, INFINITE), WAIT_OBJECT_0);
    setter.join();

    // Two handles that name no object, then two counts just outside the allowed range of 1 to 64.
    struct {
        DWORD count;
        HANDLE bad;
        DWORD error;
    } cases[] = {
        {1, nullptr, ERROR_INVALID_HANDLE},
        {1, reinterpret_cast<HANDLE>(0x7ffff000), ERROR_INVALID_HANDLE},
        {0, e[0], ERROR_INVALID_PARAMETER},
        {65, e[0], ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // A count of 0 still gets one element, so list.data() points at a real handle and the
        // count is what the call has to refuse.
        std::vector<HANDLE> list(c.count == 0 ? 1 : c.count, c.bad);
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, list.data(), FALSE, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
    }
}

TEST(Sync, CriticalSectionAndInterlockedUnderContention)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    // An ordinary long, so its exact total of 4 * 5000 = 20000 rests on the critical section;
    // counter is raised outside the section and rests on InterlockedIncrement.
    long plain = 0;
    LONG volatile counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 5000; ++n) {
                EnterCriticalSection(&cs);
                EnterCriticalSection(&cs); // re-entered by its owner
                ++plain;
                LeaveCriticalSection(&cs);
                LeaveCriticalSection(&cs);
                InterlockedIncrement(&counter);
            }
        });
    for (auto& t : threads)
        t.join();
    DeleteCriticalSection(&cs);
    EXPECT_EQ(plain, 20000);
    EXPECT_EQ(counter, 20000);
    // The decrement returns the new value, 20000 - 1, while the exchange below returns the old
    // one.
    EXPECT_EQ(InterlockedDecrement(&counter), 19999);
    EXPECT_EQ(InterlockedExchange(&counter, 3), 19999);
    EXPECT_EQ(counter, 3);
}

} // namespace
