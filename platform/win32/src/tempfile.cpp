// Temporary folder, long paths and temporary file names.
//
// /tmp is shared by every user, so without $TMPDIR the temporary folder is
// a private one inside it, accepted only when nobody else could have made or
// changed it: a real folder (not a link), owned by us, closed to others.
// Temporary files are created with O_EXCL, so a name is never handed out
// twice while its file exists, across threads and processes alike.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "fileobject.h"
#include "product.h"
#include "win32/kernel32.h"
#include "win32/platform.h"
#include "win32/testhooks.h"

using namespace qx::win32;

namespace {

std::mutex g_rootMutex;
std::optional<std::string> g_tempRoot; // QxTestSetTempRoot

std::string TempRoot()
{
    std::lock_guard lock(g_rootMutex);
    return g_tempRoot ? *g_tempRoot : std::string("/tmp");
}

// The private folder, made when missing; 0 or the reason it is refused.
DWORD PrivateTempFolder(std::string& folder)
{
    const uid_t uid = ::geteuid();
    const std::string product = qx::ProductName();
    if (product.empty())
        return ERROR_PATH_NOT_FOUND;
    folder = TempRoot() + "/" + product + "-" + std::to_string(uid);
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The umask may have taken our own bits away.
        if (::chmod(folder.c_str(), 0700) != 0)
            return ErrorFromErrno(errno);
    } else if (errno != EEXIST) {
        return ErrorFromErrno(errno);
    }
    struct stat st { };
    if (::lstat(folder.c_str(), &st) != 0)
        return ErrorFromErrno(errno);
    if (!S_ISDIR(st.st_mode))
        return ERROR_DIRECTORY; // a link or a file in its place
    if (st.st_uid != uid || (st.st_mode & 077) != 0)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// Copies text with the platform's size rule: length without the NUL when it
// fits, else the size needed with the NUL and the buffer untouched.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size)
{
    if (!buffer || text.size() >= size)
        return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

UINT RandomNumber()
{
    UINT value = 0;
    while (value == 0) {
        if (::getrandom(&value, sizeof value, 0) != sizeof value) {
            thread_local std::mt19937 gen {std::random_device {}()};
            value = static_cast<UINT>(gen());
        }
    }
    return value;
}

std::string TempName(const std::string& folder, LPCSTR prefix, UINT number)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", number);
    return folder + (prefix ? prefix : "") + hex + ".tmp";
}

} // namespace

extern "C" {

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer)
{
    std::string folder;
    const char* env = std::getenv("TMPDIR");
    if (env && *env) {
        folder = env;
    } else if (DWORD error = PrivateTempFolder(folder)) {
        SetLastError(error);
        return 0;
    }
    if (folder.back() != '/')
        folder += '/';
    return CopyOut(folder, lpBuffer, nBufferLength);
}

DWORD WINAPI QxGetTempFolderPath(LPSTR lpBuffer, DWORD nSize)
{
    const char* env = std::getenv("TMPDIR");
    std::string folder = env && *env ? std::string(env) : TempRoot() + "/quenlix-" + std::to_string(::geteuid());
    if (folder.back() != '/')
        folder += '/';
    return CopyOut(folder, lpBuffer, nSize);
}

DWORD WINAPI GetLongPathNameA(LPCSTR lpszShortPath, LPSTR lpszLongPath, DWORD cchBuffer)
{
    if (!lpszShortPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char resolved[PATH_MAX];
    if (!::realpath(lpszShortPath, resolved)) {
        SetLastError(errno == ENOENT && !*lpszShortPath ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
        return 0;
    }
    std::string path = resolved;
    size_t len = std::strlen(lpszShortPath);
    if (len && lpszShortPath[len - 1] == '/' && path.back() != '/')
        path += '/';
    return CopyOut(path, lpszLongPath, cchBuffer);
}

UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName)
{
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // No folder (a failed GetTempPathA before) must not mean the current one.
    if (!*lpPathName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string folder = lpPathName;
    if (folder.back() != '/')
        folder += '/';
    // The caller's buffer holds MAX_PATH characters; the longest name must fit.
    if (TempName(folder, lpPrefixString, 0xFFFFFFFFu).size() >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    if (uUnique != 0) {
        std::string name = TempName(folder, lpPrefixString, uUnique);
        std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
        return uUnique;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        UINT number = RandomNumber();
        std::string name = TempName(folder, lpPrefixString, number);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
            SetLastError(ERROR_SUCCESS);
            return number;
        }
        if (errno != EEXIST && errno != EINTR) {
            SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

void WINAPI QxTestSetTempRoot(LPCSTR folder)
{
    std::lock_guard lock(g_rootMutex);
    if (folder)
        g_tempRoot = folder;
    else
        g_tempRoot.reset();
}

} // extern "C"
