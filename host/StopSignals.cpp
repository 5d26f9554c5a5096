#include "StopSignals.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "Runner.h"

namespace quenlix {
namespace {

// The host's stop flag, handed to every plug-in. Written by the signal
// handler with an atomic store; plug-ins read it with atomic loads.
int g_nStopFlag = 0;
std::atomic<int> g_nSignals {0};

// Files a second signal removes before the process ends at once: the
// signal handler may only use what is async-signal-safe, so the paths are
// kept in fixed buffers published by an atomic count.
constexpr int kMaxCleanup = 8;
char g_szCleanup[kMaxCleanup][PATH_MAX];
std::atomic<int> g_nCleanup {0};

void RemoveCleanupFiles()
{
    int n = g_nCleanup.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        unlink(g_szCleanup[i]);
}

void OnStopSignal(int)
{
    if (g_nSignals.fetch_add(1) == 0) {
        __atomic_store_n(&g_nStopFlag, 1, __ATOMIC_RELEASE);
        return;
    }
    RemoveCleanupFiles();
    static const char kText[] = "quenlix: abandoned\n";
    [[maybe_unused]] ssize_t w = write(STDERR_FILENO, kText, sizeof kText - 1);
    _exit(kExitStopped);
}

std::atomic<int> g_nCounted {0};

void OnCountedSignal(int) { g_nCounted.fetch_add(1); }

} // namespace

int* StopFlag() { return &g_nStopFlag; }

bool StopRequested() { return g_nSignals.load() > 0; }

void AbandonConversion(const std::string& message)
{
    RemoveCleanupFiles();
    std::fflush(stdout);
    std::fprintf(stderr, "quenlix: %s\n", message.c_str());
    std::fflush(stderr);
    _exit(kExitStopped);
}

StopSignals::StopSignals()
{
    g_nCleanup.store(0);
    g_nSignals.store(0);
    __atomic_store_n(&g_nStopFlag, 0, __ATOMIC_RELEASE);
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &m_oldInt);
    sigaction(SIGTERM, &sa, &m_oldTerm);
}

StopSignals::~StopSignals()
{
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    g_nCleanup.store(0);
}

void SetCleanupFiles(const std::vector<std::string>& files)
{
    g_nCleanup.store(0, std::memory_order_release);
    int n = 0;
    for (const std::string& f : files) {
        if (n == kMaxCleanup || f.size() >= PATH_MAX)
            continue;
        std::memcpy(g_szCleanup[n], f.c_str(), f.size() + 1);
        ++n;
    }
    g_nCleanup.store(n, std::memory_order_release);
}

CountedSignals::CountedSignals()
{
    g_nCounted.store(0);
    struct sigaction sa = {};
    sa.sa_handler = OnCountedSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // a wait in poll() returns at once
    sigaction(SIGINT, &sa, &m_oldInt);
    sigaction(SIGTERM, &sa, &m_oldTerm);
}

CountedSignals::~CountedSignals()
{
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
}

int CountedSignals::Count() const { return g_nCounted.load(); }

} // namespace quenlix
