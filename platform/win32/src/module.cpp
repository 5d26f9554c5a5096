// Module file names: the process's executable and the libraries it loaded.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "library.h"
#include "win32/kernel32.h"
#include "win32/testhooks.h"

namespace {

std::mutex g_overrideMutex;
std::optional<std::string> g_override; // QxTestSetModuleFileName

std::string ExecutablePath()
{
    {
        std::lock_guard lock(g_overrideMutex);
        if (g_override)
            return *g_override;
    }
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf))
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string ModulePath(HMODULE hModule)
{
    if (!hModule)
        return ExecutablePath();
    // A handle from LoadLibraryA: its link map entry names the file.
    if (qx::win32::IsLoadedLibrary(hModule)) {
        link_map* map = nullptr;
        if (::dlinfo(hModule, RTLD_DI_LINKMAP, &map) == 0 && map)
            return map->l_name && *map->l_name ? std::string(map->l_name) : ExecutablePath();
        return {};
    }
    // Otherwise an address inside a module, such as its base (an instance
    // handle). The main program's link map entry has an empty name.
    Dl_info info {};
    link_map* map = nullptr;
    if (::dladdr1(hModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) && map)
        return map->l_name && *map->l_name ? std::string(map->l_name) : ExecutablePath();
    return {};
}

} // namespace

extern "C" {

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
{
    std::string path = ModulePath(hModule);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Too small: the platform fills the buffer with a cut, terminated name.
    if (path.size() >= nSize) {
        std::memcpy(lpFilename, path.data(), nSize - 1);
        lpFilename[nSize - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::memcpy(lpFilename, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

void WINAPI QxTestSetModuleFileName(LPCSTR path)
{
    std::lock_guard lock(g_overrideMutex);
    if (path)
        g_override = path;
    else
        g_override.reset();
}

} // extern "C"
