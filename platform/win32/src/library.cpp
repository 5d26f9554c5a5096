// LoadLibraryA, GetProcAddress and FreeLibrary over the dynamic loader.
//
// The loader counts its own references; the table here counts the ones
// handed out by LoadLibraryA, so that FreeLibrary and GetProcAddress refuse
// a handle that is not (or no longer) a loaded library instead of crashing.
// A library named by path is checked before the loader maps it, so that a
// damaged file is refused instead of faulting inside the loader.
#include "library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "win32/kernel32.h"
#include "win32/probe.h"

namespace {

struct Libraries {
    std::mutex mutex;
    std::unordered_map<void*, unsigned> counts;
};

// The loader's words for this thread's last failed load.
thread_local std::string t_lastLoadError;

Libraries& Table()
{
    static Libraries* table = new Libraries; // outlives static destructors of other modules
    return *table;
}

// The loader reports every failure as text; the platform reports codes.
DWORD ErrorForLoadFailure(LPCSTR path, const char* message)
{
    std::string_view text = message ? message : "";
    struct stat st { };
    if (std::strchr(path, '/') && ::stat(path, &st) != 0)
        return ERROR_MOD_NOT_FOUND;
    if (text.find("undefined symbol") != std::string_view::npos)
        return ERROR_PROC_NOT_FOUND;
    if (text.find("No such file") != std::string_view::npos)
        return ERROR_MOD_NOT_FOUND; // the library or one it depends on
    return ERROR_BAD_FORMAT;
}

} // namespace

namespace qx::win32 {

bool IsLoadedLibrary(HMODULE hModule)
{
    Libraries& t = Table();
    std::lock_guard lock(t.mutex);
    return t.counts.count(hModule) != 0;
}

} // namespace qx::win32

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName)
{
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An empty name would give the main program.
    if (!*lpLibFileName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    t_lastLoadError.clear();
    char reason[512];
    struct stat st { };
    if (std::strchr(lpLibFileName, '/') && ::stat(lpLibFileName, &st) == 0 && S_ISREG(st.st_mode)
        && !QxCheckLibraryFile(lpLibFileName, reason, sizeof reason)) {
        t_lastLoadError = std::string(lpLibFileName) + " " + reason;
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    // No lock while loading: the library's start-up code may call into the layer.
    void* handle = ::dlopen(lpLibFileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* message = ::dlerror();
        t_lastLoadError = message ? message : "";
        SetLastError(ErrorForLoadFailure(lpLibFileName, message));
        return nullptr;
    }
    Libraries& t = Table();
    try {
        std::lock_guard lock(t.mutex);
        ++t.counts[handle];
    } catch (const std::bad_alloc&) {
        ::dlclose(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<HMODULE>(handle);
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    if (!qx::win32::IsLoadedLibrary(hModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Ordinals (values below 0x10000 in place of a name) do not exist here.
    if (reinterpret_cast<std::uintptr_t>(lpProcName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    ::dlerror();
    void* sym = ::dlsym(hModule, lpProcName);
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

DWORD WINAPI QxGetLastLoadError(LPSTR pszText, DWORD cchText)
{
    if (!pszText || cchText == 0)
        return 0;
    size_t n = std::min<size_t>(t_lastLoadError.size(), cchText - 1);
    std::memcpy(pszText, t_lastLoadError.data(), n);
    pszText[n] = '\0';
    return static_cast<DWORD>(n);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule)
{
    Libraries& t = Table();
    std::unique_lock lock(t.mutex);
    auto it = t.counts.find(hLibModule);
    if (it == t.counts.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--it->second == 0)
        t.counts.erase(it);
    // The library's destructors may load or free libraries themselves.
    lock.unlock();
    if (::dlclose(hLibModule) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
