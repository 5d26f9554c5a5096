// kernel32: modules, libraries, files and temporary names, drives, memory,
// strings, code pages, synchronisation objects and threads.
//
// Every function may be called from any thread. Handles returned here are
// closed with CloseHandle (events, threads, files) or FreeLibrary (modules).
#pragma once

#include "win32/errors.h"
#include "win32/types.h"

extern "C" {

// --- errors ---------------------------------------------------------------
QX_API DWORD WINAPI GetLastError();
QX_API void WINAPI SetLastError(DWORD dwErrCode);

// --- modules and libraries -------------------------------------------------
// hModule null: the executable that started the process (/proc/self/exe);
// a handle from LoadLibraryA or any address inside a module (its base, an
// HINSTANCE): that module's file. A short buffer gets the name cut to
// nSize - 1 characters and terminated; the result is then nSize with
// ERROR_INSUFFICIENT_BUFFER.
QX_API DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
// dlopen(RTLD_NOW | RTLD_LOCAL); null and GetLastError() on failure:
// ERROR_MOD_NOT_FOUND (the file or a library it needs is missing),
// ERROR_BAD_FORMAT (not a loadable library), ERROR_PROC_NOT_FOUND (a
// function it needs is defined nowhere). Handles not from LoadLibraryA (or
// already freed) are refused by GetProcAddress and FreeLibrary.
QX_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
QX_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
QX_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);

// --- files -----------------------------------------------------------------
// Share modes are accepted and not enforced. Errors come from errno:
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (also a
// folder opened as a file), ERROR_DISK_FULL, ERROR_FILE_EXISTS, ...
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

QX_API HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
    LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
    HANDLE hTemplateFile);
QX_API BOOL WINAPI ReadFile(
    HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, LPVOID lpOverlapped);
QX_API BOOL WINAPI WriteFile(
    HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten, LPVOID lpOverlapped);
QX_API DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
QX_API BOOL WINAPI SetFilePointerEx(
    HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer, DWORD dwMoveMethod);
QX_API DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
QX_API BOOL WINAPI GetFileSizeEx(HANDLE hFile, LARGE_INTEGER* lpFileSize);
QX_API BOOL WINAPI SetEndOfFile(HANDLE hFile);
QX_API BOOL WINAPI FlushFileBuffers(HANDLE hFile);
QX_API BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
QX_API DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
QX_API BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// --- temporary names ---------------------------------------------------------
// $TMPDIR when set, else the private folder /tmp/<product>-<uid>/ (mode 0700,
// owned by the user, refused otherwise: ERROR_DIRECTORY for a link or file
// in its place, ERROR_ACCESS_DENIED for another owner or access for others).
// The result ends with '/'. Too small a buffer: the size needed with the NUL.
QX_API DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
// The existing path with links resolved, absolute; a trailing '/' is kept.
// Missing: 0 and ERROR_FILE_NOT_FOUND. Too small: the size needed with the NUL.
QX_API DWORD WINAPI GetLongPathNameA(LPCSTR lpszShortPath, LPSTR lpszLongPath, DWORD cchBuffer);
// uUnique 0: creates <path><prefix><hex>.tmp (mode 0600) exclusively under a
// random non-zero 32-bit number, in upper-case hex, and returns the number.
// uUnique non-zero: only formats the name with it. lpTempFileName holds
// MAX_PATH characters; a longer name fails with ERROR_BUFFER_OVERFLOW.
QX_API UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);

// --- drives (the drive map in the platform prefix) ----------------------------
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6
// lpRootPathName: "d:", "d:/" or "d:\" in either letter case.
QX_API UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName);

// --- global memory -----------------------------------------------------------
// Blocks never move: the handle is the block's address for fixed and
// movable blocks alike. Handles not from GlobalAlloc are refused.
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
QX_API HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
QX_API HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
QX_API LPVOID WINAPI GlobalLock(HGLOBAL hMem);
QX_API BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
QX_API SIZE_T WINAPI GlobalSize(HGLOBAL hMem);

// --- strings -----------------------------------------------------------------
QX_API LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
QX_API LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
QX_API LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);
QX_API int WINAPI lstrlenA(LPCSTR lpString);
QX_API int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
// ASCII letters only, so UTF-8 text is never corrupted.
QX_API int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);

// --- code pages (CP_ACP is UTF-8) -------------------------------------------
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_COMPOSITECHECK 0x00000200u
#define WC_DEFAULTCHAR 0x00000040u
#define WC_NO_BEST_FIT_CHARS 0x00000400u
#define WC_ERR_INVALID_CHARS 0x00000080u
// Lengths count code units; -1 converts up to and including the NUL; an
// output size of 0 asks for the size needed. CP_ACP and CP_OEMCP are the
// file system's bytes: each byte of ill-formed UTF-8 becomes U+DC80..U+DCFF
// and comes back as that byte, so any path survives a trip through a wide
// string. CP_UTF8 turns ill-formed input into U+FFFD. MB_ERR_INVALID_CHARS /
// WC_ERR_INVALID_CHARS make ill-formed input fail with
// ERROR_NO_UNICODE_TRANSLATION. A short buffer: 0 and ERROR_INSUFFICIENT_BUFFER.
QX_API int WINAPI MultiByteToWideChar(
    UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);
QX_API int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
    LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

// --- handles, events and waits -----------------------------------------------
QX_API BOOL WINAPI CloseHandle(HANDLE hObject);
QX_API BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
    LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);
#define DUPLICATE_SAME_ACCESS 0x00000002u
QX_API HANDLE WINAPI GetCurrentProcess();
QX_API HANDLE WINAPI CreateEventA(
    LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
QX_API BOOL WINAPI SetEvent(HANDLE hEvent);
QX_API BOOL WINAPI ResetEvent(HANDLE hEvent);
// Works on events and threads (signalled when the thread has ended).
QX_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
QX_API DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
QX_API void WINAPI Sleep(DWORD dwMilliseconds);
QX_API DWORD WINAPI GetTickCount();
QX_API ULONGLONG WINAPI GetTickCount64();

struct CRITICAL_SECTION {
    void* impl;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
QX_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
QX_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
QX_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
QX_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

QX_API LONG WINAPI InterlockedIncrement(LONG volatile* Addend);
QX_API LONG WINAPI InterlockedDecrement(LONG volatile* Addend);
QX_API LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value);

// --- threads -----------------------------------------------------------------
#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259
#define THREAD_PRIORITY_NORMAL 0
using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID lpThreadParameter);
QX_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId);
// Previous suspend count, or (DWORD)-1 on failure.
QX_API DWORD WINAPI ResumeThread(HANDLE hThread);
// Ends the calling layer thread; its handle becomes signalled with the exit
// code. The stack is unwound as by an exception (pthread_exit's forced
// unwind): destructors of every frame run, so a frame must not catch (...)
// without rethrowing.
[[noreturn]] QX_API void WINAPI ExitThread(DWORD dwExitCode);
QX_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
QX_API DWORD WINAPI GetCurrentThreadId();
QX_API HANDLE WINAPI GetCurrentThread();
QX_API BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
QX_API DWORD WINAPI GetCurrentProcessId();

} // extern "C"
