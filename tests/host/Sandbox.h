// A copy of the quenlix binary in a folder of the test's own, with chosen
// fixture plug-ins in plugins/ beside it (the manager scans the folder of
// the executable) and the layer's libraries reached through lib/.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qxtest {

struct Result {
    int status; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

class Sandbox {
public:
    // plugIns: titles of fixtures of tests/contract ("FixAaaWav") or of the
    // real plug-ins ("Asfenc").
    explicit Sandbox(const std::vector<std::string>& plugIns);

    std::string Media(const std::string& name) const { return m_media + "/" + name; }
    // <control folder>/<title>: the fixture's files are this plus ".ctl", ".log", ...
    std::string Control(const std::string& title) const { return m_control + "/" + title; }
    void SetControl(const std::string& title, const std::string& text) const;
    std::string Log(const std::string& title) const;

    // Starts quenlix with args, standard input from /dev/null; Wait collects it.
    pid_t Start(const std::vector<std::string>& args);
    Result Wait(pid_t pid);
    Result Run(const std::vector<std::string>& args) { return Wait(Start(args)); }
    // Runs quenlix on a pseudo-terminal; out holds what the terminal showed.
    // Once the output holds waitFor, keys are typed (as bytes a terminal sends).
    Result RunOnTerminal(
        const std::vector<std::string>& args, const std::string& waitFor = {}, const std::string& keys = {});

    // Waits until the fixture's job has begun (a minute at most).
    bool WaitStarted(const std::string& title) const;

private:
    std::string m_exe, m_control, m_media;
};

} // namespace qxtest
