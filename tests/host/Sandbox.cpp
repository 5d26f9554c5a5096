/*
 * Lays out a private folder with a copy of quenlix and its plug-ins, then runs that copy as a
 * child process. SetControl leaves a file for a fixture before a start, and Log reads back the
 * fixture's own file. Start and Wait work as a pair through the stdout and stderr files of the
 * control folder, so a run must be collected before the next one truncates them. RunOnTerminal
 * uses neither file and reads the child through a pseudo-terminal instead.
 */
#include "Sandbox.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "TempPrefix.h"

extern char** environ;

namespace fs = std::filesystem;

namespace qxtest {
namespace {

// The null-terminated array of pointers an exec call takes.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    // The entries point into strings, so that vector has to stay alive and unchanged until the
    // exec call.
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

Sandbox::Sandbox(const std::vector<std::string>& plugIns)
{
    std::string app = MakeDir("app");
    fs::create_directories(app + "/bin/plugins");
    m_exe = app + "/bin/quenlix";
    fs::copy_file(std::string(QX_TEST_BIN_DIR) + "/quenlix", m_exe, fs::copy_options::overwrite_existing);
    if (!fs::exists(app + "/lib"))
        fs::create_directory_symlink(QX_TEST_LIB_DIR, app + "/lib");
    for (const std::string& p : plugIns) {
        std::string fixture = std::string(QX_SKELETON_FIXTURES) + "/" + p + ".so";
        std::string real = std::string(QX_TEST_BIN_DIR) + "/plugins/" + p + ".so";
        // A fixture wins over a real plug-in of the same title; copy_file throws if neither
        // exists.
        fs::copy_file(fs::exists(fixture) ? fixture : real, app + "/bin/plugins/" + p + ".so",
            fs::copy_options::overwrite_existing);
    }
    m_control = MakeDir("control");
    // Children inherit this through environ, so the latest Sandbox built decides the folder for
    // later starts.
    setenv("QX_FIXTURE_DIR", m_control.c_str(), 1);
    m_media = MakeDir("media");
}

void Sandbox::SetControl(const std::string& title, const std::string& text) const
{
    WriteFile(Control(title) + ".ctl", text);
}

std::string Sandbox::Log(const std::string& title) const { return ReadFile(Control(title) + ".log"); }

pid_t Sandbox::Start(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {m_exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv = Pointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Files, not pipes: the child can't block on a full pipe while nobody reads before Wait.
    posix_spawn_file_actions_addopen(&actions, 1, (m_control + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (m_control + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, m_exe.c_str(), &actions, nullptr, cargv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

Result Sandbox::Wait(pid_t pid)
{
    Result r {-1, {}, {}};
    int status = 0;
    // A failed Start gives -1, which waitpid would take as any child of this process.
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return r;
    // Signal 9, for example, gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(m_control + "/stdout");
    r.err = ReadFile(m_control + "/stderr");
    return r;
}

Result Sandbox::RunOnTerminal(const std::vector<std::string>& args, const std::string& waitFor, const std::string& keys)
{
    std::vector<std::string> argv = {m_exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv = Pointers(argv);
    // The terminal's type goes in through the environment, built before the fork.
    std::vector<std::string> env = {"TERM=xterm"};
    for (char** e = environ; *e; ++e) {
        // The equals sign is part of the match, so TERMINFO stays while an inherited TERM is
        // dropped.
        if (std::strncmp(*e, "TERM=", 5) != 0)
            env.emplace_back(*e);
    }
    std::vector<char*> cenv = Pointers(env);
    Result r {-1, {}, {}};
    int master = -1;
    struct winsize size { };
    size.ws_row = 24;
    size.ws_col = 80;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        return r;
    if (pid == 0) {
        execve(m_exe.c_str(), cargv.data(), cenv.data());
        // Reached only if execve fails; _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    bool bTyped = keys.empty();
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // EIO once the child has closed the terminal
        r.out.append(buf, static_cast<std::size_t>(n));
        // Searches all output so far, since one read can end in the middle of waitFor; an empty
        // waitFor matches at the first output.
        if (!bTyped && r.out.find(waitFor) != std::string::npos) {
            bTyped = true;
            [[maybe_unused]] ssize_t w = write(master, keys.data(), keys.size());
        }
    }
    close(master);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

bool Sandbox::WaitStarted(const std::string& title) const
{
    // 6000 polls of 10 ms make the minute.
    for (int i = 0; i < 6000; ++i) {
        if (FileExists(Control(title) + ".started"))
            return true;
        usleep(10000);
    }
    return false;
}

} // namespace qxtest
