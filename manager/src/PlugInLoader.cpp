// The plug-in loader: the probe in a child first, then the load here.
#include "PlugInLoader.h"

#include <cstdio>
#include <cstring>

#include "Internal.h"
#include "Routiva.h"
#include "win32/probe.h"

namespace {

void SetReason(char* pszReason, int cchReason, const char* pszText)
{
    if (pszReason && cchReason > 0)
        std::snprintf(pszReason, static_cast<size_t>(cchReason), "%s", pszText);
}

// Loads and fills the record, with no probe first: the probe child's own
// load, and the load here once the library has passed.
int LoadDirect(const char* pszPath, HMODULE* phModule, PlugInInterface* pInterface, char* pszReason, int cchReason)
{
    std::memset(pInterface, 0, sizeof *pInterface); // a slot left unwritten reads as empty
    QxProbeStage("being loaded");
    routiva::LibraryPtr library(LoadLibraryA(pszPath));
    if (!library) {
        char szLoader[400];
        if (QxGetLastLoadError(szLoader, sizeof szLoader) == 0)
            std::snprintf(szLoader, sizeof szLoader, "error %lu", static_cast<unsigned long>(GetLastError()));
        char szText[512];
        std::snprintf(szText, sizeof szText, "cannot be loaded: %s", szLoader);
        SetReason(pszReason, cchReason, szText);
        return PLUGIN_BROKEN;
    }
    FARPROC pfn = GetProcAddress(library.get(), GETZUVOINTERFACE_NAME);
    // Through the generic function pointer type, which converts to any other.
    auto pfnGetInterface = reinterpret_cast<PFN_GETZUVOINTERFACE>(reinterpret_cast<void (*)()>(pfn));
    if (!pfnGetInterface) {
        SetReason(pszReason, cchReason, "has no " GETZUVOINTERFACE_NAME);
        return PLUGIN_NOT_PLUGIN;
    }
    QxProbeStage("calling " GETZUVOINTERFACE_NAME);
    pfnGetInterface(pInterface);
    *phModule = library.release();
    return PLUGIN_LOADED;
}

int FromVerdict(const QX_LIBRARY_VERDICT& verdict, char* pszReason, int cchReason)
{
    SetReason(pszReason, cchReason, verdict.szReason);
    switch (verdict.dwOutcome) {
    case QX_PROBE_NONE:
        return PLUGIN_UNKNOWN;
    case QX_PROBE_FINISHED:
        return verdict.dwResult <= PLUGIN_BROKEN ? static_cast<int>(verdict.dwResult) : PLUGIN_BROKEN;
    default:
        return PLUGIN_BROKEN;
    }
}

} // namespace

int LoadPlugInLibrary(
    const char* pszPath, HMODULE* phModule, PlugInInterface* pInterface, char* pszReason, int cchReason)
{
    SetReason(pszReason, cchReason, "");
    if (!pszPath || !phModule || !pInterface)
        return PLUGIN_BROKEN;
    *phModule = nullptr;
    QX_LIBRARY_VERDICT verdict;
    QxProbeLibrary(pszPath, ProbePlugInLibrary, 0, &verdict);
    int nKnown = FromVerdict(verdict, pszReason, cchReason);
    // Without a probe (no helper to run it) the file check in LoadLibraryA
    // still stands before the load.
    if (nKnown != PLUGIN_LOADED && nKnown != PLUGIN_UNKNOWN)
        return nKnown;
    return LoadDirect(pszPath, phModule, pInterface, pszReason, cchReason);
}

int CheckPlugInLibrary(const char* pszPath, char* pszReason, int cchReason)
{
    SetReason(pszReason, cchReason, "");
    if (!pszPath)
        return PLUGIN_UNKNOWN;
    QX_LIBRARY_VERDICT verdict;
    QxProbeLibrary(pszPath, ProbePlugInLibrary, QX_PROBE_CACHED_ONLY, &verdict);
    return FromVerdict(verdict, pszReason, cchReason);
}

extern "C" DWORD WINAPI ProbePlugInLibrary(LPCSTR pszLibrary, LPSTR pszReason, DWORD cchReason)
{
    HMODULE hModule = nullptr;
    PlugInInterface plugIn;
    int nCch = cchReason > 0x7fffffff ? 0x7fffffff : static_cast<int>(cchReason);
    int nResult = LoadDirect(pszLibrary, &hModule, &plugIn, pszReason, nCch);
    if (nResult != PLUGIN_LOADED)
        return static_cast<DWORD>(nResult);
    routiva::LibraryPtr library(hModule);
    PlugIn_t entry {};
    routiva::CopyTexts(entry, plugIn);
    QxProbeStage("being unloaded");
    library.reset();
    return PLUGIN_LOADED;
}
