// advapi32: the registry, under HKEY_CURRENT_USER only.
//
// The hive is one SQLite database in the platform prefix (registry.sqlite,
// WAL mode). Every call is one transaction: atomic, durable, and safe with
// several processes on the same hive. Key and value names compare without
// regard to ASCII letter case and keep the case they were created with.
// Values keep their type and their exact bytes. Paths of keys use '\'.
//
// Other predefined roots answer ERROR_ACCESS_DENIED. A leading or trailing
// '\' in a path is ignored; an empty path names the key itself. Handles may
// be used and closed on any thread; a key deleted while a handle is open
// answers ERROR_KEY_DELETED on that handle. Rights asked for at opening are
// kept (a KEY_READ handle cannot set values). Subkeys enumerate in name
// order, values in the order they were first set. A short buffer gives
// ERROR_MORE_DATA, the sizes needed (names without their NUL), and no bytes
// in any buffer. A hive that is damaged or foreign gives
// ERROR_REGISTRY_CORRUPT, one held locked by another process for more than
// a few seconds ERROR_BUSY, one that cannot be written ERROR_CANTWRITE on
// writes (reads still work), a folder in the hive's place
// ERROR_DIRECTORY_NOT_SUPPORTED.
#pragma once

#include "win32/errors.h"
#include "win32/types.h"

extern "C" {

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_OPTION_VOLATILE 0x00000001u
#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

QX_API LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
QX_API LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
    REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition);
QX_API LONG WINAPI RegCloseKey(HKEY hKey);
// Refuses (ERROR_ACCESS_DENIED) a key that still has subkeys.
QX_API LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
// Deletes lpSubKey with every key and value below it, in one step: another
// process sees the whole tree or none of it. A null or empty lpSubKey
// deletes what hKey holds (its subkeys and values) and keeps hKey.
QX_API LONG WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);
QX_API LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// lpcchName: in, the buffer's size in characters with the NUL; out, the name's length without it.
QX_API LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
    LPSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
QX_API LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
    LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
QX_API LONG WINAPI RegQueryValueExA(
    HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
QX_API LONG WINAPI RegSetValueExA(
    HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
QX_API LONG WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
    LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
    LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);

} // extern "C"
