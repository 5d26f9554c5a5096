// The COM runtime: per-thread initialisation counts, the process-wide class
// table and CoCreateInstance over it, and task memory.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "win32/ole32.h"

namespace {

struct ThreadCom {
    unsigned count = 0;
    DWORD mode = 0; // COINIT_* of the first successful initialisation
};
thread_local ThreadCom t_com;

struct ClassEntry {
    CLSID clsid;
    QxClassFactoryFn factory;
    std::string name;
};

// One table for every module of the process; the layer is a shared library,
// so this is the only copy.
struct ClassTable {
    std::mutex mutex;
    std::vector<ClassEntry> entries;
};

ClassTable& Classes()
{
    // Never destroyed: modules may unregister from their own static
    // destructors at exit, in any order.
    static ClassTable* table = new ClassTable;
    return *table;
}

QxClassFactoryFn FindFactory(REFCLSID clsid)
{
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    for (const ClassEntry& e : table.entries)
        if (IsEqualCLSID(e.clsid, clsid))
            return e.factory;
    return nullptr;
}

} // namespace

extern "C" {

HRESULT WINAPI CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD dwCoInit)
{
    const DWORD mode = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_com.count == 0) {
        t_com.mode = mode;
        t_com.count = 1;
        return S_OK;
    }
    // Asking for the other apartment kind on an initialised thread fails and
    // must not be balanced by CoUninitialize.
    if (t_com.mode != mode)
        return RPC_E_CHANGED_MODE;
    ++t_com.count;
    return S_FALSE;
}

void WINAPI CoUninitialize()
{
    if (t_com.count > 0)
        --t_com.count;
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (t_com.count == 0)
        return CO_E_NOTINITIALIZED;
    if ((dwClsContext & CLSCTX_INPROC) == 0)
        return REGDB_E_CLASSNOTREG; // there are no out-of-process servers
    // Called outside the table's lock: a factory may create other objects.
    QxClassFactoryFn factory = FindFactory(rclsid);
    if (!factory)
        return REGDB_E_CLASSNOTREG;
    HRESULT hr = factory(pUnkOuter, riid, ppv);
    if (FAILED(hr)) {
        *ppv = nullptr;
        return hr;
    }
    if (!*ppv)
        return E_UNEXPECTED; // a factory that reports success without an object
    return hr;
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb)
{
    if (!pv)
        return CoTaskMemAlloc(cb);
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb);
}

void WINAPI CoTaskMemFree(LPVOID pv) { std::free(pv); }

int WINAPI QxGuidToString(REFGUID rguid, LPSTR lpsz, int cchMax)
{
    constexpr int kChars = 39; // braces, 32 digits, 4 dashes and the NUL
    if (!lpsz || cchMax < kChars)
        return 0;
    const BYTE* b = rguid.Data4;
    std::snprintf(lpsz, kChars, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
        static_cast<unsigned>(rguid.Data1), rguid.Data2, rguid.Data3, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    return kChars;
}

HRESULT WINAPI QxRegisterClass(REFCLSID rclsid, QxClassFactoryFn factory, LPCSTR name)
{
    if (!factory)
        return E_INVALIDARG;
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    for (ClassEntry& e : table.entries) {
        if (IsEqualCLSID(e.clsid, rclsid)) {
            e.factory = factory;
            e.name = name ? name : "";
            return S_OK;
        }
    }
    table.entries.push_back({rclsid, factory, name ? name : ""});
    return S_OK;
}

HRESULT WINAPI QxUnregisterClass(REFCLSID rclsid)
{
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    std::erase_if(table.entries, [&](const ClassEntry& e) { return IsEqualCLSID(e.clsid, rclsid); });
    return S_OK;
}

} // extern "C"
