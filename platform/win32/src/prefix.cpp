// The platform prefix: the folder that holds the user's registry hive and
// the drive map. Read from the environment at each call (tests set it in
// main), created on first use with mode 0700.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "product.h"
#include "registry_hive.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

namespace {

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeDir()
{
    std::string home = Env("HOME");
    if (!home.empty())
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd pw {};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

// Absolute, without trailing '/', so the hive path does not change with the
// working folder.
std::string Normalise(std::string path)
{
    if (!path.empty() && path[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            path = std::string(cwd) + "/" + path;
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

DWORD qx::ErrorFromErrno(int e)
{
    switch (e) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTDIR:
        return ERROR_DIRECTORY;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_PATH_NOT_FOUND;
    }
}

namespace {

// mkdir -p, each new folder with mode 0700. Returns 0 or a Win32 error code.
DWORD MakeFolders(const std::string& path)
{
    struct stat st { };
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ERROR_DIRECTORY;
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return qx::ErrorFromErrno(errno);
    }
    if (stat(path.c_str(), &st) != 0)
        return qx::ErrorFromErrno(errno);
    return S_ISDIR(st.st_mode) ? 0 : ERROR_DIRECTORY;
}

DWORD CopyOut(const std::string& s, LPSTR buffer, DWORD size)
{
    if (!buffer || s.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return static_cast<DWORD>(s.size());
}

} // namespace

namespace qx {

std::string PrefixPath()
{
    const std::string product = ProductName();
    if (product.empty())
        return {};
    std::string p = Env(ProductVariable("PREFIX").c_str());
    if (!p.empty())
        return Normalise(p);
    p = Env("XDG_DATA_HOME");
    if (!p.empty())
        return Normalise(p) + "/" + product;
    std::string home = HomeDir();
    if (home.empty())
        return {};
    return Normalise(home) + "/.local/share/" + product;
}

// The prefix, created when missing; empty with *error set on failure.
std::string EnsurePrefix(DWORD* error)
{
    std::string p = PrefixPath();
    DWORD e = p.empty() ? ERROR_PATH_NOT_FOUND : MakeFolders(p);
    *error = e;
    return e ? std::string() : p;
}

} // namespace qx

extern "C" {

DWORD WINAPI QxGetPrefixPath(LPSTR lpBuffer, DWORD nSize)
{
    std::string p = qx::PrefixPath();
    if (p.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return CopyOut(p, lpBuffer, nSize);
}

DWORD WINAPI QxGetPrefix(LPSTR lpBuffer, DWORD nSize)
{
    DWORD error = 0;
    std::string p = qx::EnsurePrefix(&error);
    if (error) {
        SetLastError(error);
        return 0;
    }
    return CopyOut(p, lpBuffer, nSize);
}

DWORD WINAPI QxGetHivePath(LPSTR lpBuffer, DWORD nSize)
{
    std::string p = qx::PrefixPath();
    if (p.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return CopyOut(p + "/registry.sqlite", lpBuffer, nSize);
}

} // extern "C"
