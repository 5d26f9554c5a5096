// The first file the process could not write since the host last asked.
// Plug-ins report only that a conversion failed; the layer's writers note
// here why (a full disk, a read-only file system), on whatever thread they
// run, so the host can say so.
#include <cstring>
#include <mutex>
#include <string>

#include "win32/platform.h"

namespace {

std::mutex g_lock;
std::string g_path; // under g_lock
int g_errno = 0; // under g_lock; 0: nothing noted

} // namespace

extern "C" {

void WINAPI QxNoteFileFailure(LPCSTR lpPath, int nErrno)
{
    std::lock_guard lock(g_lock);
    if (g_errno != 0 || nErrno == 0)
        return; // the first failure is the cause; what follows is its consequence
    g_errno = nErrno;
    g_path = lpPath ? lpPath : "";
}

int WINAPI QxTakeFileFailure(LPSTR lpPath, DWORD nSize)
{
    std::lock_guard lock(g_lock);
    int err = g_errno;
    if (lpPath && nSize > 0) {
        std::size_t n = std::min<std::size_t>(g_path.size(), nSize - 1);
        std::memcpy(lpPath, g_path.data(), n);
        lpPath[n] = '\0';
    }
    g_errno = 0;
    g_path.clear();
    return err;
}

} // extern "C"
