// Basic types of the Win32-style platform layer.
//
// The system's code is written against these names. Sizes follow the
// platform on a 64-bit target: DWORD, LONG, UINT and BOOL are 32 bits;
// handles, pointers, WPARAM, LPARAM and LRESULT are the native word.
// Strings are UTF-8 (the "ANSI" code page); wide strings are UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

// Gives the other headers their shared vocabulary: fixed-width integers, pointer aliases, handle
// types, and macros that pack and split words. The calling-convention names expand to nothing, so
// declarations keep their Win32 spelling but use the compiler's default convention. QX_API keeps a
// symbol exported even when the build hides symbols by default.
#define QX_API __attribute__((visibility("default")))

#define WINAPI
#define CALLBACK
#define STDMETHODCALLTYPE
#define FAR
#define NEAR
#define CONST const

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using INT = int;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using QWORD = std::uint64_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HRESULT = std::int32_t;
using CHAR = char;
using WCHAR = char16_t;
using BOOLEAN = BYTE;
using FLOAT = float;
using DOUBLE = double;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using LPBOOL = BOOL*;
using PBYTE = BYTE*;
using PDWORD = DWORD*;
using PLONG = LONG*;

using HANDLE = void*;
using LPHANDLE = HANDLE*;
// Left incomplete so that HWND is a pointer type of its own: passing an HKEY for it does not
// compile, while a plain HANDLE parameter takes either.
struct HWND__;
using HWND = HWND__*;
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HICON__;
using HICON = HICON__*;
struct HMENU__;
using HMENU = HMENU__*;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using FARPROC = std::intptr_t (*)();
using REGSAM = DWORD;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
// All bits set, so a null test does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// The high half is shifted as a DWORD to avoid signed overflow; the result is signed, so
// MAKELONG(0, 0x8000) is negative and sign-extends when widened to LPARAM.
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
// Takes bits 16 to 31 only: 0x12345678 gives 0x1234, and the upper half of a 64-bit value is
// ignored.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Aligned to four bytes, so join the halves by shifting, not through a ULONGLONG pointer.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// The halves overlay QuadPart in little-endian order and HighPart carries the sign: -1 reads as
// LowPart 0xFFFFFFFF, HighPart -1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
