// RegKey: the owner of one opened registry key.
//
// A RegKey holds at most one key handle and closes it (RegCloseKey) when it
// is reset or destroyed; moving hands the handle over. A predefined root
// such as HKEY_CURRENT_USER is never held: Get() of an empty owner is null,
// and the roots need no closing. Not synchronised: one RegKey belongs to
// one thread at a time, although the handle itself may be used anywhere.
#pragma once

#include <utility>

#include "win32/advapi32.h"

class RegKey {
public:
    RegKey() noexcept = default;
    // Adopts a handle the caller opened.
    explicit RegKey(HKEY hKey) noexcept
        : m_hKey(hKey)
    {
    }
    RegKey(RegKey&& other) noexcept
        : m_hKey(std::exchange(other.m_hKey, nullptr))
    {
    }
    RegKey& operator=(RegKey&& other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.m_hKey, nullptr));
        return *this;
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() { Reset(); }

    HKEY Get() const noexcept { return m_hKey; }
    explicit operator bool() const noexcept { return m_hKey != nullptr; }

    // Hands the handle to the caller, who closes it.
    [[nodiscard]] HKEY Release() noexcept { return std::exchange(m_hKey, nullptr); }

    // Closes what is held and adopts hKey.
    void Reset(HKEY hKey = nullptr) noexcept
    {
        if (m_hKey)
            RegCloseKey(m_hKey);
        m_hKey = hKey;
    }

    // RegOpenKeyExA; the owner holds the key on ERROR_SUCCESS and nothing
    // otherwise. Returns the call's code.
    LONG Open(HKEY hParent, LPCSTR pszSubKey, REGSAM samDesired) noexcept
    {
        HKEY hKey = nullptr;
        LONG rc = RegOpenKeyExA(hParent, pszSubKey, 0, samDesired, &hKey);
        Reset(rc == ERROR_SUCCESS ? hKey : nullptr);
        return rc;
    }

    // RegCreateKeyExA of a non-volatile key without class; likewise.
    LONG Create(HKEY hParent, LPCSTR pszSubKey, REGSAM samDesired, LPDWORD pdwDisposition = nullptr) noexcept
    {
        HKEY hKey = nullptr;
        LONG rc = RegCreateKeyExA(
            hParent, pszSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, samDesired, nullptr, &hKey, pdwDisposition);
        Reset(rc == ERROR_SUCCESS ? hKey : nullptr);
        return rc;
    }

    // The subkey made anew and held: whatever was below it is deleted
    // first, so no stray value or key survives; returns the create's code.
    LONG Recreate(HKEY hParent, LPCSTR pszSubKey, REGSAM samDesired) noexcept
    {
        RegDeleteTreeA(hParent, pszSubKey);
        return Create(hParent, pszSubKey, samDesired);
    }

    // A value of the held key as a number, for settings stored as REG_DWORD:
    // it counts only when it fits in four bytes, read little-endian; its
    // type is not asked. False when there is no such value.
    bool QueryDword(LPCSTR pszName, DWORD* pdwValue) const noexcept
    {
        BYTE data[4] = {};
        DWORD cb = sizeof data;
        if (RegQueryValueExA(m_hKey, pszName, nullptr, nullptr, data, &cb) != ERROR_SUCCESS)
            return false;
        DWORD v = 0;
        for (DWORD i = 0; i < cb && i < sizeof data; ++i)
            v |= static_cast<DWORD>(data[i]) << (8 * i);
        *pdwValue = v;
        return true;
    }

    // RegSetValueExA of a REG_DWORD; returns the call's code.
    LONG SetDword(LPCSTR pszName, DWORD dwValue) const noexcept
    {
        return RegSetValueExA(m_hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof dwValue);
    }

private:
    HKEY m_hKey = nullptr;
};
