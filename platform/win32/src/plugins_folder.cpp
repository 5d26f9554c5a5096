// Where the plug-ins are: the one place that knows the build and the
// installed layouts, so that the manager's scan and the host's messages
// always name the same folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/kernel32.h"
#include "win32/platform.h"

namespace {

bool IsFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Joined(const std::string& folder, const char* rest)
{
    std::string path = folder;
    if (path != "/")
        path += '/';
    return path += rest;
}

std::string Folder()
{
    if (const char* named = std::getenv("QUENLIX_PLUGINS"); named && *named) {
        std::string path = named;
        if (path[0] != '/') {
            char cwd[4096];
            if (::getcwd(cwd, sizeof cwd))
                path = Joined(cwd, path.c_str());
        }
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }
    // GetModuleFileNameA gives the real file (from /proc/self/exe), so a
    // symbolic link to the executable in PATH finds the same folder.
    char exe[4096];
    DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    if (n == 0 || n >= sizeof exe)
        return {};
    std::string bin = ParentOf(exe);
    std::string beside = Joined(bin, "plugins");
    if (IsFolder(beside))
        return beside;
    std::string installed = Joined(ParentOf(bin), "lib/quenlix");
    if (IsFolder(installed))
        return installed + "/plugins";
    return beside;
}

} // namespace

extern "C" DWORD WINAPI QxGetPlugInsFolder(LPSTR lpBuffer, DWORD nSize)
{
    std::string folder = Folder();
    if (folder.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!lpBuffer || folder.size() >= nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpBuffer, folder.c_str(), folder.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(folder.size());
}
