// The terminal renderer, driven through a real pseudo-terminal: the sample
// dialog program runs on it, the test types keys and reads the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class PtyChild {
public:
    PtyChild(std::vector<std::string> args, unsigned short cols, unsigned short rows, bool ignoreHangUp = false)
    {
        winsize ws {};
        ws.ws_col = cols;
        ws.ws_row = rows;
        m_pid = forkpty(&m_fd, nullptr, nullptr, &ws);
        if (m_pid == 0) {
            setenv("TERM", "xterm", 1);
            if (ignoreHangUp)
                signal(SIGHUP, SIG_IGN); // kept across exec
            std::vector<char*> argv;
            std::string program = DIALOGDEMO;
            argv.push_back(program.data());
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~PtyChild()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            close(m_fd);
    }
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    bool Started() const { return m_pid > 0 && m_fd >= 0; }

    // Reads until needle shows up after the mark; false on timeout or end.
    bool WaitFor(const std::string& needle, std::chrono::seconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_out.find(needle, m_mark) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !ReadSome(100))
                return m_out.find(needle, m_mark) != std::string::npos;
        }
        m_mark = m_out.find(needle, m_mark) + needle.size();
        return true;
    }

    void Send(const std::string& keys)
    {
        ASSERT_EQ(write(m_fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    void Resize(unsigned short cols, unsigned short rows)
    {
        winsize ws {};
        ws.ws_col = cols;
        ws.ws_row = rows;
        ioctl(m_fd, TIOCSWINSZ, &ws);
    }

    // Closes the terminal's master side, as a terminal window that goes away.
    void HangUp()
    {
        close(m_fd);
        m_fd = -1;
    }

    // Reads to the end of the output; the exit status, or -1.
    int Finish(std::chrono::seconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_fd >= 0 && std::chrono::steady_clock::now() < deadline && ReadSome(100)) { }
        int status = 0;
        for (;;) {
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid)
                break;
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            usleep(10000);
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& Output() const { return m_out; }

private:
    // False at the end of the output.
    bool ReadSome(int ms)
    {
        pollfd p {m_fd, POLLIN, 0};
        const int n = poll(&p, 1, ms);
        if (n == 0)
            return true;
        char buf[4096];
        const ssize_t got = read(m_fd, buf, sizeof buf);
        if (got <= 0)
            return false; // EIO once the child has closed the terminal
        m_out.append(buf, static_cast<size_t>(got));
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_out;
    size_t m_mark = 0;
};

const char kTab[] = "\t";
const char kDown[] = "\x1bOB";
const char kPageDown[] = "\x1b[6~";
const char kEnter[] = "\r";
const char kEsc[] = "\x1b";
const char kCtrlC[] = "\x03";

} // namespace

TEST(Terminal, KeysSelectALineAndPressOK)
{
    PtyChild demo({"--message"}, 80, 24);
    ASSERT_TRUE(demo.Started());
    ASSERT_TRUE(demo.WaitFor("Dialog demo")) << demo.Output();
    ASSERT_TRUE(demo.WaitFor("Line 01"));
    // Focus starts on OK; two tabs reach the list.
    demo.Send(std::string(kTab) + kTab + kDown + kDown + kEnter);
    // The message box after the dialog, drawn the same way, then Enter on its OK.
    ASSERT_TRUE(demo.WaitFor("The dialog is closed.")) << demo.Output();
    demo.Send(kEnter);
    EXPECT_EQ(demo.Finish(), 0);
    const std::string& out = demo.Output();
    EXPECT_NE(out.find("result=1 line=Line 03 - 24 kbps"), std::string::npos) << out;
    // The screen is given back before the program goes on.
    const size_t restored = out.rfind("\x1b[?1049l");
    ASSERT_NE(restored, std::string::npos);
    EXPECT_LT(restored, out.find("result="));
}

TEST(Terminal, EscapeAndControlCCancel)
{
    for (const char* key : {kEsc, kCtrlC}) {
        SCOPED_TRACE(static_cast<int>(key[0]));
        PtyChild demo({}, 80, 24);
        ASSERT_TRUE(demo.Started());
        ASSERT_TRUE(demo.WaitFor("Line 01")) << demo.Output();
        demo.Send(key);
        EXPECT_EQ(demo.Finish(), 0);
        EXPECT_NE(demo.Output().find("result=2 line=\r\n"), std::string::npos) << demo.Output();
    }
}

TEST(Terminal, TooSmallSaysSoAndResizingRedraws)
{
    PtyChild demo({}, 40, 12);
    ASSERT_TRUE(demo.Started());
    ASSERT_TRUE(demo.WaitFor("too small")) << demo.Output();
    demo.Resize(80, 24);
    ASSERT_TRUE(demo.WaitFor("Dialog demo")) << demo.Output();
    demo.Send(std::string(kTab) + kTab + kPageDown + kEnter);
    EXPECT_EQ(demo.Finish(), 0);
    EXPECT_NE(demo.Output().find("result=1 line=Line 12 - 96 kbps"), std::string::npos) << demo.Output();
}

TEST(Terminal, ATerminalThatGoesAwayEndsTheDialogInsteadOfSpinning)
{
    PtyChild demo({"--message"}, 80, 24, true);
    ASSERT_TRUE(demo.Started());
    ASSERT_TRUE(demo.WaitFor("Line 01")) << demo.Output();
    demo.HangUp();
    // The dialog is cancelled and the message box after it answers by
    // itself; the program ends on its own.
    EXPECT_EQ(demo.Finish(), 0);
}

TEST(Terminal, SameDialogAsASnapshotWithoutTerminal)
{
    FILE* p = popen(DIALOGDEMO " --snapshot </dev/null", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(out.rfind("+- Dialog demo -", 0), 0u) << out;
    EXPECT_NE(out.find("| |(i) Pick a line:"), std::string::npos) << out;
    EXPECT_NE(out.find("|>Line 01 - 8 kbps"), std::string::npos) << out;
    EXPECT_NE(out.find("result=2 line=\n"), std::string::npos) << out;
}
