// ole32: GUIDs, IUnknown, the COM runtime over the layer's class table, and
// task memory.
//
// CoInitialize/CoUninitialize are counted per thread. CoCreateInstance
// creates in-process objects from the class table; a module registers its
// classes with QxRegisterClass (usually from a static initialiser) and
// removes them with QxUnregisterClass before it unloads. A factory runs
// outside the table's lock, so a module must not unload while one of its
// factories may still be running.
#pragma once

#include <cstring>

#include "win32/errors.h"
#include "win32/types.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

// GUIDs are defined inline so that every module sees one value without a
// separate definition file: QX_DEFINE_GUID(IID_IFoo, 0x..., ...).
#define QX_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                                \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

QX_DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
QX_DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
QX_DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// The root interface. Release returns the remaining count; the object frees
// itself when it reaches 0.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// Creates one object of a registered class; *ppv receives one reference.
using QxClassFactoryFn = HRESULT (*)(IUnknown* pUnkOuter, REFIID riid, void** ppv);

extern "C" {

#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)

// S_OK the first time on a thread, S_FALSE when already initialised;
// RPC_E_CHANGED_MODE (not counted) when the other threading model is asked
// for on an initialised thread.
QX_API HRESULT WINAPI CoInitialize(LPVOID pvReserved);
QX_API HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
QX_API void WINAPI CoUninitialize();
// CO_E_NOTINITIALIZED on a thread without COM; REGDB_E_CLASSNOTREG for an
// unknown class.
QX_API HRESULT WINAPI CoCreateInstance(
    REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
QX_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
QX_API LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
QX_API void WINAPI CoTaskMemFree(LPVOID pv);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; returns the characters written with the NUL, 0 when cchMax is too small.
QX_API int WINAPI QxGuidToString(REFGUID rguid, LPSTR lpsz, int cchMax);

// The layer's class table. A later registration of the same class id
// replaces the earlier one. Returns S_OK.
QX_API HRESULT WINAPI QxRegisterClass(REFCLSID rclsid, QxClassFactoryFn factory, LPCSTR name);
QX_API HRESULT WINAPI QxUnregisterClass(REFCLSID rclsid);

} // extern "C"
