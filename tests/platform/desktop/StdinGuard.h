// Makes sure no terminal is there for the scope: standard input reads from
// /dev/null, so dialogs take the no-terminal path even when the tests run
// from a shell.
#pragma once

#include <fcntl.h>
#include <unistd.h>

class StdinGuard {
public:
    StdinGuard()
        : m_saved(dup(STDIN_FILENO))
    {
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(null, STDIN_FILENO);
        close(null);
    }
    ~StdinGuard()
    {
        dup2(m_saved, STDIN_FILENO);
        close(m_saved);
    }
    StdinGuard(const StdinGuard&) = delete;
    StdinGuard& operator=(const StdinGuard&) = delete;

private:
    int m_saved;
};

// Sends standard error to a file for the scope.
class StderrCapture {
public:
    explicit StderrCapture(const char* path)
        : m_saved(dup(STDERR_FILENO))
    {
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture() { Restore(); }
    void Restore()
    {
        if (m_saved < 0)
            return;
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

private:
    int m_saved;
};
