// One plug-in source, built into many fixture libraries by compile-time
// definitions, so that the catalogue meets every kind of plug-in through a
// real dlopen.
//
//   FX_PAIRS, FX_DESC, FX_NAME   the three texts (string literals)
//   FX_<TEXT>_REPEAT=n           the text is its literal repeated n times
//   FX_<TEXT>_RETURNS_NULL       the slot is filled but returns null
//   FX_<TEXT>_SLOT_NULL          the slot is left null
//   FX_ABOUT, FX_RESERVED        fill those slots
//   FX_NO_EXPORT                 GetZUVOInterface is missing
//   FX_UNRESOLVED                needs a symbol nobody defines, so it cannot load
//   FX_CRASH, FX_HANG, FX_EXIT   GetZUVOInterface dies of SIGSEGV, never returns, or ends the process
//
// When QX_FIXTURE_LOG names a file, loading and unloading append a line
// "load <pid> <path>" / "unload <pid> <path>" to it.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PlugInInterface.h"

#ifndef FX_PAIRS
#define FX_PAIRS "fx:wav"
#endif
#ifndef FX_DESC
#define FX_DESC "A fixture plug-in"
#endif
#ifndef FX_NAME
#define FX_NAME "Fixture"
#endif
#ifndef FX_PAIRS_REPEAT
#define FX_PAIRS_REPEAT 1
#endif
#ifndef FX_DESC_REPEAT
#define FX_DESC_REPEAT 1
#endif
#ifndef FX_NAME_REPEAT
#define FX_NAME_REPEAT 1
#endif

#ifdef FX_UNRESOLVED
extern "C" int qx_fixture_symbol_nobody_defines();
#endif

namespace {

void Log(const char* pszWhat)
{
    const char* pszLog = std::getenv("QX_FIXTURE_LOG");
    Dl_info info {};
    if (!pszLog || !dladdr(reinterpret_cast<void*>(&Log), &info) || !info.dli_fname)
        return;
    if (FILE* f = std::fopen(pszLog, "a")) {
        std::fprintf(f, "%s %d %s\n", pszWhat, static_cast<int>(getpid()), info.dli_fname);
        std::fclose(f);
    }
}

__attribute__((constructor)) void OnLoad() { Log("load"); }
__attribute__((destructor)) void OnUnload() { Log("unload"); }

template<size_t N> const char* Repeat(char (&buffer)[N], const char* pszUnit, int nTimes)
{
    size_t nUnit = std::strlen(pszUnit);
    size_t nAt = 0;
    for (int i = 0; i < nTimes && nAt + nUnit < N; ++i, nAt += nUnit)
        std::memcpy(buffer + nAt, pszUnit, nUnit);
    buffer[nAt] = '\0';
    return buffer;
}

[[maybe_unused]] char g_szPairs[sizeof(FX_PAIRS) * FX_PAIRS_REPEAT];
[[maybe_unused]] char g_szDesc[sizeof(FX_DESC) * FX_DESC_REPEAT];
[[maybe_unused]] char g_szName[sizeof(FX_NAME) * FX_NAME_REPEAT];

[[maybe_unused]] const char* GetFormatPairs()
{
#ifdef FX_PAIRS_RETURNS_NULL
    return nullptr;
#else
    return Repeat(g_szPairs, FX_PAIRS, FX_PAIRS_REPEAT);
#endif
}

[[maybe_unused]] const char* GetDescription()
{
#ifdef FX_DESC_RETURNS_NULL
    return nullptr;
#else
    return Repeat(g_szDesc, FX_DESC, FX_DESC_REPEAT);
#endif
}

[[maybe_unused]] const char* GetName()
{
#ifdef FX_NAME_RETURNS_NULL
    return nullptr;
#else
    return Repeat(g_szName, FX_NAME, FX_NAME_REPEAT);
#endif
}

[[maybe_unused]] void About(CWnd*) { }
[[maybe_unused]] void Reserved() { }

[[maybe_unused]] int Convert(ConvertRequest*)
{
#ifdef FX_UNRESOLVED
    return qx_fixture_symbol_nobody_defines();
#else
    return 0;
#endif
}

} // namespace

#ifdef FX_NO_EXPORT
extern "C" __attribute__((visibility("default"))) void GetSomeOtherInterface(PlugInInterface*) { }
#else
extern "C" __attribute__((visibility("default"))) void GetZUVOInterface(PlugInInterface* pInterface)
{
    if (!pInterface)
        return;
#if defined(FX_CRASH)
    std::raise(SIGSEGV);
#elif defined(FX_HANG)
    for (;;)
        pause();
#elif defined(FX_EXIT)
    std::exit(3);
#endif
    pInterface->nVersion = 1;
#ifdef FX_PAIRS_SLOT_NULL
    pInterface->GetFormatPairs = nullptr;
#else
    pInterface->GetFormatPairs = GetFormatPairs;
#endif
#ifdef FX_DESC_SLOT_NULL
    pInterface->GetDescription = nullptr;
#else
    pInterface->GetDescription = GetDescription;
#endif
#ifdef FX_NAME_SLOT_NULL
    pInterface->GetName = nullptr;
#else
    pInterface->GetName = GetName;
#endif
    pInterface->Config = nullptr;
#ifdef FX_ABOUT
    pInterface->About = About;
#else
    pInterface->About = nullptr;
#endif
#ifdef FX_RESERVED
    pInterface->Reserved = Reserved;
#else
    pInterface->Reserved = nullptr;
#endif
    pInterface->Convert = Convert;
}
#endif
