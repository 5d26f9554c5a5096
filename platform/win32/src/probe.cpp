// Probing a library in a child process before the caller loads it.
//
// The child is the helper qx-libprobe beside this library, started in a
// process group of its own with nothing but a pipe on descriptor 3. It
// loads the module of the probe procedure, says "ready", runs the
// procedure on the library (which reports its stages), says "done" with
// the result and ends at once, without running anything at exit. Anything
// else (a signal, an exit of the library's own, silence past the time
// limit) is the verdict against the library.
#include "win32/probe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "probe_cache.h"
#include "product.h"
#include "win32/platform.h"

extern char** environ;

namespace {

// Exit statuses of the helper when it cannot serve at all.
constexpr int kHelperUsage = 120;
constexpr int kHelperNoProcedure = 121;
// Long enough for the helper to start on a machine under load; the limit
// that judges the library starts when the helper is ready.
constexpr long long kStartLimitMs = 30000;

int g_probeFd = -1; // the pipe to the parent, in a probe child

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f)
        : fd(f)
    {
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

long long NowMs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

std::string Directory(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string FileName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void WriteAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// One line of the protocol: no line break inside.
std::string OneLine(const char* text)
{
    std::string line = text ? text : "";
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

std::string SignalName(int signal)
{
    const char* description = ::sigdescr_np(signal);
    return description ? std::string(description) : "signal " + std::to_string(signal);
}

void Say(QX_LIBRARY_VERDICT& verdict, DWORD outcome, const std::string& reason)
{
    verdict.dwOutcome = outcome;
    std::snprintf(verdict.szReason, sizeof verdict.szReason, "%s", reason.c_str());
}

struct Child {
    pid_t pid = -1;
    bool bReady = false;
    bool bDone = false;
    DWORD dwResult = 0;
    std::string reason;
    std::string stage = "while it was checked";
    std::string pending;

    void Take(const std::string& line)
    {
        if (line == "ready") {
            bReady = true;
        } else if (line.rfind("stage ", 0) == 0) {
            stage = "while " + line.substr(6);
        } else if (line.rfind("done ", 0) == 0) {
            char* end = nullptr;
            dwResult = static_cast<DWORD>(std::strtoul(line.c_str() + 5, &end, 10));
            reason = *end == ' ' ? std::string(end + 1) : std::string();
            bDone = true;
        }
    }

    // Reads what is there; false at the end of the pipe.
    bool Read(int fd)
    {
        char buffer[1024];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno == EAGAIN;
            if (n == 0)
                return false;
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t at; (at = pending.find('\n')) != std::string::npos;) {
                Take(pending.substr(0, at));
                pending.erase(0, at + 1);
            }
        }
    }
};

// Starts the helper; -1 when it cannot be started.
pid_t Spawn(const std::string& helper, int writeFd, const std::vector<std::string>& args)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, writeFd, 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), helper);
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, helper.c_str(), &actions, &attr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

void Probe(const std::string& helper, const std::string& module, const std::string& procedure, const char* library,
    QX_LIBRARY_VERDICT& verdict)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    Fd readEnd(fds[0]);
    Child child;
    {
        Fd writeEnd(fds[1]);
        // The child names the product as this process does, so the library sees the same folders.
        child.pid = Spawn(helper, writeEnd.fd, {"3", module, procedure, library, qx::ProductName()});
    }
    if (child.pid < 0)
        return;
    ::fcntl(readEnd.fd, F_SETFL, O_NONBLOCK);

    long long deadline = NowMs() + kStartLimitMs;
    bool bOpen = true;
    bool bExited = false;
    bool bHung = false;
    int status = 0;
    while (!bExited) {
        bool bWasReady = child.bReady;
        if (bOpen) {
            pollfd p {readEnd.fd, POLLIN, 0};
            ::poll(&p, 1, 50);
            bOpen = child.Read(readEnd.fd);
        } else {
            ::poll(nullptr, 0, 10);
        }
        if (child.bReady && !bWasReady)
            deadline = NowMs() + QX_PROBE_TIMEOUT_MS;
        pid_t w = ::waitpid(child.pid, &status, WNOHANG);
        if (w == child.pid) {
            bExited = true;
            if (bOpen)
                child.Read(readEnd.fd); // what it said before it went
        } else if (w < 0 && errno != EINTR) {
            return;
        } else if (NowMs() >= deadline) {
            bHung = true;
            ::kill(-child.pid, SIGKILL);
            ::kill(child.pid, SIGKILL);
            while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) { }
            bExited = true;
        }
    }

    if (child.bDone) {
        verdict.dwResult = child.dwResult;
        Say(verdict, QX_PROBE_FINISHED, child.reason);
    } else if (!child.bReady) {
        // The helper never got to the library: that says nothing about it.
        return;
    } else if (bHung) {
        Say(verdict, QX_PROBE_HUNG,
            "did not finish within " + std::to_string(QX_PROBE_TIMEOUT_MS / 1000) + " seconds " + child.stage
                + ", and was stopped");
    } else if (WIFSIGNALED(status)) {
        Say(verdict, QX_PROBE_CRASHED, "crashed (" + SignalName(WTERMSIG(status)) + ") " + child.stage);
    } else {
        Say(verdict, QX_PROBE_EXITED,
            "ended the process (exit status " + std::to_string(WEXITSTATUS(status)) + ") " + child.stage);
    }
}

bool KeyOf(const char* path, const std::string& probe, qx::probe::FileKey& key)
{
    struct stat st { };
    if (::stat(path, &st) != 0)
        return false;
    key.path = path;
    key.probe = probe;
    key.dev = static_cast<std::int64_t>(st.st_dev);
    key.ino = static_cast<std::int64_t>(st.st_ino);
    key.size = static_cast<std::int64_t>(st.st_size);
    key.mtime = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    key.ctime = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    return true;
}

} // namespace

extern "C" {

DWORD WINAPI QxProbeLibrary(LPCSTR pszLibrary, QX_PROBEPROC pfnProbe, DWORD dwFlags, QX_LIBRARY_VERDICT* pVerdict)
{
    if (!pVerdict)
        return QX_PROBE_NONE;
    *pVerdict = {};
    Dl_info procedure {}, self {};
    if (!pszLibrary || !pfnProbe || !::dladdr(reinterpret_cast<void*>(pfnProbe), &procedure) || !procedure.dli_fname
        || !procedure.dli_sname || !::dladdr(reinterpret_cast<void*>(&QxProbeLibrary), &self) || !self.dli_fname)
        return QX_PROBE_NONE;
    std::string probe = FileName(procedure.dli_fname) + ":" + procedure.dli_sname;

    qx::probe::FileKey key;
    bool bKnown = KeyOf(pszLibrary, probe, key);
    if (bKnown && qx::probe::Recall(key, *pVerdict))
        return pVerdict->dwOutcome;
    char reason[sizeof pVerdict->szReason];
    if (!QxCheckLibraryFile(pszLibrary, reason, sizeof reason)) {
        Say(*pVerdict, QX_PROBE_DAMAGED, reason);
        return QX_PROBE_DAMAGED;
    }
    if (!bKnown || (dwFlags & QX_PROBE_CACHED_ONLY))
        return QX_PROBE_NONE;

    Probe(Directory(self.dli_fname) + "/qx-libprobe", procedure.dli_fname, procedure.dli_sname, pszLibrary, *pVerdict);
    qx::probe::FileKey after;
    if (!KeyOf(pszLibrary, probe, after) || !(after == key)) {
        // What was probed is not what would be loaded now.
        *pVerdict = {};
        return QX_PROBE_NONE;
    }
    if (pVerdict->dwOutcome != QX_PROBE_NONE)
        qx::probe::Remember(key, *pVerdict);
    return pVerdict->dwOutcome;
}

void WINAPI QxProbeStage(LPCSTR pszStage)
{
    if (g_probeFd >= 0)
        WriteAll(g_probeFd, "stage " + OneLine(pszStage) + "\n");
}

int WINAPI QxRunProbeChild(int argc, char** argv)
{
    if (argc != 6)
        return kHelperUsage;
    QxSetProductName(argv[5]);
    int fd = std::atoi(argv[1]);
    void* module = ::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    void* symbol = module ? ::dlsym(module, argv[3]) : nullptr;
    if (!symbol)
        return kHelperNoProcedure;
    auto pfnProbe = reinterpret_cast<QX_PROBEPROC>(symbol);
    g_probeFd = fd;
    WriteAll(fd, "ready\n");
    char reason[sizeof QX_LIBRARY_VERDICT {}.szReason] = {};
    DWORD result = pfnProbe(argv[4], reason, sizeof reason);
    reason[sizeof reason - 1] = '\0';
    WriteAll(fd, "done " + std::to_string(result) + " " + OneLine(reason) + "\n");
    // Nothing of the library's may run after its verdict: no exit handlers.
    ::_exit(0);
}

} // extern "C"
