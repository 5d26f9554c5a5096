// Cost of the layer's thread hand-offs.
//
//  1. A cross-thread SendMessageA to a window whose thread waits in
//     GetMessageA, round trip. Target: 10 us, median of five runs.
//  2. PostMessageA from one thread, GetMessageA + DispatchMessageA on another.
//     Target: 100 000 messages a second.
//  3. Two threads handing an auto-reset event back and forth (SetEvent, then
//     WaitForSingleObject on the other's). Target: 10 us a round trip,
//     median of five runs.
//  4. A thread in GetMessageA woken by a message every 2 ms: its own CPU
//     time per wake-up. Target: 30 us, so a thread that waits long between
//     messages does not spin a core away.
//
// A hand-off that puts the waiting thread to sleep costs 20 to 60 us in
// futex wake-ups alone; the round-trip targets hold only while a thread
// about to block first watches for the other's answer.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "BenchRow.h"
#include "win32/user32.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr UINT WM_BENCH = WM_USER + 7;
std::atomic<long> g_handled {0};

LRESULT CALLBACK BenchProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_BENCH) {
        g_handled.fetch_add(1, std::memory_order_relaxed);
        return static_cast<LRESULT>(wp + 1);
    }
    return DefWindowProcA(h, msg, wp, lp);
}

double Micros(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// A window on a thread of its own that pumps until WM_QUIT.
class Pump {
public:
    Pump()
    {
        thread_ = std::thread([this] {
            hwnd_ = CreateWindowExA(0, "QxBench", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            id_ = GetCurrentThreadId();
            ready_ = true;
            MSG m;
            while (GetMessageA(&m, nullptr, 0, 0) > 0)
                DispatchMessageA(&m);
            DestroyWindow(hwnd_);
        });
        while (!ready_)
            std::this_thread::yield();
    }
    ~Pump()
    {
        PostThreadMessageA(id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND Window() const { return hwnd_; }

private:
    std::thread thread_;
    HWND hwnd_ = nullptr;
    DWORD id_ = 0;
    std::atomic<bool> ready_ {false};
};

constexpr int kRuns = 5;

template<class Measure>
void Report(const char* what, Measure measure, const char* unit, double target, bool lowerIsBetter)
{
    std::vector<double> samples;
    for (int i = 0; i < kRuns; ++i)
        samples.push_back(measure());
    const std::string bound = (lowerIsBetter ? "<=" : ">=") + std::to_string(static_cast<long>(target));
    qxbench::Row(what, unit, bound.c_str(), samples);
}

double SendRoundTrip()
{
    Pump pump;
    constexpr int kSends = 20000;
    const auto start = Clock::now();
    for (int i = 0; i < kSends; ++i)
        if (SendMessageA(pump.Window(), WM_BENCH, static_cast<WPARAM>(i), 0) != i + 1)
            return 1e9;
    return Micros(start, Clock::now()) / kSends;
}

double PostThroughput()
{
    Pump pump;
    constexpr long kPosts = 200000;
    g_handled = 0;
    const auto start = Clock::now();
    long posted = 0;
    while (posted < kPosts) {
        if (PostMessageA(pump.Window(), WM_BENCH, 0, 0))
            ++posted;
        else
            std::this_thread::yield(); // the queue is full: let the reader catch up
    }
    while (g_handled.load() < kPosts)
        std::this_thread::yield();
    return kPosts / std::chrono::duration<double>(Clock::now() - start).count();
}

double EventPingPong()
{
    HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    constexpr int kRounds = 20000;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            WaitForSingleObject(ping, INFINITE);
            SetEvent(pong);
        }
    });
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    const double us = Micros(start, Clock::now()) / kRounds;
    other.join();
    CloseHandle(ping);
    CloseHandle(pong);
    return us;
}

double IdleWakeCpu()
{
    constexpr int kWakes = 200;
    std::atomic<bool> ready {false};
    std::atomic<DWORD> id {0};
    double cpuUs = 0;
    std::thread idle([&] {
        MSG m;
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
        id = GetCurrentThreadId();
        ready = true;
        timespec a {}, b {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        while (GetMessageA(&m, nullptr, 0, 0) > 0) { }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        cpuUs = static_cast<double>(b.tv_sec - a.tv_sec) * 1e6 + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e3;
    });
    while (!ready)
        std::this_thread::yield();
    for (int i = 0; i < kWakes; ++i) {
        Sleep(2);
        PostThreadMessageA(id, WM_BENCH, 0, 0);
    }
    PostThreadMessageA(id, WM_QUIT, 0, 0);
    idle.join();
    return cpuUs / (kWakes + 1);
}

} // namespace

int main()
{
    WNDCLASSA wc {};
    wc.lpfnWndProc = BenchProc;
    wc.lpszClassName = "QxBench";
    if (!RegisterClassA(&wc)) {
        std::fprintf(stderr, "cannot register the window class\n");
        return 1;
    }
    Report("SendMessageA across threads, round trip", SendRoundTrip, "us", 10, true);
    Report("PostMessageA to another thread's window", PostThroughput, "msg/s", 100000, false);
    Report("event ping-pong between threads, round trip", EventPingPong, "us", 10, true);
    Report("idle thread's CPU time per wake-up, woken every 2 ms", IdleWakeCpu, "us", 30, true);
    return 0;
}
