// The media code's errno mapping and the reason of the latest media failure.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "win32/errors.h"
#include "win32/platform.h"

namespace {

// Translates errno values to HRESULTs and keeps one process-wide record of the latest media
// failure: a text and a flag for media being unavailable. Each setter replaces both under the
// mutex, so a plain failure also clears an earlier unavailable state. The getters lock separately,
// so two calls in a row may describe different failures.
std::mutex g_mutex;
std::string g_reason; // guarded by g_mutex
bool g_unavailable = false; // guarded by g_mutex

} // namespace

extern "C" QX_API HRESULT WINAPI QxHResultFromErrno(int err)
{
    switch (err) {
    case ENOENT:
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR:
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
        return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case ENAMETOOLONG:
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    case ENOMEM:
        return E_OUTOFMEMORY;
    case EMFILE:
    case ENFILE:
        return HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES);
    // Unlisted values, 0 included, also give a failure code, so call this only once something has
    // failed.
    default:
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
}

extern "C" QX_API void WINAPI QxSetMediaFailure(LPCSTR lpszReason)
{
    std::lock_guard lock(g_mutex);
    g_reason = lpszReason ? lpszReason : "";
    g_unavailable = false;
}

extern "C" QX_API void WINAPI QxSetMediaUnavailable(LPCSTR lpszReason)
{
    std::lock_guard lock(g_mutex);
    g_reason = lpszReason ? lpszReason : "";
    g_unavailable = true;
}

extern "C" QX_API BOOL WINAPI QxIsMediaUnavailable(void)
{
    std::lock_guard lock(g_mutex);
    return g_unavailable ? TRUE : FALSE;
}

extern "C" QX_API DWORD WINAPI QxGetMediaFailure(LPSTR lpBuffer, DWORD nSize)
{
    std::lock_guard lock(g_mutex);
    if (!lpBuffer || nSize == 0)
        return 0;
    // nSize is at least 1 here, so the subtraction cannot wrap. A 10-character reason with nSize 4
    // stores three characters and the terminator, and returns 3.
    size_t n = std::min<size_t>(g_reason.size(), nSize - 1);
    std::memcpy(lpBuffer, g_reason.data(), n);
    lpBuffer[n] = 0;
    return static_cast<DWORD>(n);
}
