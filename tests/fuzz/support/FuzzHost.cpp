/*
 * Runs the command line in-process with descriptor 1 pointed at /dev/null, or at a capture file in
 * the sandbox when the caller wants the output. The exit status is checked before captured bytes
 * are read back and descriptor 1 returns to /dev/null.
 */
#include "FuzzHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "FuzzSandbox.h"

namespace qxfuzz {

int RunHost(const std::vector<std::string>& args, std::string* output)
{
    // What the commands print would only slow the run down.
    static const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    QX_FUZZ_CHECK(null >= 0);
    // Flushed before and after the run, so that text buffered by stdio lands in the right file.
    std::fflush(stdout);
    const std::string captured = WorkPath("stdout");
    int fd = output ? ::open(captured.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : null;
    QX_FUZZ_CHECK(fd >= 0 && ::dup2(fd, 1) == 1);

    std::vector<std::string> copies = {"quenlix"};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = QxHostMain(static_cast<int>(copies.size()), argv.data());
    std::fflush(stdout);
    // 0 to 9 as quenlix convert --help lists them, 130 for a stop.
    QX_FUZZ_CHECK((status >= 0 && status <= 9) || status == 130);

    if (output) {
        output->clear();
        char buf[4096];
        ssize_t n = 0;
        // pread takes its own offset: fd shares its position with descriptor 1, which the output
        // has moved.
        for (off_t at = 0; (n = ::pread(fd, buf, sizeof buf, at)) > 0; at += n)
            output->append(buf, static_cast<std::size_t>(n));
        QX_FUZZ_CHECK(n == 0 && ::dup2(null, 1) == 1);
        ::close(fd);
    }
    return status;
}

} // namespace qxfuzz
