// Peak memory of one conversion, measured in a child so that the parent's
// own pages do not count: the benchmark runs itself again as
// `SELF --convert SRC DST`, which it must answer by converting and exiting.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qxbench {

// Peak RSS in KiB of the child, or -1 when it could not run or failed.
inline long ChildPeakKb(const char* self, const std::string& src, const std::string& dst)
{
    pid_t pid = fork();
    if (pid == 0) {
        execl(self, self, "--convert", src.c_str(), dst.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage ru { };
    if (pid < 0 || wait4(pid, &status, 0, &ru) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return ru.ru_maxrss;
}

} // namespace qxbench
