// File handles: a kernel object that owns one file descriptor, and the one
// translation from errno to Win32 error codes used by every file call.
#pragma once

#include <unistd.h>

#include <atomic>

#include "handles.h"
#include "win32/types.h"

namespace qx::win32 {

class FileObject : public KernelObject {
public:
    explicit FileObject(int fd)
        : m_fd(fd)
    {
    }
    ~FileObject() override
    {
        int fd = m_fd.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    int Fd() const { return m_fd.load(std::memory_order_relaxed); }
    // Hands the descriptor to the caller, who closes it; -1 when already given.
    int Release() { return m_fd.exchange(-1); }

private:
    std::atomic<int> m_fd;
};

DWORD ErrorFromErrno(int err);

} // namespace qx::win32
